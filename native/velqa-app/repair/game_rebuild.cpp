/*
 * Merges three versions of a game by turning metadata and node values into JSON, running one
 * recursive three-way merge over them, and reading the result back into record types. The output
 * starts as a copy of the current version, so whatever no step touches stays as the user has it.
 * Nodes are merged only when match_record_nodes pairs the whole baseline with both other versions;
 * otherwise one tree conflict is listed and the current nodes stay. Conflicts from each step
 * gather in one list, and validation marks are cleared last, before the callback sets new ones.
 */
#include "velqa-app/repair/game_rebuild.hpp"

#include "velqa-app/repair/node_matching.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-record/record_meta.hpp"
#include "velqa-record/record_node_json.hpp"

namespace velqa::app {

ParsedSourceRecord claim_source_record(std::vector<ParsedSourceRecord>& list, std::optional<std::uint64_t> index) {
    if (!index) return std::unexpected(std::string(kClaimMissingIndex));
    if (*index >= list.size()) return std::unexpected(std::string(kClaimOutOfRange));
    // The slot's outcome is handed over even if it is an error text. The replacement below makes a
    // second claim on the same index fail, so two games cannot both take one source record.
    ParsedSourceRecord out = std::move(list[*index]);
    list[*index] = std::unexpected(std::string(kClaimTaken));
    return out;
}

namespace {

// An absent value and an explicit JSON null therefore look alike in a conflict entry.
base::Json or_null(const base::Json* v) { return v ? *v : base::Json(); }

void add_conflict(std::vector<base::Json>& conflicts, const std::string& path, const base::Json* b, const base::Json* c,
                  const base::Json* p) {
    base::JsonObject o;
    o.emplace("field", path);
    o.emplace("baseline", or_null(b));
    o.emplace("current", or_null(c));
    o.emplace("proposed", or_null(p));
    conflicts.emplace_back(std::move(o));
}

// Two absent values do not count as the same; both must be present and equal.
bool same(const base::Json* a, const base::Json* b) { return a && b && *a == *b; }

const base::Json* member(const base::Json* v, const std::string& key) {
    const auto* o = v ? v->if_object() : nullptr;
    if (!o) return nullptr;
    auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
}

}  // namespace

// Branches first on whether the current value exists, then on the baseline, then on the proposal.
// For scalars, baseline 1, current 1, proposed 2 gives 2; baseline 1, current 2, proposed 1 gives
// 2; baseline 1, current 2, proposed 3 gives 2 and a conflict.
std::optional<base::Json> merge_json_three_way(const base::Json* b, const base::Json* c, const base::Json* p,
                                               const std::string& path, std::vector<base::Json>& conflicts) {
    if (c) {
        if (!b) {
            if (p && !(*p == *c)) add_conflict(conflicts, path, b, c, p);  // rule 3
            return *c;                                                     // rules 1-3
        }
        // The user left this value alone, so the proposal decides, even when it drops the value.
        if (*c == *b) {
            if (!p) return std::nullopt;  // rule 4
            return *p;                    // rule 5
        }
        if (!p) {  // rule 6
            add_conflict(conflicts, path, b, c, nullptr);
            return *c;
        }
        // Current differs from baseline here. Either only the user changed it, or the proposal
        // arrives at the same new value, so there is nothing to report.
        if (same(p, b) || same(p, c)) return *c;                   // rules 7, 8
        if (b->if_object() && c->if_object() && p->if_object()) {  // rule 9
            // Starting from the current object keeps members found only there: they are not in the
            // key list below, and rule 1 would keep them anyway.
            base::JsonObject out = *c->if_object();
            std::vector<std::string> keys;
            for (const auto& [k, v] : *b->if_object()) keys.push_back(k);
            for (const auto& [k, v] : *p->if_object())
                if (!b->if_object()->contains(k)) keys.push_back(k);
            // Members are visited in sorted order, so conflicts are listed in a stable order.
            // Baseline keys come first and proposed ones join only if new, so no key is merged
            // twice.
            std::sort(keys.begin(), keys.end());
            for (const auto& k : keys) {
                auto merged = merge_json_three_way(member(b, k), member(c, k), member(p, k), path + "." + k, conflicts);
                if (merged)
                    out.insert_or_assign(k, std::move(*merged));
                else
                    out.erase(k);
            }
            return base::Json(std::move(out));
        }
        // Arrays and scalars are not merged piece by piece; the current value is kept whole.
        add_conflict(conflicts, path, b, c, p);  // rule 10
        return *c;
    }
    if (!b) {
        if (!p) return std::nullopt;  // rule 11
        return *p;                    // rule 12
    }
    // The user removed the value and it stays removed. A conflict is listed only if the proposal
    // holds something other than the baseline.
    if (p && !(*p == *b)) add_conflict(conflicts, path, b, c, p);  // rule 15
    return std::nullopt;                                           // rules 13-15
}

namespace {

std::expected<base::Json, std::string> meta_value(const record::RecordMeta& meta) {
    auto v = record::record_meta_to_json_value(meta);
    if (!v) return std::unexpected(v.error().text());
    return std::move(*v);
}

// Takes the overlay members from C's node value into B's and P's, and drops move_san from
// all three.
std::expected<void, std::string> lay_overlay(base::Json& b, const base::Json& c, base::Json& p) {
    auto* bo = b.if_object();
    auto* po = p.if_object();
    if (!bo || !po) return std::unexpected("node object");
    const auto* co = c.if_object();
    // With these members made equal on all sides, the merge can only return the current value and
    // cannot report a conflict on them. A member missing from the current node is erased from both
    // others, so it does not come back.
    for (auto key : kNodeOverlayKeys) {
        const std::string k(key);
        const base::Json* from = co ? member(&c, k) : nullptr;
        if (from) {
            bo->insert_or_assign(k, *from);
            po->insert_or_assign(k, *from);
        } else {
            bo->erase(k);
            po->erase(k);
        }
    }
    if (!co) return std::unexpected("node");
    bo->erase("move_san");
    po->erase("move_san");
    return {};
}

void clear_validation_marks(record::FlatRecord& r) {
    for (auto& n : r.nodes) {
        n.diagnostics.clear();
        n.value.ext.erase("validation.errors");
        n.value.ext.erase("validation.blocked");
    }
    r.extra.erase("validation.root_error");
}

}  // namespace

std::expected<RebuiltRecord, std::string> merge_repaired_record(
    const record::FlatRecord& b, const record::FlatRecord& c, const record::FlatRecord& p,
    const std::function<void(record::FlatRecord&)>& mark_invalid_moves) {
    // Tree links, ordinals and nodes added by the user carry over through this copy; the steps
    // below replace selected parts.
    RebuiltRecord out{c, {}};
    auto& merged = out.record;
    auto& conflicts = out.conflicts;

    auto bm = meta_value(b.meta);
    if (!bm) return std::unexpected(bm.error());
    auto cm = meta_value(c.meta);
    if (!cm) return std::unexpected(cm.error());
    auto pm = meta_value(p.meta);
    if (!pm) return std::unexpected(pm.error());
    auto meta = merge_json_three_way(&*bm, &*cm, &*pm, "meta", conflicts);
    if (!meta) return std::unexpected("metadata merge");
    if (!meta->if_object()) return std::unexpected(base::json_invalid_type(*meta, "struct RecordMeta").text());
    auto read_meta = record::record_meta_from_json_value(*meta);
    if (!read_meta) return std::unexpected(read_meta.error().text());
    merged.meta = std::move(*read_meta);

    // Same logic as the JSON merge: an untouched start position takes the proposal, a changed one
    // stays, and a conflict is listed only when all three differ.
    if (c.start_fen == b.start_fen) {
        merged.start_fen = p.start_fen;
    } else if (!(b.start_fen == p.start_fen || c.start_fen == p.start_fen)) {
        const base::Json bf(b.start_fen), cf(c.start_fen), pf(p.start_fen);
        add_conflict(conflicts, "start_fen", &bf, &cf, &pf);
    }

    const auto m1 = match_record_nodes(b.nodes, c.nodes);
    const auto m2 = match_record_nodes(b.nodes, p.nodes);
    // Every baseline node needs a partner on both sides, and the proposal may have no extra nodes,
    // but the current version may. With 40 baseline, 42 current and 40 proposed nodes, all
    // baseline nodes paired, the merge runs and the two extra nodes stay untouched; 41 proposed
    // nodes give a tree conflict.
    if (m1.size() == b.nodes.size() && m2.size() == b.nodes.size() && p.nodes.size() == b.nodes.size()) {
        for (std::uint64_t i = 0; i < b.nodes.size(); ++i) {
            const std::uint64_t s = m1.at(i);
            const std::uint64_t n = m2.at(i);
            base::Json bv = record::record_node_to_json_value(b.nodes[i].value);
            base::Json cv = record::record_node_to_json_value(merged.nodes[s].value);
            base::Json pv = record::record_node_to_json_value(p.nodes[n].value);
            if (auto ok = lay_overlay(bv, cv, pv); !ok) return std::unexpected(ok.error());
            // Dereferencing is fine because lay_overlay has already failed on a node that is not
            // an object. With move_san gone from all three, it can neither conflict nor enter the
            // merged value.
            cv.if_object()->erase("move_san");
            auto node = merge_json_three_way(&bv, &cv, &pv, "node." + std::to_string(s), conflicts);
            if (!node) return std::unexpected("node merge");
            auto read = record::record_node_from_json_value(*node);
            if (!read) return std::unexpected(read.error().text());
            // Only the value is replaced; parent, child and sibling links remain those of the
            // current version.
            merged.nodes[s].value = std::move(*read);
        }
    } else {
        base::JsonObject tree;
        tree.emplace("field", "tree");
        tree.emplace("reason", std::string(kTreeConflictReason));
        conflicts.emplace_back(std::move(tree));
    }

    // Proposed "source." entries overwrite the current ones; other extra entries, and "source."
    // keys the proposal lacks, stay.
    for (const auto& [k, v] : p.extra)
        if (k.starts_with("source.")) merged.extra.insert_or_assign(k, v);
    merged.diagnostics = p.diagnostics;
    // Must run before the callback, or the fresh marks would be wiped along with the old ones.
    clear_validation_marks(merged);
    if (mark_invalid_moves) mark_invalid_moves(merged);
    return out;
}

}  // namespace velqa::app

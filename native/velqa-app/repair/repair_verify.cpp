/*
 * Compares a repaired library with its original and returns the first difference as an error text.
 * Totals from the two manifests go first; then the original's records are read in pages, each is
 * looked up in the repaired library by game id, and its personal fields, extra headers and nodes
 * are compared in turn. The walk is driven by the original, so each test asks what the repair did
 * to something the user already had.
 */
#include "velqa-app/repair/repair_verify.hpp"

#include "velqa-app/repair/repair_report.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/text.hpp"

namespace velqa::app {

namespace {

bool same_personal_state(const tsb::StoredRecord& a, const tsb::StoredRecord& b) {
    return a.ordinal == b.ordinal && a.folders == b.folders && a.trashed == b.trashed && a.purged == b.purged &&
           a.aliases == b.aliases && a.sources == b.sources && a.meta.user_note == b.meta.user_note &&
           a.meta.user_stars == b.meta.user_stars;
}

bool same_overlay(const record::RecordNode& a, const record::RecordNode& b) {
    if (a.id != b.id || a.comment_mine != b.comment_mine || a.eval_engine != b.eval_engine) return false;
    // Presence is compared before content: a cached evaluation on one side alone is a difference,
    // and after this line testing a's cache is enough to read both.
    if (a.eval_cache.has_value() != b.eval_cache.has_value()) return false;
    if (a.eval_cache &&
        (a.eval_cache->score_cp != b.eval_cache->score_cp || a.eval_cache->depth != b.eval_cache->depth))
        return false;
    if (a.marks.size() != b.marks.size()) return false;
    // Marks are compared by position, so the same marks in another order count as a change.
    for (std::size_t i = 0; i < a.marks.size(); ++i) {
        const auto& x = a.marks[i];
        const auto& y = b.marks[i];
        if (x.color != y.color || x.kind != y.kind || x.from != y.from || x.to != y.to) return false;
    }
    return true;
}

}  // namespace

std::expected<void, std::string> verify_repair_invariants(tsb::TsbLibrary& original, tsb::TsbLibrary& repaired,
                                                          const RepairServices& services) {
    const auto& om = original.container.manifest;
    const auto& rm = repaired.container.manifest;
    if (original.container.header.file_id != repaired.container.header.file_id || om.live_records != rm.live_records ||
        om.trashed_records != rm.trashed_records)
        return std::unexpected("Repair library identity/count changed");

    // The cursor is empty for the first page, then holds the ordinal of the last record seen;
    // without that update the loop would ask for the same page again. An empty page is the
    // successful end.
    std::optional<std::uint64_t> after;
    for (;;) {
        auto page = tsb::list_records_in_order(original.container, after, 100);
        if (!page) return std::unexpected(tsb::format_tsb_error_code(page.error()));
        if (page->empty()) return {};
        for (const auto& r : *page) {
            auto ordinal = parse_unsigned_decimal(r.ordinal);
            if (!ordinal) return std::unexpected("record ordinal");
            after = *ordinal;
            auto id = tsb::uuid_from_text(r.game_id);
            if (!id) return std::unexpected("UUID");
            auto other = tsb::resolve_stored_record(repaired, r.game_id);
            if (!other) return std::unexpected(tsb::format_tsb_error_code(other.error()));
            if (!*other) return std::unexpected("Repair removed a game");
            const tsb::StoredRecord& o = **other;
            if (!same_personal_state(r, o)) return std::unexpected("Repair changed personal state of " + r.game_id);
            // Header keys are tested just for records that carry record_extra. Keys that start
            // with "tsb." or also appear in record_extra are skipped; a key found in extra alone
            // must survive with an equal value.
            if (r.record_extra) {
                for (const auto& [key, value] : r.extra) {
                    if (key.starts_with("tsb.") || r.record_extra->contains(key)) continue;
                    auto it = o.extra.find(key);
                    if (it == o.extra.end() || !(it->second == value))
                        return std::unexpected("Repair changed header extension " + key);
                }
            }
            // A purged game is done once its record has been compared; its nodes are not read.
            if (r.purged) continue;
            auto before_nodes = services.read_repair_nodes(original, *id);
            if (!before_nodes) return std::unexpected(tsb::format_tsb_error_code(before_nodes.error()));
            auto after_nodes = services.read_repair_nodes(repaired, *id);
            if (!after_nodes) return std::unexpected(tsb::format_tsb_error_code(after_nodes.error()));
            // Equal sizes are needed before the loop below, which uses one index for both lists.
            // Nodes are paired by position, so a reordered node shows up as a different id.
            if (before_nodes->nodes.size() != after_nodes->nodes.size())
                return std::unexpected("Repair removed user nodes");
            for (std::size_t i = 0; i < before_nodes->nodes.size(); ++i)
                if (!same_overlay(before_nodes->nodes[i].value, after_nodes->nodes[i].value))
                    return std::unexpected("Repair changed node identity/personal overlay");
        }
    }
}

}  // namespace velqa::app

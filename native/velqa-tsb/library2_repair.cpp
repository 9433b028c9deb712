// Repair storage: a stored record read whole in flat form, and a repaired flat record written
// over it in place (same id, ordinal, folders, aliases, sources and trash state).
#include "velqa-tsb/library2.hpp"

#include "velqa-tsb/blake3_hash.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/record_identity.hpp"
#include "velqa-tsb/write_record.hpp"

#include <algorithm>
#include <new>

namespace velqa::tsb {
namespace {

// Returns from the enclosing function on an error. It expands to several statements and declares
// two names, so it cannot be the body of an `if` without braces.
#define TRY_ASSIGN(var, expr)                              \
    auto var##_r = (expr);                                 \
    if (!var##_r) return std::unexpected(var##_r.error()); \
    auto var = *std::move(var##_r)

// A single `if` statement, so it may stand as the body of another `if`; an `else` written after it
// would bind to the macro's own.
#define TRY_STATUS(expr) \
    if (auto s_ = (expr); !s_) return std::unexpected(s_.error())

using velqa::base::Json;

// Most nodes asked for in one page while a record is read for repair.
constexpr std::size_t kRepairNodePage = 1000;
// The count comes from the file: reserve at most what a whole record may hold, then grow.
constexpr std::uint64_t kRepairReserveCap = kWholeTreeNodeLimit;

// Trashed and purged records resolve too; the callers see the record in whatever state it is
// stored.
TsbResult<StoredRecord> repair_resolve_present(TsbLibrary& lib, const Uuid& game_id) {
    TRY_ASSIGN(found, resolve_stored_record(lib, uuid_to_text(game_id)));
    if (!found) return std::unexpected(TsbError::of(TsbErrorKind::NotFound));
    return std::move(*found);
}

// The record-hash tree maps a hash to one id, and a different holder keeps its entry: it is
// written only when free, empty or already this record's. No duplicate is reported from here.
TsbStatus put_identity_entries(TsbLibrary& lib, const RecordIdentity& h, const Uuid& id) {
    TRY_ASSIGN(holder, paged_tree_get_named(lib.container, kRecordHashTree, h.record_hash));
    if (!holder || holder->empty() ||
        (ByteView(*holder).size() == 16 && std::equal(holder->begin(), holder->end(), id.begin())))
        TRY_STATUS(paged_tree_put(lib.container, kRecordHashTree, h.record_hash, id));
    // The id is appended to the hash, so records with equal content get separate keys side by
    // side; the mainline key below is formed the same way.
    Bytes content(h.content_hash.begin(), h.content_hash.end());
    content.insert(content.end(), id.begin(), id.end());
    TRY_STATUS(paged_tree_put(lib.container, kContentHashTree, content, id));
    Bytes mainline(h.mainline_hash.begin(), h.mainline_hash.end());
    mainline.insert(mainline.end(), id.begin(), id.end());
    return paged_tree_put(lib.container, kMainlineHashTree, mainline, id);
}

}  // namespace

// Keeps just the "tsb." keys, the opposite half of what a record owns itself.
void retain_library_marks(record::JsonMap& extra) {
    std::erase_if(extra, [](const auto& kv) { return !kv.first.starts_with("tsb."); });
}

// This text is hashed by write_repaired_record, so a change in how it is written changes the hash
// of the same nodes.
std::string repaired_record_json(const record::FlatRecord& repaired) {
    return record::write_flat_record_json(repaired);
}

// Nodes stay flat and their links are not checked here, so a record that cannot be linked into a
// tree can still be read. There is no whole-tree limit either. A count of zero gives a record
// without nodes.
TsbResult<record::FlatRecord> read_repair_nodes(TsbLibrary& lib, const Uuid& game_id) {
    TRY_ASSIGN(stored, repair_resolve_present(lib, game_id));
    const auto count = parse_node_count(stored.node_count);
    if (!count) return std::unexpected(TsbError::bad_schema("node count"));
    record::FlatRecord flat;
    if (*count > 0) {
        try {
            // Clamped at both ends: a count of 2 reserves 4, and a count over the cap reserves the
            // cap and lets the vector grow as real nodes arrive.
            flat.nodes.reserve(static_cast<std::size_t>(
                std::min<std::uint64_t>(std::max<std::uint64_t>(*count, 4), kRepairReserveCap)));
        } catch (const std::bad_alloc&) {
            return std::unexpected(TsbError::limit("repair allocation"));
        }
        if (!stored.tsb_page) return std::unexpected(TsbError::bad_schema("truncated repair tree"));
        std::optional<std::uint64_t> after;
        while (flat.nodes.size() < *count) {
            TRY_ASSIGN(page, list_flat_nodes_page(lib.container, stored, after, kRepairNodePage));
            if (page.empty()) return std::unexpected(TsbError::bad_schema("truncated repair tree"));
            after = page.back().ordinal;
            // Growth past the reserve can run out of memory as well, and is answered with the same
            // limit error.
            try {
                for (auto& n : page) flat.nodes.push_back(std::move(n));
            } catch (const std::bad_alloc&) {
                return std::unexpected(TsbError::limit("repair allocation"));
            }
        }
        // Pages are taken whole, so the last may overshoot: a count of 1200 with 2000 nodes stored
        // ends the loop at 2000. The probe after it catches a surplus when the count was met
        // exactly.
        if (flat.nodes.size() > *count) return std::unexpected(TsbError::bad_schema("repair node count"));
        TRY_ASSIGN(more, list_flat_nodes_page(lib.container, stored, after, 1));
        if (!more.empty()) return std::unexpected(TsbError::bad_schema("repair node count"));
    }
    flat.game_id = stored.game_id;
    flat.start_fen = std::move(stored.start_fen);
    flat.meta = std::move(stored.meta);
    flat.diagnostics = std::move(stored.diagnostics);
    // Without a separate map the whole shared one is handed out, library marks included.
    flat.extra = stored.record_extra ? std::move(*stored.record_extra) : std::move(stored.extra);
    return flat;
}

// The version and the layout of the nodes, counted from `first`, are checked before the tree is
// built, so a refusal writes no pages.
TsbResult<std::optional<SegEntry>> build_repair_node_tree(TsbLibrary& lib, std::span<const record::FlatNode> nodes,
                                                          std::uint64_t first) {
    if (lib.container.store_version != 3)
        return std::unexpected(TsbError::bad_schema("thư viện v2 phải migrate sang v3 trước khi ghi"));
    if (first_misplaced_node(nodes, first)) return std::unexpected(TsbError::bad_schema("repair flat invariant"));
    return build_node_tree(lib.container, nodes);
}

// The changes are gathered in `r` and stored by put_record_and_index near the end; the node tree
// and the identity entries are written before that. `changed` is set last.
TsbStatus write_repaired_record(TsbLibrary& lib, const Uuid& game_id, const record::FlatRecord& repaired) {
    if (lib.container.read_only) return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
    TRY_ASSIGN(r, repair_resolve_present(lib, game_id));
    // The id must be the one the record is stored under. When `game_id` is an alias, a repaired
    // record carrying the alias is refused.
    if (!repaired.game_id || *repaired.game_id != r.game_id || repaired.nodes.empty())
        return std::unexpected(TsbError::bad_schema("repair identity/root"));
    const auto id = uuid_from_text(r.game_id);
    if (!id) return std::unexpected(TsbError::bad_schema("UUID"));
    TRY_ASSIGN(root, build_repair_node_tree(lib, repaired.nodes, 0));
    if (!root) return std::unexpected(TsbError::bad_schema("repair root"));
    r.tsb_page = *root;
    r.meta = repaired.meta;
    r.start_fen = repaired.start_fen;
    r.node_count = std::to_string(repaired.nodes.size());
    // Where the record has its own map, stale copies of its keys are cleared from the shared one,
    // leaving the library marks. Where it has none, just the old root error goes, and only if the
    // repaired record no longer reports it.
    if (r.record_extra) {
        for (const auto& [k, v] : *r.record_extra)
            if (!k.starts_with("tsb.")) r.extra.erase(k);
    } else if (!repaired.extra.contains("validation.root_error")) {
        r.extra.erase("validation.root_error");
    }
    r.record_extra = repaired.extra;
    r.diagnostics = repaired.diagnostics;
    r.extra.insert_or_assign("tsb.index_gen", Json(record_index_gen(r.extra) + 1));

    // A fallback hash over the flat form, which needs no linked tree: the first 16 bytes of the
    // digest become 32 hex digits. The content and mainline marks described the old nodes and are
    // dropped.
    Blake3 h;
    h.update(std::string_view("TSB2-REPAIRED-FLAT"));
    h.update(repaired_record_json(repaired));
    const Blake3Digest d = h.finalize();
    r.extra.insert_or_assign("tsb.record_hash", Json(hex_encode_lower(ByteView(d.data(), 16))));
    r.extra.erase("tsb.content_hash");
    r.extra.erase("tsb.mainline_hash");

    // When the nodes do link into a tree of bounded size, the regular hashes replace the fallback.
    // A failure here is not an error; the record simply keeps the fallback and gets no new
    // identity entries.
    if (repaired.nodes.size() <= kWholeTreeNodeLimit) {
        auto tree = record::unflatten_record(repaired);
        auto ids = tree ? record_identity_hashes(*tree)
                        : TsbResult<RecordIdentity>(std::unexpected(TsbError::bad_schema("")));
        if (ids) {
            r.extra.insert_or_assign("tsb.record_hash", Json(hex_encode_lower(ids->record_hash)));
            r.extra.insert_or_assign("tsb.content_hash", Json(hex_encode_lower(ids->content_hash)));
            r.extra.insert_or_assign("tsb.mainline_hash", Json(hex_encode_lower(ids->mainline_hash)));
            TRY_STATUS(put_identity_entries(lib, *ids, *id));
        }
    }

    std::uint64_t ply = 0;
    // Counts steps along first children: 0 to 1 to 2 and no further gives 2. Each ordinal is
    // range-checked before the loop condition reads it, and the step count stops a chain that
    // circles.
    for (std::uint64_t at = 0; repaired.nodes[at].first_child; ++ply) {
        at = *repaired.nodes[at].first_child;
        if (at >= repaired.nodes.size() || ply >= repaired.nodes.size())
            return std::unexpected(TsbError::bad_schema("repair child"));
    }
    r.extra.insert_or_assign("tsb.ply_main", Json(ply));
    // An unreadable revision counts as 0, so it becomes "1"; "7" becomes "8".
    r.revision = std::to_string(parse_node_count(r.revision).value_or(0) + 1);
    r.modified_at = std::to_string(lib.container.entropy->now_unix_millis());
    TRY_STATUS(put_record_and_index(lib, r));
    lib.changed = true;
    return {};
}

#undef TRY_ASSIGN
#undef TRY_STATUS

}  // namespace velqa::tsb

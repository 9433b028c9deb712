/*
 * Puts one flat record into a version-3 store, from its id to the manifest counters.
 * write_record_v3 settles the id first and looks it up, so a record already held costs no page
 * writes; only then does it check the nodes, build their tree, and store the entry that points at
 * that tree. The encoding can be done ahead by pack_node_tree_leaves, which needs no container;
 * build_node_tree then takes those leaves, so both must split the nodes into pages alike. Errors
 * come back at once, and the counters move only after every put has succeeded.
 */
#include "velqa-tsb/write_record.hpp"

#include "velqa-base/utf8.hpp"
#include "velqa-tsb/blake3_hash.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"

#include "velqa-record/record_meta.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velqa::tsb {

using velqa::base::Json;
using velqa::base::JsonWriter;
using velqa::record::FlatNode;
using velqa::record::FlatRecord;

namespace {

// Part of the hashed bytes: with another tag the same source would get another id, and its stored
// entry would no longer be found.
constexpr std::string_view kIdentityTag = "TSB2-SOURCE-RECORD";
constexpr std::string_view kFirstRevision = "1";

}  // namespace

// With `first` = 10, the node at index 2 must have ordinal 12 and a parent of at most 11. A node
// without a parent passes at any index, and an empty list has nothing misplaced, so a caller that
// needs a root checks for emptiness itself.
std::optional<std::size_t> first_misplaced_node(std::span<const FlatNode> nodes, std::uint64_t first) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const FlatNode& n = nodes[i];
        const std::uint64_t want = first + i;
        if (n.ordinal != want || (n.parent && *n.parent >= want) || !n.value.children.empty()) return i;
    }
    return std::nullopt;
}

namespace {

// Whether leaves packed from `nodes` hold them all, each leaf ending where its keys say.
bool leaves_cover(std::span<const FlatNode> nodes, std::span<const PackedLeaf> packed) {
    // Nodes covered so far. Leaves of 3 and 2 entries over 5 nodes are checked against the
    // ordinals of nodes[2] and nodes[4]; the values inside the leaves are not compared, which is
    // why the caller has to vouch for them.
    std::size_t at = 0;
    for (const PackedLeaf& leaf : packed) {
        // An empty first leaf would make `at - 1` below wrap around.
        if (leaf.entries == 0 || at + leaf.entries > nodes.size()) return false;
        at += leaf.entries;
        const auto key = ordinal_key(nodes[at - 1].ordinal);
        if (!std::equal(key.begin(), key.end(), leaf.last_key.begin(), leaf.last_key.end())) return false;
    }
    return at == nodes.size() && at != 0;
}

}  // namespace

TsbResult<std::optional<SegEntry>> build_node_tree(TsbContainer& c, std::span<const FlatNode> nodes,
                                                   std::span<PackedLeaf> packed, bool packed_from_nodes) {
    if (c.store_version != 3)
        return std::unexpected(TsbError::bad_schema("thư viện v2 phải migrate sang v3 trước khi ghi"));
    BulkTreeBuilder b;
    // Leaves that fail the cover check are not an error: the build goes on below, encoding each
    // node.
    if (packed_from_nodes && leaves_cover(nodes, packed)) {
        for (PackedLeaf& leaf : packed)
            if (auto ok = bulk_tree_push_packed(b, c, leaf); !ok) return std::unexpected(ok.error());
        return bulk_tree_finish(b, c);
    }
    b.packed_ahead = packed;
    for (const FlatNode& n : nodes) {
        auto blob = encode_flat_node_tbv(n);
        if (!blob) return std::unexpected(blob.error());
        if (auto ok = bulk_tree_push(b, c, ordinal_key(n.ordinal), *blob); !ok) return std::unexpected(ok.error());
    }
    return bulk_tree_finish(b, c);
}

TsbResult<std::vector<PackedLeaf>> pack_node_tree_leaves(std::span<const FlatNode> nodes) {
    std::vector<PackedLeaf> out;
    Page leaf;
    std::uint64_t bytes = 0;
    auto pack = [&]() -> TsbStatus {
        auto packed = pack_leaf_page(std::move(leaf));
        if (!packed) return std::unexpected(packed.error());
        out.push_back(std::move(*packed));
        leaf = Page{};
        bytes = 0;
        return {};
    };
    for (const FlatNode& n : nodes) {
        auto blob = encode_flat_node_tbv(n);
        if (!blob) return std::unexpected(blob.error());
        const auto ord = ordinal_key(n.ordinal);
        Key key(ord.begin(), ord.end());
        // The sizes bulk_tree_push counts, so the leaves split where the build's do.
        const std::uint64_t size = key.size() + blob->size() + 8;
        // Asked before the node is added, so a node that does not fit opens the next leaf. With
        // the 8-byte key, a 100-byte blob counts as 116.
        if (!bulk_leaf_takes(leaf.entries.size(), bytes, size))
            if (auto r = pack(); !r) return std::unexpected(r.error());
        leaf.entries.push_back({std::move(key), PageValue::of_inline(std::move(*blob))});
        bytes += size;
    }
    // The last leaf is seldom full, so the loop leaves it unpacked; without this step its nodes
    // would be lost. No nodes give no leaves.
    if (!leaf.entries.empty())
        if (auto r = pack(); !r) return std::unexpected(r.error());
    return out;
}

TsbError empty_tree_error() { return TsbError::bad_schema("empty tree"); }

void write_record_header_json(const record::RecordMeta& meta, JsonWriter& writer) {
    record::write_record_meta_json(writer, meta);
}

// With a source key the content is not hashed: the same key and index give the same id even if the
// moves differ. The index counts either way, so equal content at index 0 and 1 gets two ids.
Uuid record_identity_digest(const FlatRecord& rec, const std::optional<std::string>& source_key,
                            std::uint64_t record_index) {
    Blake3 h;
    h.update(kIdentityTag);
    if (source_key) {
        h.update(*source_key);
    } else {
        {
            JsonWriter w;
            write_record_header_json(rec.meta, w);
            h.update(w.str());
        }
        h.update(rec.start_fen);
        for (const FlatNode& n : rec.nodes) {
            JsonWriter w;
            record::write_flat_node_json(w, n);
            h.update(w.str());
        }
    }
    // Shifted out byte by byte, so the id does not depend on the machine's byte order: index 258
    // is hashed as 02 01 and six zero bytes.
    std::array<std::uint8_t, 8> index{};
    for (std::size_t i = 0; i < 8; ++i) index[i] = static_cast<std::uint8_t>(record_index >> (8 * i));
    h.update(index);
    const Blake3Digest d = h.finalize();
    Uuid id{};
    std::copy_n(d.begin(), id.size(), id.begin());
    return id;
}

TsbResult<WrittenRecord> write_record_v3(TsbContainer& c, const FlatRecord& rec,
                                         const std::optional<std::string>& source_key, std::uint64_t record_index,
                                         std::span<PackedLeaf> packed, bool packed_from_nodes) {
    if (rec.nodes.empty()) return std::unexpected(TsbError::bad_schema("record root missing"));
    Uuid id{};
    if (rec.game_id) {
        auto parsed = uuid_from_text(*rec.game_id);
        if (!parsed) return std::unexpected(TsbError::bad_schema("game id"));
        id = *parsed;
    } else {
        id = record_identity_digest(rec, source_key, record_index);
    }
    const std::string id_text = uuid_to_text(id);

    auto existing = get_stored_record(c, id_text);
    if (!existing) return std::unexpected(existing.error());
    // A purged entry keeps only its id and ordinal: the record is stored again in its place.
    const bool reuse_purged = *existing && (*existing)->purged;
    if (*existing && !reuse_purged) return WrittenRecord{std::move(**existing), false};

    // Comes after the lookup, so a malformed record whose id is already held returns the stored
    // entry, not this error.
    if (first_misplaced_node(rec.nodes, 0)) return std::unexpected(TsbError::bad_schema("flat node invariant"));
    auto root = build_node_tree(c, rec.nodes, packed, packed_from_nodes);
    if (!root) return std::unexpected(root.error());
    if (!*root) return std::unexpected(empty_tree_error());

    StoredRecord e;
    e.game_id = id_text;
    e.ordinal = reuse_purged ? (*existing)->ordinal : fmt::format("{}", c.manifest.next_game_ord);
    e.meta = rec.meta;
    e.start_fen = rec.start_fen;
    e.node_count = fmt::format("{}", rec.nodes.size());
    if (source_key) e.sources.push_back(*source_key);
    e.source_missing_legacy = !source_key;
    // The "tsb." extras end up in both places: here and, with all the others, in record_extra.
    for (const auto& [k, v] : rec.extra)
        if (k.starts_with("tsb.")) e.extra.emplace(k, v);
    e.record_extra = rec.extra;
    e.tsb_page = **root;
    e.diagnostics = rec.diagnostics;
    e.modified_at = fmt::format("{}", c.entropy->now_unix_millis());
    e.revision = std::string(kFirstRevision);

    if (auto ok = put_stored_record(c, e); !ok) return std::unexpected(ok.error());
    // A reused purged entry already has its ordinal and order key, so neither is made again.
    // Otherwise the entry's text ordinal and this key both come from next_game_ord, which must not
    // advance before both are stored.
    if (!reuse_purged) {
        const auto key = ordinal_key(c.manifest.next_game_ord);
        if (auto ok = paged_tree_put(c, kRecordOrderTree, key, id); !ok) return std::unexpected(ok.error());
        ++c.manifest.next_game_ord;
    }
    // Counted on both paths, since a purged entry written over is live again.
    ++c.manifest.live_records;
    return WrittenRecord{std::move(e), true};
}

// Names keep their "legacy." prefix in the object; a row without such names gives an empty object,
// not null.
Json legacy_lookup_object(const NameKeyMap& row_extras) {
    velqa::base::JsonObject o;
    for (const auto& [k, v] : row_extras)
        if (k.starts_with("legacy.")) o.insert_or_assign(k, base::utf8_lossy(v));
    return Json(std::move(o));
}

}  // namespace velqa::tsb

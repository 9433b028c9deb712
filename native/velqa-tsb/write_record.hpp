// Writing a game record into a paged (version-3) library: the record, already cut into flat
// nodes, gets its game id (its own, or a BLAKE3 digest of its source key and index, or of
// its content), its node tree bulk-built into page frames, its entry in "records", its key
// in "record_order", and is counted in the manifest's next_game_ord and live_records.
//
// A record whose id is held by a live or trashed entry is not written again: that entry is
// returned as it is. An id held only by a purged entry is free: the record is written under
// it and keeps the purged entry's ordinal (and its "record_order" key). The result says
// which happened. Everything becomes durable with the next commit.
#pragma once

#include "velqa-tsb/container.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/stored_record.hpp"
#include "velqa-tsb/text.hpp"

#include "velqa-base/json_writer.hpp"
#include "velqa-record/flat.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace velqa::tsb {

// The compact RecordMeta text that the identity digest hashes (the writer must be compact).
void write_record_header_json(const record::RecordMeta& meta, velqa::base::JsonWriter& writer);

// The 16 id bytes of a record without game_id: the first half of
// BLAKE3("TSB2-SOURCE-RECORD" ‖ source key, or meta JSON ‖ start_fen ‖ each node's JSON ‖ index as u64 LE).
Uuid record_identity_digest(const record::FlatRecord& record, const std::optional<std::string>& source_key,
                            std::uint64_t record_index);

struct WrittenRecord {
    StoredRecord entry;
    bool written = false;  // false: the entry already stored under the id, unchanged
};

// The first node out of place in a node list numbered from `first`: its ordinal is not its
// place, its parent does not come before it, or it holds children of its own.
std::optional<std::size_t> first_misplaced_node(std::span<const record::FlatNode> nodes, std::uint64_t first);
// The one node-tree build of writing, saving and repair: each node under its ordinal as
// 8 bytes big-endian, bulk-built into page frames; version-3 stores only. None for no nodes.
// `packed` holds leaves packed ahead (pack_node_tree_leaves); a leaf is taken only for the
// same page, so nodes that changed since are written as usual. With `packed_from_nodes` the
// caller vouches that they were packed from these very nodes: they are written as they are,
// without encoding the nodes again, when they cover the nodes in order.
TsbResult<std::optional<SegEntry>> build_node_tree(TsbContainer& c, std::span<const record::FlatNode> nodes,
                                                   std::span<PackedLeaf> packed = {}, bool packed_from_nodes = false);
// The leaves build_node_tree writes for `nodes`, packed on the calling thread, which may be
// any: nothing of a container is touched.
TsbResult<std::vector<PackedLeaf>> pack_node_tree_leaves(std::span<const record::FlatNode> nodes);
TsbError empty_tree_error();

TsbResult<WrittenRecord> write_record_v3(TsbContainer& c, const record::FlatRecord& record,
                                         const std::optional<std::string>& source_key, std::uint64_t record_index,
                                         std::span<PackedLeaf> packed = {}, bool packed_from_nodes = false);

// The "legacy." entries of a version-1 row's extras (exact bytes, case matters), values
// decoded as UTF-8 with U+FFFD for invalid sequences.
velqa::base::Json legacy_lookup_object(const NameKeyMap& row_extras);

}  // namespace velqa::tsb

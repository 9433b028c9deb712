// Flat node trees: each node of a stored record is one FlatNode in a paged tree of the
// record's own, keyed by its ordinal as 8 bytes big-endian, whose root the record entry's
// "$tsb_page" names; and "record_order", ordinal (8 bytes big-endian) to the 16 game-id
// bytes, which lists the library's records in the order they were first written.
//
// Single nodes and pages of up to 1000 nodes are read without loading the whole record.
// A record without "$tsb_page" (a purged one) has no nodes: its lookups find nothing.
#pragma once

#include "velqa-tsb/container.hpp"
#include "velqa-tsb/stored_record.hpp"

#include "velqa-record/flat.hpp"

#include <array>
#include <optional>
#include <vector>

namespace velqa::tsb {

inline constexpr std::string_view kRecordOrderTree = "record_order";

// Big-endian, so that byte order is numeric order.
std::array<std::uint8_t, 8> ordinal_key(std::uint64_t ordinal);

// The node as a value of the JSON data model: links and ordinal as decimal strings or null.
velqa::base::Json flat_node_to_json_value(const record::FlatNode& node);
// Fails only as the TBV writer does (a value nested too deep to be read back).
TsbResult<Bytes> encode_flat_node_tbv(const record::FlatNode& node);
// TBV blob or JSON text, object or array form (record::read_flat_node_json's rules).
TsbResult<record::FlatNode> decode_flat_node(ByteView bytes);

TsbResult<std::optional<record::FlatNode>> get_flat_node(TsbContainer& c, const StoredRecord& entry,
                                                         std::uint64_t ordinal);
// Nodes after `after` (all from the first when none), at most `limit` (1..1000), in
// ordinal order; the first undecodable node fails the whole call.
TsbResult<std::vector<record::FlatNode>> list_flat_nodes_page(TsbContainer& c, const StoredRecord& entry,
                                                              std::optional<std::uint64_t> after, std::size_t limit);
// Inserts or replaces one node copy-on-write and writes the changed pages at once; returns
// the new root, which the caller stores in the entry. The old tree stays readable.
TsbResult<SegEntry> node_tree_put(TsbContainer& c, const SegEntry& root, std::uint64_t ordinal, ByteView value);

// Entries of "records" in ordinal order; an order key without its record fails with
// BadSchema "dangling record".
TsbResult<std::vector<StoredRecord>> list_records_in_order(TsbContainer& c, std::optional<std::uint64_t> after,
                                                           std::size_t limit);

}  // namespace velqa::tsb

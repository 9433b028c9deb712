// What every reader shares: the empty record of a source format, the standard start
// position, the FEN of a 90-cell board, coordinate move text, the strict text decodings,
// and the tree builder that owns a record's nodes in a flat arena until it is finished.
//
// The builder keeps node identifiers deterministic (one SplitMix64 step of the index), so a
// file read twice gives the same ids node for node. It holds at most kBuilderMaxNodes nodes
// (the root included) and finishes only trees at most kBuilderMaxDepth deep; it never
// recurses while nodes are added, and finishing is iterative.
#pragma once

#include "velqa-formats/revision.hpp"
#include "velqa-record/record.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velqa::formats {

inline constexpr std::string_view kStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
inline constexpr std::size_t kBuilderMaxNodes = 100'000;
inline constexpr std::size_t kBuilderMaxDepth = 512;

inline constexpr std::string_view kNodeLimitExceeded = "Node limit exceeded";
inline constexpr std::string_view kTreeDepthLimit = "Tree depth limit";
inline constexpr std::string_view kInvalidCoordinate = "Invalid coordinate";
inline constexpr std::string_view kInvalidUtf16 = "Invalid UTF-16";
inline constexpr std::string_view kInvalidGb18030 = "Invalid GB18030";

record::CanonicalRecord new_source_record(record::SourceFormat format);
record::RecordNode fresh_root_node();
// The id of the node created as index i (0 is the root, "7iycgpkt").
record::NodeId builder_node_id(std::size_t index);

class TreeBuilder {
public:
    TreeBuilder();

    // The new node's index; Node limit exceeded when the builder is full. `parent` must be
    // an index the builder returned (or 0).
    std::expected<std::size_t, std::string> add_node(std::size_t parent, std::string move_uci);
    void set_main_child(std::size_t parent, std::size_t child) { main_child_[parent] = child; }
    // Room for about `nodes` nodes (at most the limit); a hint only.
    void reserve(std::size_t nodes);
    record::RecordNode& node(std::size_t index) { return nodes_[index]; }
    std::size_t parent(std::size_t index) const { return parent_[index]; }
    std::size_t size() const { return nodes_.size(); }

    // Children in the order added, each node's main child moved to the front. Consumes
    // the builder.
    std::expected<record::RecordNode, std::string> finish() &&;

private:
    std::vector<record::RecordNode> nodes_;
    std::vector<std::uint32_t> parent_;
    std::vector<std::optional<std::size_t>> main_child_;
};

inline TreeBuilder new_tree_builder() { return TreeBuilder(); }
inline std::expected<std::size_t, std::string> add_tree_node(TreeBuilder& b, std::size_t parent, std::string move) {
    return b.add_node(parent, std::move(move));
}
inline std::expected<record::RecordNode, std::string> finish_tree(TreeBuilder b) { return std::move(b).finish(); }

// 90 cells row by row from Black's back rank, '.' empty; then " w - - 0 1" or " b - - 0 1".
std::string board_to_fen(std::string_view cells, bool black_to_move);
// Files 0-8, ranks 0-9 (rank 0 on Red's side): "h2e2"; otherwise Invalid coordinate.
std::expected<std::string, std::string> coordinate_move_text(unsigned from_file, unsigned from_rank, unsigned to_file,
                                                             unsigned to_rank);

// UTF-16 after a byte-order mark (Invalid UTF-16 when malformed), else UTF-8 with the
// validator's error text; leading U+FEFF dropped.
std::expected<std::string, std::string> decode_record_text(std::string_view bytes);
// GB18030 with no mark handling and no replacement; Invalid GB18030 otherwise.
std::expected<std::string, std::string> decode_gb18030_strict(std::string_view bytes);

std::vector<std::pair<std::string, std::string>> entries_with_move_prefix(const record::TextMap& map);

// After the last "." (the whole name when there is none).
std::string_view file_extension(std::string_view name);
std::string ascii_lower(std::string_view text);
// Full Unicode lower-casing.
std::string unicode_lower(std::string_view text);

inline constexpr std::size_t kMaxDispatchBytes = 64u * 1024u * 1024u;

using TreeResult = std::expected<record::CanonicalRecord, std::string>;

// Chooses the reader by the lower-cased extension alone; one result per record read (or
// one error text). Pure; any thread.
std::vector<TreeResult> dispatch_by_extension(std::string_view name, std::string_view bytes);
// The same table with the readers of either revision.
std::vector<TreeResult> dispatch_by_extension(std::string_view name, std::string_view bytes, ReaderRevision revision);

}  // namespace velqa::formats

// Rewriting the moves of a record tree into coordinate text: each child's
// move_uci may hold any notation resolve_move_text accepts (imports,
// hand-written trees); afterwards it holds coordinate text and move_san keeps
// the text as first written.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "velqa-record/record.hpp"

namespace velqa::record {

struct TreeMovesError {
    std::string message;      // the resolver's text, "Tree depth limit" or "Node limit"
    std::size_t counter = 0;  // nodes counted when the walk stopped

    friend bool operator==(const TreeMovesError&, const TreeMovesError&) = default;
};

inline constexpr std::size_t kTreeMovesMaxDepth = 512;
inline constexpr std::size_t kTreeMovesMaxNodes = 100'000;

// `fen` is the position before the node's children, `depth` the node's depth (root 0),
// `counter` the node count shared by the walk (start it at 0). On failure the node is
// left exactly as it was: the walk runs on a copy that replaces the node on success.
std::expected<void, TreeMovesError> normalize_tree_moves(RecordNode& node, std::string_view fen, std::size_t depth,
                                                         std::size_t& counter);

// The order of learner moves by a tree's signature parts ("parent>node:move", one per edge in
// preorder): a node comes before another when the first part holding ">" + its id + ":" comes
// first; a node found in no part sorts last.
bool node_edge_key(std::span<const std::string> parts, std::string_view a_node, std::string_view b_node);

}  // namespace velqa::record

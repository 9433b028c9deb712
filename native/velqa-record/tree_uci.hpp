// Filling a record tree's coordinate moves from the texts its nodes hold, without recursion:
// the walk keeps its own stack, so a line 512 moves deep or a tree of 100,000 nodes costs no
// call-stack depth.
#pragma once

#include "velqa-record/move_tree.hpp"
#include "velqa-record/record.hpp"

#include <expected>
#include <string_view>

namespace velqa::record {

// Depth first from the root, the position carried down: each child's move text (move_uci,
// any notation resolve_move_text accepts) is resolved on its parent's position, copied into
// move_san when that is absent, and replaced by its coordinate form. Fails with "Tree depth
// limit" on a node deeper than 512, "Node limit" past 100,000 moves, or the resolver's text;
// `counter` is then the number of the move that failed (moves counted from 1 in walk order).
// On failure the tree is left as it was.
std::expected<void, TreeMovesError> fill_tree_uci_from_san(RecordNode& root, std::string_view start_fen);

}  // namespace velqa::record

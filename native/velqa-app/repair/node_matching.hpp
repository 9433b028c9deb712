// Which node of one flat version of a game stands for which node of another: nodes reached
// from the roots by the same moves, equal moves among one node's children told apart by
// their order among those children. Broken links end a walk quietly, so any table, however
// malformed, is matched in bounded time.
#pragma once

#include "velqa-record/flat.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>

namespace velqa::app {

// (move text, occurrence among earlier siblings with the same move); ordered by bytes, then
// occurrence.
using ChildKey = std::pair<std::string, std::uint64_t>;

// The children of node `index` (below the list length) that link back to it, along a
// sibling chain that only runs to higher indices.
std::map<ChildKey, std::uint64_t> child_nodes_by_move(std::span<const record::FlatNode> nodes, std::uint64_t index);

// First-list index to second-list index, breadth first from the roots. An index of either
// list that already has a partner is never paired or queued again, so a root with a parent
// or a cycle of links cannot loop.
std::map<std::uint64_t, std::uint64_t> match_record_nodes(std::span<const record::FlatNode> first,
                                                          std::span<const record::FlatNode> second);

}  // namespace velqa::app

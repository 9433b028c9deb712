/*
 * Pairs the nodes of two flat game tables by walking both trees together from index 0. Each step
 * keys the children of a paired couple by move and occurrence, then queues those whose keys appear
 * on both sides. A child without a counterpart is left out along with whatever is reachable only
 * through it.
 */
#include "velqa-app/repair/node_matching.hpp"

#include <deque>
#include <set>

namespace velqa::app {

std::map<ChildKey, std::uint64_t> child_nodes_by_move(std::span<const record::FlatNode> nodes, std::uint64_t index) {
    std::map<ChildKey, std::uint64_t> out;
    std::map<std::string, std::uint64_t, std::less<>> tally;
    std::optional<std::uint64_t> c = nodes[index].first_child;
    while (c && *c < nodes.size() && nodes[*c].parent == index) {
        const std::string& move = nodes[*c].value.move_uci;
        // Children e2e4, d2d4, e2e4 get the keys (e2e4, 0), (d2d4, 0) and (e2e4, 1), so repeated
        // moves stay distinct.
        auto& seen = tally[move];
        out.emplace(ChildKey{move, seen}, *c);
        ++seen;
        const auto next = nodes[*c].next_sibling;
        if (!next || *next <= *c) break;
        c = next;
    }
    return out;
}

std::map<std::uint64_t, std::uint64_t> match_record_nodes(std::span<const record::FlatNode> first,
                                                          std::span<const record::FlatNode> second) {
    std::map<std::uint64_t, std::uint64_t> map;
    if (first.empty() || second.empty()) return map;
    // The roots are paired without comparing their contents.
    map.emplace(0, 0);
    std::set<std::uint64_t> taken{0};  // second-list indices with a partner
    std::deque<std::pair<std::uint64_t, std::uint64_t>> queue{{0, 0}};
    while (!queue.empty()) {
        const auto [a, b] = queue.front();
        queue.pop_front();
        const auto ours = child_nodes_by_move(first, a);
        const auto theirs = child_nodes_by_move(second, b);
        for (const auto& [key, child] : ours) {
            auto other = theirs.find(key);
            if (other == theirs.end()) continue;
            // Each index of either list is paired once: a malformed table cannot queue it again.
            if (map.contains(child) || taken.contains(other->second)) continue;
            map.emplace(child, other->second);
            taken.insert(other->second);
            queue.emplace_back(child, other->second);
        }
    }
    return map;
}

}  // namespace velqa::app

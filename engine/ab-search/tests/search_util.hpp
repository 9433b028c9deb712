// Fixed-depth iterative deepening for tests and benchmarks: full window at
// every depth, one thread, a fresh generation per search.
#pragma once

#include <memory>

#include "ab-search/search.hpp"

namespace absearch::test {

struct FixedDepthResult {
    Move best = 0;
    int32_t score = 0;
    uint64_t nodes = 0;
};

inline FixedDepthResult search_fixed_depth(Searcher& s, EngineBoard board, int32_t depth, bool iterative = true) {
    SearchLimits limits;
    limits.depth = depth;
    prepare_searcher(s, limits, std::make_shared<std::atomic<bool>>(false), std::chrono::steady_clock::now());
    tt_new_search(*s.table);
    FixedDepthResult r;
    for (int32_t d = iterative ? 1 : depth; d <= depth; ++d) {
        s.root_depth = d;
        r.score = alpha_beta(s, board, d, -MATE_SCORE - 1, MATE_SCORE + 1, 0, true, false, 0);
        if (!s.pv_lines[0].empty()) r.best = s.pv_lines[0][0];
    }
    r.nodes = s.nodes;
    return r;
}

inline Searcher fresh_searcher(const SearchSwitches& switches = {}, uint64_t hash_mb = 4) {
    return new_searcher(*new_transposition_table(hash_mb), switches);
}

}  // namespace absearch::test

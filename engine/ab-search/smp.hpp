// Lazy SMP: with Threads > 1 every thread runs its own iterative deepening on
// its own Searcher and board copy; they share the transposition table, one
// node counter and a stop flag, and the answer is the main thread's. Helpers
// skip depths by the tables below so that they fill the table with different
// work, write no lines and add their nodes to the shared counter.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ab-search/driver.hpp"

namespace absearch {

inline constexpr std::array<int32_t, 20> SKIP_SIZE = {1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4};
inline constexpr std::array<int32_t, 20> SKIP_PHASE = {0, 1, 0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 7};

// The depth a helper searches when it plans `planned`: the first d >= planned
// below max_depth with (d + moves_made + phase) / size even, else max_depth.
int32_t helper_iteration_depth(int32_t planned, uint64_t moves_made, uint64_t thread_index, int32_t max_depth);

// Runs the main searcher's prepared search (limits, root list, stop flag set
// by prepare_searcher) with Threads - 1 helpers, joined before returning.
// Helpers on another table are rebuilt. `options` are the main thread's.
DeepenResult parallel_search(Searcher& main, EngineBoard& board, const DeepenOptions& options);

void helper_search_thread(EngineBoard board, Searcher& helper, const std::vector<Move>& root_moves);

}  // namespace absearch

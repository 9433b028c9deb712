// Static evaluation of a search node: the user's network when one is loaded,
// else the built-in one, else the material evaluation (all from model-runtime).
// The thread's incremental accumulators follow the search's make and unmake.
// Scores are from the side to move.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "ab-search/board.hpp"

namespace absearch {

struct Searcher;

// Network scores are clamped to -28999..28999. A failure stores its text as
// the searcher's model error, sets its stop flag and scores 0.
int32_t evaluate_position(Searcher& searcher, const EngineBoard& board);

// Prepares the thread's incremental state for a search from `board`: true
// when a network is ready, false when none is loaded (the state is dropped
// and the material evaluation is used).
std::expected<bool, std::string> reset_evaluation(Searcher& searcher, const EngineBoard& board);

}  // namespace absearch

// Static evaluation of a search node. With a network installed on the
// Searcher the network scores the node (its incremental state follows the
// search through the push/pop hooks); without one, a small material and
// placement evaluation. Scores are from the side to move.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "ab-search/board.hpp"

namespace absearch {

struct Searcher;

// One search thread's network evaluation. The search calls push_move right
// after every engine_make_move, push_null after every engine_make_null and
// pop_move after every unmake, so the state always mirrors the board.
class NetworkEvaluator {
public:
    virtual ~NetworkEvaluator() = default;
    virtual std::expected<void, std::string> reset_root(const EngineBoard& board) = 0;
    virtual void push_move(unsigned from, unsigned to) = 0;
    virtual void push_null() = 0;
    virtual void pop_move() = 0;
    virtual std::expected<int32_t, std::string> evaluate(const EngineBoard& board) = 0;
};

// Material value, file bonus and soldier bonus, from the side to move, + 3.
int32_t material_evaluation(const BoardCore& board);

// The network when one is installed (clamped to -28999..28999; a failure
// stores the error text, sets the thread's stop flag and scores 0), else
// the material evaluation.
int32_t evaluate_position(Searcher& searcher, const EngineBoard& board);

} // namespace absearch

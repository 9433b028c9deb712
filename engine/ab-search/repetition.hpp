// Repetition and chase judgement on the engine board, from its key history,
// in-check history and undo records. A side that keeps checking, or keeps
// chasing an enemy piece, through a repetition loses.
#pragma once

#include <cstdint>

#include "ab-search/board.hpp"

namespace absearch {

// Seen from the side to move.
enum EngineRepetitionVerdict : uint8_t {
    RepetitionWin = 0,  // the opponent keeps checking or chasing
    RepetitionDraw = 1,
    RepetitionLoss = 2,  // the side to move keeps checking or chasing
    RepetitionNone = 255,
};

// plies_from_root: moves made since the search root (0 at the root).
EngineRepetitionVerdict repetition_verdict(const EngineBoard& board, unsigned plies_from_root);
// Root filter: whether playing `move` keeps the engine the losing side of a
// repeated cycle. The board is restored before returning.
bool move_continues_forbidden_cycle(EngineBoard& board, Move move);
// Whether a quiet move starts attacking an enemy piece it did not chase before.
bool move_is_chase(const BoardCore& board, Move move);
bool piece_chases(const BoardCore& board, unsigned side, unsigned from_square, unsigned victim_square);
bool can_capture_legally(const BoardCore& board, unsigned side, unsigned from_square, unsigned victim_square);

}  // namespace absearch

// Static exchange evaluation: the material outcome of a move on its
// destination when both sides keep recapturing there with their least
// valuable piece, each capture legal. Works on a copy of the piece
// bitboards; the board is not changed.
#pragma once

#include <cstdint>

#include "ab-search/board.hpp"

namespace absearch {

// Piece values by kind (general, advisor, elephant, horse, rook, cannon, soldier).
inline constexpr int32_t PIECE_VALUE[7] = {0, 52, 45, 172, 312, 185, 34};
// The score of a move that takes the general.
inline constexpr int32_t SEE_GENERAL_CAPTURE = 3120;

// Positive when the exchange wins material for the side making the move.
int32_t static_exchange(const BoardCore& board, Move move);
// static_exchange(board, move) >= threshold, without the exchange when the
// taken piece alone decides it: the outcome lies between its value less the
// mover's and its value.
bool see_at_least(const BoardCore& board, Move move, int32_t threshold);

}  // namespace absearch

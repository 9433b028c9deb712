// Legal move generation on the engine board, check tests and small move
// queries of the search. Generation order: generals (with the general-takes-
// general move right after their steps), advisors, elephants, horses, rooks,
// cannons, soldiers; pieces of one kind by ascending square, steps in table
// order. Legality uses the king danger mask so that most moves need no
// attack test.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ab-search/board.hpp"

namespace absearch {

// Fixed-capacity move list for the hot path. FEN input may carry any number
// of pieces, so the capacity is a hard bound: per destination at most two
// line pieces per direction, and at most eight moves for any other piece.
inline constexpr unsigned MAX_MOVES = 90 * 4 * 2 + 88 * 8 + 8;

struct MoveList {
    Move moves[MAX_MOVES];
    unsigned size = 0;

    void push(Move m) { moves[size++] = m; }
    const Move* begin() const { return moves; }
    const Move* end() const { return moves + size; }
    Move operator[](unsigned i) const { return moves[i]; }
    bool contains(Move m) const;
};

void generate_legal_moves(const EngineBoard& board, bool captures_only, MoveList& out);
std::vector<Move> generate_legal_moves(const EngineBoard& board, bool captures_only);
bool has_legal_move(const EngineBoard& board);

// Squares whose change can expose the side's general (see movegen.cpp).
Bitboard king_danger_mask(const BoardCore& board, unsigned side, unsigned general_square);
// Full legality test of a pseudo-legal candidate of the side to move.
bool legal_move_probe(const EngineBoard& board, Move move);

bool move_gives_check(const BoardCore& board, Move move);
int opening_move_bonus(const BoardCore& board, Move move);

// Sorts (score, move) pairs by score, highest first, keeping the order of
// equal scores.
void sort_scored_moves(std::pair<int32_t, Move>* first, std::pair<int32_t, Move>* last);
void sort_scored_moves(std::vector<std::pair<int32_t, Move>>& list);

// Leaf count of the legal move tree, counting the last ply in bulk.
uint64_t perft(EngineBoard& board, unsigned depth);

}  // namespace absearch

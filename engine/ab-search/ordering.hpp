// Move ordering and the history tables a search thread learns from: quiet
// history, continuation history one and two plies back, capture history,
// killers and the correction history of the static evaluation. All tables
// are private to their Searcher.
#pragma once

#include <cstdint>
#include <vector>

#include "ab-search/movegen.hpp"
#include "ab-search/search.hpp"

namespace absearch {

inline constexpr int32_t HISTORY_LIMIT = 16384;
inline constexpr int32_t CORRECTION_LIMIT = 1024;

// v + b - v * |b| / limit, truncating toward zero.
void gravity_update(int32_t& entry, int32_t bonus, int32_t limit);

// Piece-square index of a move before it is made: moved piece * 90 + to.
inline unsigned move_piece_square(const BoardCore& b, Move m) { return b.mailbox[move_from(m)] * 90u + move_to(m); }
inline bool is_capture(const BoardCore& b, Move m) { return b.mailbox[move_to(m)] != NO_PIECE; }

void update_quiet_histories(Searcher& s, const EngineBoard& b, Move move, unsigned ply, int32_t bonus);
void update_capture_history(Searcher& s, const EngineBoard& b, Move move, int32_t bonus);
void reward_continuation_after_lmr(Searcher& s, int64_t prev, unsigned current);
int32_t correction_value(const Searcher& s, const EngineBoard& b, unsigned ply);
// Starts loading the entries correction_value reads for this board.
void prefetch_correction(const Searcher& s, const EngineBoard& b);
void update_correction_history(Searcher& s, const EngineBoard& b, unsigned ply, int32_t bonus);
// Statistic score of a move used by the late move reductions.
int32_t move_statistic(const Searcher& s, const EngineBoard& b, Move move, unsigned ply);

void order_moves(const Searcher& s, const EngineBoard& b, MoveList& moves, Move tt_move, unsigned ply);

// The moves of `moves` in the order order_moves gives them, handed out one at a
// time: most cuts come within the first few moves, so the first picks take the
// best remaining move and the rest is sorted only when the loop gets that far.
// The list is reordered in place and must outlive the picker.
class MovePicker {
public:
    MovePicker(const Searcher& s, const EngineBoard& b, MoveList& moves, Move tt_move, unsigned ply);
    bool next(Move& m);

private:
    MoveList& moves_;
    int32_t scores_[MAX_MOVES];  // left uninitialised past the list's size
    unsigned next_ = 0;
    bool sorted_ = false;
};
void retain_search_moves(MoveList& moves, const std::vector<Move>& searchmoves);
// Zeroes the table and, for the searcher and its helpers, killers and every
// history and correction table.
void clear_search_memory(Searcher& main);

// Whether the built-in model is installed (the policy pass of the root
// ordering needs it).
bool has_builtin_model(const Searcher& s);

}  // namespace absearch

#include "ab-search/ordering.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>
#include <tuple>
#include <utility>

#include "ab-search/see.hpp"

namespace absearch {

namespace {

constexpr size_t CONT = 1260;

// The continuation row of the move one (back 0) or two (back 1) plies back; none where
// there is no such move.
const int32_t* cont_row(const Searcher& s, unsigned ply, unsigned back) {
    if (ply < back) return nullptr;
    const int64_t prev = s.played_piece_squares[ply - back];
    return prev < 0 ? nullptr : s.continuation_history.data() + back * CONT * CONT + static_cast<size_t>(prev) * CONT;
}

int32_t cont_one_back(const Searcher& s, unsigned ply, unsigned ps) {
    const int32_t* row = cont_row(s, ply, 0);
    return row ? row[ps] : 0;
}

int32_t cont_two_back(const Searcher& s, unsigned ply, unsigned ps) {
    const int32_t* row = cont_row(s, ply, 1);
    return row ? row[ps] : 0;
}

size_t correction_index(uint64_t sub_key, unsigned side) { return (sub_key & 0xFFFF) * 2 + side; }

}  // namespace

void gravity_update(int32_t& entry, int32_t bonus, int32_t limit) {
    const int64_t v = entry, b = bonus;
    entry = static_cast<int32_t>(v + b - v * std::llabs(b) / limit);
}

void update_quiet_histories(Searcher& s, const EngineBoard& b, Move move, unsigned ply, int32_t bonus) {
    gravity_update(s.main_history[b.side_to_move * 8100u + move], bonus, HISTORY_LIMIT);
    const int32_t b2 = bonus * 964 / 1024;
    const unsigned ps = move_piece_square(b, move);
    const int64_t one = s.played_piece_squares[ply];
    if (one >= 0) gravity_update(s.continuation_history[static_cast<size_t>(one) * CONT + ps], b2, HISTORY_LIMIT);
    if (ply > 0) {
        const int64_t two = s.played_piece_squares[ply - 1];
        if (two >= 0)
            gravity_update(s.continuation_history[CONT * CONT + static_cast<size_t>(two) * CONT + ps], b2,
                           HISTORY_LIMIT);
    }
}

void update_capture_history(Searcher& s, const EngineBoard& b, Move move, int32_t bonus) {
    const unsigned victim = code_kind(b.mailbox[move_to(move)]);
    gravity_update(s.capture_history[move_piece_square(b, move) * 7u + victim], bonus, HISTORY_LIMIT);
}

void reward_continuation_after_lmr(Searcher& s, int64_t prev, unsigned current) {
    if (prev >= 0)
        gravity_update(s.continuation_history[static_cast<size_t>(prev) * CONT + current], 833, HISTORY_LIMIT);
}

int32_t correction_value(const Searcher& s, const EngineBoard& b, unsigned ply) {
    if (s.switches.no_corr) return 0;
    const unsigned side = b.side_to_move;
    const int32_t* t = s.correction_history.data();
    const int32_t c0 = t[correction_index(b.pawn_key, side)];
    const int32_t c1 = t[131072 + correction_index(b.minor_key, side)];
    const int32_t c2 = t[2 * 131072 + correction_index(b.side_keys[0], side)];
    const int32_t c3 = t[3 * 131072 + correction_index(b.side_keys[1], side)];
    int32_t k = 90287;
    const int64_t prev = s.played_piece_squares[ply];
    if (prev >= 0) {
        const auto p = static_cast<size_t>(prev);
        const int32_t e0 = s.continuation_correction[p], e1 = s.continuation_correction[CONT + p];
        const int32_t e2 = s.continuation_correction[2 * CONT + p];
        k = (e0 + e1) * 8006 + e2 * 6403;
    }
    return c0 * 4136 + c1 * 3448 + (c2 + c3) * 7512 + k;
}

void prefetch_correction(const Searcher& s, const EngineBoard& b) {
    if (s.switches.no_corr) return;
    const unsigned side = b.side_to_move;
    const int32_t* t = s.correction_history.data();
    __builtin_prefetch(t + correction_index(b.pawn_key, side));
    __builtin_prefetch(t + 131072 + correction_index(b.minor_key, side));
    __builtin_prefetch(t + 2 * 131072 + correction_index(b.side_keys[0], side));
    __builtin_prefetch(t + 3 * 131072 + correction_index(b.side_keys[1], side));
}

void update_correction_history(Searcher& s, const EngineBoard& b, unsigned ply, int32_t bonus) {
    const unsigned side = b.side_to_move;
    int32_t* t = s.correction_history.data();
    gravity_update(t[correction_index(b.pawn_key, side)], bonus, CORRECTION_LIMIT);
    gravity_update(t[131072 + correction_index(b.minor_key, side)], bonus * 146 / 128, CORRECTION_LIMIT);
    gravity_update(t[2 * 131072 + correction_index(b.side_keys[0], side)], bonus * 125 / 128, CORRECTION_LIMIT);
    gravity_update(t[3 * 131072 + correction_index(b.side_keys[1], side)], bonus * 125 / 128, CORRECTION_LIMIT);
    const int64_t prev = s.played_piece_squares[ply];
    if (prev >= 0) {
        const auto p = static_cast<size_t>(prev);
        gravity_update(s.continuation_correction[p], bonus * 131 / 128, CORRECTION_LIMIT);
        gravity_update(s.continuation_correction[CONT + p], bonus * 63 / 128, CORRECTION_LIMIT);
        gravity_update(s.continuation_correction[2 * CONT + p], bonus * 35 / 128, CORRECTION_LIMIT);
    }
}

int32_t move_statistic(const Searcher& s, const EngineBoard& b, Move move, unsigned ply) {
    const unsigned ps = move_piece_square(b, move);
    if (is_capture(b, move)) {
        const unsigned victim = code_kind(b.mailbox[move_to(move)]);
        return s.capture_history[ps * 7u + victim] + PIECE_VALUE[victim] * 962 / 128;
    }
    const int64_t mh = s.main_history[b.side_to_move * 8100u + move];
    return static_cast<int32_t>(
        (2044 * mh + 1142 * int64_t{cont_one_back(s, ply, ps)} + 1020 * int64_t{cont_two_back(s, ply, ps)}) / 1024);
}

bool has_builtin_model(const Searcher& s) { return s.builtin_model != nullptr; }

namespace {

// Ordering score of each move, in list order.
void score_moves(const Searcher& s, const EngineBoard& b, const MoveList& moves, Move tt_move, unsigned ply,
                 int32_t* scores) {
    // What every quiet move reads, looked up once: its side's history and the continuation
    // rows of the moves one and two plies back (none where there is no such move).
    const int32_t* main = s.main_history.data() + b.side_to_move * 8100u;
    const int32_t* cont_one = cont_row(s, ply, 0);
    const int32_t* cont_two = cont_row(s, ply, 1);
    const Move killer0 = ply < 130 ? s.killers[ply][0] : 0, killer1 = ply < 130 ? s.killers[ply][1] : 0;
    for (unsigned i = 0; i < moves.size; ++i) {
        const Move m = moves.moves[i];
        int32_t score;
        if (tt_move != 0 && m == tt_move) {
            score = 268435456;
        } else if (is_capture(b, m)) {
            const unsigned victim = code_kind(b.mailbox[move_to(m)]);
            const int32_t ch = s.capture_history[move_piece_square(b, m) * 7u + victim];
            const int32_t v = PIECE_VALUE[victim];
            score = (see_at_least(b, m, -(ch + 7 * v) / 18) ? 16777216 : -16777216) + ch + 7 * v;
        } else if (ply < 130 && m == killer0) {
            score = 8388609;
        } else if (ply < 130 && m == killer1) {
            score = 8388608;
        } else {
            const unsigned ps = move_piece_square(b, m);
            const int32_t h = 2 * main[m] + (cont_one ? cont_one[ps] : 0) + (cont_two ? cont_two[ps] : 0);
            score = h > -14000 ? h : h - 33554432;
        }
        scores[i] = score;
    }
}

// Picks taken one by one before the rest is sorted at once.
constexpr unsigned PICKS_BEFORE_SORT = 3;

}  // namespace

void order_moves(const Searcher& s, const EngineBoard& b, MoveList& moves, Move tt_move, unsigned ply) {
    // Raw storage: a default-constructed array would zero every slot on each call,
    // though only the first n are used.
    using Scored = std::pair<int32_t, Move>;
    alignas(Scored) unsigned char storage[sizeof(Scored) * MAX_MOVES];
    alignas(int32_t) unsigned char score_storage[sizeof(int32_t) * MAX_MOVES];
    Scored* const scored = reinterpret_cast<Scored*>(storage);
    int32_t* const scores = reinterpret_cast<int32_t*>(score_storage);
    const unsigned n = moves.size;
    score_moves(s, b, moves, tt_move, ply, scores);
    for (unsigned i = 0; i < n; ++i) new (&scored[i]) Scored{scores[i], moves.moves[i]};
    sort_scored_moves(scored, scored + n);
    if (ply == 0 && s.own_policy && has_builtin_model(s)) {
        std::stable_sort(scored, scored + n, [&](const auto& a, const auto& c) {
            const auto ka = std::tuple(a.first >> 14, s.root_policy_scores[a.second], a.first);
            const auto kc = std::tuple(c.first >> 14, s.root_policy_scores[c.second], c.first);
            return ka > kc;
        });
    }
    for (unsigned i = 0; i < n; ++i) moves.moves[i] = scored[i].second;
}

MovePicker::MovePicker(const Searcher& s, const EngineBoard& b, MoveList& moves, Move tt_move, unsigned ply)
    : moves_(moves) {
    if (ply == 0) {
        // The root's policy order needs the whole list.
        order_moves(s, b, moves, tt_move, ply);
        sorted_ = true;
    } else {
        score_moves(s, b, moves, tt_move, ply, scores_);
    }
}

namespace {

// Stable order of moves[first, n) by score, highest first. Kept out of MovePicker::next so
// that its large buffer is set up only when the sort runs, not on every pick.
[[gnu::noinline]] void sort_rest(MoveList& moves, const int32_t* scores, unsigned first) {
    // Keys of score, then list position, are all distinct: any sort gives the stable order,
    // and a quick one is cheaper than insertion over a few dozen moves.
    const unsigned n = moves.size;
    uint64_t keys[MAX_MOVES];  // left uninitialised: only [first, n) is written and read
    for (unsigned i = first; i < n; ++i)
        keys[i] = uint64_t{static_cast<uint32_t>(scores[i]) ^ 0x80000000u} << 32 | uint64_t{0xFFFFu - i} << 16 |
                  moves.moves[i];
    std::sort(keys + first, keys + n, std::greater<>());
    for (unsigned i = first; i < n; ++i) moves.moves[i] = static_cast<Move>(keys[i]);
}

}  // namespace

bool MovePicker::next(Move& m) {
    const unsigned n = moves_.size;
    if (next_ == n) return false;
    if (!sorted_ && next_ == PICKS_BEFORE_SORT) {
        // The moves not yet handed out kept their list order, so a stable sort of
        // them continues the order of the full sort.
        sort_rest(moves_, scores_, next_);
        sorted_ = true;
    }
    if (!sorted_) {
        // The first of the highest scores, moved up with the moves before it
        // shifted by one, as the stable sort would place it.
        unsigned best = next_;
        for (unsigned i = next_ + 1; i < n; ++i)
            if (scores_[i] > scores_[best]) best = i;
        const int32_t score = scores_[best];
        const Move pick = moves_.moves[best];
        for (unsigned i = best; i > next_; --i) {
            scores_[i] = scores_[i - 1];
            moves_.moves[i] = moves_.moves[i - 1];
        }
        scores_[next_] = score;
        moves_.moves[next_] = pick;
    }
    m = moves_.moves[next_++];
    return true;
}

void retain_search_moves(MoveList& moves, const std::vector<Move>& searchmoves) {
    unsigned kept = 0;
    for (unsigned i = 0; i < moves.size; ++i)
        if (std::find(searchmoves.begin(), searchmoves.end(), moves.moves[i]) != searchmoves.end())
            moves.moves[kept++] = moves.moves[i];
    moves.size = kept;
}

void clear_search_memory(Searcher& main) {
    if (main.table) tt_clear(*main.table);
    auto clear = [](Searcher& s) {
        for (auto& k : s.killers) k = {0, 0};
        std::fill(s.main_history.begin(), s.main_history.end(), 0);
        s.continuation_history.clear();
        std::fill(s.capture_history.begin(), s.capture_history.end(), 0);
        s.correction_history.clear();
        std::fill(s.continuation_correction.begin(), s.continuation_correction.end(), 0);
    };
    clear(main);
    for (Searcher& h : main.helpers) clear(h);
}

}  // namespace absearch

/*
 * Judges whether the current position repeats and which side is to blame. repetition_verdict finds
 * the earlier occurrence in the key history, looks for perpetual check in the check history, and
 * otherwise replays the cycle from the undo records, asking move_is_chase about each move that
 * gave no check. Chases rest on piece_chases, which in turn rests on can_capture_legally. The key,
 * check and undo histories must stay in step, since one index is used to relate them.
 */
#include "ab-search/repetition.hpp"

#include <algorithm>

#include "ab-search/movegen.hpp"

namespace absearch {

namespace {

// Chase value classes by kind; a general is never a victim.
constexpr int CHASE_CLASS[7] = {4, 1, 1, 2, 3, 2, 0};

bool in_palace(unsigned side, unsigned sq) { return engine_tables().palace[side].test(sq); }

// Counts occupied squares strictly between a and b, which must share a row or file: for 4 and 31
// it tests 13 and 22.
unsigned pieces_between(Bitboard occ, unsigned a, unsigned b) {
    unsigned n = 0;
    if (square_row(a) == square_row(b)) {
        const unsigned lo = a < b ? a : b, hi = a < b ? b : a;
        for (unsigned s = lo + 1; s < hi; ++s) n += occ.test(s);
    } else {
        const unsigned lo = a < b ? a : b, hi = a < b ? b : a;
        for (unsigned s = lo + 9; s < hi; s += 9) n += occ.test(s);
    }
    return n;
}

// Whether the piece on p could capture on v by its movement alone; exposure of its own general is
// left to can_capture_legally.
bool reaches(const BoardCore& b, unsigned side, uint8_t code, unsigned p, unsigned v) {
    const EngineTables& t = engine_tables();
    const Bitboard occ = b.occupancy();
    const bool same_line = square_row(p) == square_row(v) || square_file(p) == square_file(v);
    switch (code_kind(code)) {
        case General: {
            for (uint8_t n : t.orthogonal[p])
                if (n == v && in_palace(side, v)) return true;
            // Generals also capture each other along an open file, at any distance.
            const uint8_t target = b.mailbox[v];
            return target == piece_code(side ^ 1, General) && square_file(p) == square_file(v) &&
                   pieces_between(occ, p, v) == 0;
        }
        case Advisor:
            for (uint8_t n : t.diagonal[p])
                if (n == v && in_palace(side, v)) return true;
            return false;
        case Elephant:
            for (const StepPair& s : t.elephant[p])
                if (s.to == v && !occ.test(s.via) && t.own_half[side].test(v)) return true;
            return false;
        case Horse:
            for (const StepPair& s : t.horse[p])
                if (s.to == v && !occ.test(s.via)) return true;
            return false;
        case Rook: return same_line && pieces_between(occ, p, v) == 0;
        // A cannon captures over exactly one piece, so its non-capturing moves do not count here.
        case Cannon: return same_line && pieces_between(occ, p, v) == 1;
        case Soldier: {
            const unsigned forward = side == RED ? p - 9 : p + 9;
            // The edge test comes before the comparison because p - 9 wraps around for p below 9.
            if ((side == RED ? p >= 9 : p < 81) && forward == v) return true;
            const bool crossed = side == RED ? p < 45 : p >= 45;
            // Comparing rows stops a sideways step from wrapping: 36 and 35 are neighbours in
            // number but lie on different rows.
            return crossed && square_row(p) == square_row(v) && (v + 1 == p || p + 1 == v);
        }
        default: return false;
    }
}

// Occurrences of the current position, itself included, back to the last null move barrier. Steps
// of two keep the same side to move.
unsigned same_side_count(const EngineBoard& b) {
    unsigned count = 0;
    for (long i = static_cast<long>(b.key_history.size()) - 1; i >= static_cast<long>(b.null_barrier); i -= 2)
        if (b.key_history[i] == b.key) ++count;
    return count;
}

}  // namespace

bool can_capture_legally(const BoardCore& b, unsigned side, unsigned p, unsigned v) {
    if (p >= 90 || v >= 90) engine_fatal("square out of range");
    const uint8_t code = b.mailbox[p], victim = b.mailbox[v];
    if (code == NO_PIECE || code_side(code) != side || victim == NO_PIECE || code_side(victim) == side) return false;
    if (!reaches(b, side, code, p, v)) return false;
    // Taking the general ends the game, so exposing one's own no longer matters.
    if (code_kind(victim) == General) return true;
    // A capturing general will stand on v, so that square is the one tested for attack.
    const unsigned g = code_kind(code) == General ? v : b.general_square(side);
    if (g == NO_SQUARE) return true;
    Bitboard occ = b.occupancy();
    occ.clear(p);
    occ.set(v);
    return !attacked_after_move(b, g, side ^ 1, occ, p, v, code);
}

// A chase is a legal capture that threatens real gain: the victim is of a higher class, or it can
// neither take the attacker nor be protected.
bool piece_chases(const BoardCore& b, unsigned side, unsigned p, unsigned v) {
    const uint8_t attacker = b.mailbox[p], victim = b.mailbox[v];
    if (attacker == NO_PIECE || code_side(attacker) != side) return false;
    if (victim == NO_PIECE || code_side(victim) == side || code_kind(victim) == General) return false;
    if (!can_capture_legally(b, side, p, v)) return false;
    // Protection is ignored here: class 2 attacking class 3 is a chase even if the victim is
    // defended.
    if (CHASE_CLASS[code_kind(attacker)] < CHASE_CLASS[code_kind(victim)]) return true;
    if (can_capture_legally(b, side ^ 1, v, p)) return false;
    BoardCore after = b;
    apply_move_light(after, encode_move(p, v));
    for (unsigned q = 0; q < 90; ++q) {
        // Only a legal recapture protects, so a defender that would expose its own general does
        // not count.
        const uint8_t c = after.mailbox[q];
        if (c != NO_PIECE && code_side(c) != side && can_capture_legally(after, side ^ 1, q, v)) return false;
    }
    return true;
}

// Compares the threats before and after the move. Every piece of the mover's side is tried, not
// just the moved one, so a discovered attack counts as well.
bool move_is_chase(const BoardCore& b, Move move) {
    if (move >= MOVE_LIMIT) engine_fatal("move out of range");
    const unsigned from = move_from(move), to = move_to(move);
    if (from == to || b.mailbox[to] != NO_PIECE || b.mailbox[from] == NO_PIECE) return false;
    const unsigned side = code_side(b.mailbox[from]);
    BoardCore after = b;
    apply_move_light(after, move);
    for (Bitboard mine = after.occupied[side]; mine.any();) {
        const unsigned p = mine.pop_lowest();
        // The moved piece is looked up on its old square in the board before the move; the others
        // have not moved.
        const unsigned p_before = p == to ? from : p;
        for (Bitboard vs = after.occupied[side ^ 1] & ~after.pieces[side ^ 1][General]; vs.any();) {
            const unsigned v = vs.pop_lowest();
            if (piece_chases(after, side, p, v) && !piece_chases(b, side, p_before, v)) return true;
        }
    }
    return false;
}

EngineRepetitionVerdict repetition_verdict(const EngineBoard& b, unsigned plies_from_root) {
    const long len = static_cast<long>(b.key_history.size());
    const long root = std::max(0L, len - 1 - static_cast<long>(plies_from_root));
    const long barrier = static_cast<long>(b.null_barrier);
    long match = -1;
    for (long i = len - 3; i >= barrier && i >= 0; i -= 2) {
        if (b.key_history[i] != b.key) continue;
        // One earlier occurrence is enough inside the search. With 11 keys and 4 plies from the
        // root, root is 6: a match at 8 counts at once, while one at 6 needs another at 4 or
        // earlier.
        if (i > root) {
            match = i;
        } else {
            // A repetition of the game before the search needs a second, older one.
            for (long j = i - 2; j >= barrier && j >= 0; j -= 2)
                if (b.key_history[j] == b.key) {
                    match = j;
                    break;
                }
        }
        break;
    }
    if (match < 0) return RepetitionNone;

    // Cycle: positions match + 1 .. len - 1; the side to move is to move
    // where (len - 1 - k) is even.
    bool us_always_checked = true, them_always_checked = true;
    const long cur = len - 1;
    for (long k = match + 1; k <= cur; ++k) {
        const bool checked = k < static_cast<long>(b.check_history.size()) && b.check_history[k] != 0;
        if ((cur - k) % 2 == 0)
            us_always_checked = us_always_checked && checked;
        else
            them_always_checked = them_always_checked && checked;
    }
    // Perpetual check is decided before chases: if the opponent was in check at each of its turns
    // in the cycle, the side to move was the one checking.
    if (them_always_checked && !us_always_checked) return RepetitionLoss;
    if (us_always_checked && !them_always_checked) return RepetitionWin;
    if (us_always_checked && them_always_checked) return RepetitionDraw;

    const long cycle_moves = cur - match;
    if (static_cast<long>(b.undo_stack.size()) < cycle_moves) return RepetitionDraw;
    // The position at match has the same key as the current one, so the cycle can be replayed
    // forward from a copy of the current board.
    BoardCore scratch = b;
    bool us_always_aggressive = true, them_always_aggressive = true;
    const size_t first = b.undo_stack.size() - static_cast<size_t>(cycle_moves);
    for (long n = 0; n < cycle_moves; ++n) {
        const Move m = b.undo_stack[first + static_cast<size_t>(n)].move;
        if (m == NULL_MOVE || scratch.mailbox[move_from(m)] == NO_PIECE) return RepetitionDraw;
        // Move n leads to position match + 1 + n, whose in-check flag tells whether the move gave
        // check.
        const long produced = match + 1 + n;
        const bool gave_check = produced < static_cast<long>(b.check_history.size()) && b.check_history[produced] != 0;
        // Checks and chases may alternate, and the chased piece may change; one move that is
        // neither clears its side.
        const bool aggressive = gave_check || move_is_chase(scratch, m);
        // The cycle starts with a move of the side now to move.
        if (n % 2 == 0)
            us_always_aggressive = us_always_aggressive && aggressive;
        else
            them_always_aggressive = them_always_aggressive && aggressive;
        // Applied only after judging, as move_is_chase needs the board before the move.
        apply_move_light(scratch, m);
    }
    if (us_always_aggressive && !them_always_aggressive) return RepetitionLoss;
    if (them_always_aggressive && !us_always_aggressive) return RepetitionWin;
    return RepetitionDraw;
}

bool move_continues_forbidden_cycle(EngineBoard& b, Move move) {
    // At a third occurrence already lost for the side to move, only further checks and chases are
    // forbidden.
    if (same_side_count(b) >= 3 && repetition_verdict(b, 0) == RepetitionLoss)
        return move_gives_check(b, move) || move_is_chase(b, move);
    engine_make_move(b, move);
    // After the move the verdict is seen from the opponent, so its win is the mover's loss.
    const bool forbidden = same_side_count(b) >= 3 && repetition_verdict(b, 1) == RepetitionWin;
    engine_unmake_move(b);
    return forbidden;
}

}  // namespace absearch

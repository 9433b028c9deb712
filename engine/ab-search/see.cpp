/*
 * Estimates the material result of a move by playing out the captures on its target square, both
 * sides being free to stop. static_exchange computes the exact value on local copies of the
 * bitboards, so the caller's board stays unchanged. see_at_least answers only whether a threshold
 * is met and tries cheap bounds before falling back to the full exchange.
 */
#include "ab-search/see.hpp"

#include <cstring>

namespace absearch {

int32_t static_exchange(const BoardCore& board, Move move) {
    if (move >= MOVE_LIMIT) engine_fatal("move out of range");
    const unsigned from = move_from(move), to = move_to(move);
    const uint8_t target = board.mailbox[to];
    if (target != NO_PIECE && code_kind(target) == General) return SEE_GENERAL_CAPTURE;
    const uint8_t mover = board.mailbox[from];
    if (mover == NO_PIECE) engine_fatal("move out of range");

    Bitboard pieces[2][7];
    std::memcpy(pieces, board.pieces, sizeof pieces);
    Bitboard occ = board.occupancy();
    unsigned on_side = code_side(mover), on_kind = code_kind(mover);
    pieces[on_side][on_kind].clear(from);
    pieces[on_side][on_kind].set(to);
    occ.clear(from);
    occ.set(to);
    int32_t gain[90];
    gain[0] = 0;
    if (target != NO_PIECE) {
        pieces[code_side(target)][code_kind(target)].clear(to);
        gain[0] = PIECE_VALUE[code_kind(target)];
    }
    if (on_kind == General) return gain[0];

    constexpr unsigned order[7] = {Soldier, Elephant, Advisor, Horse, Cannon, Rook, General};
    unsigned d = 0;
    // The limit keeps gain[d + 1] inside its 90 entries.
    while (d < 89) {
        const unsigned side = on_side ^ 1;
        // Recomputed each round with the current occupancy, because every capture may open a line
        // or change a cannon's screen.
        const Bitboard attackers = attackers_to(pieces, to, side, occ, false);
        bool captured = false;
        for (unsigned kind : order) {
            for (Bitboard set = attackers & pieces[side][kind]; set.any() && !captured;) {
                const unsigned sq = set.pop_lowest();
                // Tried on the board itself and taken back when it leaves the general attacked.
                pieces[side][kind].clear(sq);
                pieces[side][kind].set(to);
                // The captured piece is taken off before the check test, so it cannot count as
                // attacking the general.
                pieces[on_side][on_kind].clear(to);
                Bitboard next_occ = occ;
                next_occ.clear(sq);
                const unsigned g = pieces[side][General].lowest();
                if (g >= 90 || attacked_by(pieces, g, on_side, next_occ, true)) {
                    pieces[on_side][on_kind].set(to);
                    pieces[side][kind].clear(to);
                    pieces[side][kind].set(sq);
                    continue;
                }
                occ = next_occ;
                // Balance for the side now capturing: the piece it takes minus what the opponent
                // had gained so far.
                gain[d + 1] = PIECE_VALUE[on_kind] - gain[d];
                on_side = side;
                on_kind = kind;
                ++d;
                captured = true;
            }
            if (captured) break;
        }
        // Nothing may recapture a general.
        if (!captured || on_kind == General) break;
    }
    // Works backwards, letting each side decline a losing recapture. If the victim were worth 100
    // and the mover 900, gain[1] is 800 and gain[0] becomes -800.
    for (unsigned i = d; i-- > 0;) gain[i] = gain[i] < -gain[i + 1] ? gain[i] : -gain[i + 1];
    return gain[0];
}

bool see_at_least(const BoardCore& board, Move move, int32_t threshold) {
    if (move >= MOVE_LIMIT) return static_exchange(board, move) >= threshold;
    const uint8_t target = board.mailbox[move_to(move)], mover = board.mailbox[move_from(move)];
    if (target != NO_PIECE && code_kind(target) == General) return SEE_GENERAL_CAPTURE >= threshold;
    const int32_t taken = target != NO_PIECE ? PIECE_VALUE[code_kind(target)] : 0;
    // The opponent's replies can only lower the result, so the first capture is an upper bound.
    if (taken < threshold) return false;
    // The worst case is losing the mover for what it took, so this difference is a lower bound.
    if (mover != NO_PIECE && taken - PIECE_VALUE[code_kind(mover)] >= threshold) return true;
    if (target == NO_PIECE && mover != NO_PIECE && threshold <= 0) {
        // A quiet move to a square no piece of the other side attacks exchanges nothing: 0.
        // Most quiet moves the search prunes by exchange are of that kind.
        Bitboard occ = board.occupancy();
        // Uses the occupancy after the move, since leaving the origin square may open a line to
        // the target.
        occ.clear(move_from(move));
        occ.set(move_to(move));
        if (!attacked_by(board.pieces, move_to(move), code_side(mover) ^ 1, occ, false)) return true;
    }
    return static_exchange(board, move) >= threshold;
}

}  // namespace absearch

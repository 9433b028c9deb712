/*
 * Searches captures, or every legal reply when in check, until the static evaluation can stand as
 * the score. Game-ending results are settled first, then the table is probed, then the static
 * score may end the node at once. The remaining moves come from MovePicker, unpromising captures
 * are skipped, and the others are made, searched recursively with a negated window and unmade.
 */
#include <algorithm>

#include "ab-search/repetition.hpp"
#include "ab-search/search.hpp"
#include "ab-search/search_node.hpp"
#include "ab-search/see.hpp"

namespace absearch {

int32_t quiescence(Searcher& s, EngineBoard& b, int32_t alpha, int32_t beta, unsigned ply, bool pv_node) {
    using node::decisive;
    if (node::enter(s, ply)) return 0;
    const int32_t iply = static_cast<int32_t>(ply);
    // Having no legal move loses with or without check. Testing it before the clock lets a mate on
    // the last counted ply win over the draw.
    if (!has_legal_move(b)) return iply - MATE_SCORE;
    if (b.halfmove_clock > 119) return 0;
    if (ply > 0) {
        switch (repetition_verdict(b, ply)) {
            case RepetitionWin: return 29998 - iply;
            case RepetitionDraw: return 0;
            case RepetitionLoss: return iply - 29998;
            default: break;
        }
    }
    const bool in_check = !b.check_history.empty() && b.check_history.back() != 0;
    if (ply > 126) return in_check ? 0 : evaluate_position(s, b);

    const uint64_t key = tt_key(b);
    const TtProbe probe = tt_probe(*s.table, key);
    const bool tt_hit = probe.hit;
    const Move tt_move = tt_hit ? node::validated_tt_move(b, probe.move) : 0;
    const int32_t tt_score = tt_hit ? score_from_tt(probe.score, ply) : NO_SCORE;
    // From clock 116 on, close to the draw at 120, a stored score no longer ends the node.
    if (tt_hit && !pv_node && b.halfmove_clock <= 115 && probe.depth >= 0 &&
        (probe.bound == BoundExact || (probe.bound == BoundLower && tt_score >= beta) ||
         (probe.bound == BoundUpper && tt_score < beta)))
        return tt_score;

    int32_t best, futility_base, raw = 0;
    if (in_check) {
        best = NO_SCORE;
        futility_base = NO_SCORE;
    } else {
        raw = tt_hit && probe.depth >= -1 ? probe.eval : evaluate_position(s, b);
        int32_t stat = std::clamp(raw + correction_value(s, b, ply) / 549000, -28999, 28999);
        // The stored score replaces the static one only where its bound proves it tighter: an
        // upper bound below stat or a lower bound above it.
        if (tt_hit && probe.depth >= 0 && !decisive(tt_score) &&
            (probe.bound == BoundExact || (probe.bound == BoundUpper && tt_score < stat) ||
             (probe.bound == BoundLower && tt_score > stat)))
            stat = tt_score;
        if (stat >= beta) {
            // The weights add up to 1024, so this pulls the score toward beta: stat 200 with beta
            // 100 gives 145.
            if (!decisive(stat)) stat = (464 * stat + 560 * beta) / 1024;
            // Depth -1 marks a score from evaluation alone. The table gets the uncorrected raw
            // value because the correction is added again on each read.
            if (!tt_hit) tt_store(*s.table, key, 0, score_to_tt(stat, ply), raw, -1, BoundLower, false);
            return stat;
        }
        best = stat;
        alpha = std::max(alpha, stat);
        futility_base = raw + 52;
    }
    int prev_to = -1;
    if (ply > 0 && s.played_moves[ply] != 0) prev_to = static_cast<int>(move_to(s.played_moves[ply]));

    MoveList moves;
    generate_legal_moves(b, !in_check, moves);
    if (in_check && moves.size == 0) return iply - MATE_SCORE;
    MovePicker picker(s, b, moves, tt_move, ply);

    Move best_move = 0;
    unsigned count = 0;
    for (Move m = 0; picker.next(m);) {
        ++count;
        const bool capture = is_capture(b, m);
        if (!in_check) {
            if (futility_base > -29000) {
                if (best > -29000) {
                    const bool recapture = static_cast<int>(move_to(m)) == prev_to;
                    if (!recapture && !move_gives_check(b, m)) {
                        // Counts skipped moves too, so after the first two in order only
                        // recaptures and checks go on.
                        if (count > 2) continue;
                        const int32_t fv = futility_base +
                                           (capture ? PIECE_VALUE[code_kind(b.mailbox[move_to(m)])] : 0);
                        // With futility_base 60, a victim worth 200 and alpha 300, fv is 260: the
                        // capture is skipped, but best still rises to 260.
                        if (fv <= alpha) {
                            best = std::max(best, fv);
                            continue;
                        }
                        // The exchange itself must win enough to lift futility_base to alpha.
                        if (!see_at_least(b, m, alpha - futility_base)) {
                            best = std::max(best, std::min(alpha, futility_base));
                            continue;
                        }
                    }
                    if (!capture || !see_at_least(b, m, -25)) continue;
                }
            } else if (best > -29000) {
                if (!capture || !see_at_least(b, m, -25)) continue;
            }
        }
        node::record_move(s, b, m, ply);
        node::make(s, b, m);
        ++s.qnodes;
        const int32_t v = -quiescence(s, b, -beta, -alpha, ply + 1, pv_node);
        node::unmake(s, b);
        // Tested after unmake so the board is restored; an interrupted score never reaches the
        // table.
        if (s.stop) return 0;
        if (v > best) {
            best = v;
            if (v > alpha) {
                alpha = v;
                best_move = m;
                if (v >= beta) break;
            }
        }
    }
    if (best == NO_SCORE) best = iply - MATE_SCORE;
    if (!decisive(best) && best > beta) best = (477 * best + 547 * beta) / 1024;
    tt_store(*s.table, key, best_move, score_to_tt(best, ply), raw, 0, best >= beta ? BoundLower : BoundUpper, pv_node);
    return best;
}

}  // namespace absearch

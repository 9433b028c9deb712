/*
 * Runs one thread's depth-limited alpha-beta search over a mutable board, and builds and resets
 * the state it works on. A searcher is created with its tables allocated, then prepared with
 * limits and a stop flag before each search; alpha_beta then recurses and hands over to quiescence
 * once depth falls below one. Each node tries to settle its score from the table or static
 * evaluation, then loops over moves with pruning, extensions and reductions. Data passes between
 * plies through arrays indexed by ply, where slot ply + 1 describes the move leading to the child.
 * Results flow back into the histories and the transposition table, which steer later nodes.
 */
#include "ab-search/search.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ab-search/repetition.hpp"
#include "ab-search/search_node.hpp"
#include "ab-search/see.hpp"
#include "model-runtime/accumulator.hpp"
#include "model-runtime/model_bundle.hpp"

namespace absearch {

// Defined here because the header only forward-declares NnueState, and the unique_ptr member needs
// the complete type wherever it may be destroyed.
Searcher::Searcher() = default;
Searcher::~Searcher() = default;
Searcher::Searcher(Searcher&&) noexcept = default;
Searcher& Searcher::operator=(Searcher&&) noexcept = default;

int32_t parse_aspiration_width(const char* value) {
    if (value == nullptr) return 30;
    std::string_view text(value);
    // from_chars rejects a leading plus, so one is stripped first: "+25" gives 25.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text == "-") return 30;
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Trailing text and overflow both fall back to the default, so "25x" gives 30 instead of 25.
    if (ec != std::errc{} || end != text.data() + text.size()) return 30;
    return v;
}

SearchSwitches read_search_switches() {
    auto present = [](const char* name) { return std::getenv(name) != nullptr; };
    SearchSwitches s;
    s.no_singular = present("TARSU_NO_SINGULAR");
    s.singular_multi = present("TARSU_SINGULAR_MULTI");
    s.no_corr = present("TARSU_NO_CORR");
    s.count_visits = present("TARSU_COUNT_VISITS");
    s.no_null = present("TARSU_NO_NULL");
    s.no_iir = present("TARSU_NO_IIR");
    s.no_lmp = present("TARSU_NO_LMP");
    s.no_lmrext = present("TARSU_NO_LMREXT");
    s.no_probcut = present("TARSU_NO_PROBCUT");
    s.aspiration_width = parse_aspiration_width(std::getenv("TARSU_ASP"));
    return s;
}

Searcher new_searcher(std::shared_ptr<TranspositionTable> table) {
    return new_searcher(std::move(table), read_search_switches());
}

Searcher new_searcher(std::shared_ptr<TranspositionTable> table, const SearchSwitches& switches) {
    Searcher s;
    s.root_policy_scores.assign(8100, 0);
    s.main_history.assign(2 * 8100, 0);
    // Two tables of 1260 x 1260 back to back: the first is indexed by the move one ply back, the
    // second by the move two plies back.
    s.continuation_history = velqa::base::ZeroPageArray<int32_t>(2 * 1260 * 1260);
    s.capture_history.assign(1260 * 7, 0);
    s.correction_history = velqa::base::ZeroPageArray<int32_t>(4 * 65536 * 2);
    s.continuation_correction.assign(3 * 1260, 0);
    s.start_time = std::chrono::steady_clock::now();
    s.table = std::move(table);
    s.stop_flag = std::make_shared<std::atomic<bool>>(false);
    s.played_piece_squares.fill(-1);
    // Entries 0 and 1 stay 0, so base_red's logarithmic product is zero at depth 1 and for the
    // first move. Entry 10 is 39 and entry 127 is 82.
    for (int i = 2; i < 128; ++i) s.log_table[i] = static_cast<int32_t>(17.13 * std::log(static_cast<double>(i)));
    s.switches = switches;
    s.aspiration_width = switches.aspiration_width;
    return s;
}

void prefer_huge_pages(Searcher& s) {
    if (s.table) s.table->buckets.prefer_huge_pages();
    s.continuation_history.prefer_huge_pages();
    s.correction_history.prefer_huge_pages();
}

// Must run before each search: it installs the limits and clears counters and per-ply records.
// Learned tables survive it, apart from the halving of main_history.
void prepare_searcher(Searcher& s, const SearchLimits& limits, std::shared_ptr<std::atomic<bool>> stop_flag,
                      std::chrono::steady_clock::time_point start_time) {
    s.node_limit = limits.nodes;
    s.hard_time_ms = limits.hard_time_ms;
    s.soft_time_ms = limits.soft_time_ms;
    s.root_moves = limits.root_moves;
    s.depth_limit = limits.depth;
    s.stop_flag = std::move(stop_flag);
    s.start_time = start_time;
    s.nodes = 0;
    s.nodes_at_last_report = 0;
    s.stop = false;
    s.nmp_min_ply = 0;
    s.qnodes = s.cutoffs = s.first_move_cutoffs = s.tthits = s.moves = s.roots = 0;
    s.visits_per_ply.fill(0);
    s.model_error.reset();
    for (auto& k : s.killers) k = {0, 0};
    s.played_moves.fill(0);
    // -1 means no move was played, and readers test for it before using the value as an index into
    // the continuation history.
    s.played_piece_squares.fill(-1);
    for (auto& slot : s.history_slots) slot.kind = 0;
    // Halving keeps the ordering learned in the previous search but lets new results outweigh it
    // sooner.
    for (int32_t& h : s.main_history) h /= 2;
}

// Returns a score from the side to move, which may lie outside alpha..beta. A nonzero excluded
// move marks a singular test run at the same ply as its caller: it skips table cutoffs, null move
// and the final store. Once s.stop is set the returned value means nothing, so callers check the
// flag before using it.
int32_t alpha_beta(Searcher& s, EngineBoard& b, int32_t depth, int32_t alpha, int32_t beta, unsigned ply, bool pv_node,
                   bool cut_node, Move excluded) {
    using node::decisive;
    s.pv_lines[ply].clear();
    if (depth < 1) return quiescence(s, b, alpha, beta, ply, pv_node);
    // Having no legal move loses whether or not the side is in check. This comes before the
    // move-count draw, so a mate delivered on the last counted move still wins.
    if (!has_legal_move(b)) return static_cast<int32_t>(ply) - MATE_SCORE;
    if (b.halfmove_clock > 119) return 0;
    const bool in_check = !b.check_history.empty() && b.check_history.back() != 0;
    const int32_t iply = static_cast<int32_t>(ply);
    if (ply > 0) {
        switch (repetition_verdict(b, ply)) {
            case RepetitionWin: return 29998 - iply;
            case RepetitionDraw: return 0;
            case RepetitionLoss: return iply - 29998;
            default: break;
        }
        // No result can be worse than being mated here or better than mating with the next move.
        // At ply 5 the window is cut to -29995..29994, and an empty window ends the node.
        alpha = std::max(alpha, iply - MATE_SCORE);
        beta = std::min(beta, 29999 - iply);
        if (alpha >= beta) return alpha;
        // Bounds the recursion: at ply 126 the write to cutoff_counts[ply + 1] below already uses
        // its last slot, 127.
        if (ply > 126) return in_check ? 0 : evaluate_position(s, b);
    }
    if (node::enter(s, ply)) return 0;
    // Children at ply + 1 count their beta cutoffs here. The move loop reads the count to reduce
    // later siblings more, so it has to start from zero for this node.
    s.cutoff_counts[ply + 1] = 0;

    // Table probe.
    const uint64_t key = tt_key(b);
    const TtProbe probe = tt_probe(*s.table, key);
    if (probe.hit) ++s.tthits;
    const bool tt_hit = probe.hit;
    const Move tt_move = tt_hit ? node::validated_tt_move(b, probe.move) : 0;
    const int32_t tt_score = tt_hit ? score_from_tt(probe.score, ply) : NO_SCORE;
    // On a miss, -99 makes the depth tests below fail, and NO_SCORE counts as decisive, so neither
    // passes for real data.
    const int32_t tt_depth = tt_hit ? probe.depth : -99;
    const uint8_t tt_bound = tt_hit ? probe.bound : uint8_t{BoundNone};
    const bool tt_pv = tt_hit ? probe.pv : pv_node;
    const bool tt_capture = tt_move != 0 && is_capture(b, tt_move);
    const bool all_node = !pv_node && !cut_node;
    const unsigned us = b.side_to_move;

    // A bound is usable only on its own side of beta: a lower bound of 50 settles the node for
    // beta 40 but not for beta 60.
    auto bound_fits = [&](int32_t score) {
        return tt_bound == BoundExact || (tt_bound == BoundLower && score >= beta) ||
               (tt_bound == BoundUpper && score < beta);
    };
    // A score above beta needs an entry at least one ply deeper than this node, others only equal
    // depth: at depth 8 that is 9 against 8. Close to the 120 halfmove draw the entry is ignored,
    // since its score may come from a lower clock. At depth 5 or less the score must also agree
    // with the expected node type.
    if (tt_hit && !pv_node && excluded == 0 && b.halfmove_clock <= 115 &&
        tt_depth > depth - (tt_score <= beta ? 1 : 0) && bound_fits(tt_score) &&
        (depth > 5 || cut_node == (tt_score >= beta))) {
        if (tt_move != 0 && tt_score >= beta && !is_capture(b, tt_move))
            update_quiet_histories(s, b, tt_move, ply, std::min(88 * depth, 1600));
        return tt_score;
    }

    // Static evaluation.
    int32_t raw = 0, stat = 0;
    if (in_check) {
        // No evaluation is made in check. Carrying over the value from two plies back gives the
        // node two plies deeper something meaningful to compare with for improving.
        stat = ply <= 1 ? 0 : s.static_evals[ply - 2];
    } else if (excluded != 0) {
        // The caller stored its static evaluation at this same ply before starting the singular
        // test, so it can be reused.
        stat = s.static_evals[ply];
        raw = tt_hit ? probe.eval : stat;
    } else {
        if (tt_hit) {
            raw = probe.eval;
        } else {
            raw = evaluate_position(s, b);
            // Saves the evaluation for a later visit. Depth -1 cannot satisfy the cutoff test
            // above, because nodes reaching it have depth 1 or more.
            tt_store(*s.table, key, 0, score_to_tt(NO_SCORE, ply), raw, -1, BoundUpper, tt_pv);
        }
        // The table keeps the uncorrected value, so each visit applies the correction as learned
        // by then. The clamp keeps a static score from looking like a mate.
        stat = std::clamp(raw + correction_value(s, b, ply) / 549000, -28999, 28999);
    }
    s.static_evals[ply] = stat;
    int32_t eval = stat;
    // The table score replaces the static one when its bound points past it: with raw 40, a lower
    // bound of 70 raises eval to 70, while an upper bound of 70 says nothing new.
    if (tt_hit && !in_check && !decisive(tt_score) &&
        (tt_bound == BoundExact || (tt_bound == BoundLower && tt_score > raw) ||
         (tt_bound == BoundUpper && tt_score < raw)))
        eval = tt_score;
    const bool improving = !in_check && ply >= 2 && stat > s.static_evals[ply - 2];
    // The parent's evaluation is from the other side, hence the minus sign: this is nonzero when
    // the position is better for us than the parent's evaluation implied.
    const int32_t worsening = ply > 0 && !in_check && stat > -s.static_evals[ply - 1] ? 333 : 0;

    // These shortcuts rest on a static evaluation of this position, which does not exist in check.
    // Razoring at depth 3, for example, needs eval more than 366 below alpha before it trusts
    // quiescence alone.
    if (!in_check) {
        // Razoring.
        if (all_node && eval < alpha - 122 * depth) return quiescence(s, b, alpha, beta, ply, false);
        // Reverse futility.
        if (!decisive(beta) && (tt_capture || tt_move == 0) && depth <= 14 && !tt_pv && eval >= beta &&
            !decisive(eval)) {
            // The margin grows with depth and shrinks when improving. At depth 4 without a table
            // hit k is 6, so eval must exceed beta by 24, or by 10 when improving with no
            // worsening term.
            const int32_t k = depth + (tt_hit ? 10 : 2);
            const int32_t f = eval - k * depth + (k * ((improving ? 2500 : 0) + worsening)) / 1024;
            // The weights add up to 1024, giving a value between the two: beta 100 and eval 200
            // return 129.
            if (f >= beta) return (718 * beta + 306 * eval) / 1024;
        }
        // Null move.
        if (excluded == 0 && cut_node && !s.switches.no_null && stat >= beta - 2 * depth - (improving ? 12 : 0) + 45 &&
            beta >= -479 && has_attacking_pieces(b, us) && ply >= s.nmp_min_ply) {
            // Depth 18 with stat equal to beta gives r = 14 and a search of depth 4. When nd drops
            // below 1 the null search is plain quiescence.
            const int32_t r = 8 + depth / 3 + std::max((stat - beta) / 67, 0);
            const int32_t nd = depth - r;
            // Marks the child as reached by no move, so it neither indexes continuation history
            // with it nor rewards it when failing low.
            s.played_moves[ply + 1] = 0;
            s.played_piece_squares[ply + 1] = -1;
            s.history_slots[ply + 1].kind = 0;
            node::make_null(s, b);
            // Passing cut_node as false also stops the reply from being another null move, as that
            // step requires a cut node.
            const int32_t v = -alpha_beta(s, b, nd, -beta, 1 - beta, ply + 1, false, false, 0);
            node::unmake_null(s, b);
            if (s.stop) return 0;
            if (v >= beta && !decisive(v)) {
                if (depth < 15 || s.nmp_min_ply != 0) return v;
                // Deep cutoffs are confirmed by a search without null moves near the top: depth 24
                // with nd 8 bars them for the next 6 plies. While the field is nonzero, null
                // cutoffs inside the confirmation are accepted without their own check.
                s.nmp_min_ply = ply + static_cast<uint64_t>(3 * std::max(nd, 0) / 4);
                const int32_t w = alpha_beta(s, b, nd, beta - 1, beta, ply, false, false, 0);
                // Reset before the stop test, so that an aborted search does not leave null moves
                // barred.
                s.nmp_min_ply = 0;
                if (s.stop) return 0;
                if (w >= beta) return v;
            }
        }
        // Internal iterative reduction.
        if (!s.switches.no_iir && !all_node && depth > 5 && tt_move == 0) --depth;
        // Probcut.
        if (!s.switches.no_probcut && depth >= 3 && !decisive(beta)) {
            // If a capture beats this raised bound in a shallower search, the full search would
            // very likely beat beta as well.
            const int32_t pcb = beta + 60 - (improving ? 16 : 0);
            if (!(tt_hit && tt_score < pcb)) {
                const int32_t pd = improving ? depth - 5 : depth - 3;
                MoveList captures;
                generate_legal_moves(b, true, captures);
                MovePicker capture_picker(s, b, captures, tt_move, ply);
                for (Move m = 0; capture_picker.next(m);) {
                    // The exchange has to lift the static score to the raised bound: with stat 100
                    // and pcb 210 it must win at least 110.
                    if (m == excluded || !see_at_least(b, m, pcb - stat)) continue;
                    node::record_move(s, b, m, ply);
                    node::make(s, b, m);
                    // Quiescence is the cheap filter; the search at depth pd runs only for
                    // captures that pass it.
                    int32_t v = -quiescence(s, b, -pcb, -pcb + 1, ply + 1, false);
                    if (pd >= 1 && v >= pcb) v = -alpha_beta(s, b, pd, -pcb, -pcb + 1, ply + 1, false, !cut_node, 0);
                    node::unmake(s, b);
                    if (s.stop) return 0;
                    if (v >= pcb) {
                        tt_store(*s.table, key, m, score_to_tt(v, ply), raw, pd + 1, BoundLower, tt_pv);
                        // Takes the added margin off again: v 230 with pcb 210 and beta 150
                        // returns 170. A decisive v is stored but does not end the node.
                        if (!decisive(v)) return v - (pcb - beta);
                    }
                }
            }
        }
    }
    // Small probcut on a table hit (also in check).
    if (tt_hit && excluded == 0 && b.halfmove_clock <= 115 && tt_bound == BoundLower && !decisive(beta) &&
        !decisive(tt_score) && tt_depth >= depth - 4 && tt_score >= beta + 112)
        return beta + 112;

    // Move loop.
    MoveList moves;
    generate_legal_moves(b, false, moves);
    if (ply == 0 && !s.root_moves.empty()) retain_search_moves(moves, s.root_moves);
    MovePicker picker(s, b, moves, tt_move, ply);

    const int32_t delta = beta - alpha;
    const int32_t log_depth = s.log_table[std::min(std::max(depth, 0), 127)];
    // Base reduction in units of 1/1024 ply. Depth 10 and move 10 give 39 * 39 = 1521; a null
    // window subtracts 28 and not improving adds 490, making 1983. A window of 40 or more
    // subtracts 1128, so such nodes reduce less.
    auto base_red = [&](unsigned count) {
        const int32_t product = log_depth * s.log_table[std::min(count, 127u)];
        return product - delta * 1128 / std::max(delta, 40) + (improving ? 0 : product * 165 / 512);
    };

    MoveList quiets_tried, captures_tried;
    int32_t best = NO_SCORE;
    Move best_move = 0;
    unsigned count = 0;
    bool skip_quiets = false;
    const bool attackers = has_attacking_pieces(b, us);

    for (Move m = 0; picker.next(m);) {
        // Skipped before counting, so count stays 0 when the excluded move is the only legal one.
        if (m == excluded) continue;
        const bool capture = is_capture(b, m);
        if (skip_quiets && !capture) continue;
        ++count;
        const bool gives_check = move_gives_check(b, m);
        const unsigned ps = move_piece_square(b, m);
        const unsigned victim = capture ? code_kind(b.mailbox[move_to(m)]) : 0;

        // best starts at -30001, so nothing is pruned until a searched move has scored above a
        // near-certain loss. That guarantees the node a real score to return.
        if (ply > 0 && !s.switches.no_lmp && attackers && best >= -29001 && best <= 28999) {
            const int32_t r_pr = base_red(count) + (tt_pv ? 2854 : 1931);
            // At depth 4 the limit is 19 moves when improving and 9 otherwise. The current move is
            // still considered; later quiet moves are dropped at the top of the loop.
            skip_quiets = skip_quiets || static_cast<int32_t>(count) >= ((3 + depth * depth) >> (improving ? 0 : 1));
            const int32_t lmr_depth = depth - 1 - r_pr / 1005;
            if (capture || gives_check) {
                const int32_t ch = capture ? s.capture_history[ps * 7u + victim] : 0;
                if (lmr_depth <= 18 && !gives_check) {
                    // An optimistic estimate: static score, a depth margin, capture history and
                    // the full value of the victim. If even that does not pass alpha, the capture
                    // is skipped.
                    const int32_t fv = stat + 77 + 79 * lmr_depth + ch * 55 / 1024 + PIECE_VALUE[victim];
                    if (fv <= alpha) continue;
                }
                // The tolerated exchange loss grows with depth, to 310 at depth 5, and a good
                // capture history widens it.
                if (!see_at_least(b, m, -62 * depth - ch * 24 / 1024)) continue;
            } else {
                // Slot ply holds the move that led to this node and slot ply - 1 the one before
                // it; the second read is valid because ply > 0 here.
                const int64_t one = s.played_piece_squares[ply];
                const int64_t two = s.played_piece_squares[ply - 1];
                int32_t h = (one >= 0 ? s.continuation_history[static_cast<size_t>(one) * 1260 + ps] : 0) +
                            (two >= 0 ? s.continuation_history[1260 * 1260 + static_cast<size_t>(two) * 1260 + ps] : 0);
                if (h < -1650 * depth) continue;
                h += s.main_history[us * 8100u + m] * 74 / 32;
                const int32_t dm = std::min(depth, 16) - 8;
                const int32_t lmr2 = lmr_depth + h / (7 * dm * dm + 3000);
                if (!in_check && lmr2 < 10) {
                    const int32_t fv = stat + (stat > alpha ? 26 : 0) + 32 * lmr2 + 75;
                    if (fv <= alpha) {
                        // Raises the returned bound to the estimate for the skipped move. As fv is
                        // at most alpha, this cannot produce a best move.
                        if (best <= fv && !decisive(fv)) best = fv;
                        continue;
                    }
                }
                const int32_t lp = std::max(lmr2, 0);
                if (!see_at_least(b, m, -8 * lp * lp)) continue;
            }
        }

        // Singular extension and multi-cut.
        int32_t ext = 0;
        if (m == tt_move && tt_hit && excluded == 0 && ply > 0 && !s.switches.no_singular && depth >= (tt_pv ? 6 : 5) &&
            tt_depth >= depth - 3 && tt_bound == BoundLower && !decisive(tt_score)) {
            // Tests whether the table move stands alone: the others are searched at about half
            // depth against a bound just below its score. At depth 12 with tt_score 50, outside
            // the wider tt_pv case, sb is 49 and the test depth 5.
            const int32_t sb = tt_score - depth * ((tt_pv && !pv_node) ? 28 : 11) / 69;
            const int32_t v = alpha_beta(s, b, (depth - 1) / 2, sb - 1, sb, ply, false, cut_node, tt_move);
            if (s.stop) return 0;
            if (v < sb) {
                // One ply: the two- and three-ply form fired on nearly every singular
                // quiet move and tripled the nodes of a fixed depth.
                ext = 1;
                if (s.switches.singular_multi) {
                    const int32_t dm = (tt_capture ? 0 : 41) + (pv_node ? -54 : 1);
                    const int32_t tm = (tt_capture ? 0 : 63) + (pv_node ? -97 : -25) + (tt_pv ? -22 : 0);
                    ext += (v < sb + dm ? 1 : 0) + (v < sb + tm ? 1 : 0);
                    ++depth;
                }
            } else if (v >= beta && !decisive(v)) {
                // Multi-cut: a move other than the table move also reaches beta, so the node is
                // taken as a cutoff without a full search.
                if (!in_check && v > stat)
                    update_correction_history(s, b, ply, std::clamp((v - stat) * 660 / 1024, -256, 256));
                return v;
            } else {
                // Other moves hold up too, so the table move is not special; where a cutoff is
                // expected it is searched three plies shallower.
                ext = (tt_score >= beta || cut_node) ? -3 : 0;
            }
        }

        // Recording and the statistic both read the board as it stands before the move, so they
        // must precede make.
        node::record_move(s, b, m, ply);
        const int32_t statistic = move_statistic(s, b, m, ply);
        ++s.moves;
        node::make(s, b, m);

        int32_t r;
        if (!tt_pv) {
            r = base_red(count) + 1931;
        } else {
            r = base_red(count) + 2854 + (pv_node ? -3316 : -2357) + (tt_score > alpha ? -1114 : 0) +
                (tt_depth >= depth ? (cut_node ? -2056 : -1136) : 0);
        }
        // r is in 1/1024 ply, so a cut node without a table move starts about five plies up; 64
        // per move takes back 640 by move 10.
        const int32_t c = cut_node ? (tt_move == 0 ? 5120 : 4084) : 858;
        r += c - 64 * static_cast<int32_t>(count);
        if (tt_capture) r += 1553;
        if (s.cutoff_counts[ply + 1] > 1)
            r += (s.cutoff_counts[ply + 1] == 2 ? 259 : 1278) + (all_node ? 1014 : 0);
        else if (m == tt_move)
            r -= 2711;
        r -= statistic * 956 / 8192;
        if (!capture && !decisive(alpha)) r += 13 * std::clamp(alpha - eval, -16, 22);
        if (all_node) r += r * 254 / (256 * depth + 255);
        const int32_t new_depth = depth - 1 + ext;

        int32_t v = NO_SCORE;
        if (count >= 2 && depth > 1) {
            // Limits how far a negative reduction may extend. It drops to zero at twice the root
            // depth, so that lines cannot keep growing.
            const int32_t cap = (ply >= 2 * static_cast<unsigned>(std::max(s.root_depth, 0)) || s.switches.no_lmrext)
                                    ? 0
                                    : 2;
            // With new_depth 9, r = 3500 gives depth 6 and r = -3000 gives 11, one more in a PV
            // node. At least depth 1 remains, so the move does not fall straight into quiescence.
            const int32_t d = std::max(1, new_depth + std::min(cap, -(r / 1024))) + (pv_node ? 1 : 0);
            v = -alpha_beta(s, b, d, -alpha - 1, -alpha, ply + 1, false, true, 0);
            if (v > alpha && !s.stop) {
                // The reduced search beat alpha, so it is repeated near full depth. With new_depth
                // 9, d 6 and best 10, a score of 30 gives depth 10 and a score of 11 gives depth
                // 8.
                const int32_t nd = new_depth - (v < best + 2 ? 1 : 0) + (d < new_depth && v > best + 14 ? 1 : 0);
                if (nd > d) v = -alpha_beta(s, b, nd, -alpha - 1, -alpha, ply + 1, false, !cut_node, 0);
                if (!capture) reward_continuation_after_lmr(s, s.played_piece_squares[ply], ps);
            }
        } else if (!(pv_node && count == 1)) {
            if (tt_move == 0) r += 980;
            const int32_t d = new_depth - (r > 3141 ? 1 : 0) - (r > 4874 && new_depth > 2 ? 1 : 0);
            v = -alpha_beta(s, b, d, -alpha - 1, -alpha, ply + 1, false, !cut_node, 0);
        }
        // The null-window searches only show whether a move beats alpha; PV nodes then need the
        // exact score. The first move comes here directly.
        if (pv_node && (count == 1 || (v > alpha && !s.stop))) {
            const int32_t d = (m == tt_move && tt_depth > 1) ? std::max(new_depth, 1) : new_depth;
            v = -alpha_beta(s, b, d, -beta, -alpha, ply + 1, true, false, 0);
        }

        node::unmake(s, b);
        if (s.stop) {
            // The interrupted move's score is discarded, but the best root move completed so far
            // is kept for the caller.
            if (ply == 0 && best_move != 0) s.partial_root = {1, best_move, best};
            return 0;
        }
        if (capture)
            captures_tried.push(m);
        else
            quiets_tried.push(m);

        if (v > best) {
            best = v;
            if (v > alpha) {
                auto& line = s.pv_lines[ply];
                line.clear();
                line.push_back(m);
                // The child left its own line at ply + 1, so prefixing this move gives the full
                // line from here.
                line.insert(line.end(), s.pv_lines[ply + 1].begin(), s.pv_lines[ply + 1].end());
                best_move = m;
                if (v >= beta) {
                    s.cutoff_counts[ply] = static_cast<uint8_t>(std::min(s.cutoff_counts[ply] + 1, 255));
                    ++s.cutoffs;
                    if (count == 1) ++s.first_move_cutoffs;
                    break;
                }
                alpha = v;
            }
        }
    }
    // If the excluded move was the only legal one, alpha is returned. That is below the singular
    // bound, so the caller extends the forced move.
    if (count == 0) return excluded != 0 ? alpha : iply - MATE_SCORE;

    // History updates.
    if (best_move != 0) {
        // Depth 5 gives 392, or 574 when the table move was right; the depth part is capped from
        // depth 11 on.
        const int32_t bonus = std::min(88 * depth - 48, 884) + (best_move == tt_move ? 182 : 0);
        if (!is_capture(b, best_move)) {
            update_quiet_histories(s, b, best_move, ply, bonus);
            // The check keeps the two killers distinct, so a repeated cutoff move does not push
            // out the second one.
            if (ply < s.killers.size() && s.killers[ply][0] != best_move) {
                s.killers[ply][1] = s.killers[ply][0];
                s.killers[ply][0] = best_move;
            }
            for (Move q : quiets_tried)
                if (q != best_move) update_quiet_histories(s, b, q, ply, -bonus);
        } else {
            update_capture_history(s, b, best_move, bonus);
        }
        for (Move c : captures_tried)
            if (c != best_move) update_capture_history(s, b, c, -bonus);
    } else if (ply > 0 && s.played_moves[ply] != 0) {
        // No move beat alpha, so the opponent's move into this node was good: it is rewarded in
        // the history of its own kind. A null move has nothing to reward.
        const int32_t bonus = std::min(64 * depth, 512);
        const HistorySlot& slot = s.history_slots[ply];
        if (slot.kind == 0)
            gravity_update(s.main_history[(us ^ 1) * 8100u + s.played_moves[ply]], bonus, HISTORY_LIMIT);
        else
            gravity_update(s.capture_history[slot.index], bonus, HISTORY_LIMIT);
    }

    // A search with a move left out does not describe the position, so it must neither train the
    // correction nor overwrite the table entry.
    if (excluded == 0) {
        if (!in_check) {
            // Learns only where the score shows which way stat was wrong: a quiet best move above
            // it, or a fail low at or below it. An upper bound above stat proves nothing. A gap of
            // 20 at depth 8 with weight 12 gives a bonus of 15.
            int32_t weight = 0;
            if (best_move != 0 && !is_capture(b, best_move) && best > stat)
                weight = 12;
            else if (best_move == 0 && best <= stat)
                weight = 17;
            if (weight != 0) {
                const int32_t bonus = std::clamp((best - stat) * depth * weight / 128, -256, 256) * 1091 / 1024;
                update_correction_history(s, b, ply, bonus);
            }
        }
        const uint8_t bound = best >= beta ? BoundLower : (pv_node && best_move != 0) ? BoundExact : BoundUpper;
        tt_store(*s.table, key, best_move, score_to_tt(best, ply), raw, depth, bound, tt_pv);
    }
    return best;
}

}  // namespace absearch

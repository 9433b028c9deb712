/*
 * Picks the move to play at weaker levels once the main search has reported its line.
 * choose_varied_move scores each root move with look_ahead, sorts the results, keeps the eligible
 * ones, weights them and draws one. A shallow search of the drawn move can still reject it, and
 * every rejection hands back the searched best move. The parameter, filter, weight and draw
 * functions depend on their arguments alone, so a fixed seed repeats the draw for equal scores.
 * Board and evaluation stack are moved together throughout and are back at the root after each
 * look-ahead.
 */
#include "ab-search/variety.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "ab-search/evaluate.hpp"
#include "ab-search/movegen.hpp"
#include "ab-search/repetition.hpp"
#include "ab-search/see.hpp"
#include "ab-search/smp.hpp"
#include "model-runtime/accumulator.hpp"

namespace absearch {

namespace {

// Starts at 0 and rises once per seed drawn, so that two identical requests
// in one process draw differently.
std::atomic<uint64_t> variety_calls{0};

// Breadth 1 makes choose_varied_move return at its breadth test, before any move is scored.
constexpr VarietyParams NO_VARIETY{1, 0, 0, 1, 100, true};

// Moves of the look-ahead follow the evaluation state but are not counted as
// search nodes.
void make(Searcher& s, EngineBoard& b, Move m) {
    // The board and the accumulator stack keep separate positions, so each push here needs its
    // matching pop in unmake. Without an evaluation state only the board moves.
    engine_make_move(b, m);
    if (s.evaluation)
        modelrt::nnue_push_move(*s.evaluation, static_cast<uint8_t>(move_from(m)), static_cast<uint8_t>(move_to(m)));
}

void unmake(Searcher& s, EngineBoard& b) {
    engine_unmake_move(b);
    if (s.evaluation) modelrt::nnue_pop_move(*s.evaluation);
}

bool in_check(const EngineBoard& b) { return !b.check_history.empty() && b.check_history.back() != 0; }

// One-ply look-ahead score of m from the mover's side.
int32_t look_ahead(Searcher& s, EngineBoard& b, Move m, int32_t bonus) {
    make(s, b, m);
    int32_t score;
    const std::vector<Move> replies = generate_legal_moves(b, false);
    if (replies.empty()) {
        // A side with no legal move has lost, in check or not, so no check test is needed. The
        // value lies outside the clamp used for ordinary scores below and therefore outranks them.
        score = 29999;
    } else if (const auto v = repetition_verdict(b, 1); v != RepetitionNone) {
        // Maps the verdict linearly: value 0 gives -29997, 1 gives 0 and 2 gives 29997.
        score = static_cast<int32_t>(v) * 29997 - 29997;
    } else {
        int32_t reply;
        if (!in_check(b)) {
            // Starts at 0 because the opponent may decline to capture; a losing exchange must not
            // lower the reply score.
            int32_t best_see = 0;
            for (Move c : generate_legal_moves(b, true)) best_see = std::max(best_see, static_exchange(b, c));
            reply = evaluate_position(s, b) + best_see;
        } else {
            // In check a static score says little, so each evasion is played and scored from the
            // position after it.
            reply = -29998;
            for (Move e : replies) {
                // Read before the move is made, while the victim is still on its square. A capture
                // worth 90 adds 45, a losing one adds 0.
                const int32_t gain = b.mailbox[move_to(e)] != NO_PIECE ? std::max(static_exchange(b, e), 0) / 2 : 0;
                make(s, b, e);
                const int32_t after = evaluate_position(s, b);
                unmake(s, b);
                reply = std::max(reply, gain - after);
            }
        }
        // The reply is scored for the opponent, hence the minus: bonus 10 and reply -40 give 50.
        score = std::clamp(bonus - reply, -28999, 28999);
    }
    unmake(s, b);
    return score;
}

}  // namespace

std::optional<unsigned> variety_level(const GoLimits& l) {
    // A movetime derived from the clock says nothing about level, so such a request falls through
    // to its depth, if it has one.
    if (l.movetime && !l.from_clock) {
        static constexpr uint64_t upper[] = {30,  45,  70,  100, 150, 220,  300,   380,   460,   540,
                                             600, 650, 700, 750, 800, 4000, 12000, 40000, 240000};
        // Entry i is the longest time of level i + 1: 100 ms is level 4, 101 ms is level 5, and
        // more than 240000 ms is level 20.
        const uint64_t t = *l.movetime;
        for (unsigned i = 0; i < std::size(upper); ++i)
            if (t <= upper[i]) return i + 1;
        return 20;
    }
    if (l.depth) {
        const int32_t d = *l.depth;
        if (d < 3) return 1;
        if (d == 3) return 2;
        if (d == 4) return 4;
        // The two ranges join without a gap: depth 5 gives level 5, 14 gives 10, 15 gives 11 and
        // 20 gives 16.
        if (d <= 14) return static_cast<unsigned>(d / 2 + 3);
        if (d <= 20) return static_cast<unsigned>(d - 4);
        return 20;
    }
    return std::nullopt;
}

VarietyParams variety_params(unsigned level, unsigned game_ply, unsigned piece_count, bool check) {
    const int32_t lv = static_cast<int32_t>(level);
    if (level >= 16 || check) return NO_VARIETY;
    // Levels 14 and 15 only. Level 14 at ply 3 has w = 6, which gives breadth 6, window 32 and
    // temperature 16.
    if (game_ply < 14 && level >= 14) {
        if (piece_count <= 25) return NO_VARIETY;
        const int32_t w = 20 - lv;
        return {static_cast<uint64_t>(w * 86 / 256 + 4), 0, (game_ply > 7 ? 14 : 20) + 2 * w, w + 10, 100, true};
    }
    // Level 1 has w = 7: breadth 12, target loss 36, window 124, temperature 46 and best-move
    // weight 23 %. Level 7 has w = 1 and target loss 0, so its weights peak at the top score.
    if (game_ply < 14 && piece_count > 25 && level <= 7) {
        const int32_t w = 8 - lv;
        return {static_cast<uint64_t>(std::min(14 - lv, 12)),
                6 * w - 6,
                12 * w + 40,
                4 * w + 18,
                std::max(86 - 9 * w, 20),
                false};
    }
    // Level 8 has w = 6: breadth 10, target loss 20 and window 76. The max keeps the target at 0
    // or above; at level 13 it turns w = 1 into 5 * 2 - 10 = 0.
    if (game_ply < 14 && piece_count > 25 && level >= 8 && level <= 13) {
        const int32_t w = 14 - lv;
        return {static_cast<uint64_t>(std::min(19 - lv, 10)),
                5 * std::max(w, 2) - 10,
                8 * w + 28,
                3 * w + 14,
                100 - 5 * w,
                level > 10};
    }
    if (level >= 8 && level <= 13) {
        // Outside the opening only levels 8 to 10 still vary, and only up to ply 35.
        if (level > 10 || game_ply >= 36) return NO_VARIETY;
        const int32_t w = 14 - lv;
        return {3, 0, 4 * w + 18, 2 * w + 10, 90, false};
    }
    if (level <= 7) {
        const int32_t w = 8 - lv;
        return {static_cast<uint64_t>(std::min(w / 2, 3) + 3),
                6 * std::max(w, 2) - 12,
                6 * w + 40,
                3 * w + 20,
                std::max(92 - 6 * w, 50),
                false};
    }
    return NO_VARIETY;
}

uint64_t splitmix(uint64_t x) {
    // Each step can be inverted modulo 2^64, so different inputs give different outputs.
    uint64_t z = x + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

uint64_t variety_seed(uint64_t nodes, uint64_t key, uint64_t counter, uint64_t clock_ns) {
    // The rotation moves the fast-changing low clock bits up by 17 places. The odd multiplier
    // keeps different counter values distinct.
    return splitmix(nodes ^ key ^ (counter * 0xd6e8feb86659fd93ULL) ^ std::rotr(clock_ns, 47));
}

void sort_candidates(std::vector<VarietyCandidate>& c) {
    // The move number settles full ties, since std::sort does not keep equal entries in their
    // input order and a fixed seed must meet the same list.
    std::sort(c.begin(), c.end(), [](const VarietyCandidate& a, const VarietyCandidate& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.bonus != b.bonus) return a.bonus > b.bonus;
        return a.move < b.move;
    });
}

std::vector<VarietyCandidate> eligible_candidates(const std::vector<VarietyCandidate>& sorted, const VarietyParams& p,
                                                  bool opening, unsigned level, Move best) {
    std::vector<VarietyCandidate> list;
    if (sorted.empty()) return list;
    const int32_t top = sorted.front().score;
    auto contains = [&](Move m) {
        return std::any_of(list.begin(), list.end(), [&](const VarietyCandidate& c) { return c.move == m; });
    };
    // In this mode the best move is not forced in: it can be missing when it lies outside the
    // window or behind `breadth` better entries.
    if (p.bonus_filter) {
        for (const VarietyCandidate& c : sorted) {
            if (list.size() >= p.breadth) break;
            if (top - c.score > p.window) continue;
            if (c.bonus > 7 || !opening || c.move == best) list.push_back(c);
        }
        // Too few opening moves passed, so up to 4 entries are gathered with a window 16 wider but
        // a bonus of at least 10. With window 32, a loss of 48 still qualifies.
        if (opening && list.size() <= 2) {
            const size_t want = std::min<uint64_t>(p.breadth, 4);
            for (const VarietyCandidate& c : sorted) {
                if (list.size() >= want) break;
                if (!contains(c.move) && c.bonus > 9 && top - c.score <= p.window + 16) list.push_back(c);
            }
        }
        return list;
    }
    for (const VarietyCandidate& c : sorted)
        if (top - c.score <= p.window) list.push_back(c);
    // Must run before the cut to `breadth`, as it decides who survives. With target 36, a loss of
    // 30 and bonus 9 has key 6 + 22 = 28 and stands behind a loss of 50 without bonus, key 14.
    if (p.target_loss > 0 && opening && level < 5) {
        auto key = [&](const VarietyCandidate& c) {
            return std::abs(std::max(top - c.score, 0) - p.target_loss) + (c.bonus > 7 ? 22 : 0);
        };
        std::stable_sort(list.begin(), list.end(), [&](const VarietyCandidate& a, const VarietyCandidate& b) {
            const int32_t ka = key(a), kb = key(b);
            return ka != kb ? ka < kb : a.move < b.move;
        });
    }
    if (list.size() > p.breadth) list.resize(p.breadth);
    // Added after the cut, so the list can hold one entry more than `breadth`.
    if (!contains(best)) {
        const auto it = std::find_if(sorted.begin(), sorted.end(),
                                     [&](const VarietyCandidate& c) { return c.move == best; });
        if (it != sorted.end()) list.push_back(*it);
    }
    // With a single entry there is nothing to draw, so the top two by score replace it, whatever
    // the window says.
    if (list.size() <= 1) list.assign(sorted.begin(), sorted.begin() + std::min<size_t>(2, sorted.size()));
    return list;
}

std::vector<uint64_t> candidate_weights(const std::vector<VarietyCandidate>& entries, int32_t top,
                                        const VarietyParams& p, bool opening, unsigned level, Move best) {
    const double t = std::max(p.temperature, 1);
    const bool weak_opening = opening && level < 5;
    const bool boost = weak_opening && std::any_of(entries.begin(), entries.end(), [&](const VarietyCandidate& e) {
                           return std::max(top - e.score, 0) > 15 || e.bonus < 8;
                       });
    std::vector<uint64_t> weights;
    for (const VarietyCandidate& e : entries) {
        const int32_t loss = std::max(top - e.score, 0);
        // The weight peaks where the loss equals the target and falls by a factor e per
        // `temperature` points. With target 36, temperature 46 and best weight 23 %, a best move
        // of loss 0 gets 0.457 * 0.23, stored as 1051.
        double w = std::exp(-std::abs(static_cast<double>(loss - p.target_loss)) / t);
        if (e.move == best || (weak_opening && e.bonus > 7 && loss < 20))
            w = w * p.best_weight_pct / 100.0;
        else if (boost && !(loss <= 15 && e.bonus >= 8))
            w *= 2.2;
        // At least 1, so that every entry can be drawn and the total is not 0.
        weights.push_back(std::max<uint64_t>(static_cast<uint64_t>(w * 10000.0), 1));
    }
    return weights;
}

size_t draw_candidate(const std::vector<uint64_t>& weights, uint64_t seed) {
    // The sum saturates instead of wrapping, which would make the remainder below favour the early
    // entries.
    uint64_t total = 0;
    for (uint64_t w : weights)
        total = w > std::numeric_limits<uint64_t>::max() - total ? std::numeric_limits<uint64_t>::max() : total + w;
    if (weights.empty() || total == 0) return 0;
    // r lies in [0, total). With weights 5, 3, 2 and r = 6, the first entry leaves r = 1 and the
    // second is drawn.
    uint64_t r = splitmix(weights.size() ^ seed) % total;
    for (size_t i = 0; i < weights.size(); ++i) {
        if (weights[i] > r) return i;
        r -= weights[i];
    }
    return weights.size() - 1;
}

VariedMove choose_varied_move(Searcher& s, EngineBoard& board, const VarietyRequest& q, const EngineLineSink& sink) {
    const VariedMove keep{q.best, q.line.score, false};
    if (q.root_moves.size() < 2 || q.best == 0) return keep;
    if (q.stop_flag && q.stop_flag->load(std::memory_order_relaxed)) return keep;
    if (in_check(board) || std::abs(q.line.score) >= DECISIVE_SCORE) return keep;
    const unsigned game_ply = game_ply_estimate(board);
    const unsigned pieces = static_cast<unsigned>(board.occupancy().count());
    const VarietyParams p = variety_params(q.level, game_ply, pieces, false);
    if (p.breadth < 2) return keep;
    // The look-ahead pushes onto the evaluation stack, which must therefore start at this root
    // position.
    if (!reset_evaluation(s, board)) return keep;
    const bool opening = variety_opening(game_ply, pieces);

    uint64_t seed;
    if (q.seed) {
        seed = *q.seed;
    } else {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        // Relaxed order is enough: only the distinct counter values matter, and they guard no
        // other data.
        seed = variety_seed(s.nodes, board.key, variety_calls.fetch_add(1, std::memory_order_relaxed),
                            ns > 0 ? static_cast<uint64_t>(ns) : 0);
    }

    const bool policy = s.own_policy && s.builtin_model;
    std::vector<VarietyCandidate> candidates;
    // Cleared before the loop, so that the test after it sees failures of these look-aheads only.
    s.model_error.reset();
    for (Move m : q.root_moves) {
        const int32_t ob = opening ? opening_move_bonus(board, m) : 0;
        // Capped at 8: a policy score of 23 adds 4, and 40 or more adds 8.
        const int32_t pb = policy ? std::min(s.root_policy_scores[m] / 5, 8) : 0;
        // The score contains both bonuses, while the bonus field keeps the opening part alone,
        // which the filter and the weights read.
        candidates.push_back({look_ahead(s, board, m, pb + ob), m, ob});
    }
    // Scores from a failed evaluation mean nothing.
    if (s.model_error) return keep;
    sort_candidates(candidates);
    const int32_t top = candidates.front().score;
    const std::vector<VarietyCandidate> list = eligible_candidates(candidates, p, opening, q.level, q.best);
    if (list.size() < 2) return keep;
    const std::vector<uint64_t> weights = candidate_weights(list, top, p, opening, q.level, q.best);
    const VarietyCandidate picked = list[draw_candidate(weights, seed)];
    // The look-ahead loss taken off the searched score; reported only when the verification gives
    // no record.
    const int32_t varied = std::clamp(q.line.score - std::max(top - picked.score, 0), -28999, 28999);
    if (picked.move == q.best) return keep;

    SearchLimits limits;
    limits.root_moves = {picked.move};
    limits.depth = std::min(q.line.depth, 4);
    prepare_searcher(s, limits, q.stop_flag, std::chrono::steady_clock::now());
    // A counter left by an earlier search could otherwise enter the node total below.
    s.shared_nodes.reset();
    DeepenOptions quiet;
    std::optional<LineRecord> check;
    if (s.threads > 1) {
        check = parallel_search(s, board, quiet).record;
    } else {
        // If the reset fails, `check` stays empty and the drawn move stands with its estimated
        // score.
        if (reset_evaluation(s, board)) check = deepen(s, board, limits.root_moves, quiet).record;
    }
    // With a line score of 30 and a window of 40, a verified score below -28 brings the best move
    // back.
    if (check && check->score < q.line.score - p.window - 18) return keep;
    VariedMove out{picked.move, check ? check->score : varied, true};

    LineRecord r;
    r.pv = {picked.move};
    r.depth = q.line.depth;
    r.seldepth = q.line.seldepth;
    r.score = out.score;
    // Taking the maximum keeps the node count, and the time below, from dropping under what the
    // last line reported.
    r.nodes = std::max(q.line.nodes, s.nodes + (s.shared_nodes ? s.shared_nodes->load() : 0));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               q.search_start)
                             .count();
    r.time_ms = std::max<uint64_t>(std::max<uint64_t>(q.line.time_ms, elapsed > 0 ? uint64_t(elapsed) : 0), 1);
    sink(format_info_line(r, 1));
    return out;
}

}  // namespace absearch

#include "ab-search/driver.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cstdlib>

#include "ab-search/fen.hpp"
#include "ab-search/movegen.hpp"
#include "ab-search/ordering.hpp"
#include "ab-search/repetition.hpp"
#include "ab-search/smp.hpp"
#include "ab-search/variety.hpp"
#include "model-runtime/accumulator.hpp"
#include "model-runtime/model_bundle.hpp"
#include "model-runtime/policy.hpp"

namespace absearch {

namespace {

using Clock = std::chrono::steady_clock;

// Thread-milliseconds from which a search writes most pages of its tables (the strong levels,
// hints and analysis); the play levels' short searches stay below it.
constexpr uint64_t kHugePageSearchMs = 1000;

// Whole milliseconds, rounded down. The clamp keeps a negative difference from wrapping to a huge
// unsigned value.
uint64_t ms_since(Clock::time_point start) {
    const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return d > 0 ? static_cast<uint64_t>(d) : 0;
}

// Gives 0 when `to` lies before `from`, for the same reason as ms_since.
uint64_t us_between(Clock::time_point from, Clock::time_point to) {
    const auto d = std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
    return d > 0 ? static_cast<uint64_t>(d) : 0;
}

// Adds the shared counter when one is attached. run_search detaches it before each line, so a line
// searched by one thread counts its own nodes alone.
uint64_t reported_nodes(const Searcher& s) {
    return s.nodes + (s.shared_nodes ? s.shared_nodes->load(std::memory_order_relaxed) : 0);
}

void report(const DeepenOptions& o, const LineRecord& record) {
    if (o.sink == nullptr) return;
    (*o.sink)(format_info_line(record, o.line));
    if (o.line == 1 && o.best_line != nullptr) *o.best_line = record;
}

// Copies the principal variation out of the searcher, because the next iteration overwrites
// pv_lines[0] and deepen resets seldepth before it.
LineRecord record_of(const Searcher& s, int32_t depth, int32_t score) {
    LineRecord r;
    r.pv = s.pv_lines[0];
    r.seldepth = s.seldepth;
    r.nodes = reported_nodes(s);
    r.time_ms = ms_since(s.start_time);
    r.depth = depth;
    r.score = score;
    return r;
}

// Ranks the root list by the policy network and fills root_policy_scores.
std::expected<void, std::string> rank_root_by_policy(Searcher& s, const EngineBoard& b, std::vector<Move>& root) {
    const modelrt::PolicyNetwork& net = s.builtin_model->policy;
    std::vector<float> input(static_cast<size_t>(modelrt::kPolicyPlanes) * 90);
    // The last entry of the check history belongs to the current position; an empty history counts
    // as not in check.
    const bool in_check = !b.check_history.empty() && b.check_history.back() != 0;
    modelrt::PolicyPosition pos{std::span<const uint8_t, 90>(b.mailbox.data(), 90),
                                b.side_to_move,
                                b.halfmove_clock,
                                b.key_history,
                                b.null_barrier,
                                b.key,
                                in_check};
    modelrt::build_policy_input(pos, modelrt::kPolicyPlanes, input);
    std::vector<float> scores(MOVE_LIMIT, 0.0f);
    if (auto r = modelrt::policy_forward(net, input, scores); !r) return std::unexpected(r.error());
    modelrt::order_moves_by_policy(scores, std::span<uint16_t>(root.data(), root.size()));
    const auto n = static_cast<int32_t>(root.size());
    // The network's raw scores are replaced by ranks: with three root moves the first gets 3 and
    // the last 1. Moves outside the root list keep the 0 that run_search filled in, so they rank
    // below all of these.
    for (int32_t i = 0; i < n; ++i) s.root_policy_scores[root[static_cast<size_t>(i)]] = n - i;
    return {};
}

std::string trace_line(const Searcher& s) {
    modelrt::NnueStats e;
    if (s.evaluation) e = s.evaluation->stats;
    return fmt::format(
        "info string trace nodes {} qnodes {} cutoffs {} first {} tthits {} roots {} moves {} | nnue "
        "pushes {} nulls {} refreshes {} posrows {} relrows {} evals {}",
        s.nodes, s.qnodes, s.cutoffs, s.first_move_cutoffs, s.tthits, s.roots, s.moves, e.moves_pushed, e.nulls_pushed,
        e.refreshes, e.position_updates, e.relation_updates, e.evaluations);
}

// Shares the remaining time equally among the remaining lines: a limit of 1000 with 100 elapsed
// and three lines left gives 300. A spent limit gives 1 rather than 0, and no limit stays no
// limit. lines_left must be at least 1.
std::optional<uint64_t> split_time(std::optional<uint64_t> limit, uint64_t elapsed, uint64_t lines_left) {
    if (!limit) return std::nullopt;
    const uint64_t left = *limit > elapsed ? *limit - elapsed : 0;
    return std::max<uint64_t>(left / lines_left, 1);
}

}  // namespace

// Squares run left to right from the top row, nine to a row: 0 is a9, 40 is e5 and 89 is i0.
std::string square_text(unsigned sq) {
    std::string t(2, ' ');
    t[0] = static_cast<char>('a' + sq % 9);
    t[1] = static_cast<char>('0' + 9 - sq / 9);
    return t;
}

std::string move_text(Move m) { return square_text(move_from(m)) + square_text(move_to(m)); }

// The inverse of move_text: "e5" gives (9 - 5) * 9 + 4 = 40. The null move text "0000" is refused,
// because '0' is not a file letter.
std::optional<Move> parse_move_text(std::string_view t) {
    if (t.size() != 4) return std::nullopt;
    auto square = [](char f, char r) -> std::optional<unsigned> {
        if (f < 'a' || f > 'i' || r < '0' || r > '9') return std::nullopt;
        return static_cast<unsigned>((9 - (r - '0')) * 9 + (f - 'a'));
    };
    const auto from = square(t[0], t[1]);
    const auto to = square(t[2], t[3]);
    if (!from || !to) return std::nullopt;
    return encode_move(*from, *to);
}

std::string score_text(int32_t score) {
    const int32_t mag = score < 0 ? -score : score;
    if (mag >= DECISIVE_SCORE) {
        // Turns distance in plies into moves, keeping the sign: 29999 gives "mate 1", 29997 gives
        // "mate 2" and -29998 gives "mate -1".
        const int32_t m = (30001 - mag) / 2;
        return fmt::format("mate {}", score < 0 ? -m : m);
    }
    return fmt::format("cp {}", score);
}

std::string format_info_line(const LineRecord& r, unsigned line) {
    std::string pv;
    for (size_t i = 0; i < r.pv.size(); ++i) {
        if (i > 0) pv += ' ';
        pv += move_text(r.pv[i]);
    }
    // A time of 0 ms counts as 1 to avoid dividing by zero; 5000 nodes in 20 ms give 250000.
    const uint64_t nps = r.nodes * 1000 / std::max<uint64_t>(r.time_ms, 1);
    return fmt::format("info depth {} seldepth {} multipv {} score {} nodes {} nps {} time {} pv {}", r.depth,
                       r.seldepth, line, score_text(r.score), r.nodes, nps, r.time_ms, pv);
}

// Each completed iteration replaces the result, and its score centres the next window. Before the
// first one the result is the front of the root list, so a very early stop still returns a move
// from that list; an empty list gives 0.
DeepenResult deepen(Searcher& s, EngineBoard& board, const std::vector<Move>& root, const DeepenOptions& o) {
    DeepenResult result;
    result.best = root.empty() ? Move{0} : root.front();
    int32_t previous = 0;
    IterationTrend trend;
    // A requested depth of 0 becomes 1 and one of 200 becomes 127.
    const int32_t max_depth = s.depth_limit ? std::min(std::max(*s.depth_limit, 1), 127) : 127;
    // Cleared so that a stop during this call cannot pick up the partial root result of an earlier
    // search.
    s.partial_root = {};
    const uint64_t moves_made = board.undo_stack.size();
    bool have_iteration = false;
    int32_t depth = 1;
    while (depth <= max_depth) {
        // A helper's depth also depends on its thread index and the moves made, so helpers need
        // not all follow the main thread's sequence.
        if (o.helper) depth = helper_iteration_depth(depth, moves_made, s.thread_index, max_depth);
        s.root_depth = depth;
        s.seldepth = 0;
        int32_t delta = s.aspiration_width;
        // Depths 1 to 3 use the full window. From depth 4 it is centred on the previous score: 40
        // with a width of 20 gives 20 to 60.
        int32_t alpha = NO_SCORE, beta = -NO_SCORE;
        if (depth > 3) {
            alpha = previous - delta;
            beta = previous + delta;
        }
        int32_t score = 0;
        for (;;) {
            ++s.roots;
            score = alpha_beta(s, board, depth, alpha, beta, 0, true, false, 0);
            if (s.stop) break;
            // Failing low pulls beta to the middle and reopens alpha below the new score. With a
            // window of 20 to 60 and delta 20, a score of 15 gives beta 40, alpha -5 and then
            // delta 35. The extra 5 makes delta grow even from a tiny width.
            if (score <= alpha) {
                beta = (alpha + beta) / 2;
                alpha = std::max(score - delta, NO_SCORE);
                delta += delta / 2 + 5;
            } else if (score >= beta) {
                beta = std::min(score + delta, -NO_SCORE);
                delta += delta / 2 + 5;
            } else {
                break;
            }
        }
        // The score of the interrupted alpha_beta call is not used. If the root had recorded a
        // partial result, that becomes the answer; otherwise, and for helpers, the last completed
        // iteration stands.
        if (s.stop) {
            if (!o.helper && s.partial_root.flag != 0) {
                LineRecord r = record_of(s, depth, s.partial_root.score);
                report(o, r);
                result.best = s.partial_root.move;
                result.record = std::move(r);
            }
            return result;
        }
        const Move previous_best = result.best;
        // An empty principal variation keeps the move of the iteration before.
        if (!s.pv_lines[0].empty()) result.best = s.pv_lines[0].front();
        LineRecord r = record_of(s, depth, score);
        if (!o.helper) report(o, r);
        result.record = std::move(r);
        // Once the score is decisive for either side, further depth is not searched.
        if (depth >= 4 && (score >= DECISIVE_SCORE || score < -29001)) break;
        const bool changed = have_iteration && result.best != previous_best;
        // Older changes count half as much with each iteration: changes in two successive
        // iterations give 1.5, and a stable one after them 0.75. The first iteration never counts
        // as a change, since the move before it was just the front of the list.
        trend.instability = 0.5 * trend.instability + (changed ? 1.0 : 0.0);
        trend.stable_iterations = changed ? 0 : trend.stable_iterations + 1;
        // Must be computed before `previous` is overwritten below. A rising score counts as no
        // drop.
        trend.score_drop = have_iteration ? std::max(previous - score, 0) : 0;
        have_iteration = true;
        // The only move on a clock is played at once: its time is worth more later.
        if (s.soft_time_ms && root.size() == 1) break;
        // Starts another iteration only if it is expected to fit. The target is recomputed each
        // time, as the trend scales the soft limit. Microseconds are divided by 1000.0 to keep
        // fractions of a millisecond.
        if (s.soft_time_ms && depth > 3) {
            const double target = static_cast<double>(*s.soft_time_ms) * optimum_scale(trend);
            if (!next_iteration_fits(static_cast<double>(us_between(s.start_time, Clock::now())) / 1000.0, target))
                break;
        }
        previous = score;
        // A stop that arrives between iterations keeps the finished one.
        if (s.stop_flag && s.stop_flag->load(std::memory_order_relaxed)) break;
        ++depth;
    }
    return result;
}

Move iterate_root(Searcher& s, EngineBoard& board, const std::vector<Move>& root, const DeepenOptions& o) {
    return deepen(s, board, root, o).best;
}

SearchOutcome run_search(SharedSearcher& shared, const EngineLineSink& sink, EngineBoard board, const GoLimits& limits,
                         unsigned multipv, bool analyse_mode, std::shared_ptr<std::atomic<bool>> stop_flag) {
    const auto driver_start = Clock::now();
    // On a clock the limits count from the `go`'s arrival, so the thread's
    // start and the wait for the lock are spent from them too.
    const auto origin = limits.from_clock && limits.received ? *limits.received : driver_start;
    std::lock_guard lock(shared.mutex);
    Searcher& main = shared.main;
    SearchOutcome outcome;

    const std::vector<Move> legal = generate_legal_moves(board, false);
    std::vector<Move> root, forbidden_root;
    bool any_allowed = false;
    for (Move m : legal) {
        const bool forbidden = move_continues_forbidden_cycle(board, m);
        // Judged over all legal moves before the searchmoves filter. If searchmoves names only
        // forbidden moves while another move is allowed, the root list therefore stays empty.
        any_allowed = any_allowed || !forbidden;
        if (!limits.searchmoves.empty() &&
            std::find(limits.searchmoves.begin(), limits.searchmoves.end(), m) == limits.searchmoves.end())
            continue;
        (forbidden ? forbidden_root : root).push_back(m);
    }
    // When every legal move continues a forbidden cycle the game is lost by
    // the rules whatever is played, but the answer is still a legal move: a
    // null move is no answer at all.
    if (!any_allowed) root = std::move(forbidden_root);
    // No legal move reports mate 0; a list emptied by the filters reports cp 0. This return leaves
    // the searcher and its timing samples untouched.
    if (root.empty()) {
        sink(legal.empty() ? "info depth 0 score mate 0" : "info depth 0 score cp 0");
        sink("bestmove 0000");
        return outcome;
    }
    // Five lines asked for with three root moves become three, and zero becomes one.
    const unsigned lines = std::max<unsigned>(1, std::min<size_t>(multipv, root.size()));
    std::optional<uint64_t> hard = limits.movetime;
    // A search limited by depth alone is also capped at 20 seconds, unless it is infinite.
    if (!limits.movetime && !limits.nodes && limits.depth)
        hard = limits.infinite ? std::nullopt : std::optional<uint64_t>(20000);
    // A long search fills its tables whatever their pages: there 2 MB pages' quicker lookups
    // cost no memory. A short one keeps the small pages, which hold only what it wrote.
    if (hard ? *hard * main.threads >= kHugePageSearchMs : !limits.nodes) prefer_huge_pages(main);
    const bool trace = std::getenv("TARSU_TRACE") != nullptr;

    std::optional<LineRecord> best_line;
    std::vector<Move> line1_root;
    Move candidate = 0;
    unsigned searched_lines = 0;
    uint64_t around_us = 0;  // the time besides iterating
    Clock::time_point iterations_end = origin;
    for (unsigned k = 1; k <= lines; ++k) {
        if (k >= 2 && stop_flag->load(std::memory_order_relaxed)) break;
        const uint64_t lines_left = lines - k + 1;
        // Measured afresh for each line, so time one line left unused is shared among the later
        // ones.
        const uint64_t elapsed = ms_since(origin);
        SearchLimits sl;
        sl.nodes = limits.nodes;
        sl.hard_time_ms = split_time(hard, elapsed, lines_left);
        sl.soft_time_ms = split_time(limits.soft_time, elapsed, lines_left);
        sl.root_moves = root;
        sl.depth = limits.depth;
        prepare_searcher(main, sl, stop_flag, Clock::now());
        main.shared_nodes.reset();
        // Ranks from the previous line must go, or the move just erased from the root list would
        // keep its old one.
        std::fill(main.root_policy_scores.begin(), main.root_policy_scores.end(), 0);
        tt_new_search(*main.table);

        std::optional<std::string> error;
        Move line_best = 0;
        if (auto reset = reset_evaluation(main, board); !reset) {
            error = reset.error();
        } else {
            // A half-move clock of 120 or more is scored as a draw, unless there is no legal move,
            // which is a loss. Nothing is searched, so the answer is the null move and no timing
            // sample is taken.
            if (!has_legal_move(board) || board.halfmove_clock >= 120) {
                LineRecord r;
                r.score = has_legal_move(board) ? 0 : -MATE_SCORE;
                sink(format_info_line(r, k));
                if (k == 1) best_line = r;
                candidate = 0;
                break;
            }
            const uint64_t policy_us = shared.policy_us.load(std::memory_order_relaxed);
            // With a measured pass of 4000 us, a soft limit below 30 * 4000 us = 120 ms skips the
            // pass. Before the first measurement policy_us is 0 and only the hard limit can skip
            // it.
            const bool short_clock = limits.from_clock &&
                                     ((sl.hard_time_ms && *sl.hard_time_ms < CLOCK_POLICY_MIN_MS) ||
                                      (sl.soft_time_ms && *sl.soft_time_ms * 1000 < CLOCK_POLICY_SHARE * policy_us));
            if (main.own_policy && main.builtin_model && !short_clock) {
                const auto pass_start = Clock::now();
                if (auto ranked = rank_root_by_policy(main, board, root); !ranked) error = ranked.error();
                const uint64_t took = us_between(pass_start, Clock::now());
                // The first measurement is taken as it is; later ones weigh a quarter: 4000
                // followed by 8000 gives 5000.
                shared.policy_us.store(policy_us == 0 ? took : (3 * policy_us + took) / 4, std::memory_order_relaxed);
            }
            if (!error) {
                // Assigned again because ranking reordered the list after prepare_searcher
                // received its copy.
                main.root_moves = root;
                DeepenOptions o;
                o.sink = &sink;
                o.line = k;
                o.best_line = &best_line;
                const auto iterations_start = Clock::now();
                around_us += us_between(k == 1 ? origin : iterations_end, iterations_start);
                // A node limit forces one thread.
                line_best = (main.threads > 1 && !limits.nodes) ? parallel_search(main, board, o).best
                                                                : iterate_root(main, board, root, o);
                iterations_end = Clock::now();
                ++searched_lines;
                // An evaluation that failed inside the tree stopped the search on zero scores.
                if (main.model_error) error = main.model_error;
            }
        }
        outcome.nodes += reported_nodes(main);
        if (trace) sink(trace_line(main));
        if (error) {
            // The table may hold scores from the failed evaluation, so it is emptied. Clearing the
            // candidate also discards a move found by an earlier line.
            tt_clear(*main.table);
            sink("info string error own model inference: " + *error);
            candidate = 0;
            break;
        }
        if (k == 1) {
            candidate = line_best;
            // Copied before the best move is erased below, because the variety step needs the full
            // list.
            line1_root = root;
        }
        std::erase(root, line_best);
        if (root.empty()) break;
    }

    // Variety applies to a single-line playing search by time or depth, not to analysis, node
    // limits or restricted moves.
    if (candidate != 0 && !analyse_mode && searched_lines == 1 && lines == 1 && limits.searchmoves.empty() &&
        !limits.nodes && (limits.movetime || limits.depth) && best_line) {
        if (auto level = variety_level(limits)) {
            VarietyRequest req;
            req.level = *level;
            req.root_moves = line1_root;
            req.line = *best_line;
            req.best = candidate;
            req.stop_flag = stop_flag;
            req.search_start = driver_start;
            candidate = choose_varied_move(main, board, req, sink).move;
        }
    }
    outcome.bestmove = candidate;
    sink(candidate != 0 ? "bestmove " + move_text(candidate) : std::string("bestmove 0000"));
    // The sample includes the variety step and writing the answer. The flag is set only after this
    // test, which is what leaves out the searcher's first search.
    if (limits.from_clock && searched_lines > 0 && shared.searched) {
        shared.overhead_samples.add(around_us + us_between(iterations_end, Clock::now()));
        shared.overhead_us.store(shared.overhead_samples.median(), std::memory_order_relaxed);
    }
    shared.searched = true;
    return outcome;
}

namespace {

// The bench total sums over these positions, so changing, adding or removing one changes the
// signature.
constexpr std::string_view BENCH_POSITIONS[] = {
    START_FEN,
    "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b - - 1 1",
    "r1bakabnr/9/1cn4c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C1N2/9/RNBAKAB1R w - - 3 3",
    "2bak4/4a4/4b4/p3N3p/2p6/4C4/P3c3P/4B4/4A4/2BAK4 w - - 0 30",
    "3ak4/4a4/9/9/9/9/9/9/9/R3K4 w - - 0 60",
    "3k5/9/3n5/9/2c3n2/9/9/9/6R2/2R2K3 w - - 0 50",
    "2rk5/9/9/9/2c6/9/9/9/2R6/2R2K3 w - - 0 70",
    "r2akab2/9/2n1b1n2/p1p1p3p/6p2/2P6/P3P1P1P/2N1B1N2/4A4/2BAK3R b - - 0 12",
};

}  // namespace

BenchResult run_bench(int32_t depth) {
    BenchResult result;
    SharedSearcher shared;
    shared.main = new_searcher(*new_transposition_table(16));
    const EngineLineSink quiet = [](std::string) {};
    const auto start = Clock::now();
    for (std::string_view fen : BENCH_POSITIONS) {
        auto board = parse_engine_fen(fen);
        if (!board) continue;
        // Cleared for each position so that its count does not depend on those before it.
        clear_search_memory(shared.main);
        GoLimits limits;
        limits.depth = depth;
        limits.infinite = true;  // no time limit: the count must not depend on the machine
        // Analyse mode keeps the variety step out, and the fresh stop flag is never set.
        result.nodes +=
            run_search(shared, quiet, *board, limits, 1, true, std::make_shared<std::atomic<bool>>(false)).nodes;
    }
    result.time_ms = ms_since(start);
    return result;
}

std::string format_bench_line(const BenchResult& r) {
    return fmt::format("bench {} nodes {} ms {} nps", r.nodes, r.time_ms,
                       r.nodes * 1000 / std::max<uint64_t>(r.time_ms, 1));
}

}  // namespace absearch

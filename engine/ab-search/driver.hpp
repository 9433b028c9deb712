// Search driver: answers one `go` on the search thread. It holds the lock of
// the shared searcher for the whole run, prepares the root list, searches one
// MultiPV line after another by iterative deepening with aspiration windows
// (on several threads when Threads > 1), writes `info` lines and ends with
// exactly one `bestmove` line. Everything goes out through the sink.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ab-search/clock.hpp"
#include "ab-search/search.hpp"

namespace absearch {

// One output line, without terminator. Called from the UCI handler's thread
// and from the search thread, so the callable must be safe to call from
// several threads; copies share what it captures.
using EngineLineSink = std::function<void(std::string)>;

// The limits of one `go`.
struct GoLimits {
    std::optional<uint64_t> nodes;
    std::optional<uint64_t> movetime;   // hard limit, ms
    std::optional<uint64_t> soft_time;  // ms, from the clock rule only
    bool from_clock = false;            // movetime came from wtime/btime: a budget, not a playing level
    uint64_t clock_ms = 0;              // the side to move's clock, when from_clock
    std::vector<Move> searchmoves;
    std::optional<int32_t> depth;  // at most 127
    bool infinite = false;
    // When the `go` arrived: the time limits count from here, so the time
    // before the search starts is spent from them.
    std::optional<std::chrono::steady_clock::time_point> received;
};

// On a clock the root policy pass runs only when the optimum is at least this
// many times what the pass was measured to take: on short clocks it cost
// far more than its ordering brought.
inline constexpr uint64_t CLOCK_POLICY_SHARE = 30;
// And never on a maximum below this: the pass alone takes a few ms.
inline constexpr uint64_t CLOCK_POLICY_MIN_MS = 25;

// The main searcher behind the lock the search threads share with the
// handler. The driver holds it from its start to its `bestmove`.
struct SharedSearcher {
    std::mutex mutex;
    Searcher main;
    // What the last searches on a clock spent besides the search itself
    // (from the `go` to the first iteration and from the last to the
    // answer), in us: the median of the samples, read by the clock rule
    // without the lock. The first search of the searcher is not a sample:
    // it pays once for touching the tables and the network.
    std::atomic<uint64_t> overhead_us{0};
    OverheadSamples overhead_samples;  // under the mutex
    bool searched = false;             // under the mutex
    // What the root policy pass takes, in us: a running mean of the passes
    // that ran (none while the pass is skipped).
    std::atomic<uint64_t> policy_us{0};
    uint64_t overhead_ms() const { return (overhead_us.load(std::memory_order_relaxed) + 999) / 1000; }
};

// What an info line reports.
struct LineRecord {
    std::vector<Move> pv;
    uint64_t seldepth = 0;
    uint64_t nodes = 0;
    uint64_t time_ms = 0;
    int32_t depth = 0;
    int32_t score = 0;
};

std::string square_text(unsigned square);
std::string move_text(Move move);
// Four characters "a"-"i", "0"-"9" twice; legality is not tested.
std::optional<Move> parse_move_text(std::string_view text);
// "cp N" or "mate M".
std::string score_text(int32_t score);
std::string format_info_line(const LineRecord& record, unsigned line);

// How one thread runs its iterative deepening.
struct DeepenOptions {
    const EngineLineSink* sink = nullptr;            // reports lines when set
    unsigned line = 1;                               // MultiPV index of the reports
    std::optional<LineRecord>* best_line = nullptr;  // receives line 1 reports
    bool helper = false;                             // depth skipping, no partial report
};

struct DeepenResult {
    Move best = 0;
    std::optional<LineRecord> record;  // the last completed (or partial) iteration
};

// Iterative deepening of one thread over `root_moves` (already the searcher's
// root list); the board is restored before returning.
DeepenResult deepen(Searcher& searcher, EngineBoard& board, const std::vector<Move>& root_moves,
                    const DeepenOptions& options);
// The reporting form used by the driver.
Move iterate_root(Searcher& searcher, EngineBoard& board, const std::vector<Move>& root_moves,
                  const DeepenOptions& options);

// What the driver found; the lines it wrote say the same.
struct SearchOutcome {
    Move bestmove = 0;
    uint64_t nodes = 0;  // all threads, all lines
};

SearchOutcome run_search(SharedSearcher& shared, const EngineLineSink& sink, EngineBoard board, const GoLimits& limits,
                         unsigned multipv, bool analyse_mode, std::shared_ptr<std::atomic<bool>> stop_flag);

// Fixed positions searched to a fixed depth on one thread with cleared
// tables: the node count is the signature of the search's behaviour.
struct BenchResult {
    uint64_t nodes = 0;
    uint64_t time_ms = 0;
};
inline constexpr int32_t BENCH_DEPTH = 11;
BenchResult run_bench(int32_t depth = BENCH_DEPTH);
std::string format_bench_line(const BenchResult& result);

}  // namespace absearch

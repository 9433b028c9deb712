// Parallel search speed: nodes per second of the whole driver (all threads)
// at Threads 1 and 2, fixed depth, from a fixed set of positions, material
// evaluation. Each iteration starts from cleared tables.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "ab-search/driver.hpp"
#include "ab-search/fen.hpp"
#include "ab-search/ordering.hpp"

namespace {

// Runs the complete driver over four positions per iteration and divides the summed node count by
// elapsed time. One SharedSearcher lives through the whole benchmark, and its memory is cleared
// before each position, not just once per iteration, with the clock stopped.
const char* const kSmpPositions[] = {
    "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b - - 1 1",
    "r1bakab1r/9/1cn3nc1/p1p1p1p1p/9/9/P1P1P1P1P/1CN3NC1/9/R1BAKAB1R w - - 4 3",
    "r2akab2/9/2n1b1n2/p1p1c1p1p/9/2P3P2/P3P3P/2N1C1N2/4A4/R1BAK1B1R w - - 2 6",
    "2bak4/4a4/4b4/p3N3p/2p6/4C4/P3c3P/4B4/4A4/2BAK4 w - - 0 30",
};

void BM_DriverThreads(benchmark::State& state) {
    using namespace absearch;
    SharedSearcher shared;
    shared.main = new_searcher(*new_transposition_table(32));
    shared.main.threads = static_cast<uint64_t>(state.range(0));
    // The sink drops every line the driver reports, so printing adds nothing to the time.
    const EngineLineSink quiet = [](std::string) {};
    GoLimits limits;
    limits.depth = static_cast<int32_t>(state.range(1));
    limits.infinite = true;
    uint64_t nodes = 0;
    for (auto _ : state) {
        for (const char* fen : kSmpPositions) {
            state.PauseTiming();
            // Without this, a position would start with what the search of the previous one had
            // stored, and the node counts would depend on the order of the list.
            clear_search_memory(shared.main);
            const EngineBoard board = *parse_engine_fen(fen);
            state.ResumeTiming();
            nodes +=
                run_search(shared, quiet, board, limits, 1, true, std::make_shared<std::atomic<bool>>(false)).nodes;
        }
    }
    state.counters["nps"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}

// ArgsProduct makes two runs, 1 thread at depth 11 and 2 threads at depth 11. The rate has to use
// wall time, since the default CPU time covers the main thread alone and would miss the work of
// helper threads.
BENCHMARK(BM_DriverThreads)
    ->ArgsProduct({{1, 2}, {11}})
    ->ArgNames({"threads", "depth"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

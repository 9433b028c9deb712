// Search speed: nodes per second of a fixed-depth search on one thread from
// a few middle-game positions, with the material evaluation and with a
// seeded random network of the real size.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "ab-search/evaluate.hpp"
#include "ab-search/fen.hpp"
#include "ab-search/search.hpp"
#include "model-runtime/model_bundle.hpp"
#include "model-runtime/nnue_writer.hpp"

namespace {

using namespace absearch;

// Times alpha_beta called directly, without the driver, at depths 1 up to a fixed limit. Every
// iteration builds a new searcher and table while the clock is stopped, then runs all depths on
// that one searcher, so the later depths can use what the earlier ones left in it. The network
// variant differs in attaching a shared model and resetting the evaluation from the root position
// before the search is prepared.
const char* const kPositions[] = {
    "r1bakab1r/9/1cn3nc1/p1p1p1p1p/9/9/P1P1P1P1P/1CN3NC1/9/R1BAKAB1R w - - 4 3",
    "r2akab2/9/2n1b1n2/p1p1c1p1p/9/2P3P2/P3P3P/2N1C1N2/4A4/R1BAK1B1R w - - 2 6",
    "2bak4/4a4/4b4/p3N3p/2p6/4C4/P3c3P/4B4/4A4/2BAK4 w",
};

// The static local is built on the first call and later calls return the same bundle, so the
// random network is written and loaded once per process.
std::shared_ptr<const modelrt::ModelBundle> bench_bundle() {
    static const std::shared_ptr<const modelrt::ModelBundle> bundle = [] {
        // The deleter wraps the raw pointer in a unique_ptr again and hands it to
        // drop_nnue_network, so memory from alloc_nnue_network is given back through its own
        // counterpart instead of a plain delete.
        std::shared_ptr<modelrt::ModelBundle> b(modelrt::alloc_nnue_network().release(), [](modelrt::ModelBundle* p) {
            modelrt::drop_nnue_network(std::unique_ptr<modelrt::ModelBundle>(p));
        });
        b->nnue = std::move(*modelrt::load_nnue_network(modelrt::write_random_nnue({})));
        return b;
    }();
    return bundle;
}

void run_search(benchmark::State& state, bool network) {
    // The first argument indexes kPositions, so it must be 0 to 2; the second is the last depth
    // searched. Args({1, 16}) means the second position at depths 1 to 16.
    const EngineBoard root = *parse_engine_fen(kPositions[state.range(0)]);
    const auto depth = static_cast<int32_t>(state.range(1));
    uint64_t nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new table per iteration keeps results of the previous iteration from shortening this
        // one.
        Searcher s = new_searcher(*new_transposition_table(64), SearchSwitches{});
        if (network) {
            s.builtin_model = bench_bundle();
            if (!reset_evaluation(s, root)) state.SkipWithError("network reset failed");
        }
        SearchLimits limits;
        limits.depth = depth;
        prefer_huge_pages(s);  // as the driver does for a search without a time limit
        prepare_searcher(s, limits, std::make_shared<std::atomic<bool>>(false), std::chrono::steady_clock::now());
        tt_new_search(*s.table);
        EngineBoard b = root;
        state.ResumeTiming();
        for (int32_t d = 1; d <= depth; ++d) {
            s.root_depth = d;
            // The window reaches one point past the mate score on both sides, so a score of
            // exactly MATE_SCORE still lies strictly inside it.
            benchmark::DoNotOptimize(alpha_beta(s, b, d, -MATE_SCORE - 1, MATE_SCORE + 1, 0, true, false, 0));
        }
        // The searcher is new each time, so its count covers all depths of this iteration and the
        // sum needs no scaling by iterations.
        nodes += s.nodes;
    }
    state.counters["nodes_per_second"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}
void BM_SearchMaterial(benchmark::State& state) { run_search(state, false); }
void BM_SearchNetwork(benchmark::State& state) { run_search(state, true); }
BENCHMARK(BM_SearchMaterial)->Args({0, 14})->Args({1, 16})->Args({2, 16})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNetwork)->Args({0, 9})->Args({1, 9})->Args({2, 9})->Unit(benchmark::kMillisecond);

}  // namespace

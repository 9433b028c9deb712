// Engine board speed: legal move generation, make/unmake, and perft 5 from
// the start position (leaf positions per second, one thread).
#include <benchmark/benchmark.h>

#include "ab-search/fen.hpp"
#include "ab-search/movegen.hpp"

namespace {

using namespace absearch;

// Times the board code at three levels: listing moves, playing and taking back each listed move,
// and walking the whole move tree with perft. Each benchmark sets up its board before the timed
// loop, so parsing a FEN is not part of the figure. The benchmark argument picks the position for
// the first two levels and the depth for perft.
constexpr const char* kMiddlegame = "r2akab2/9/2n1b1n2/p1p1c1p1p/9/2P3P2/P3P3P/2N1C1N2/4A4/R1BAK1B1R w - - 2 6";

// Argument 0 gives the start position and any other value the middle game. The FEN must stay one
// the parser accepts, because the result is dereferenced directly.
EngineBoard board_for(int which) { return which == 0 ? start_board() : *parse_engine_fen(kMiddlegame); }

void BM_GenerateLegal(benchmark::State& state) {
    const EngineBoard b = board_for(static_cast<int>(state.range(0)));
    MoveList list;
    for (auto _ : state) {
        generate_legal_moves(b, false, list);
        benchmark::DoNotOptimize(list.size);
    }
    // The board is const, so the size left by the last pass holds for each pass and can be
    // multiplied by the iteration count.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * list.size);
}
BENCHMARK(BM_GenerateLegal)->Arg(0)->Arg(1);

void BM_GenerateCaptures(benchmark::State& state) {
    const EngineBoard b = board_for(1);
    MoveList list;
    for (auto _ : state) {
        generate_legal_moves(b, true, list);
        benchmark::DoNotOptimize(list.size);
    }
}
BENCHMARK(BM_GenerateCaptures);

void BM_MakeUnmake(benchmark::State& state) {
    EngineBoard b = board_for(static_cast<int>(state.range(0)));
    MoveList list;
    generate_legal_moves(b, false, list);
    for (auto _ : state) {
        // The list is generated once and reused. That works because each move is taken back before
        // the next is made, so every move starts from the position it was generated for.
        for (Move m : list) {
            engine_make_move(b, m);
            engine_unmake_move(b);
        }
        benchmark::DoNotOptimize(b.key);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * list.size);
}
BENCHMARK(BM_MakeUnmake)->Arg(0)->Arg(1);

void BM_Perft(benchmark::State& state) {
    EngineBoard b = start_board();
    const auto depth = static_cast<unsigned>(state.range(0));
    uint64_t leaves = 0;
    for (auto _ : state) {
        leaves = perft(b, depth);
        benchmark::DoNotOptimize(leaves);
    }
    state.counters["leaves"] = static_cast<double>(leaves);
    // leaves holds the count of one walk, hence the multiplication by iterations before the
    // library divides by time.
    state.counters["leaves_per_second"] = benchmark::Counter(
        static_cast<double>(leaves) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Perft)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

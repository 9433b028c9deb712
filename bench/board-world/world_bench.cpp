// Per-frame cost of a board world in play: a quiet frame, a whole move from
// command to completion (with the game-end checks), and the piece scene of a
// frame in the middle of a capture.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "velqa-world/piece_scene.hpp"
#include "velqa-world/world_commands.hpp"
#include "velqa-world/world_update.hpp"

namespace {

using namespace velqa::core;
using namespace velqa::world;

// Drives a BoardWorld in fixed steps of one frame and times three situations. The quiet case keeps
// updating one world, the whole-move case plays the same command on a new copy each time, and the
// scene case advances to the middle of a capture once and then draws from that frozen state.
constexpr float kFrame = 1.0f / 60.0f;

void BM_WorldQuietFrame(benchmark::State& state) {
    BoardWorld w = board_world_new(initial_position_pieces(), Side::Red, false);
    for (auto _ : state) {
        board_world_update(w, kFrame);
        benchmark::DoNotOptimize(w.world_clock);
    }
}
BENCHMARK(BM_WorldQuietFrame)->Unit(benchmark::kMicrosecond);

void BM_WorldWholeMove(benchmark::State& state) {
    const BoardWorld start = board_world_new(initial_position_pieces(), Side::Red, false);
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration needs its own copy, because the move changes the board and could not be
        // repeated on the same world.
        BoardWorld w = start;
        state.ResumeTiming();
        // The command starts a motion, and the loop below steps frames until that motion is gone,
        // so the figure covers all frames of the move.
        board_world_apply(w, WorldCommand::move(Move{1, 4, 25}));
        while (w.motion) board_world_update(w, kFrame);
        benchmark::DoNotOptimize(w.history.size());
        // Moving the world into a scoped object releases its contents at the closing brace, while
        // the clock is stopped.
        state.PauseTiming();
        { BoardWorld drop = std::move(w); }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WorldWholeMove)->Unit(benchmark::kMicrosecond);

void BM_PieceSceneMidCapture(benchmark::State& state) {
    BoardWorld w = board_world_new(initial_position_pieces(), Side::Red, false);
    auto specs = load_shard_specs(std::filesystem::path(VELQA_SOURCE_DIR) / "native" / "assets");
    if (!specs || specs->empty()) {
        state.SkipWithError("no shard specs");
        return;
    }
    // Loaded shard specs are handed over before the capture begins. The loop below then stops at
    // the first frame where the motion has fired, and nothing advances the world after that, so
    // each timed build sees the same moment.
    board_world_set_shard_specs(w, *specs);
    board_world_apply(w, WorldCommand::move(Move{1, 0, 25}));
    while (w.motion && !w.motion->fired) board_world_update(w, kFrame);
    for (auto _ : state) benchmark::DoNotOptimize(build_piece_scene(w));
}
BENCHMARK(BM_PieceSceneMidCapture)->Unit(benchmark::kMicrosecond);

}  // namespace

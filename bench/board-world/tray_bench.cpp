// Cost of the board world's physics: one 1/60 s frame of the tray with the
// live-shard cap reached, one capture fracture, and building a world.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "velqa-world/fracture.hpp"
#include "velqa-world/world.hpp"

namespace {

using namespace velqa::core;
using namespace velqa::world;

std::vector<ShardSpec> specs() {
    auto r = load_shard_specs(std::filesystem::path(VELQA_SOURCE_DIR) / "native" / "assets");
    return r ? *r : std::vector<ShardSpec>{};
}

void BM_TrayFrameAtCap(benchmark::State& state) {
    TrayPhysics tray;
    tray.shard_specs = specs();
    if (tray.shard_specs.empty()) {
        state.SkipWithError("no shard specs");
        return;
    }
    // Captures spread over the board, in the air so the shards keep moving.
    int k = 0;
    while (tray.shards.size() < kMaxLiveShards) {
        spawn_capture_shards(tray, {square_x(k % 9), 0.001f, square_z((k * 3) % 10)}, 'r', 0);
        ++k;
    }
    for (int i = 0; i < 6; ++i) step_tray(tray, 1.0f / 60.0f);
    for (auto _ : state) {
        state.PauseTiming();
        TrayPhysics t = tray;  // keep every frame at the same stage of flight
        for (auto& s : t.shards) s.age = 0.1f;
        state.ResumeTiming();
        benchmark::DoNotOptimize(step_tray(t, 1.0f / 60.0f));
        state.PauseTiming();
        { TrayPhysics drop = std::move(t); }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TrayFrameAtCap)->Unit(benchmark::kMicrosecond);

void BM_CaptureFracture(benchmark::State& state) {
    const auto sp = specs();
    for (auto _ : state) {
        state.PauseTiming();
        TrayPhysics tray;
        tray.shard_specs = sp;
        state.ResumeTiming();
        spawn_capture_shards(tray, {0.0f, 0.001f, 0.0f}, 'r', 0);
        benchmark::DoNotOptimize(tray.shards.data());
    }
}
BENCHMARK(BM_CaptureFracture)->Unit(benchmark::kMicrosecond);

void BM_BoardWorldNew(benchmark::State& state) {
    const auto pieces = initial_position_pieces();
    for (auto _ : state) benchmark::DoNotOptimize(board_world_new(pieces, Side::Red, false));
}
BENCHMARK(BM_BoardWorldNew)->Unit(benchmark::kMicrosecond);

}  // namespace

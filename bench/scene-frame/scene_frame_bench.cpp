// One frame of the start position at 1280 x 800, CPU recording and GPU work together: each
// iteration ends with a one-pixel readback, which waits for the frame to finish.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "velqa-gpu/gl_context.hpp"
#include "velqa-gpu/gl_device.hpp"
#include "velqa-gpu/recording_device.hpp"
#include "velqa-scene/scene_offscreen.hpp"
#include "velqa-world/piece_scene.hpp"
#include "velqa-world/world.hpp"

using namespace velqa;

namespace {

void BM_SceneFrameStartPosition(benchmark::State& state) {
  auto gl = gpu::create_gl_context({"scene-frame-bench", 64, 64});
  if (!gl) return state.SkipWithError(("no OpenGL 4.5 display: " + gl.error()).c_str());
  auto dev = gpu::create_gl_device({gpu::TextureFormat::Rgba8UnormSrgb, 16, 16});
  if (!dev) return state.SkipWithError(dev.error().message.c_str());
  const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  auto scene = scene::open_offscreen_scene(**dev, w, h, std::string(VELQA_BINARY_DIR) + "/assets");
  if (!scene) return state.SkipWithError(scene.error().c_str());
  const world::BoardWorld world = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
  const world::PieceScene ps = world::build_piece_scene_at_rest(world);
  auto finish = [&] { return (*dev)->read_texture(scene->target, 0, {int32_t(w / 2), int32_t(h / 2), 1, 1}); };
  scene::render_offscreen(*scene, ps);  // first frame draws the shadow map
  finish();
  for (auto _ : state) {
    scene::render_offscreen(*scene, ps);
    auto px = finish();
    benchmark::DoNotOptimize(px);
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SceneFrameStartPosition)->Args({1280, 800})->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame's own CPU work (camera, draw lists, Mat comparisons, pass recording) without a
// GPU: the same scene on the recording back end, whose log is emptied every frame.
void BM_SceneFrameCpuStartPosition(benchmark::State& state) {
  gpu::RecordingDevice dev(gpu::TextureFormat::Rgba8UnormSrgb, 1280, 800);
  scene::SceneSurface surface;
  surface.device = &dev;
  surface.width = 1280, surface.height = 800;
  surface.scene_sample_count = 1;
  scene::scene3d_new(surface, std::string(VELQA_BINARY_DIR) + "/assets", {});
  if (!surface.scene) return state.SkipWithError(surface.last_scene_error.value_or("").c_str());
  const world::BoardWorld world = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
  const world::PieceScene ps = world::build_piece_scene_at_rest(world);
  const scene::SceneFrameInput in = scene::borrow_scene_frame_input(ps);
  for (auto _ : state) {
    scene::scene3d_render_frame(*surface.scene, dev, dev.surface_view(), nullptr, in);
    dev.clear_log();
  }
}
BENCHMARK(BM_SceneFrameCpuStartPosition)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Costs of turning the built-in models into scene resources: GLB parse with parallel image
// decoding, CPU mip chains with chunked upload, and the per-frame fit camera search.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

#include "velqa-scene/camera.hpp"
#include "velqa-scene/glb.hpp"
#include "velqa-scene/textures.hpp"

using namespace velqa::scene;

namespace {

std::vector<uint8_t> board_bytes() {
  std::ifstream f(std::string(VELQA_BINARY_DIR) + "/assets/approved/mobile1024/stone-board-mobile.glb",
                  std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

void BM_LoadBoardGlb(benchmark::State& state) {
  auto bytes = board_bytes();
  if (bytes.empty()) state.SkipWithError("board GLB missing");
  for (auto _ : state) {
    auto m = load_glb_model(bytes);
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_LoadBoardGlb)->Unit(benchmark::kMillisecond);

// The CPU half of a texture upload: every mip level of a square RGBA8 image.
void BM_MipChain(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  velqa::image::RgbaImage base{n, n, std::vector<uint8_t>(size_t(n) * n * 4, 0x80)};
  for (auto _ : state) {
    velqa::image::RgbaImage level = next_mip_level(base);
    while (level.width > 1 || level.height > 1) level = next_mip_level(level);
    benchmark::DoNotOptimize(level);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(base.pixels.size()));
}
BENCHMARK(BM_MipChain)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_WholeBoardFit(benchmark::State& state) {
  float aspect = 1.0f;
  for (auto _ : state) {
    SceneCamera c = scene_camera_fit(true, aspect);
    benchmark::DoNotOptimize(c);
    aspect = aspect > 3.0f ? 0.5f : aspect + 0.01f;
  }
}
BENCHMARK(BM_WholeBoardFit);

}  // namespace

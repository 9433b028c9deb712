// One window frame of the start position at 1280 x 800 with glass on (liquid-light), per
// quality tier: scene, upscale, blur chain, an interface with one glass panel, and the
// presentation into a hidden window. Each iteration ends with a one-pixel read of the
// surface, which waits for the GPU, so the time is the whole frame's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "velqa-core/rules.hpp"
#include "velqa-gpu/gl_context.hpp"
#include "velqa-ui/frame_present.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-ui/render_surface.hpp"
#include "velqa-world/piece_scene.hpp"
#include "velqa-world/shards.hpp"
#include "velqa-world/world.hpp"

using namespace velqa;
using namespace velqa::scene;
using namespace velqa::ui;
namespace gpu = velqa::gpu;

namespace {

void BM_RenderSurfaceFrame(benchmark::State& state) {
    const auto tier = std::uint8_t(state.range(0));
    set_ui_theme(ThemeKind::LiquidLight);
    auto gl = gpu::create_gl_context({"render-surface-bench", 1280, 800});
    if (!gl) return state.SkipWithError(("no OpenGL 4.5 display: " + gl.error()).c_str());
    auto window = create_gl_window_surface(gl->window());
    if (!window) return state.SkipWithError(window.error().c_str());
    auto made = create_render_surface(std::move(*window), {false});
    if (!made) return state.SkipWithError(made.error().c_str());
    RenderSurface& rs = **made;
    const std::string assets = std::string(VELQA_BINARY_DIR) + "/assets";
    auto specs = world::load_shard_specs(assets);
    set_quality_tier(rs, tier);
    scene3d_new(rs.scene_surface, assets,
                specs ? std::span<const world::ShardSpec>(*specs) : std::span<const world::ShardSpec>{});
    if (!rs.scene_surface.scene) return state.SkipWithError(rs.scene_surface.last_scene_error.value_or("").c_str());
    set_board_viewport(rs, BoardViewport{0, 0, 1, 1});
    const world::BoardWorld board = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    const world::PieceScene pieces = world::build_piece_scene_at_rest(board);
    const SceneFrameInput in = borrow_scene_frame_input(pieces);

    Context ctx;  // no fonts: the panel is shapes only
    double time = 0;
    auto one_frame = [&] {
        if (rs.glass_texture) publish_glass_backdrop(GlassBackdrop{*rs.glass_texture, Rect{{0, 0}, {1280, 800}}});
        RawInput ri;
        ri.screen_size = {1280, 800};
        ri.time = (time += 1.0 / 60.0);
        FullOutput o = ctx.run(ri, [](Context& c) {
            Painter p = c.layer_painter({Order::Background, make_id("bench", "panel")});
            paint_glass_panel(p, Rect{{860, 24}, {1256, 776}}, std::nullopt, 18.0f);
        });
        render_surface_frame(rs, o, in, 1.0f);
        return rs.device->read_texture(rs.device->surface_texture(), 0, {640, 400, 1, 1});
    };
    one_frame();  // shadow map, glass chain and pipelines
    one_frame();
    // The surface's own figures: GPU time from the timestamps of earlier frames, CPU time
    // of recording the frame, and presenting.
    double gpu = 0, encode = 0, present = 0;
    int gpu_n = 0;
    for (auto _ : state) {
        auto px = one_frame();
        benchmark::DoNotOptimize(px);
        if (rs.gpu_samples) gpu += rs.gpu_ms, ++gpu_n;
        encode += rs.cpu_encode_ms, present += rs.present_ms;
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["gpu_ms"] = gpu_n ? gpu / gpu_n : 0.0;
    state.counters["encode_ms"] = encode / n;
    state.counters["present_ms"] = present / n;
    state.counters["glass_passes"] = double(tier == 0 ? 5 : tier == 1 ? 3 : 0);
}
BENCHMARK(BM_RenderSurfaceFrame)->DenseRange(0, 3)->ArgName("tier")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();

// Baking the interface's font atlas (the start-up cost of the fonts), the palette tokens
// that every widget calls, and one gallery frame.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "velqa-screens/gallery/gallery.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/font_atlas.hpp"
#include "velqa-ui/fonts.hpp"
#include "velqa-ui/palette.hpp"

using namespace velqa::ui;
using namespace velqa::screens;

static void BM_FontAtlasBuild(benchmark::State& state) {
    const FontDefinitions defs =
        build_font_definitions(FontDefinitions::toolkit_defaults(), FontSources::debian()).defs;
    const float ppp = float(state.range(0)) / 100.0f;
    AtlasStats last;
    for (auto _ : state) {
        FontAtlas atlas;
        auto st = atlas.build(defs, FontBakeSizes{}, ppp);
        if (!st) {
            state.SkipWithError(st.error().c_str());
            return;
        }
        last = *st;
    }
    state.counters["atlas_w"] = last.width;
    state.counters["atlas_h"] = last.height;
    state.counters["atlas_MiB"] = double(last.width) * last.height / (1024.0 * 1024.0);  // one coverage byte per texel
    state.counters["fonts"] = last.fonts;
    state.counters["glyphs"] = last.glyphs;
}
BENCHMARK(BM_FontAtlasBuild)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_PaletteTokens(benchmark::State& state) {
    std::uint8_t t = 0;
    for (auto _ : state) {
        set_ui_theme(t ^= 1);
        benchmark::DoNotOptimize(palette_accent_veil());
        benchmark::DoNotOptimize(palette_ink());
    }
}
BENCHMARK(BM_PaletteTokens);

// One frame of the controls gallery on the CPU: layout, painting, tessellation and the
// colour pass (no GPU).
static void BM_ControlsGalleryFrame(benchmark::State& state) {
    Context ctx;
    ctx.set_fonts(build_font_definitions(FontDefinitions::toolkit_defaults(), FontSources::debian()).defs);
    double t = 0.0;
    std::size_t vertices = 0;
    for (int warm = 0; warm < 2; ++warm)  // bakes the fonts, settles sized areas
        ctx.run(RawInput{{1280.0f, 800.0f}, 1.0f, t += 1.0 / 60.0}, [](Context& c) { draw_gallery(c, "controls"); });
    for (auto _ : state) {
        RawInput in;
        in.time = (t += 1.0 / 60.0);
        FullOutput out = ctx.run(std::move(in), [](Context& c) { draw_gallery(c, "controls"); });
        vertices = 0;
        for (const auto* l : out.draw.lists) vertices += std::size_t(l->VtxBuffer.Size);
    }
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_ControlsGalleryFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

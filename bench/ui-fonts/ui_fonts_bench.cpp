// Baking the interface's font atlas (the start-up cost of the fonts) and the cost of the
// palette tokens that every widget calls.
#include <benchmark/benchmark.h>

#include "velqa-render/ui/font_atlas.hpp"
#include "velqa-render/ui/fonts.hpp"
#include "velqa-render/ui/palette.hpp"

using namespace velqa::render;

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

BENCHMARK_MAIN();

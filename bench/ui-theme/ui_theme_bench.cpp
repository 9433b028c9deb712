// load_theme_atlases once everything is loaded (every frame pays this), the first load of a
// context (decoding all built-in images), the solid icon sheet, and a frame of the panels,
// dialog and dock galleries (painting and tessellation, no GPU).
#include <benchmark/benchmark.h>

#include "velqa-screens/gallery/gallery.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/footer_bar.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/theme_textures.hpp"

using namespace velqa::ui;
using namespace velqa::screens;

// The theme is set without a context, so it is shared state: each benchmark here that depends on
// it sets its own before any other work and does not inherit the last one's.
static void BM_LoadThemeAtlasesSteady(benchmark::State& state) {
    set_ui_theme(std::uint8_t(state.range(0)));
    Context ctx;
    ThemeTextures t;
    // Takes the first load out of the timing; the loop then repeats the call on the same textures
    // and context.
    load_theme_atlases(t, ctx);
    for (auto _ : state) {
        load_theme_atlases(t, ctx);
        benchmark::DoNotOptimize(theme_atlas_textures());
    }
}
BENCHMARK(BM_LoadThemeAtlasesSteady)->Arg(0)->Arg(1);

static void BM_LoadThemeAtlasesFirst(benchmark::State& state) {
    set_ui_theme(std::uint8_t(state.range(0)));
    for (auto _ : state) {
        // A new context and texture set in each iteration make every load a first one. Building
        // them, dropping the textures and destroying both are timed too.
        Context ctx;
        ThemeTextures t;
        load_theme_atlases(t, ctx);
        benchmark::DoNotOptimize(t.icons.id());
        drop_theme_textures(t);
    }
}
BENCHMARK(BM_LoadThemeAtlasesFirst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_SolidIconSheet(benchmark::State& state) {
    // Loaded once outside the loop, so only the making of the sheet, with the freeing of its
    // result, is timed.
    const ImageRgba mask = load_footer_icon_mask();
    for (auto _ : state) benchmark::DoNotOptimize(solid_icon_sheet(mask).rgba.data());
}
BENCHMARK(BM_SolidIconSheet)->Unit(benchmark::kMillisecond);

// Theme 1 goes with the light cases and 0 with the jade ones.
static void BM_GalleryFrame(benchmark::State& state, const char* name, std::uint8_t theme) {
    set_ui_theme(theme);
    Context ctx;
    double time = 0.0;
    // The clock moves on by 1/60 s at every call, warm-up included, so the first timed frame is at
    // 4/60 s and time never repeats or runs back.
    auto frame = [&] {
        RawInput in;
        in.screen_size = {1280.0f, 800.0f};
        in.time = (time += 1.0 / 60.0);
        return ctx.run(std::move(in), [&](Context& c) { draw_gallery(c, name); });
    };
    // Three untimed frames keep a new context's one-off work out of the figure.
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) benchmark::DoNotOptimize(frame().draw.lists.size());
}
BENCHMARK_CAPTURE(BM_GalleryFrame, panels_light, "panels", 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GalleryFrame, panels_jade, "panels", 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GalleryFrame, dialog_jade, "dialog", 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GalleryFrame, dock_sheet_light, "dock-sheet", 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GalleryFrame, footer_jade, "footer", 0)->Unit(benchmark::kMicrosecond);

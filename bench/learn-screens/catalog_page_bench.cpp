// The catalog page over 5,000 courses of a seeded catalog (tools/catalog-gen), drawn into
// the toolkit at 1280 x 800 without a GPU: a frame whose inputs did not change (the kinds
// and ids compared, the cached results shown), and a frame with a new query (searched,
// ranked and shown again). The listing keeps one generation throughout, as the shell's
// does while its store view is unchanged.
#include "catalog_gen.hpp"
#include "velqa-app/learn/learn_listing.hpp"
#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/learn/catalog_browse.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/fonts.hpp"
#include "velqa-ui/palette.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <set>

namespace {

using namespace velqa;

const app::CatalogListing& listing() {
    static const app::CatalogListing l = [] {
        catalog_gen::CatalogGenOptions o;
        o.courses = 5'000;
        o.lessons_per_course = 3;
        app::CatalogListing built = app::build_catalog_listing(catalog_gen::generate_catalog_view(o));
        built.generation = 1;
        return built;
    }();
    return l;
}

struct PageFrames {
    ui::Context ctx;
    screens::CatalogBrowseStates states;
    screens::CatalogKind kind = screens::CatalogKind::VideoCourse;
    std::set<std::string> covers;
    double time = 0.0;

    PageFrames() {
        ui::set_ui_theme(ui::ThemeKind::LiquidLight);
        ctx.set_fonts(
            ui::build_font_definitions(ui::FontDefinitions::toolkit_defaults(), ui::FontSources::debian()).defs);
    }
    void frame() {
        ui::RawInput in;
        in.screen_size = {1280.0f, 800.0f};
        in.time = (time += 1.0 / 60.0);
        ctx.run(std::move(in), [&](ui::Context& c) {
            c.central_panel([&](ui::Ui& ui) {
                screens::hub_style(ui, [&](ui::Ui& hub_ui) {
                    screens::CatalogPageHub hub{&states, &kind, nullptr, nullptr, {}};
                    hub.cards.requested_covers = &covers;
                    covers.clear();
                    screens::catalog_browse_page(hub_ui, hub, listing(), false);
                });
            });
        });
    }
};

void BM_CatalogFrameUnchanged(benchmark::State& state) {
    PageFrames f;
    for (int i = 0; i < 3; ++i) f.frame();  // fonts, facets and the first results
    const std::uint64_t searches = f.states[1].results_generation;
    for (auto _ : state) f.frame();
    state.counters["searches"] = double(f.states[1].results_generation - searches);
    state.counters["results"] = double(f.states[1].result_indices.size());
}
BENCHMARK(BM_CatalogFrameUnchanged)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CatalogFrameNewQuery(benchmark::State& state) {
    PageFrames f;
    for (int i = 0; i < 3; ++i) f.frame();
    constexpr std::array<const char*, 4> kQueries{"phao dau", "binh phong ma", "ho vinh hoa", "tan cuoc"};
    std::size_t n = 0;
    for (auto _ : state) {
        f.states[1].query = kQueries[n++ % kQueries.size()];
        f.frame();
    }
    state.counters["results"] = double(f.states[1].result_indices.size());
}
BENCHMARK(BM_CatalogFrameNewQuery)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

// The part of every frame that walks the whole listing: the entries of the three kinds.
namespace {
void BM_CatalogKindsOnly(benchmark::State& state) {
    const auto& l = listing();
    for (auto _ : state) benchmark::DoNotOptimize(velqa::screens::catalog_kinds(l));
}
BENCHMARK(BM_CatalogKindsOnly)->Unit(benchmark::kMillisecond);
}  // namespace

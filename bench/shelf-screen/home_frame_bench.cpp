// One frame of the wide library home (1280 x 800, liquid-light) drawn into the toolkit with
// the shapes recorded and no GPU, showing a folder of 5,000 collections (one game each):
// the tabs, the folder tree, the body's sorted first page and the selected collection's
// panel. The index is built before the timing; each iteration is one whole frame.
//
// The library is made once into the build tree (bench/shelf-screen/home-data-5000).
#include "velqa-app/library/library.hpp"
#include "velqa-screens/shelf/shelf_home.hpp"
#include "velqa-screens/shelf/shelf_shelves.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/text.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/fonts.hpp"
#include "velqa-ui/palette.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <filesystem>

namespace {

using namespace velqa;
namespace fs = std::filesystem;

constexpr int kCollections = 5'000;
constexpr const char* kFolderName = "Năm nghìn tập";

fs::path home_data_dir() { return fs::path(VELQA_BENCH_DIR) / fmt::format("home-data-{}", kCollections); }

record::CanonicalRecord one_game(int n) {
    record::CanonicalRecord r;
    r.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
    r.meta.red = fmt::format("Đỏ {}", n);
    r.meta.black = fmt::format("Đen {}", n);
    record::RecordNode move;
    move.id = record::node_id_from_number(1);
    move.move_uci = n % 2 ? "h2e2" : "b2e2";
    r.root.children.push_back(std::move(move));
    return r;
}

// The folder of the collections; made and committed on first use.
std::optional<std::uint32_t> ensure_library(app::LibraryState& ws, benchmark::State& state) {
    tsb::TsbLibrary& lib = ws.active;
    for (const auto& [id, f] : tsb::folder_cache(lib).folders)
        if (f.name == kFolderName) return id;
    auto folder = tsb::create_library_folder(lib, 0, kFolderName);
    if (!folder) {
        state.SkipWithError(tsb::to_text(folder.error()).c_str());
        return std::nullopt;
    }
    for (int i = 0; i < kCollections; ++i) {
        auto set = tsb::create_library_folder(lib, *folder, fmt::format("Tập {:04}", i));
        if (!set || !tsb::make_collection_from_folder(lib, *set)) {
            state.SkipWithError("Không tạo được tập");
            return std::nullopt;
        }
        tsb::AddOptions options;
        options.folders = {*set};
        options.modified_at = 1'700'000'000'000 + i;
        if (!tsb::add_game_record(lib, one_game(i), options)) {
            state.SkipWithError("Không thêm được ván");
            return std::nullopt;
        }
    }
    if (auto c = app::commit_library_changes(ws); !c) {
        state.SkipWithError(c.error().c_str());
        return std::nullopt;
    }
    return *folder;
}

void BM_WideHomeFrameOver5000Collections(benchmark::State& state) {
    fs::create_directories(home_data_dir());
    app::LibraryState ws = app::open_library_workspace(home_data_dir());
    if (!ws.active_path) {
        state.SkipWithError(ws.open_error.value_or("no store").c_str());
        return;
    }
    const std::optional<std::uint32_t> folder = ensure_library(ws, state);
    if (!folder) return;
    ui::set_ui_theme(ui::ThemeKind::LiquidLight);
    ui::Context ctx;
    ctx.set_fonts(ui::build_font_definitions(ui::FontDefinitions::toolkit_defaults(), ui::FontSources::debian()).defs);
    ctx.set_recording(true);
    screens::ShelfState shelf;
    shelf.folder = *folder;
    shelf.reading.emplace();
    const screens::ShelfLibrary lib{home_data_dir(), ws};
    std::vector<screens::ShelfCommand> commands;
    double time = 0.0;
    auto frame = [&] {
        ui::RawInput in;
        in.screen_size = {1280.0f, 800.0f};
        in.time = (time += 1.0 / 60.0);
        ctx.run(std::move(in), [&](ui::Context& c) {
            c.central_panel([&](ui::Ui& ui) {
                screens::shelf_home_screen(shelf, ui, lib, {{0, 0}, {1280, 800}}, false, commands);
            });
        });
    };
    // The index, the folder cache and the fonts are made in the first frames.
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) frame();
    state.counters["shapes"] = double(ctx.recorded_shapes().size());
    double rows = 0;
    for (const ui::LabelledWidget& w : ctx.last_widgets())
        if (w.label.starts_with("Tập ")) ++rows;
    state.counters["rows"] = rows;  // the page of collections drawn
}
BENCHMARK(BM_WideHomeFrameOver5000Collections)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The parts of that frame: the folder's listing, then its sort by title.
void BM_ListingOf5000Collections(benchmark::State& state) {
    app::LibraryState ws = app::open_library_workspace(home_data_dir());
    const std::optional<std::uint32_t> folder = ensure_library(ws, state);
    if (!folder) return;
    app::ShelfIndex index;
    app::build_shelf_index(index, ws.active);
    for (auto _ : state) benchmark::DoNotOptimize(app::list_shelf_items(index, ws.active, *folder, 0));
}
BENCHMARK(BM_ListingOf5000Collections)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_SortOf5000Collections(benchmark::State& state) {
    app::LibraryState ws = app::open_library_workspace(home_data_dir());
    const std::optional<std::uint32_t> folder = ensure_library(ws, state);
    if (!folder) return;
    app::ShelfIndex index;
    app::build_shelf_index(index, ws.active);
    const std::vector<app::ShelfItem> items = app::list_shelf_items(index, ws.active, *folder, 0).items;
    for (auto _ : state) benchmark::DoNotOptimize(screens::sort_shelf_items(0, items));
}
BENCHMARK(BM_SortOf5000Collections)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

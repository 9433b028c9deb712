// The library screen over library-gen's games (100,000 by default, or APP_BENCH_GAMES): the
// first view after opening the workspace, without the header cache (every header read, the
// cache written) and with it (goal < 200 ms), then, warm, a page turn, a filter,
// a player search and an edit, each a command followed by the view the next frame builds
// (goal < 50 ms), the player search also with other names once the texts are read and typed
// letter by letter; a position search; the cross-library search, first (it builds the index)
// and warm.
//
// The data directory is LIBRARY_SCREEN_DATA when set (a data directory whose libraries/ holds
// the store), else one made once into the build tree and reused. The edit and the searches
// write into it. Benchmarks run in the order below and share one open workspace.
#include "library_gen.hpp"

#include "velqa-app/library/catalog_search.hpp"
#include "velqa-app/library/header_cache.hpp"
#include "velqa-app/library/library.hpp"
#include "velqa-screens/libraryui/library_commands.hpp"
#include "velqa-screens/libraryui/library_view.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace velqa;
namespace fs = std::filesystem;
namespace gen = velqa::librarygen;
using render::LibraryCommand;

std::uint64_t game_count() {
    const char* env = std::getenv("APP_BENCH_GAMES");
    return env ? std::strtoull(env, nullptr, 10) : 100'000;
}

fs::path data_dir() {
    if (const char* env = std::getenv("LIBRARY_SCREEN_DATA")) return env;
    return fs::path(VELQA_BENCH_DIR) / fmt::format("library-data-{}", game_count());
}
fs::path store_path() { return data_dir() / "libraries" / "Kho cá nhân.v2.tsb"; }

bool ensure_data(benchmark::State& state) {
    if (fs::exists(store_path())) return true;
    if (auto made = gen::ensure_library_file(store_path().string(), 1, game_count(), 1000); !made) {
        state.SkipWithError(tsb::to_text(made.error()).c_str());
        return false;
    }
    return true;
}

struct Screen {
    app::LibraryState library;
    render::LibraryViewState view;
};

Screen& shared_screen() {
    static Screen s{app::open_library_workspace(data_dir()), {}};
    return s;
}

// A command as the shell runs it, then the view the next frame builds.
bool command_and_view(benchmark::State& state, Screen& s, LibraryCommand command) {
    auto done = render::handle_library_command(s.view, s.library, std::move(command));
    if (!done) {
        state.SkipWithError(done.error().c_str());
        return false;
    }
    s.view.cached_view = render::library_view_build(s.view, s.library);
    return true;
}

// The header cache of the data directory: absent before each opening of the "without" case.
void first_view(benchmark::State& state, bool with_cache) {
    if (!ensure_data(state)) return;
    std::uint64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<app::LibraryState>(app::open_library_workspace(data_dir()));
        if (library->open_error) return state.SkipWithError(library->open_error->c_str());
        if (!with_cache) fs::remove_all(data_dir() / std::string(app::kHeaderCacheFolderName));
        render::LibraryViewState view;
        state.ResumeTiming();
        total = render::library_view_build(view, *library).total;
        state.PauseTiming();
        library.reset();
        state.ResumeTiming();
    }
    state.counters["total"] = static_cast<double>(total);
}
// Reads every header and writes the cache.
void BM_FirstViewWithoutCache(benchmark::State& state) { first_view(state, false); }
void BM_FirstViewAfterOpening(benchmark::State& state) { first_view(state, true); }
BENCHMARK(BM_FirstViewWithoutCache)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FirstViewAfterOpening)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WarmUp(benchmark::State& state) {
    if (!ensure_data(state)) return;
    Screen& s = shared_screen();
    for (auto _ : state) s.view.cached_view = render::library_view_build(s.view, s.library);
    state.counters["total"] = static_cast<double>(s.view.cached_view->total);
}
BENCHMARK(BM_WarmUp)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PageTurn(benchmark::State& state) {
    Screen& s = shared_screen();
    for (auto _ : state) {
        render::LibraryFilter f = s.view.filter;
        f.page = (f.page + 1) % 50;
        if (!command_and_view(state, s, LibraryCommand::SetFilter{f})) return;
    }
    state.counters["rows"] = static_cast<double>(s.view.cached_view->rows.size());
}
BENCHMARK(BM_PageTurn)->Unit(benchmark::kMillisecond);

void BM_SetFilter(benchmark::State& state) {
    Screen& s = shared_screen();
    bool red = false;
    for (auto _ : state) {
        render::LibraryFilter f;
        f.results[0] = (red = !red);
        f.min_stars = red ? 0 : 1;
        if (!command_and_view(state, s, LibraryCommand::SetFilter{f})) return;
    }
    state.counters["total"] = static_cast<double>(s.view.cached_view->total);
}
BENCHMARK(BM_SetFilter)->Unit(benchmark::kMillisecond);

void BM_PlayerSearch(benchmark::State& state) {
    Screen& s = shared_screen();
    bool a = false;
    for (auto _ : state) {
        render::LibraryFilter f;
        f.text = (a = !a) ? "nguyen" : "tran";
        if (!command_and_view(state, s, LibraryCommand::SetFilter{f})) return;
    }
    state.counters["total"] = static_cast<double>(s.view.cached_view->total);
}
BENCHMARK(BM_PlayerSearch)->Unit(benchmark::kMillisecond);

// Warm: the library's texts already read once, each search a name not asked before lately.
void BM_PlayerSearchWarm(benchmark::State& state) {
    Screen& s = shared_screen();
    static constexpr const char* kNames[] = {"nguyen", "tran",  "le",   "pham", "hoang", "huynh", "phan",
                                             "vu",     "vo",    "dang", "bui",  "do",    "ho",    "ngo",
                                             "duong",  "ly",    "minh", "hai",  "long",  "thao"};
    std::size_t at = 0;
    for (auto _ : state) {
        render::LibraryFilter f;
        f.text = kNames[at++ % std::size(kNames)];
        if (!command_and_view(state, s, LibraryCommand::SetFilter{f})) return;
    }
    state.counters["total"] = static_cast<double>(s.view.cached_view->total);
}
BENCHMARK(BM_PlayerSearchWarm)->Unit(benchmark::kMillisecond)->Iterations(40);

// A search typed letter by letter, each keystroke a command and the next frame's view (goal
// < 50 ms each): the first letters match most of the library. The slowest one is a counter.
void BM_SearchKeystrokes(benchmark::State& state) {
    Screen& s = shared_screen();
    static constexpr const char* kWords[] = {"nguyen", "tran", "hoang"};
    std::vector<std::string> typed;
    for (std::string_view w : kWords)
        for (std::size_t n = 1; n <= w.size(); ++n) typed.emplace_back(w.substr(0, n));
    std::size_t at = 0;
    double slowest = 0;
    for (auto _ : state) {
        render::LibraryFilter f;
        f.text = typed[at++ % typed.size()];
        const auto start = std::chrono::steady_clock::now();
        if (!command_and_view(state, s, LibraryCommand::SetFilter{f})) return;
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["slowest_ms"] = slowest;
    state.counters["total"] = static_cast<double>(s.view.cached_view->total);
}
BENCHMARK(BM_SearchKeystrokes)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_EditStars(benchmark::State& state) {
    Screen& s = shared_screen();
    (void)command_and_view(state, s, LibraryCommand::SetFilter{render::LibraryFilter{}});
    if (s.view.cached_view->rows.empty()) return state.SkipWithError("no rows");
    const std::string key = s.view.cached_view->rows.front().key;
    std::uint8_t stars = 0;
    for (auto _ : state) {
        stars = static_cast<std::uint8_t>((stars + 1) % 6);
        if (!command_and_view(state, s, LibraryCommand::SetStars{{key}, stars})) return;
    }
}
BENCHMARK(BM_EditStars)->Unit(benchmark::kMillisecond);

void BM_PositionSearch(benchmark::State& state) {
    Screen& s = shared_screen();
    for (auto _ : state) {
        render::LibraryFilter f;
        // After 1. C2=5 (h2e2), the commonest first move.
        f.position = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b - - 1 1";
        if (!command_and_view(state, s, LibraryCommand::SetFilter{f})) return;
    }
    state.counters["total"] = static_cast<double>(s.view.cached_view->total);
}
BENCHMARK(BM_PositionSearch)->Unit(benchmark::kMillisecond)->Iterations(3);

void search_all(benchmark::State& state, bool first) {
    Screen& s = shared_screen();
    for (auto _ : state) {
        if (first) {
            state.PauseTiming();
            fs::remove(s.library.libraries_dir / app::kCatalogSearchFile);
            state.ResumeTiming();
        }
        if (!command_and_view(state, s, LibraryCommand::SearchAllLibraries{"nguyen"})) return;
    }
    state.counters["hits"] = static_cast<double>(s.view.catalog_hits.size());
}
void BM_SearchAllLibrariesFirst(benchmark::State& state) { search_all(state, true); }
void BM_SearchAllLibrariesWarm(benchmark::State& state) { search_all(state, false); }
BENCHMARK(BM_SearchAllLibrariesFirst)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SearchAllLibrariesWarm)->Unit(benchmark::kMillisecond);

}  // namespace

// The library screen over library-gen's games (100,000 by default, or APP_BENCH_GAMES): the
// first view after opening the workspace, without the header cache (every header read, the
// cache written) and with it (goal < 200 ms); the first reads as the user meets them (goal
// < 50 ms each): a folder's page with its count, a player's games and the games reaching a
// position, each in a fresh process (this program started again with
// --first-in-process=<step>) after an untimed opening, as the first view of the process or
// after the manager's first view, the cache file in memory or dropped from it; then, warm, a
// page turn, a filter, a player search and an edit, each a command followed by the view the
// next frame builds (goal < 50 ms), the player search also with other names once the texts
// are read and typed letter by letter; a position search; the cross-library search, first
// (it builds the index) and warm.
//
// The data directory is LIBRARY_SCREEN_DATA when set (a data directory whose libraries/ holds
// the store), else one made once into the build tree and reused. The edit and the searches
// write into it. Benchmarks run in the order below and share one open workspace.
#include "common/fresh_process.hpp"
#include "library_gen.hpp"

#include "velqa-app/library/catalog_search.hpp"
#include "velqa-app/library/header_cache.hpp"
#include "velqa-app/library/library.hpp"
#include "velqa-screens/library/library_commands.hpp"
#include "velqa-screens/library/library_view.hpp"
#include "velqa-tsb/folder_pages.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace velqa;
namespace fs = std::filesystem;
namespace gen = velqa::librarygen;
using screens::LibraryCommand;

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
    screens::LibraryViewState view;
};

Screen& shared_screen() {
    static Screen s{app::open_library_workspace(data_dir()), {}};
    return s;
}

// A command as the shell runs it, then the view the next frame builds.
bool command_and_view(benchmark::State& state, Screen& s, LibraryCommand command) {
    auto done = screens::handle_library_command(s.view, s.library, std::move(command));
    if (!done) {
        state.SkipWithError(done.error().c_str());
        return false;
    }
    s.view.cached_view = screens::library_view_build(s.view, s.library);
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
        screens::LibraryViewState view;
        state.ResumeTiming();
        total = screens::library_view_build(view, *library).total;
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

// --- the first reads in a fresh process ------------------------------------------------

// Asks the kernel to forget the cached pages of every header cache file.
void drop_cache_files_from_memory() {
    velqa::bench::forget_cached_pages(data_dir() / std::string(app::kHeaderCacheFolderName));
}

// The filter of one read: folder 7 of the generator, player 123's name, or the position
// after the opening line closest to 1,000 games.
std::optional<screens::LibraryFilter> first_read_filter(std::string_view read, app::LibraryState& ws) {
    const gen::LibraryGenerator g(1);
    screens::LibraryFilter f;
    if (read == "folder") {
        auto id = tsb::find_child_folder(ws.active, 0, g.folder_names()[7]);
        if (!id || !*id) return std::nullopt;
        f.scope = screens::ListScope{4, **id};
    } else if (read == "player") {
        f.text = g.players()[123];
    } else if (read == "position") {
        std::vector<std::uint64_t> uses(gen::kOpeningLines);
        for (std::uint64_t i = 0; i < game_count(); ++i) ++uses[g.game_opening(i)];
        std::size_t best = 0;
        for (std::size_t k = 0; k < uses.size(); ++k)
            if (std::llabs(static_cast<long long>(uses[k]) - 1000) <
                std::llabs(static_cast<long long>(uses[best]) - 1000))
                best = k;
        f.position = g.opening_line_fen(best);
    } else {
        return std::nullopt;
    }
    return f;
}

// The child's side: "<read>[,after-view][,dropped]" timed after an untimed opening (and the
// manager's first view when asked); prints "<ns> <total> <rows>".
int run_first_in_process(std::string_view step) {
    const bool after_view = step.find(",after-view") != std::string_view::npos;
    const bool dropped = step.find(",dropped") != std::string_view::npos;
    const std::string_view read = step.substr(0, step.find(','));
    app::LibraryState ws = app::open_library_workspace(data_dir());
    if (ws.open_error) {
        std::fprintf(stderr, "%s\n", ws.open_error->c_str());
        return 2;
    }
    const auto filter = first_read_filter(read, ws);
    if (!filter) {
        std::fprintf(stderr, "unknown read or folder missing\n");
        return 2;
    }
    screens::LibraryViewState view;
    if (after_view) view.cached_view = screens::library_view_build(view, ws);
    if (dropped) drop_cache_files_from_memory();
    view.filter = *filter;
    const auto start = std::chrono::steady_clock::now();
    const screens::LibraryView built = screens::library_view_build(view, ws);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    std::printf("%lld %llu %zu\n", static_cast<long long>(ns.count()), static_cast<unsigned long long>(built.total),
                built.rows.size());
    return 0;
}

struct FirstSample {
    double seconds = 0;
    double total = 0, rows = 0;
};

// The parent's side: this program started again for one sample, its output read back.
std::optional<FirstSample> first_in_fresh_process(const std::string& step) {
    const auto text = velqa::bench::output_of_fresh_process(step);
    long long ns = 0;
    FirstSample s;
    if (!text || std::sscanf(text->c_str(), "%lld %lf %lf", &ns, &s.total, &s.rows) != 3) return std::nullopt;
    s.seconds = double(ns) * 1e-9;
    return s;
}

void first_in_process(benchmark::State& state, const std::string& step) {
    if (!ensure_data(state)) return;
    // The header cache is written by an opening before the first sample, as the program
    // leaves it once it has run. No workspace stays open here: the child takes the store.
    if (!fs::exists(data_dir() / std::string(app::kHeaderCacheFolderName))) {
        app::LibraryState ws = app::open_library_workspace(data_dir());
        screens::LibraryViewState view;
        (void)screens::library_view_build(view, ws);
    }
    FirstSample last;
    for (auto _ : state) {
        const auto sample = first_in_fresh_process(step);
        if (!sample) return state.SkipWithError("the child process failed");
        state.SetIterationTime(sample->seconds);
        last = *sample;
    }
    state.counters["total"] = last.total;
    state.counters["rows"] = last.rows;
}
// The first view of the process; after the manager's first view; each with the cache file
// dropped from memory.
void BM_FirstInProcess_FolderPage(benchmark::State& s) { first_in_process(s, "folder"); }
void BM_FirstInProcess_FolderPageAfterView(benchmark::State& s) { first_in_process(s, "folder,after-view"); }
void BM_FirstInProcess_FolderPageDropped(benchmark::State& s) { first_in_process(s, "folder,dropped"); }
void BM_FirstInProcess_PlayerGames(benchmark::State& s) { first_in_process(s, "player"); }
void BM_FirstInProcess_PlayerGamesAfterView(benchmark::State& s) { first_in_process(s, "player,after-view"); }
void BM_FirstInProcess_PlayerGamesDropped(benchmark::State& s) { first_in_process(s, "player,dropped"); }
void BM_FirstInProcess_PositionGames(benchmark::State& s) { first_in_process(s, "position"); }
void BM_FirstInProcess_PositionGamesAfterView(benchmark::State& s) { first_in_process(s, "position,after-view"); }
void BM_FirstInProcess_PositionGamesDropped(benchmark::State& s) { first_in_process(s, "position,dropped"); }
BENCHMARK(BM_FirstInProcess_FolderPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstInProcess_FolderPageAfterView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstInProcess_FolderPageDropped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstInProcess_PlayerGames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstInProcess_PlayerGamesAfterView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstInProcess_PlayerGamesDropped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstInProcess_PositionGames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstInProcess_PositionGamesAfterView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstInProcess_PositionGamesDropped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WarmUp(benchmark::State& state) {
    if (!ensure_data(state)) return;
    Screen& s = shared_screen();
    for (auto _ : state) s.view.cached_view = screens::library_view_build(s.view, s.library);
    state.counters["total"] = static_cast<double>(s.view.cached_view->total);
}
BENCHMARK(BM_WarmUp)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PageTurn(benchmark::State& state) {
    Screen& s = shared_screen();
    for (auto _ : state) {
        screens::LibraryFilter f = s.view.filter;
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
        screens::LibraryFilter f;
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
        screens::LibraryFilter f;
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
        screens::LibraryFilter f;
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
        screens::LibraryFilter f;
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
    (void)command_and_view(state, s, LibraryCommand::SetFilter{screens::LibraryFilter{}});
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
        screens::LibraryFilter f;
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

int main(int argc, char** argv) { return velqa::bench::main_with_fresh_samples(argc, argv, run_first_in_process); }

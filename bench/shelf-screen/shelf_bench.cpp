// The shelf screen over library-gen's games (100,000 by default, or APP_BENCH_GAMES):
//  - the shelf index on the first shelf frame after opening, without the header cache (every
//    record read once) and with it, the cache file's pages in memory or dropped from it, and
//    on the first frame after a commit that saved one note (only the written records read);
//  - a folder listing ("Giải 06 - Huế", whose games the generator spreads over 24 folders),
//    on the first frame after opening and warm;
//  - the three-letter search "Huế" over the whole shelf, first and warm.
// "First" opens the workspace again outside the timing, so its caches are cold, and drops it
// and the shelf's state outside the timing too. "First in process" runs each sample in a fresh
// process (this program started again with --first-in-process=<step>), as when the program
// starts: new memory and allocator, the workspace opened untimed, then the one step timed.
//
// The data directory is made once into the build tree (bench/shelf-screen/library-data-N) and
// reused; the first opening writes the catalog and compacts the store when it is worth it.
#include "common/fresh_process.hpp"
#include "library_gen.hpp"

#include "velqa-app/library/header_cache.hpp"
#include "velqa-app/library/library.hpp"
#include "velqa-app/library/shelf.hpp"
#include "velqa-screens/shelf/shelf_commands.hpp"
#include "velqa-screens/shelf/shelf_search.hpp"
#include "velqa-screens/shelf/shelf_state.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/text.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace velqa;
namespace fs = std::filesystem;
namespace gen = velqa::librarygen;

std::uint64_t game_count() {
    const char* env = std::getenv("APP_BENCH_GAMES");
    return env ? std::strtoull(env, nullptr, 10) : 100'000;
}

fs::path data_dir() { return fs::path(VELQA_BENCH_DIR) / fmt::format("library-data-{}", game_count()); }
fs::path store_path() { return data_dir() / "libraries" / "Kho cá nhân.v2.tsb"; }

bool ensure_data(benchmark::State& state) {
    if (fs::exists(store_path())) return true;
    if (auto made = gen::ensure_library_file(store_path().string(), 1, game_count(), 25'000); !made) {
        state.SkipWithError(tsb::to_text(made.error()).c_str());
        return false;
    }
    app::LibraryState first = app::open_library_workspace(data_dir());
    if (first.open_error) {
        state.SkipWithError(first.open_error->c_str());
        return false;
    }
    return true;
}

std::unique_ptr<app::LibraryState> open_workspace(benchmark::State& state) {
    auto ws = std::make_unique<app::LibraryState>(app::open_library_workspace(data_dir()));
    if (ws->open_error) {
        state.SkipWithError(ws->open_error->c_str());
        return nullptr;
    }
    return ws;
}

std::uint32_t hue_folder(app::LibraryState& ws) {
    auto id = tsb::find_child_folder(ws.active, 0, "Giải 06 - Huế");
    return id && *id ? **id : 0;
}

// Asks the kernel to forget the cached pages of every header cache file, as after other
// programs have pushed them out of memory.
void drop_cache_files_from_memory() {
    velqa::bench::forget_cached_pages(data_dir() / std::string(app::kHeaderCacheFolderName));
}

enum class CacheFile { None, InMemory, Dropped };

// Each opening fresh; the "without" case removes the header cache first (every header read,
// the cache written again).
void shelf_index_after_opening(benchmark::State& state, CacheFile cache) {
    if (!ensure_data(state)) return;
    std::size_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto ws = open_workspace(state);
        if (!ws) return;
        if (cache == CacheFile::None) fs::remove_all(data_dir() / std::string(app::kHeaderCacheFolderName));
        if (cache == CacheFile::Dropped) drop_cache_files_from_memory();
        auto shelf = std::make_unique<screens::ShelfState>();
        state.ResumeTiming();
        screens::load_folder_collections(*shelf, *ws);
        records = shelf->collection_cache.records.size();
        state.PauseTiming();
        shelf.reset();  // its teardown is no part of the figure
        ws.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = double(records);
}
void BM_ShelfIndexWithoutCache(benchmark::State& state) { shelf_index_after_opening(state, CacheFile::None); }
void BM_ShelfIndexAfterOpening(benchmark::State& state) { shelf_index_after_opening(state, CacheFile::InMemory); }
void BM_ShelfIndexAfterOpeningCacheFileDropped(benchmark::State& state) {
    shelf_index_after_opening(state, CacheFile::Dropped);
}
BENCHMARK(BM_ShelfIndexWithoutCache)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ShelfIndexAfterOpening)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShelfIndexAfterOpeningCacheFileDropped)->Unit(benchmark::kMillisecond)->Iterations(3);

// One SaveNote (a commit) between frames, then the frame's index.
void BM_ShelfIndexAfterACommit(benchmark::State& state) {
    if (!ensure_data(state)) return;
    auto ws = open_workspace(state);
    if (!ws || ws->game_list.empty()) return state.SkipWithError("no games");
    screens::ShelfState shelf;
    screens::load_folder_collections(shelf, *ws);
    const std::string key = ws->game_list.front().key;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto game = app::open_library_game(*ws, key, std::nullopt);
        if (!game) return state.SkipWithError(game.error().c_str());
        const screens::ShelfOutcome saved = screens::apply_shelf_command(
            shelf, *ws, screens::SaveNote{game->root.id, key, fmt::format("ghi chú {}", ++n)});
        if (auto* failed = std::get_if<screens::shelf_outcome::Failed>(&saved))
            return state.SkipWithError(failed->message.c_str());
        state.ResumeTiming();
        screens::load_folder_collections(shelf, *ws);
    }
    state.counters["full_reads"] = double(shelf.collection_cache.full_reads);
}
BENCHMARK(BM_ShelfIndexAfterACommit)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FolderListingFirst(benchmark::State& state) {
    if (!ensure_data(state)) return;
    std::size_t items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto ws = open_workspace(state);
        if (!ws) return;
        auto shelf = std::make_unique<screens::ShelfState>();
        screens::load_folder_collections(*shelf, *ws);
        const std::uint32_t folder = hue_folder(*ws);
        state.ResumeTiming();
        const app::ShelfListing listing = app::list_shelf_items(shelf->collection_cache, ws->active, folder, 2);
        const auto loose = screens::shelf_collections_in(*shelf, ws->active, folder, 0);
        items = listing.items.size() + loose.size();
        state.PauseTiming();
        shelf.reset();
        ws.reset();
        state.ResumeTiming();
    }
    state.counters["items"] = double(items);
}
BENCHMARK(BM_FolderListingFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FolderListingWarm(benchmark::State& state) {
    if (!ensure_data(state)) return;
    auto ws = open_workspace(state);
    if (!ws) return;
    screens::ShelfState shelf;
    screens::load_folder_collections(shelf, *ws);
    const std::uint32_t folder = hue_folder(*ws);
    std::size_t items = 0;
    for (auto _ : state) {
        const app::ShelfListing listing = app::list_shelf_items(shelf.collection_cache, ws->active, folder, 2);
        const auto loose = screens::shelf_collections_in(shelf, ws->active, folder, 0);
        items = listing.items.size() + loose.size();
    }
    state.counters["items"] = double(items);
}
BENCHMARK(BM_FolderListingWarm)->Unit(benchmark::kMillisecond)->Iterations(20);

// The search as the frame runs it once typing paused: the cache dropped, the query typed long ago.
std::optional<screens::ShelfSearchResults> search_now(screens::ShelfState& shelf, app::LibraryState& ws) {
    shelf.search_results.reset();
    shelf.search_text = "Huế";
    shelf.search_edit_time = -1.0;
    shelf.library_revision = app::library_change_stamp(ws.active);
    return screens::build_shelf_search_results(shelf, ws.active, 0.0);
}

void BM_SearchThreeLettersFirst(benchmark::State& state) {
    if (!ensure_data(state)) return;
    std::uint64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto ws = open_workspace(state);
        if (!ws) return;
        auto shelf = std::make_unique<screens::ShelfState>();
        screens::load_folder_collections(*shelf, *ws);
        state.ResumeTiming();
        const auto results = search_now(*shelf, *ws);
        total = results ? results->total_entries : 0;
        state.PauseTiming();
        shelf.reset();
        ws.reset();
        state.ResumeTiming();
    }
    state.counters["entries"] = double(total);
}
BENCHMARK(BM_SearchThreeLettersFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SearchThreeLettersWarm(benchmark::State& state) {
    if (!ensure_data(state)) return;
    auto ws = open_workspace(state);
    if (!ws) return;
    screens::ShelfState shelf;
    screens::load_folder_collections(shelf, *ws);
    (void)search_now(shelf, *ws);
    std::uint64_t total = 0;
    for (auto _ : state) {
        const auto results = search_now(shelf, *ws);
        total = results ? results->total_entries : 0;
    }
    state.counters["entries"] = double(total);
}
BENCHMARK(BM_SearchThreeLettersWarm)->Unit(benchmark::kMillisecond)->Iterations(10);

// --- the first time in a process --------------------------------------------------------

struct FirstSample {
    double seconds = 0;
    double count = 0;
};

// The child's side: one step timed after an untimed opening; prints "<ns> <count>".
int run_first_in_process(std::string_view step) {
    app::LibraryState ws = app::open_library_workspace(data_dir());
    if (ws.open_error) {
        std::fprintf(stderr, "%s\n", ws.open_error->c_str());
        return 2;
    }
    screens::ShelfState shelf;
    const bool index_step = step == "shelf-index" || step == "shelf-index-dropped";
    if (!index_step) screens::load_folder_collections(shelf, ws);
    if (step == "shelf-index-dropped") drop_cache_files_from_memory();
    const std::uint32_t folder = step == "folder-listing" ? hue_folder(ws) : 0;
    double count = 0;
    const auto start = std::chrono::steady_clock::now();
    if (index_step) {
        screens::load_folder_collections(shelf, ws);
        count = double(shelf.collection_cache.records.size());
    } else if (step == "folder-listing") {
        const app::ShelfListing listing = app::list_shelf_items(shelf.collection_cache, ws.active, folder, 2);
        count = double(listing.items.size() + screens::shelf_collections_in(shelf, ws.active, folder, 0).size());
    } else if (step == "search") {
        const auto results = search_now(shelf, ws);
        count = results ? double(results->total_entries) : 0;
    } else {
        std::fprintf(stderr, "unknown step\n");
        return 2;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    std::printf("%lld %.0f\n", static_cast<long long>(ns.count()), count);
    return 0;
}

// The parent's side: this program started again for one sample, its output read back.
std::optional<FirstSample> first_in_fresh_process(std::string_view step) {
    const auto text = velqa::bench::output_of_fresh_process(step);
    long long ns = 0;
    FirstSample s;
    if (!text || std::sscanf(text->c_str(), "%lld %lf", &ns, &s.count) != 2) return std::nullopt;
    s.seconds = double(ns) * 1e-9;
    return s;
}

void first_in_process(benchmark::State& state, std::string_view step, const char* counter) {
    if (!ensure_data(state)) return;
    double count = 0;
    for (auto _ : state) {
        const auto sample = first_in_fresh_process(step);
        if (!sample) return state.SkipWithError("the child process failed");
        state.SetIterationTime(sample->seconds);
        count = sample->count;
    }
    state.counters[counter] = count;
}
void BM_ShelfIndexFirstInProcess(benchmark::State& state) { first_in_process(state, "shelf-index", "records"); }
void BM_ShelfIndexFirstInProcessCacheFileDropped(benchmark::State& state) {
    first_in_process(state, "shelf-index-dropped", "records");
}
void BM_FolderListingFirstInProcess(benchmark::State& state) { first_in_process(state, "folder-listing", "items"); }
void BM_SearchThreeLettersFirstInProcess(benchmark::State& state) { first_in_process(state, "search", "entries"); }
BENCHMARK(BM_ShelfIndexFirstInProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ShelfIndexFirstInProcessCacheFileDropped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FolderListingFirstInProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchThreeLettersFirstInProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return velqa::bench::main_with_fresh_samples(argc, argv, run_first_in_process); }

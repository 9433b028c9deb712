// Library management at scale over library-gen's games (100,000 by default, or
// APP_BENCH_GAMES): opening the workspace with its 500-row list, the 1,201-file loose-game
// migration, the shelf index, the cross-library search (first search builds the index; warm
// searches with early hits and with no match), and a whole export.
//
// The data directory is made once into the build tree (bench/velqa-app/library-data-N) and
// reused: its personal store is library-gen's library. Benchmarks run in the order below; the
// ones after BM_OpenWorkspace share one open workspace.
#include "library_gen.hpp"

#include "velqa-app/library/catalog_search.hpp"
#include "velqa-app/library/library.hpp"
#include "velqa-app/library/library_export.hpp"
#include "velqa-app/library/shelf.hpp"
#include "velqa-record/tsm.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace velqa;
namespace fs = std::filesystem;
namespace gen = velqa::librarygen;

// Read anew from the environment on each call. Text that does not start with a number parses as 0,
// which names the directory library-data-0.
std::uint64_t game_count() {
    const char* env = std::getenv("APP_BENCH_GAMES");
    return env ? std::strtoull(env, nullptr, 10) : 100'000;
}

// The count is part of the name, so a run with APP_BENCH_GAMES=5000 uses library-data-5000 and
// leaves the 100,000-game store alone.
fs::path data_dir() { return fs::path(VELQA_BENCH_DIR) / fmt::format("library-data-{}", game_count()); }
fs::path store_path() { return data_dir() / "libraries" / "Kho cá nhân.v2.tsb"; }

// The store file's existence is the whole test for reuse: after a change to the generator or to
// the other arguments below, delete the directory or the old games stay in use. On false the state
// is already marked as skipped, so callers just return.
bool ensure_data(benchmark::State& state) {
    if (fs::exists(store_path())) return true;
    if (auto made = gen::ensure_library_file(store_path().string(), 1, game_count(), 1000); !made) {
        state.SkipWithError(tsb::to_text(made.error()).c_str());
        return false;
    }
    // The first opening writes the catalog (and compacts the store when it is worth it).
    app::LibraryState first = app::open_library_workspace(data_dir());
    if (first.open_error) {
        state.SkipWithError(first.open_error->c_str());
        return false;
    }
    // The workspace opened here is destroyed on return, before the caller opens the same directory
    // itself.
    return true;
}

void BM_OpenWorkspace(benchmark::State& state) {
    if (!ensure_data(state)) return;
    std::size_t rows = 0;
    for (auto _ : state) {
        // Held by pointer so that it can be closed at a chosen moment, with the timer stopped.
        auto ws = std::make_unique<app::LibraryState>(app::open_library_workspace(data_dir()));
        rows = ws->game_list.size();
        if (ws->open_error) return state.SkipWithError(ws->open_error->c_str());
        state.PauseTiming();
        // Closing is left out of the time and must come before the next iteration opens the same
        // store.
        ws.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["games"] = static_cast<double>(game_count());
}
// Registered ahead of the users of shared_workspace, whose workspace stays open until the program
// ends and would overlap with the ones opened here.
BENCHMARK(BM_OpenWorkspace)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LooseMigration1201(benchmark::State& state) {
    const fs::path base = fs::path(VELQA_BENCH_DIR) / "loose-template";
    // The marker is written after the last record, so a generation that was cut short leaves none
    // and the next run starts again from an empty directory.
    if (!fs::exists(base / "done")) {
        fs::remove_all(base);
        fs::create_directories(base);
        const gen::LibraryGenerator g(7);
        for (int i = 0; i < 1201; ++i) {
            auto bytes = record::encode_tsm_record(g.game(static_cast<std::uint64_t>(i)));
            if (!bytes) return state.SkipWithError("tsm");
            std::ofstream(base / fmt::format("g{:04}.tsm", i), std::ios::binary) << *bytes;
        }
        std::ofstream(base / "done") << "1";
    }
    std::size_t migrated_ok = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path data = fs::path(VELQA_BENCH_DIR) / "loose-run";
        // Removes what the previous run left as well, so the opening finds nothing but the loose
        // files. The template is only copied from and stays as generated.
        fs::remove_all(data);
        fs::create_directories(data / "library");
        for (const auto& e : fs::directory_iterator(base))
            if (e.path().extension() == ".tsm") fs::copy_file(e.path(), data / "library" / e.path().filename());
        state.ResumeTiming();
        // The time covers this opening and also the closing of ws, which happens at the end of the
        // loop body with the timer running again.
        app::LibraryState ws = app::open_library_workspace(data);
        state.PauseTiming();
        // Compares the start of the notice, so its wording and the number must match the program's
        // text and the loop bound above. A mismatch shows as a counter of 0, not as an error.
        migrated_ok = ws.notice && ws.notice->starts_with("Đã chuyển 1201 kỳ phổ") ? 1 : 0;
        state.ResumeTiming();
    }
    state.counters["all_migrated"] = static_cast<double>(migrated_ok);
}
BENCHMARK(BM_LooseMigration1201)->Unit(benchmark::kMillisecond)->Iterations(1);

// Opened by the first call, so ensure_data must have succeeded before it. State left in it by one
// benchmark is seen by the next.
app::LibraryState& shared_workspace() {
    static app::LibraryState ws = app::open_library_workspace(data_dir());
    return ws;
}

void BM_BuildShelfIndex(benchmark::State& state) {
    if (!ensure_data(state)) return;
    app::LibraryState& ws = shared_workspace();
    app::ShelfIndex index;
    for (auto _ : state) {
        // The same index goes into each build, so it is marked stale again to keep later
        // iterations from finding it up to date.
        index.stale = true;
        app::build_shelf_index(index, ws.active);
    }
    state.counters["groups"] = static_cast<double>(index.loose_groups.size());
}
BENCHMARK(BM_BuildShelfIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SearchFirst(benchmark::State& state) {
    if (!ensure_data(state)) return;
    app::LibraryState& ws = shared_workspace();
    std::size_t hits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The name must be that of the file the search builds, or the search would find its index
        // in place and be timed warm. A file that is already absent is no error for remove.
        fs::remove(ws.libraries_dir / "catalog-search.tsb");
        state.ResumeTiming();
        auto r = app::search_catalog_index(ws, "nguyen");
        if (!r) return state.SkipWithError(r.error().c_str());
        hits = r->size();
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_SearchFirst)->Unit(benchmark::kMillisecond)->Iterations(1);

// Leaves the index in place and counts on an earlier search having built it. When a filter selects
// only a warm benchmark and there is no index yet, its first search pays for the build.
void search_warm(benchmark::State& state, const char* query) {
    if (!ensure_data(state)) return;
    app::LibraryState& ws = shared_workspace();
    std::size_t hits = 0;
    for (auto _ : state) {
        auto r = app::search_catalog_index(ws, query);
        if (!r) return state.SkipWithError(r.error().c_str());
        hits = r->size();
    }
    state.counters["hits"] = static_cast<double>(hits);
}
void BM_SearchWarmEarlyHits(benchmark::State& state) { search_warm(state, "van"); }
void BM_SearchWarmNoMatch(benchmark::State& state) { search_warm(state, "zzqqxxyy"); }
BENCHMARK(BM_SearchWarmEarlyHits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWarmNoMatch)->Unit(benchmark::kMillisecond);

void BM_ExportWholeLibrary(benchmark::State& state) {
    if (!ensure_data(state)) return;
    app::LibraryState& ws = shared_workspace();
    const fs::path out = fs::path(VELQA_BENCH_DIR) / "export.tsb";
    std::uint32_t count = 0;
    for (auto _ : state) {
        auto r = app::export_library_to_tsb(ws, app::ExportWholeLibrary{}, out, tsb::library_info_new("xuất"),
                                            tsb::KeySlotSpec::none());
        if (!r) return state.SkipWithError(r.error().c_str());
        count = *r;
        state.PauseTiming();
        // Bytes to MiB: a file of 52,428,800 bytes shows as 50. Measuring and deleting stay
        // outside the time, and the size must be read before the file goes.
        state.counters["file_MiB"] = static_cast<double>(fs::file_size(out)) / 1'048'576.0;
        fs::remove(out);
        state.ResumeTiming();
    }
    state.counters["games"] = count;
}
BENCHMARK(BM_ExportWholeLibrary)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

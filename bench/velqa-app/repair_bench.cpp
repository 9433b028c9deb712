// The repair run over library-gen's games: 10,000 games in 100 PGN files kept in a file
// library (made once into the bench folder, then copied for each run), each game linked to
// its kept source as an import of its time.
//   BM_RepairRun: one whole run (a commit per game) on file storage; counter games/s.
//   BM_RepairRerun: the no-op rerun of a repaired library (the reuse check only).
#include "velqa-app/repair/repair_run.hpp"

#include "kifu-book-v2-before-fixes/legacy.hpp"
#include "library_gen.hpp"
#include "velqa-formats/export/writers.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/sources.hpp"
#include "velqa-tsb/write_record.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <filesystem>

namespace {

using namespace velqa;
namespace fs = std::filesystem;

// Prepares a library of unrepaired games on disk, then times the repair on a fresh copy and again
// on a library that has already been through it. The prepared file is cached in the bench folder,
// and the timed runs work on copies so that it keeps its state. Preparation errors are thrown as
// exceptions, while errors from the repair itself are reported through the benchmark state.
constexpr std::size_t kFiles = 100;
constexpr std::size_t kGamesPerFile = 100;

fs::path bench_dir() { return fs::path(VELQA_BENCH_DIR) / "repair"; }

// With create set, a new library without a key slot is made on new storage; otherwise an existing
// one is opened with default credentials. Errors become exceptions, so callers get a usable
// library or none.
tsb::TsbLibrary open_file(const fs::path& path, bool create) {
    auto storage = tsb::open_file_storage(path, create);
    if (!storage) throw std::runtime_error(tsb::to_text(storage.error()));
    if (create) {
        auto lib = tsb::create_tsb_library(std::move(*storage), tsb::library_info_new("sửa"), tsb::KeySlotSpec::none());
        if (!lib) throw std::runtime_error(tsb::to_text(lib.error()));
        return std::move(*lib);
    }
    auto lib = tsb::open_tsb_library(std::move(*storage), tsb::OpenCredentials(), tsb::OpenMode::Auto, false);
    if (!lib) throw std::runtime_error(tsb::to_text(lib.error()));
    return std::move(*lib);
}

// The library before its repair, made once.
fs::path source_library() {
    const fs::path path = bench_dir() / "before.tsb";
    if (fs::exists(path)) return path;
    fs::create_directories(bench_dir());
    // The library grows under a temporary name and is renamed only when complete. An interrupted
    // build therefore leaves no before.tsb, and the next run deletes the leftover and starts
    // again.
    const fs::path partial = bench_dir() / "before.tsb.partial";
    fs::remove(partial);
    {
        // The inner block destroys the library object before the file is renamed below.
        auto lib = open_file(partial, true);
        librarygen::LibraryGenerator gen(2026);
        for (std::size_t f = 0; f < kFiles; ++f) {
            std::vector<record::CanonicalRecord> games;
            // Game numbers run on across files: game 7 of file 3 is number 307.
            for (std::size_t g = 0; g < kGamesPerFile; ++g) games.push_back(gen.game(f * kGamesPerFile + g));
            auto pgn = formats::export_pgn(games);
            if (!pgn) throw std::runtime_error(pgn.error());
            const std::string name = fmt::format("giai-{:03}.pgn", f);
            // The source is stored before its games because each record carries the hash returned
            // here.
            auto info = tsb::store_kept_source(
                lib, name, "record", tsb::ByteView(reinterpret_cast<const std::uint8_t*>(pgn->data()), pgn->size()));
            if (!info) throw std::runtime_error(tsb::to_text(info.error()));
            auto earlier = legacy::legacy_parse_by_format(name, *pgn);
            for (std::size_t i = 0; i < earlier.size(); ++i) {
                // A game that did not parse is skipped, but i still advances, so later games keep
                // their true position in the PGN file.
                if (!earlier[i]) continue;
                auto& flat = *earlier[i];
                flat.meta.source_metadata["source.sha256"] = info->sha256;
                flat.meta.source_metadata["source.record_index"] = std::to_string(i);
                auto w = tsb::write_record_v3(lib.container, flat, info->sha256, i);
                if (!w) throw std::runtime_error(tsb::to_text(w.error()));
            }
            // The records went straight into the container, so the library's flag is set by hand
            // before the commit. There is one commit per PGN file.
            lib.changed = true;
            if (auto c = tsb::commit_tsb_library(lib); !c) throw std::runtime_error(tsb::to_text(c.error()));
        }
    }
    fs::rename(partial, path);
    return path;
}

void BM_RepairRun(benchmark::State& state) {
    const fs::path before = source_library();
    const fs::path work = bench_dir() / "run.tsb";
    std::uint64_t games = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The repair changes the file, so each iteration needs a new copy. The old one is removed
        // first because copy_file fails by default when the target exists.
        fs::remove(work);
        fs::copy_file(before, work);
        auto lib = open_file(work, false);
        games = lib.container.manifest.live_records;
        state.ResumeTiming();
        auto report = app::repair_library_games(lib, app::default_repair_services());
        if (!report) state.SkipWithError(report.error().c_str());
    }
    state.counters["games"] = static_cast<double>(games);
    // The library multiplies this value by the iteration count and divides by elapsed time: 10,000
    // games in 20 seconds give 500 games/s.
    state.counters["games/s"] = benchmark::Counter(static_cast<double>(games),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RepairRun)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_RepairRerun(benchmark::State& state) {
    const fs::path work = bench_dir() / "rerun.tsb";
    // Copying and the first repair are untimed and happen only when the file is absent. It stays
    // on disk for later program runs.
    if (!fs::exists(work)) {
        fs::copy_file(source_library(), work);
        auto lib = open_file(work, false);
        if (auto r = app::repair_library_games(lib, app::default_repair_services()); !r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
    }
    auto lib = open_file(work, false);
    for (auto _ : state) {
        auto report = app::repair_library_games(lib, app::default_repair_services());
        if (!report) state.SkipWithError(report.error().c_str());
    }
}
BENCHMARK(BM_RepairRerun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

// The library database at scale, over library-gen's games (100,000 by default, or
// TSB_BENCH_GAMES): adding them to a file library with a commit every 1,000, then adding
// them all again (every game merges); and warm reads of the finished library: opening,
// a folder page and count, a player's games by date and their count, position searches;
// then the same four reads each as the first one after opening (goal < 50 ms).
//
// The library is made once into the build tree (bench/velqa-tsb/library-gen-N.tsb) and
// reused by later runs; BM_AddGames always builds a fresh one beside it and keeps it.
#include "library_gen.hpp"

#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/query.hpp"
#include "velqa-tsb/query_pages.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

namespace {

using namespace velqa;
using namespace velqa::tsb;
namespace gen = velqa::librarygen;

// Each generator here is built from this seed, so the games added twice in BM_AddGames and the
// names looked up in reads() come from one set. The seed is not part of the library's file name:
// after changing it, delete the built libraries, or reads() looks for new names in old games.
constexpr std::uint64_t kSeed = 1;

// An unset variable means 100'000. strtoull reads leading digits, so "5000" gives 5000 and text
// that does not start with a number gives 0.
std::uint64_t game_count() {
    const char* env = std::getenv("TSB_BENCH_GAMES");
    return env ? std::strtoull(env, nullptr, 10) : 100'000;
}

std::filesystem::path library_path() {
    return std::filesystem::path(VELQA_BENCH_DIR) / fmt::format("library-gen-{}.tsb", game_count());
}

// Opens an existing file in two steps, storage and then library. An error of the first step is
// passed on in the same result type, so callers check once.
TsbResult<TsbLibrary> open_library(const std::filesystem::path& p, OpenMode mode) {
    auto s = open_file_storage(p, false);
    if (!s) return std::unexpected(s.error());
    return open_tsb_library(std::move(*s), OpenCredentials(), mode, false);
}

// SkipWithError marks the run as failed but does not leave the calling function, so callers return
// right after it.
void fail(benchmark::State& state, const TsbError& e) { state.SkipWithError(to_text(e).c_str()); }

// A file under the final name is the only sign that the library is complete, so generation writes
// to a ".part" name first. A leftover part from an interrupted run is deleted and made again from
// the start.
bool ensure_library(benchmark::State& state) {
    const auto p = library_path();
    if (std::filesystem::exists(p)) return true;
    const auto part = p.string() + ".part";
    std::filesystem::remove(part);
    auto made = gen::generate_library_file(part, kSeed, game_count(), 1000);
    if (!made) {
        fail(state, made.error());
        return false;
    }
    // Reached only after generation succeeded; an earlier failure leaves no file under the final
    // name.
    std::filesystem::rename(part, p);
    return true;
}

// Measures adding and adding again on one fresh file. The figures come from counters filled inside
// the loop, so they describe the last iteration, and the registration asks for just one.
void BM_AddGames(benchmark::State& state) {
    const auto p = library_path();
    const auto part = p.string() + ".part";
    for (auto _ : state) {
        std::filesystem::remove(part);
        // Process CPU time beside the wall clock: the machine may be shared.
        const std::clock_t cpu_start = std::clock();
        auto made = gen::generate_library_file(part, kSeed, game_count(), 1000);
        if (!made) return fail(state, made.error());
        // CPU time covers generating the games as well as adding them, like generate_and_add_s
        // below, while add_s is the adding alone as the generator library timed it.
        state.counters["generate_and_add_cpu_s"] = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
        // Taken before the library is opened for the second pass, as the base for
        // readd_growth_MiB.
        const double bytes = static_cast<double>(std::filesystem::file_size(part));
        state.counters["games"] = static_cast<double>(made->games);
        state.counters["add_s"] = made->add_seconds;
        state.counters["games_per_s"] = static_cast<double>(made->games) / made->add_seconds;
        state.counters["file_MiB"] = bytes / 1'048'576.0;
        state.counters["generate_and_add_s"] = made->total_seconds;

        // Every game again: each one merges into its record without a change.
        auto lib = open_library(part, OpenMode::Write);
        if (!lib) return fail(state, lib.error());
        const gen::LibraryGenerator g(kSeed);
        const std::clock_t readd_start = std::clock();
        // The same seed and count produce the same games, so readd_merged can be compared with
        // games to see that each one merged.
        auto again = gen::add_generated_games(*lib, g, game_count(), 1000);
        if (!again) return fail(state, again.error());
        state.counters["readd_cpu_s"] = static_cast<double>(std::clock() - readd_start) / CLOCKS_PER_SEC;
        state.counters["readd_merged"] = static_cast<double>(again->merged);
        state.counters["readd_s"] = again->add_seconds;
        state.counters["readd_games_per_s"] = static_cast<double>(again->games) / again->add_seconds;
        // What the second pass cost in file size: a file of 50 MiB that ends at 51 MiB reports 1.
        state.counters["readd_growth_MiB"] = (static_cast<double>(std::filesystem::file_size(part)) - bytes) /
                                             1'048'576.0;
    }
    // Only a run without errors gets here, and lib has been closed at the end of the loop body.
    // The fresh file then replaces the one ensure_library finds, so benchmarks that open the
    // library later read this one.
    std::filesystem::remove(p);
    std::filesystem::rename(part, p);
}
BENCHMARK(BM_AddGames)->Iterations(1)->Unit(benchmark::kSecond);

// One library's games imported into an empty one (a commit at the end): the import rate.
void BM_ImportBatch(benchmark::State& state) {
    // The source is filled once, before the loop, so its cost stays out of the import rate.
    const auto games = static_cast<std::uint64_t>(state.range(0));
    auto source = create_tsb_library(std::make_unique<MemoryStorage>(), library_info_new("nguồn"), KeySlotSpec::none());
    if (!source) return fail(state, source.error());
    const gen::LibraryGenerator g(kSeed);
    if (auto made = gen::add_generated_games(*source, g, games, 1000); !made) return fail(state, made.error());
    ImportBatchSummary summary;
    for (auto _ : state) {
        // Each iteration needs an empty target, since importing into a filled one would measure
        // something else. Creating it is kept off the clock.
        state.PauseTiming();
        auto target = create_tsb_library(std::make_unique<MemoryStorage>(), library_info_new("đích"),
                                         KeySlotSpec::none());
        if (!target) return fail(state, target.error());
        state.ResumeTiming();
        auto s = import_batch_into_library(*target, *source, {.target_path = {"Nhập"}});
        if (!s) return fail(state, s.error());
        // The commit is inside the timed part, so the rate covers changes that have been committed
        // and not just the import call.
        if (auto c = commit_tsb_library(*target); !c) return fail(state, c.error());
        summary = *s;
    }
    state.counters["added"] = summary.added;
    // This counter kind multiplies the value by the iterations before dividing by the time: 2000
    // games, 2 iterations and 0.8 s in total give 5000 games per second.
    state.counters["games_per_s"] = benchmark::Counter(static_cast<double>(games),
                                                       benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImportBatch)->Arg(2000)->Iterations(2)->Unit(benchmark::kSecond);

// --- reads of the finished library, warm ---------------------------------------------------

struct Reads {
    std::optional<TsbLibrary> lib;
    std::uint32_t folder = 0;      // one of the 50 folders, about 2,000 games
    std::string player;            // about 100 games
    std::string line_fen;          // a position about 1,000 games reach
    std::uint64_t line_games = 0;  // how many games chose that opening line
};

// Opens the library once and keeps it for the rest of the process, so the warm benchmarks share
// one handle and whatever it has cached. On failure the static stays empty and nullptr is returned
// with the state already marked, so callers just return, and the next benchmark tries again.
Reads* reads(benchmark::State& state) {
    static std::optional<Reads> r;
    if (r) return &*r;
    if (!ensure_library(state)) return nullptr;
    auto lib = open_library(library_path(), OpenMode::Read);
    if (!lib) {
        fail(state, lib.error());
        return nullptr;
    }
    Reads out;
    const gen::LibraryGenerator g(kSeed);
    // The result has two layers: the lookup can fail, or succeed without finding the name. Both
    // end in the same message, and only then is the id read with a double dereference.
    auto folder = find_child_folder(*lib, 0, g.folder_names()[7]);
    if (!folder || !*folder) {
        state.SkipWithError("folder missing");
        return nullptr;
    }
    out.folder = **folder;
    out.player = g.players()[123];
    std::vector<std::uint64_t> uses(gen::kOpeningLines);
    // Counts the opening line of each game from the generator alone, without reading the library.
    for (std::uint64_t i = 0; i < game_count(); ++i) ++uses[g.game_opening(i)];
    // Picks the line whose use is nearest to 1000. With uses of 400, 1100 and 900 the distances
    // are 600, 100 and 100; the comparison is strict, so the earlier 1100 is kept on the tie.
    std::size_t best = 0;
    for (std::size_t k = 0; k < uses.size(); ++k)
        if (std::llabs(static_cast<long long>(uses[k]) - 1000) < std::llabs(static_cast<long long>(uses[best]) - 1000))
            best = k;
    out.line_fen = g.opening_line_fen(best);
    out.line_games = uses[best];
    out.lib.emplace(std::move(*lib));
    r.emplace(std::move(out));
    return &*r;
}

void BM_LibraryReads_Open(benchmark::State& state) {
    if (!ensure_library(state)) return;
    std::uint64_t live = 0;
    for (auto _ : state) {
        // Opening is the work measured here, so each iteration makes its own handle instead of
        // using the shared one. Asking for the folder cache puts the cost of reading the folders
        // into the same figure.
        auto lib = open_library(library_path(), OpenMode::Read);
        if (!lib) return fail(state, lib.error());
        benchmark::DoNotOptimize(folder_cache(*lib).folders.size());
        live = lib->container.manifest.live_records;
    }
    state.counters["live"] = static_cast<double>(live);
}
BENCHMARK(BM_LibraryReads_Open)->Unit(benchmark::kMillisecond);

void BM_LibraryReads_FolderPage(benchmark::State& state) {
    Reads* r = reads(state);
    if (!r) return;
    Query q;
    q.folder = FolderScope::folder(r->folder, false);
    std::size_t rows = 0;
    // The argument is the offset of the page and 100 its length: offset 1000 lands about halfway
    // into a folder of some 2,000 games. The rows counter shows whether the page came back full.
    for (auto _ : state) rows = query_records_page(*r->lib, q, SortField::Title, false, state.range(0), 100).size();
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_LibraryReads_FolderPage)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_LibraryReads_FolderCount(benchmark::State& state) {
    Reads* r = reads(state);
    if (!r) return;
    Query q;
    q.folder = FolderScope::folder(r->folder, false);
    std::uint64_t n = 0;
    for (auto _ : state) n = count_library_records(*r->lib, q);
    state.counters["count"] = static_cast<double>(n);
}
BENCHMARK(BM_LibraryReads_FolderCount)->Unit(benchmark::kMillisecond);

void BM_LibraryReads_PlayerPage(benchmark::State& state) {
    Reads* r = reads(state);
    if (!r) return;
    Query q;
    q.player = r->player;
    std::size_t rows = 0;
    for (auto _ : state) rows = query_records_page(*r->lib, q, SortField::Date, false, 0, 100).size();
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_LibraryReads_PlayerPage)->Unit(benchmark::kMillisecond);

void BM_LibraryReads_PlayerCount(benchmark::State& state) {
    Reads* r = reads(state);
    if (!r) return;
    Query q;
    q.player = r->player;
    std::uint64_t n = 0;
    for (auto _ : state) n = count_library_records(*r->lib, q);
    state.counters["count"] = static_cast<double>(n);
}
BENCHMARK(BM_LibraryReads_PlayerCount)->Unit(benchmark::kMillisecond);

// Shared by the two position benchmarks. The result groups games under matches, so the total is
// summed over the groups.
void position_search(benchmark::State& state, const std::string& fen) {
    Reads* r = reads(state);
    if (!r) return;
    std::size_t games = 0;
    for (auto _ : state) {
        auto found = search_games_by_position(*r->lib, fen, {});
        if (!found) return fail(state, found.error());
        // Reset in each iteration, so the counter reports one search and not the sum of all of
        // them.
        games = 0;
        for (const auto& m : *found) games += m.games.size();
    }
    state.counters["games"] = static_cast<double>(games);
}

void BM_LibraryReads_PositionSearch(benchmark::State& state) {
    Reads* r = reads(state);
    if (!r) return;
    // position_search calls reads() again and gets the same handle. Its games counter can then be
    // set beside line_games, the number the generator says chose this line.
    position_search(state, r->line_fen);
    state.counters["line_games"] = static_cast<double>(r->line_games);
}
BENCHMARK(BM_LibraryReads_PositionSearch)->Unit(benchmark::kMillisecond);

void BM_LibraryReads_StartPositionSearch(benchmark::State& state) {
    position_search(state, "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1");
}
BENCHMARK(BM_LibraryReads_StartPositionSearch)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each read on a library opened afresh outside the timing, so no cache of the handle helps.
template <typename Read>
void first_after_opening(benchmark::State& state, Read read) {
    // The shared Reads only supplies the folder id, player and position to ask for; the read
    // itself runs on the new handle.
    Reads* r = reads(state);
    if (!r) return;
    std::uint64_t got = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto lib = open_library(library_path(), OpenMode::Read);
        if (!lib) return fail(state, lib.error());
        state.ResumeTiming();
        got = read(*lib, *r);
        // The handle is moved into a block of its own so that closing it happens while the clock
        // is stopped. The clock must run again before the iteration ends, because the benchmark
        // loop stops it itself when it finishes.
        state.PauseTiming();
        { const TsbLibrary closed = std::move(*lib); }
        state.ResumeTiming();
    }
    state.counters["got"] = static_cast<double>(got);
}

void BM_FirstAfterOpening_FolderPage(benchmark::State& state) {
    first_after_opening(state, [](TsbLibrary& lib, Reads& r) {
        Query q;
        q.folder = FolderScope::folder(r.folder, false);
        return query_records_page(lib, q, SortField::Title, false, 0, 100).size();
    });
}
void BM_FirstAfterOpening_FolderCount(benchmark::State& state) {
    first_after_opening(state, [](TsbLibrary& lib, Reads& r) {
        Query q;
        q.folder = FolderScope::folder(r.folder, false);
        return count_library_records(lib, q);
    });
}
void BM_FirstAfterOpening_PlayerPage(benchmark::State& state) {
    first_after_opening(state, [](TsbLibrary& lib, Reads& r) {
        Query q;
        q.player = r.player;
        return query_records_page(lib, q, SortField::Date, false, 0, 100).size();
    });
}
void BM_FirstAfterOpening_PositionSearch(benchmark::State& state) {
    first_after_opening(state, [](TsbLibrary& lib, Reads& r) {
        std::uint64_t games = 0;
        // The lambda has no state to report an error to, so a failed search shows up as 0 in the
        // got counter.
        if (auto found = search_games_by_position(lib, r.line_fen, {}))
            for (const auto& m : *found) games += m.games.size();
        return games;
    });
}
// The iteration count is fixed for these four: otherwise the library would repeat until the timed
// reads alone filled the minimum time, with an untimed open and close around each one.
BENCHMARK(BM_FirstAfterOpening_FolderPage)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstAfterOpening_FolderCount)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstAfterOpening_PlayerPage)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstAfterOpening_PositionSearch)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// Import runs over the PGN corpus of the record formats' bench: 100 files of 1,000 legal games
// each (100,000 games, 2,000 distinct move lists under other headers), written once into a
// temporary folder.
//   BM_ImportWalk: the walk, parsing and move checks of the whole folder (one core).
//   BM_ImportWalkLibraryGen: the same over library-gen's first 100,000 games written as 100
//   PGN files (60-160 plies, side lines and comments, every game distinct).
//   BM_ImportIntoStore/N: N files of it into a fresh file store (the walk on a second thread
//   while the games are written; adds, commits, the game list and a compaction timed apart; the file's peak, final and compacted sizes; the
//   compacted bytes a game by tree on stderr; processor seconds of the process and of the
//   writing thread); BM_ImportIntoStoreLibraryGen/N the same with
//   library-gen's files. Run it under `taskset -c 0,1` for the two-core figures.
//   BM_GameListRefresh: the 500-row game list of that store, warm.
//   BM_MigrateV2Store: a 20,000-game version-2 store migrated and proved.
// Counters: games/s, seconds per stage, peak resident size in MiB.
#include "velqa-app/library/library_import.hpp"
#include "velqa-app/library/library_import_folder.hpp"
#include "velqa-app/library/library_legacy_copy.hpp"
#include "velqa-app/library/library_maintenance.hpp"

#include "../../native/velqa-app/tests/v2_store_writer.hpp"

#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/library_info.hpp"
#include "velqa-tsb/paged.hpp"

#include "library_gen.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>

namespace {

using namespace velqa;
namespace fs = std::filesystem;

double peak_mib() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double process_cpu_s() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

double thread_cpu_s() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::vector<std::string> movetexts(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::string> out;
    for (std::size_t g = 0; g < count; ++g) {
        auto pieces = core::initial_position_pieces();
        core::Side side = core::Side::Red;
        const int plies = 20 + static_cast<int>(rng() % 101);
        std::string text;
        for (int p = 0; p < plies; ++p) {
            const auto moves = core::legal_moves(pieces, side);
            if (moves.empty()) break;
            const auto& m = moves[rng() % moves.size()];
            if (p % 2 == 0) text += fmt::format("{}. ", p / 2 + 1);
            text += core::format_move_uci(pieces, m);
            text += ' ';
            core::apply_move_in_place(pieces, m);
            side = core::opponent(side);
        }
        out.push_back(std::move(text));
    }
    return out;
}

const fs::path& corpus_dir() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / fmt::format("velqa-import-bench-{}", ::getpid());
        // The corpus and the stores made in it go with the process: a 100,000-game store is GBs.
        struct RemoveAtExit {
            fs::path path;
            ~RemoveAtExit() {
                std::error_code ec;
                fs::remove_all(path, ec);
            }
        };
        static const RemoveAtExit remove{d};
        fs::create_directories(d / "Giải");
        const auto games = movetexts(2000, 20261216);
        std::size_t n = 0;
        for (int f = 0; f < 100; ++f) {
            std::string file;
            for (int g = 0; g < 1000; ++g, ++n) {
                file += fmt::format(
                    "[Event \"Giải {}\"]\n[Red \"Đỏ {}\"]\n[Black \"Đen {}\"]\n[Date \"2020-{}-{}\"]\n\n", f, n, n,
                    1 + n % 12, 1 + n % 28);
                file += games[n % games.size()];
                file += n % 3 == 0 ? "1-0\n\n" : n % 3 == 1 ? "0-1\n\n" : "1/2-1/2\n\n";
            }
            std::ofstream(d / "Giải" / fmt::format("giai-{:03}.pgn", f), std::ios::binary) << file;
        }
        return d;
    }();
    return dir;
}

struct BenchStore {
    fs::path dir;
    app::LibraryState state;
};

std::unique_ptr<BenchStore>& store_slot() {
    static std::unique_ptr<BenchStore> s;
    return s;
}

void run_walk(benchmark::State& state, const fs::path& dir) {
    const std::vector<fs::path> paths{dir};
    std::size_t games = 0, flat = 0, failures = 0;
    for (auto _ : state) {
        auto batch = app::run_import_walk(paths, formats::ParseOptions{});
        games = batch.records.size() + batch.flat_records.size();
        flat = batch.flat_records.size();
        failures = batch.failures.size();
        benchmark::DoNotOptimize(batch);
    }
    // Every game of both corpora is legal: flat games or failures mean a misread corpus.
    if (games != 100'000 || flat != 0 || failures != 0) state.SkipWithError("corpus not read as 100,000 tree games");
    state.counters["games"] = static_cast<double>(games);
    state.counters["games_per_s"] = benchmark::Counter(
        static_cast<double>(games) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = peak_mib();
}

void BM_ImportWalk(benchmark::State& state) { run_walk(state, corpus_dir() / "Giải"); }
BENCHMARK(BM_ImportWalk)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A game's moves as PGN movetext: the main line, each other child in parentheses after the
// main move it replaces, comments in braces.
void append_pgn_moves(const record::RecordNode& at, std::size_t ply, std::string& out) {
    auto move = [&](const record::RecordNode& m, std::size_t p, bool numbered) {
        if (p % 2 == 0)
            out += fmt::format("{}. ", p / 2 + 1);
        else if (numbered)
            out += fmt::format("{}... ", p / 2 + 1);
        out += m.move_uci;
        out += ' ';
        if (m.comment_external) out += fmt::format("{{{}}} ", *m.comment_external);
    };
    for (const record::RecordNode* n = &at; !n->children.empty(); n = &n->children.front(), ++ply) {
        move(n->children.front(), ply, false);
        for (std::size_t k = 1; k < n->children.size(); ++k) {
            out += "( ";
            move(n->children[k], ply, true);
            append_pgn_moves(n->children[k], ply + 1, out);
            out += ") ";
        }
    }
}

const fs::path& library_gen_corpus_dir() {
    static const fs::path dir = [] {
        const fs::path d = corpus_dir() / "library-gen" / "Kho sinh";
        fs::create_directories(d);
        const librarygen::LibraryGenerator gen(1);
        static constexpr std::array<std::string_view, 4> kResults = {"1-0", "0-1", "1/2-1/2", "*"};
        std::uint64_t i = 0;
        for (int f = 0; f < 100; ++f) {
            std::string file;
            for (int g = 0; g < 1000; ++g, ++i) {
                const auto r = gen.game(i);
                const auto result = kResults[static_cast<std::size_t>(r.meta.result) % kResults.size()];
                file += fmt::format(
                    "[Event \"{}\"]\n[Site \"{}\"]\n[Date \"{}\"]\n[Round \"{}\"]\n[Red \"{}\"]\n[Black \"{}\"]\n"
                    "[Result \"{}\"]\n\n",
                    r.meta.event, r.meta.site, r.meta.date, r.meta.round, r.meta.red, r.meta.black, result);
                append_pgn_moves(r.root, 0, file);
                file += fmt::format("{}\n\n", result);
            }
            std::ofstream(d / fmt::format("kho-{:03}.pgn", f), std::ios::binary) << file;
        }
        return d;
    }();
    return dir;
}

void BM_ImportWalkLibraryGen(benchmark::State& state) { run_walk(state, library_gen_corpus_dir()); }
BENCHMARK(BM_ImportWalkLibraryGen)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Arg: the number of corpus files (1,000 games each), taken from a folder of their own so the
// games are filed under it as a dropped folder's would be.
fs::path corpus_part(const fs::path& whole, std::string_view kind, std::size_t files) {
    const fs::path dir = corpus_dir() / fmt::format("part-{}-{}", kind, files) / whole.filename();
    if (fs::exists(dir)) return dir;
    fs::create_directories(dir);
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(whole)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    for (std::size_t f = 0; f < files && f < names.size(); ++f) fs::create_hard_link(whole / names[f], dir / names[f]);
    return dir;
}

// Bytes of a tree's own pages (internal and leaf frames), without the chunks and node trees
// its values refer to, which the root's reachable count includes.
std::uint64_t own_page_bytes(tsb::TsbContainer& c, const tsb::SegEntry& at) {
    auto page = tsb::read_page(c, tsb::PageRef::of_stored(at));
    if (!page) return 0;
    std::uint64_t sum = at.frame_len;
    for (const auto& child : (*page)->children)
        if (child.ref.is_stored()) sum += own_page_bytes(c, child.ref.stored);
    return sum;
}

void report_bytes_by_tree(benchmark::State& state, tsb::TsbLibrary& lib, std::uint64_t games) {
    if (games == 0) return;
    const auto per_game = [&](std::uint64_t b) { return static_cast<double>(b) / static_cast<double>(games); };
    std::uint64_t own_sum = 0, reach_sum = 0;
    fmt::print(stderr, "bytes a game by tree ({} games): tree, own pages, reachable (with node trees and chunks)\n",
               games);
    for (const auto& [name, ref] : lib.container.roots) {
        if (!ref.is_stored()) continue;
        const std::uint64_t own = own_page_bytes(lib.container, ref.stored);
        const std::uint64_t reach = std::max(ref.stored.aux_a, ref.stored.frame_len);
        own_sum += own, reach_sum += reach;
        fmt::print(stderr, "  {:<22} {:>9.1f} {:>9.1f}\n", name, per_game(own), per_game(reach));
        state.counters["Bpg_" + name] = per_game(reach);
    }
    fmt::print(stderr, "  {:<22} {:>9.1f} {:>9.1f}\n", "(all trees)", per_game(own_sum), per_game(reach_sum));
    // The records' node trees, one stored object a node: what a node costs.
    std::uint64_t nodes = 0;
    auto cursor = tsb::open_record_cursor(lib);
    while (auto r = tsb::next_listed_record(cursor))
        if (auto n = tsb::parse_node_count(r->node_count)) nodes += *n;
    if (const auto records = lib.container.roots.find("records");
        nodes != 0 && records != lib.container.roots.end() && records->second.is_stored()) {
        const std::uint64_t reach = std::max(records->second.stored.aux_a, records->second.stored.frame_len);
        const std::uint64_t own = own_page_bytes(lib.container, records->second.stored);
        fmt::print(stderr, "  nodes a game {:.1f}, node-tree bytes a node {:.1f}\n", per_game(nodes),
                   static_cast<double>(reach - own) / static_cast<double>(nodes));
        state.counters["nodes_per_game"] = per_game(nodes);
    }
}

void run_import_into_store(benchmark::State& state, const fs::path& dir) {
    const std::vector<fs::path> paths{dir};
    for (auto _ : state) {
        auto s = std::make_unique<BenchStore>();
        s->dir = corpus_dir() / "store";
        fs::remove_all(s->dir);
        fs::create_directories(s->dir);
        auto storage = tsb::open_file_storage(s->dir / "Kho.tsb", true);
        auto lib = tsb::create_tsb_library(std::move(*storage), tsb::library_info_new("Kho"), tsb::KeySlotSpec::none());
        s->state.active = std::move(*lib);
        s->state.active_path = s->dir / "Kho.tsb";
        // The import's commits timed apart from its adds.
        double commit_s = 0;
        std::size_t commits = 0;
        std::uint64_t peak_file = 0;
        tsb::AddStageTimes stages;
        s->state.active.stage_times = &stages;
        auto last_commit_end = std::chrono::steady_clock::now();
        const app::ImportCommitFn commit = [&](tsb::TsbLibrary& l) {
            const auto c0 = std::chrono::steady_clock::now();
            auto r = tsb::commit_tsb_library(l);
            last_commit_end = std::chrono::steady_clock::now();
            commit_s += std::chrono::duration<double>(last_commit_end - c0).count();
            ++commits;
            // The file only grows between compactions: its size after a commit is its peak so far.
            if (auto len = l.container.storage->len()) peak_file = std::max(peak_file, *len);
            return r;
        };
        // The walk on a second thread while the games are written (BM_ImportWalk* time it alone).
        // Processor seconds beside the wall's: on a loaded machine they say what the work takes.
        const double cpu0 = process_cpu_s(), writer0 = thread_cpu_s();
        const auto t0 = std::chrono::steady_clock::now();
        auto summary = app::import_paths_into_folder(s->state, paths, formats::ParseOptions{}, std::nullopt, commit);
        const auto t2 = std::chrono::steady_clock::now();
        state.counters["cpu_s"] = process_cpu_s() - cpu0;
        state.counters["writer_cpu_s"] = thread_cpu_s() - writer0;
        const double after_commit_s = std::chrono::duration<double>(t2 - last_commit_end).count();
        app::refresh_library_game_list(s->state);
        const auto t3 = std::chrono::steady_clock::now();
        const double final_mib = static_cast<double>(fs::file_size(s->dir / "Kho.tsb")) / 1048576.0;
        // A compaction of the result, timed, and what each tree costs a game once compacted.
        fs::remove(s->dir / "Kho.compact.tsb");
        auto target = tsb::open_file_storage(s->dir / "Kho.compact.tsb", true);
        const auto t4 = std::chrono::steady_clock::now();
        auto compacted = tsb::compact_tsb_library(s->state.active, std::move(*target));
        const auto t5 = std::chrono::steady_clock::now();
        if (!compacted) {
            state.SkipWithError("compaction failed");
            return;
        }
        const std::uint64_t games = compacted->container.manifest.live_records;
        report_bytes_by_tree(state, *compacted, games);
        const double compact_mib = static_cast<double>(fs::file_size(s->dir / "Kho.compact.tsb")) / 1048576.0;
        state.counters["compact_s"] = std::chrono::duration<double>(t5 - t4).count();
        state.counters["peak_file_MiB"] = static_cast<double>(peak_file) / 1048576.0;
        state.counters["final_file_MiB"] = final_mib;
        state.counters["compact_MiB"] = compact_mib;
        state.counters["compact_B_per_game"] =
            games == 0 ? 0.0 : compact_mib * 1048576.0 / static_cast<double>(games);
        state.counters["import_s"] = std::chrono::duration<double>(t2 - t0).count();
        state.counters["commit_s"] = commit_s;
        // The adds' own steps; the rest of import_s is filing into folders, the summary and,
        // after the last commit, the library's compaction when it asks for one.
        state.counters["dup_s"] = stages.duplicates;
        state.counters["records_s"] = stages.records;
        state.counters["node_trees_s"] = stages.node_trees;
        state.counters["identity_s"] = stages.identity;
        state.counters["index_s"] = stages.index;
        state.counters["positions_s"] = stages.positions;
        state.counters["position_pass_s"] = stages.position_pass;
        state.counters["after_commit_s"] = after_commit_s;
        state.counters["total_s"] = std::chrono::duration<double>(t2 - t0).count();
        state.counters["commits"] = static_cast<double>(commits);
        state.counters["list_s"] = std::chrono::duration<double>(t3 - t2).count();
        state.SetLabel(summary.summary);
        store_slot() = std::move(s);
    }
    state.counters["peak_MiB"] = peak_mib();
}

void BM_ImportIntoStore(benchmark::State& state) {
    run_import_into_store(state, corpus_part(corpus_dir() / "Giải", "pgn", static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ImportIntoStore)->Arg(10)->Arg(100)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// library-gen's games are all distinct: no add meets games of the same moves to compare with.
void BM_ImportIntoStoreLibraryGen(benchmark::State& state) {
    run_import_into_store(state,
                          corpus_part(library_gen_corpus_dir(), "gen", static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ImportIntoStoreLibraryGen)->Arg(10)->Arg(20)->Arg(100)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_GameListRefresh(benchmark::State& state) {
    if (!store_slot()) {
        state.SkipWithError("BM_ImportIntoStore first");
        return;
    }
    auto& s = store_slot()->state;
    app::refresh_library_game_list(s);
    for (auto _ : state) {
        app::refresh_library_game_list(s);
        benchmark::DoNotOptimize(s.game_list);
    }
    state.counters["rows"] = static_cast<double>(s.game_list.size());
}
BENCHMARK(BM_GameListRefresh)->Unit(benchmark::kMillisecond);

}  // namespace

// A version-2 store of 20,000 games (folders of 500) migrated to a version-3 copy beside it:
// copy, reopen, the full comparison, the catalog. The store is made once, outside the timing.
namespace {

void BM_MigrateV2Store(benchmark::State& state) {
    const fs::path dir = corpus_dir() / "migrate";
    const fs::path old = dir / "Kho cá nhân.v2.tsb";
    std::string old_bytes;
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto storage = tsb::open_file_storage(old, true);
        auto lib = tsb::create_tsb_library(std::move(*storage), tsb::library_info_new("Kho cá nhân"),
                                           tsb::KeySlotSpec::none());
        const auto texts = movetexts(20'000, 79);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            auto pieces = core::initial_position_pieces();
            record::CanonicalRecord r;
            r.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
            r.meta.red = fmt::format("Đỏ {}", i);
            r.meta.title = fmt::format("Ván {}", i);
            record::RecordNode* at = &r.root;
            std::uint64_t n = 1;
            std::size_t pos = 0;
            const std::string& t = texts[i];
            while (pos < t.size()) {
                auto end = t.find(' ', pos);
                std::string word = t.substr(pos, end - pos);
                pos = end == std::string::npos ? t.size() : end + 1;
                if (word.empty() || word.back() == '.') continue;
                record::RecordNode child;
                child.id = record::node_id_from_number(n++);
                child.move_uci = word;
                at->children.push_back(std::move(child));
                at = &at->children.back();
            }
            tsb::AddOptions add;
            auto folder = tsb::ensure_folder_path(*lib, std::vector<std::string>{fmt::format("Thư mục {}", i / 500)});
            add.folders = {*folder};
            (void)tsb::add_game_record(*lib, std::move(r), add);
            if (i % 1000 == 999) (void)tsb::commit_tsb_library(*lib);
        }
        (void)tsb::commit_tsb_library(*lib);
    }
    if (!app::fixtures::rewrite_as_version2(old, std::nullopt)) {
        state.SkipWithError("version-2 store not made");
        return;
    }
    for (auto _ : state) {
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path() != old) fs::remove(e.path());
        auto storage = tsb::open_file_storage(old, false);
        auto result = app::library_legacy_copy(dir, old, std::move(*storage), 2, std::nullopt);
        if (!result) state.SkipWithError(result.error().c_str());
    }
    state.counters["old_MiB"] = static_cast<double>(fs::file_size(old)) / 1048576.0;
    state.counters["peak_MiB"] = peak_mib();
}
BENCHMARK(BM_MigrateV2Store)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

// The learning index over library-gen's 100,000-game library: one update call (at most four
// games indexed and the index committed, meant to fit a 16 ms frame), a position's
// references read back (the start position, where every game's first note is found), and
// the opening trees' position index built over a tree of 100,000 nodes, with a lookup.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

#include "library_gen.hpp"
#include "velqa-app/learn/learn_index.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/storage.hpp"

namespace {

using namespace velqa;
namespace fs = std::filesystem;

// Times an index filled from a library's games a few at a time, the reading of position references
// from it, and the building and querying of an in-memory index over one generated opening tree.
// The library benchmarks open the games library, empty an index folder of their own, reload the
// context to get an index there, and then call the update step repeatedly. The tree benchmarks
// need no files: big_tree makes their input before timing starts.
const fs::path kDir = VELQA_BENCH_DIR;
constexpr const char* kStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";

fs::path games_library() {
    const char* env = std::getenv("TSB_BENCH_GAMES");
    const std::uint64_t games = env ? std::strtoull(env, nullptr, 10) : 100'000;
    const fs::path p = kDir / fmt::format("library-gen-{}.tsb", games);
    (void)librarygen::ensure_library_file(p.string(), 1, games, 1000);
    return p;
}

// Does not create a file: a library that cannot be opened comes back as nullopt, which the
// benchmarks turn into a skip.
std::optional<tsb::TsbLibrary> open_library(const fs::path& p) {
    auto s = tsb::open_file_storage(p, false);
    if (!s) return std::nullopt;
    auto lib = tsb::open_tsb_library(std::move(*s), tsb::OpenCredentials(), tsb::OpenMode::Write, false);
    if (!lib) return std::nullopt;
    return std::move(*lib);
}

// A fresh index folder beside the library.
fs::path fresh_index_dir(std::string_view name) {
    const fs::path d = kDir / std::string(name);
    // An index left by an earlier run would already hold games, so the folder goes first. The name
    // must belong to the index alone, as everything under it is deleted.
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

void BM_LearnIndexUpdateCall100000Games(benchmark::State& state) {
    auto lib = open_library(games_library());
    if (!lib) return state.SkipWithError("library");
    const app::LearnLibraries libs{fresh_index_dir("learn-update"), &*lib, {}};
    app::LearnContext ctx;
    app::reload_learn_context(ctx, {}, libs);
    if (!ctx.index) return state.SkipWithError(ctx.open_error.value_or("index").c_str());
    for (auto _ : state) {
        if (auto message = app::update_learn_index(ctx, libs)) return state.SkipWithError(message->c_str());
        // Calls after the last game would have nothing to index and would pull the mean time down.
        // At four games a call, 250 iterations take in at most 1,000 games, so the library has to
        // hold more than that.
        if (ctx.index_finished) return state.SkipWithError("the whole library indexed");
    }
    std::size_t games = 0;
    // The empty prefix takes in the whole tree. Entries with an empty value are left out of the
    // count, and a failed scan leaves it at 0.
    if (auto all = app::scan_tree_prefix(*ctx.index, app::kLearnGamesTree, ""))
        for (const auto& [k, v] : *all) games += !v.empty();
    state.counters["games_indexed"] = double(games);
}
BENCHMARK(BM_LearnIndexUpdateCall100000Games)->Unit(benchmark::kMillisecond)->Iterations(250);

void BM_LearnReferencesAtTheStart(benchmark::State& state) {
    auto lib = open_library(games_library());
    if (!lib) return state.SkipWithError("library");
    const app::LearnLibraries libs{fresh_index_dir("learn-refs"), &*lib, {}};
    app::LearnContext ctx;
    app::reload_learn_context(ctx, {}, libs);
    if (!ctx.index) return state.SkipWithError(ctx.open_error.value_or("index").c_str());
    // 2,000 games indexed first.
    for (int i = 0; i < 500; ++i)
        if (auto message = app::update_learn_index(ctx, libs)) return state.SkipWithError(message->c_str());
    std::size_t refs = 0;
    for (auto _ : state) {
        auto found = app::read_position_references(*ctx.index, kStart);
        if (!found) return state.SkipWithError(found.error().c_str());
        refs = found->size();
        benchmark::DoNotOptimize(found->data());
    }
    state.counters["refs"] = double(refs);
}
BENCHMARK(BM_LearnReferencesAtTheStart)->Unit(benchmark::kMillisecond);

// One opening tree of `nodes` nodes: up to three legal replies a node, breadth first.
app::OpeningTree big_tree(std::size_t nodes) {
    app::OpeningTree t;
    t.id = "big";
    t.record.start_fen = kStart;
    t.record.meta.title = "Cây lớn";
    struct Open {
        record::RecordNode* node;
        core::Position pos;
    };
    // Taken in order, the queue fills the tree ply by ply: at three replies a node, ten plies make
    // 88,573 nodes with the root, so 100,000 reaches into the eleventh.
    std::vector<Open> queue{{&t.record.root, *core::parse_fen_position(kStart)}};
    std::size_t made = 1, next_id = 1;
    // Children are reserved up front so that pointers into the tree stay valid.
    for (std::size_t q = 0; q < queue.size() && made < nodes; ++q) {
        // A copy, since push_back below may move the queue's storage and leave a reference
        // dangling.
        Open open = queue[q];
        const auto moves = core::legal_moves(open.pos.pieces, open.pos.side_to_move);
        // The last term stops the tree at the asked size. A position without legal moves gives
        // take = 0, so the loop below does not divide by zero.
        const std::size_t take = std::min<std::size_t>({3, moves.size(), nodes - made});
        open.node->children.reserve(take);
        for (std::size_t i = 0; i < take; ++i) {
            // Steps of 7 shifted by q vary the replies between nodes: with 44 moves, q = 0 takes
            // indexes 0, 7 and 14, and q = 1 takes 1, 8 and 15.
            const core::Move m = moves[(i * 7 + q) % moves.size()];
            record::RecordNode child;
            child.id = record::node_id_from_number(next_id++);
            child.move_uci = core::format_move_uci(open.pos.pieces, m);
            open.node->children.push_back(std::move(child));
            core::Position after = open.pos;
            core::apply_move_in_place(after.pieces, m);
            after.side_to_move = core::opponent(after.side_to_move);
            queue.push_back({&open.node->children.back(), std::move(after)});
            ++made;
        }
    }
    return t;
}

void BM_LearnTreeIndex100000Nodes(benchmark::State& state) {
    const std::vector<app::OpeningTree> trees{big_tree(100'000)};
    std::size_t refs = 0;
    for (auto _ : state) {
        const app::TreePositionIndex index = app::build_tree_position_index(trees);
        refs = index.refs.size();
        benchmark::DoNotOptimize(index.refs.data());
    }
    state.counters["refs"] = double(refs);
}
BENCHMARK(BM_LearnTreeIndex100000Nodes)->Unit(benchmark::kMillisecond);

void BM_LearnTreeLookupAtTheStart(benchmark::State& state) {
    const std::vector<app::OpeningTree> trees{big_tree(100'000)};
    const app::TreePositionIndex index = app::build_tree_position_index(trees);
    for (auto _ : state) {
        // The index is built once above, so only the query is timed, and it asks for the position
        // at the tree's root.
        auto found = app::learn_index_lookup_position(index, kStart, app::LookupFilter::all(), {});
        benchmark::DoNotOptimize(found.next.data());
    }
}
BENCHMARK(BM_LearnTreeLookupAtTheStart)->Unit(benchmark::kMicrosecond);

}  // namespace

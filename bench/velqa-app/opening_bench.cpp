// The opening trees' position index over 100,000 tree nodes, and a cached book-move lookup.
#include <benchmark/benchmark.h>

#include <random>

#include "velqa-app/study/opening.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"

namespace {

using namespace velqa;

// Builds ten deterministic move trees and times indexing all of them in one call, then times a
// book lookup for a position that was already asked for once. Trees grow from a frontier of
// child-index paths paired with the position each path reaches, so extending a node needs no
// replay of its moves. Tree building stays outside the timed loop.
constexpr const char* kStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";

// Ten trees of 10,000 nodes: random legal lines branching from random earlier nodes.
std::vector<record::CanonicalRecord> make_trees() {
    std::mt19937_64 rng(17);
    std::vector<record::CanonicalRecord> trees;
    std::uint64_t next_id = 1;
    for (int t = 0; t < 10; ++t) {
        record::CanonicalRecord r;
        r.meta.title = "Cây " + std::to_string(t);
        r.start_fen = kStart;
        // Ids run on across trees. Each tree uses 10,001 of them, so the first takes 1 to 10001
        // and the second starts at 10002.
        r.root.id = record::node_id_from_number(next_id++);
        std::vector<std::pair<std::vector<std::size_t>, core::Position>> frontier{
            {{}, *core::parse_fen_position(kStart)}};
        std::size_t nodes = 0;
        while (nodes < 10000) {
            // This copies the entry, because both parts are changed below and then moved into a
            // new frontier entry.
            auto [path, pos] = frontier[rng() % frontier.size()];
            record::RecordNode* node = &r.root;
            // Nodes are found again by index, since a push_back on a children vector may move its
            // elements and leave stored pointers dangling.
            for (auto i : path) node = &node->children[i];
            if (path.size() >= 60) continue;
            auto moves = core::legal_moves(pos.pieces, pos.side_to_move);
            if (moves.empty()) continue;
            const auto mv = moves[rng() % moves.size()];
            record::RecordNode child;
            child.id = record::node_id_from_number(next_id++);
            // The text must be made before the move is applied to these pieces.
            child.move_uci = core::format_move_uci(pos.pieces, mv);
            node->children.push_back(child);
            core::apply_move_in_place(pos.pieces, mv);
            pos.side_to_move = core::opponent(pos.side_to_move);
            path.push_back(node->children.size() - 1);
            frontier.emplace_back(std::move(path), std::move(pos));
            ++nodes;
        }
        trees.push_back(std::move(r));
    }
    return trees;
}

void BM_IndexTreePositions(benchmark::State& state) {
    const auto trees = make_trees();
    for (auto _ : state) {
        auto index = app::index_tree_positions(trees);
        if (!index) state.SkipWithError(index.error().c_str());
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_IndexTreePositions)->Unit(benchmark::kMillisecond);

void BM_BookMovesCacheHit(benchmark::State& state) {
    app::OpeningWorkspace ws;
    ws.book_source = [](std::string_view) {
        return std::vector<app::BookMove>{{"h2e2", "C2=5", std::nullopt, 0, app::BookMoveOrigin::FromLibraryBook}};
    };
    app::book_moves_cached(ws, kStart);
    for (auto _ : state) benchmark::DoNotOptimize(app::book_moves_cached(ws, kStart));
}
BENCHMARK(BM_BookMovesCacheHit);

}  // namespace

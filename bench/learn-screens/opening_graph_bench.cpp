// The opening trainer's branch graph over one tree of 100,000 nodes: the fingerprint every
// frame pays, the layout a changed tree pays, and one whole frame of the diagram (1600 x 1000
// window, a 900 x 700 diagram with the overview map, which draws every node) into the
// toolkit without a GPU. The budget of a frame is 33 ms.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdint>
#include <vector>

#include "velqa-screens/opening/opening_graph.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/fonts.hpp"

namespace {

using namespace velqa;

constexpr std::size_t kNodes = 100'000;

// A bushy opening tree: each node has one to three children (a fixed pseudo-random walk),
// breadth first until the count is reached, so it is wide as well as deep.
record::RecordNode big_tree() {
    record::RecordNode root;
    root.id = record::node_id_from_number(0);
    std::vector<record::RecordNode*> frontier{&root};
    std::uint64_t x = 0x9E3779B97F4A7C15ull, made = 1;
    static const char* const kMoves[] = {"Pháo 2 bình 5", "Mã 8 tiến 7", "Xe 9 bình 8", "Tốt 7 tiến 1", "Tượng 3 tiến 5"};
    static const char* const kUci[] = {"h2e2", "h9g7", "i9h9", "c6c5", "c9e7"};
    for (std::size_t at = 0; made < kNodes; ++at) {
        record::RecordNode* n = frontier[at];
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        const std::size_t kids = 1 + x % 3;
        n->children.reserve(kids);
        for (std::size_t k = 0; k < kids && made < kNodes; ++k, ++made) {
            record::RecordNode c;
            c.id = record::node_id_from_number(made);
            c.move_san = kMoves[(made + k) % 5];
            c.move_uci = kUci[(made + k) % 5];
            n->children.push_back(std::move(c));
        }
        for (auto& c : n->children) frontier.push_back(&c);
    }
    return root;
}

const record::RecordNode& tree() {
    static const record::RecordNode t = big_tree();
    return t;
}

void BM_GraphFingerprint100k(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(screens::opening_graph_fingerprint(tree()));
}
BENCHMARK(BM_GraphFingerprint100k)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_GraphLayout100k(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(screens::layout_opening_graph(tree()));
}
BENCHMARK(BM_GraphLayout100k)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_GraphFrameWithMap100k(benchmark::State& state) {
    ui::Context ctx;
    ctx.set_fonts(ui::build_font_definitions(ui::FontDefinitions::toolkit_defaults(), ui::FontSources::debian()).defs);
    screens::OpeningScreenState graph;
    std::vector<app::OpeningTreeCommand> commands;
    // The current node deep in the middle of the tree, so the view is centred on it.
    const record::NodeId current = record::node_id_from_number(kNodes / 2);
    const ui::Rect rect{{660, 140}, {1560, 840}};
    double time = 0.0;
    std::size_t vertices = 0;
    auto frame = [&] {
        ui::RawInput in;
        in.screen_size = {1600.0f, 1000.0f};
        in.time = (time += 1.0 / 60.0);
        const ui::FullOutput out = ctx.run(std::move(in), [&](ui::Context& c) {
            c.central_panel(
                [&](ui::Ui& ui) { screens::show_opening_graph(graph, ui, rect, tree(), current, true, commands); });
        });
        vertices = 0;
        for (const ImDrawList* l : out.draw.lists) vertices += std::size_t(l->VtxBuffer.Size);
    };
    for (int i = 0; i < 3; ++i) frame();  // fonts and the layout
    for (auto _ : state) frame();
    state.counters["nodes"] = double(graph.graph_nodes.size());
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_GraphFrameWithMap100k)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

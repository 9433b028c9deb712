// One frame of the opening trainer's trees page (headless, shapes recorded, liquid-light) over a
// store of 1,024 trees holding 100,000 nodes in all: the wide page at 1600 x 1000 with and
// without a search, and the column page at 800 x 900 with its scrolling cards. Each iteration
// is one whole frame; the fonts are baked in the first frames.
#include "velqa-screens/opening/opening_screen.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/fonts.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

namespace {

using namespace velqa;

// Builds a store of opening trees in memory and times whole frames of the trainer screen over it.
// big_store makes the data, frame_of sets up the theme, fonts and screen state and runs the
// frames, and the three benchmarks pass in only a screen size and a search text. The store is
// const and the screen state is kept from frame to frame, so the timed frames show a page that has
// already settled.
constexpr std::size_t kTrees = 1024;
constexpr std::size_t kNodes = 100'000;

// Writes the number as eight decimal digits, so 42 becomes 00000042. The modulo keeps the text at
// eight characters, and ids stay distinct for serials below 100,000,000.
record::NodeId node_id(std::size_t n) {
    record::NodeId id;
    const std::string s = fmt::format("{:08}", n % 100'000'000u);
    for (std::size_t i = 0; i < 8; ++i) id.bytes[i] = s[i];
    return id;
}

// Each tree a root with chains of branching moves, the nodes shared out evenly.
app::OpeningWorkspace big_store() {
    app::OpeningWorkspace ws;
    std::size_t serial = 0;
    // 100,000 / 1,024 is 97 with 672 left over, so the first 672 trees get 98 nodes and the rest
    // 97.
    const std::size_t per_tree = kNodes / kTrees;
    for (std::size_t t = 0; t < kTrees; ++t) {
        app::OpeningTree tree;
        tree.id = fmt::format("tree-{}", t);
        tree.description = fmt::format("Pháo đầu biến {} — Bình phong mã", t);
        tree.human_red = t % 2 == 0;
        tree.level = std::uint8_t(1 + t % 10);
        tree.record.root.id = node_id(serial++);
        // The last 1 taken off is the root, already made above. That leaves 97 or 96 nodes to hang
        // below it.
        std::size_t left = per_tree + (t < kNodes % kTrees ? 1 : 0) - 1;
        // Each pass starts again at the root and grows one chain of at most 12 nodes. With 96 left
        // that is eight full chains; with 97 a ninth chain of a single node follows.
        while (left > 0) {
            record::RecordNode* at = &tree.record.root;
            for (int depth = 0; depth < 12 && left > 0; ++depth, --left) {
                record::RecordNode child;
                child.id = node_id(serial++);
                child.move_uci = depth % 2 ? "h9g7" : "h2e2";
                child.move_san = depth % 2 ? "Mã 8 tiến 7" : "Pháo 2 bình 5";
                at->children.push_back(std::move(child));
                // The pointer stays good while the chain grows, because each push goes into the
                // children of the newest node. The root's own list grows only at the start of a
                // pass, when no pointer into it is still in use.
                at = &at->children.back();
            }
        }
        ws.catalog.trees.push_back(std::move(tree));
    }
    return ws;
}

void frame_of(benchmark::State& state, ui::Vec2 screen, std::string_view search) {
    ui::set_ui_theme(ui::ThemeKind::LiquidLight);
    // This is set for the 800-wide run too, so the runs differ only in screen size and search
    // text.
    ui::set_wide_layout(true);
    const app::OpeningWorkspace ws = big_store();
    std::size_t nodes = 0;
    // Counted from the finished trees instead of taken from kNodes, so the counter reports what
    // the page was really given.
    for (const auto& t : ws.catalog.trees) nodes += record::count_subtree_nodes(t.record.root);
    ui::Context ctx;
    ctx.set_fonts(ui::build_font_definitions(ui::FontDefinitions::toolkit_defaults(), ui::FontSources::debian()).defs);
    // Recording is what fills recorded_shapes, read for the shapes counter at the end.
    ctx.set_recording(true);
    screens::OpeningScreenState st;
    st.top_inset = 72.0f;
    st.tree_search = std::string(search);
    double time = 0.0;
    std::size_t commands = 0;
    auto frame = [&] {
        ui::RawInput in;
        in.screen_size = screen;
        in.time = (time += 1.0 / 60.0);
        ctx.run(std::move(in), [&](ui::Context& c) {
            // The commands are summed and passed to DoNotOptimize later, so the result of each
            // frame counts as used.
            c.central_panel([&](ui::Ui& ui) { commands += screens::opening_trainer_screen(ui, st, ws, false).size(); });
        });
    };
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) frame();
    state.counters["trees"] = double(ws.catalog.trees.size());
    state.counters["nodes"] = double(nodes);
    state.counters["shapes"] = double(ctx.recorded_shapes().size());
    benchmark::DoNotOptimize(commands);
}

void BM_WideTreesPage1024Trees(benchmark::State& state) { frame_of(state, {1600.0f, 1000.0f}, ""); }
BENCHMARK(BM_WideTreesPage1024Trees)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The descriptions hold the word in lower case, so this query matches them only if the search
// ignores case, accented letters included.
void BM_WideTreesPageSearch1024Trees(benchmark::State& state) { frame_of(state, {1600.0f, 1000.0f}, "BIẾN 10"); }
BENCHMARK(BM_WideTreesPageSearch1024Trees)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ColumnTreesPage1024Trees(benchmark::State& state) { frame_of(state, {800.0f, 900.0f}, ""); }
BENCHMARK(BM_ColumnTreesPage1024Trees)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

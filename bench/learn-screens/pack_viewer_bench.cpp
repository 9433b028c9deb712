// One frame of the record-pack viewer (1280 x 800, liquid-light, shapes recorded, no GPU) on
// an open game of 5,000 nodes whose selected node ends a path of 1,024 nodes: the path walk,
// the legal replay of 1,023 moves, the board, the stepping buttons and the move list's
// visible rows. Also the replay alone, and the frame with the list scrolled to its end.
#include "velqa-app/learn/pack_session.hpp"
#include "velqa-screens/learn/collection_viewer.hpp"
#include "velqa-screens/learn/pack_actions.hpp"
#include "velqa-screens/learn/pack_board.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/fonts.hpp"
#include "velqa-ui/palette.hpp"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace velqa;

constexpr std::size_t kPath = 1024, kNodes = 5000;

// Both left horses shuttling out and back along the path; the other nodes hang off it.
app::PackGameView big_game() {
    static const char* kCycle[4] = {"h0g2", "h9g7", "g2h0", "g7h9"};
    app::PackGameView g;
    g.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
    g.title = "Ván dài";
    g.game_id[15] = 1;
    std::mt19937_64 rng(5000);
    for (std::size_t i = 0; i < kNodes; ++i) {
        app::PackNode n;
        n.id = i;
        if (i > 0 && i < kPath) {
            n.parent = i - 1;
            n.move_text = kCycle[(i - 1) % 4];
        } else if (i >= kPath) {
            n.parent = rng() % kPath;
            n.move_text = "c3c4";
        }
        g.nodes.push_back(std::move(n));
    }
    g.selected_node = kPath - 1;
    return g;
}

struct Session final : app::PackSession {
    app::PackGameView game = big_game();
    bool is_valid() const override { return true; }
    std::string_view item_id() const override { return "pack-bench"; }
    std::uint8_t state() const override { return app::kPackOpen; }
    std::optional<std::string> status_text() const override { return std::nullopt; }
    std::optional<app::PackSummary> summary() const override { return app::PackSummary{"Tuyển tập", 1, 1}; }
    std::span<const app::PackGameEntry> games_page() const override { return {}; }
    std::optional<std::uint64_t> next_page() const override { return std::nullopt; }
    const app::PackGameView* open_game() const override { return &game; }
    std::optional<app::ContentWatermark> watermark() const override { return std::nullopt; }
};

void run_frames(benchmark::State& state, bool scrolled) {
    ui::set_ui_theme(ui::ThemeKind::LiquidLight);
    ui::Context ctx;
    ctx.set_fonts(ui::build_font_definitions(ui::FontDefinitions::toolkit_defaults(), ui::FontSources::debian()).defs);
    ctx.set_recording(true);
    Session session;
    screens::LearnHubState hub;
    std::vector<screens::StoreAction> actions;
    double time = 0.0;
    auto frame = [&](std::vector<ui::InputEvent> events) {
        ui::RawInput in;
        in.screen_size = {1280.0f, 800.0f};
        in.time = (time += 1.0 / 60.0);
        in.events = std::move(events);
        ctx.run(std::move(in), [&](ui::Context& c) {
            c.central_panel([&](ui::Ui& ui) {
                actions.clear();
                screens::collection_viewer(hub, ui, "pack-bench", &session, false, actions);
            });
        });
    };
    for (int i = 0; i < 3; ++i) frame({});
    if (scrolled) {
        // The pointer over the move list, then a long wheel turn to its end.
        for (const ui::LabelledWidget& w : ctx.last_widgets())
            if (w.role == ui::WidgetRole::ScrollArea) {
                const ui::Vec2 c = w.rect.center();
                for (int i = 0; i < 40; ++i)
                    frame({ui::InputEvent::pointer_moved(c), ui::InputEvent::scrolled({0.0f, -100000.0f})});
            }
    }
    for (auto _ : state) frame({});
    double rows = 0;
    for (const ui::LabelledWidget& w : ctx.last_widgets())
        if (w.role == ui::WidgetRole::Button && w.label.size() == 4) ++rows;
    state.counters["rows"] = rows;
    state.counters["board"] = screens::pack_position(session.game).has_value() ? 1 : 0;
}

void BM_PackViewerFrame1024MovePathOver5000Nodes(benchmark::State& state) { run_frames(state, false); }
BENCHMARK(BM_PackViewerFrame1024MovePathOver5000Nodes)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PackViewerFrameListScrolledToTheEnd(benchmark::State& state) { run_frames(state, true); }
BENCHMARK(BM_PackViewerFrameListScrolledToTheEnd)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PackPositionReplay1023Moves(benchmark::State& state) {
    const app::PackGameView g = big_game();
    for (auto _ : state) benchmark::DoNotOptimize(screens::pack_position(g));
}
BENCHMARK(BM_PackPositionReplay1023Moves)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

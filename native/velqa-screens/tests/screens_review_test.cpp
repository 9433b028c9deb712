/*
 * Tests the review screen at two levels: the layout, text and stepping helpers are called with
 * fixed numbers, and the whole screen is drawn in scripted frames. ReviewScreen owns everything
 * the screen reads and keeps the output of the last frame in out. The screen answers with inputs
 * such as steps or mode changes but the view stays as the test set it, so a test plays the caller
 * and changes mode, cursor or grading by hand. Reports point to an analysis without owning it, so
 * the analysis has to live as long as frames are drawn with it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ui_test_support.hpp"
#include "velqa-screens/review/review_layout.hpp"
#include "velqa-screens/review/review_screen.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::FullOutput;
using ui::InputEvent;
using ui::Key;
using ui::LabelledWidget;
using ui::PointerButton;
using ui::Rect;
using ui::set_ui_theme;
using ui::TextShape;
using ui::ThemeTextures;
using ui::Ui;
using ui::ui_theme;
using ui::Vec2;
using ui::testing::Frames;
using ui::testing::ThemeGuard;

namespace {

using app::GamePhase;
using app::ReviewInput;
using K = app::ReviewInputKind;
using ui::testing::Frames;

struct ThemeGuard {
    // The member initializer reads the current theme before the constructor body replaces it. The
    // destructor also runs when an ASSERT leaves the test early, so the global theme does not leak
    // into later tests.
    std::uint8_t saved = ui_theme();
    explicit ThemeGuard(std::uint8_t t) { set_ui_theme(t); }
    ~ThemeGuard() { set_ui_theme(saved); }
};

// Each pair holds whether Red makes the move and the phase it belongs to. The move text is the
// same for every entry, so these games suit tests of counts, sides and phases but not of
// positions.
std::shared_ptr<app::ReviewGameLine> game(const std::vector<std::pair<bool, GamePhase>>& moves) {
    auto line = std::make_shared<app::ReviewGameLine>();
    for (std::size_t i = 0; i < moves.size(); ++i)
        line->entries.push_back({"a0a1", "Nước " + std::to_string(i + 1), moves[i].first, moves[i].second});
    return line;
}
// Sides alternate and Red starts: entries 0, 2, 4 are Red's. A count of 0 gives a line without
// entries, not a null pointer.
std::shared_ptr<app::ReviewGameLine> game_of(std::size_t n, GamePhase phase = GamePhase::Opening) {
    std::vector<std::pair<bool, GamePhase>> moves;
    for (std::size_t i = 0; i < n; ++i) moves.push_back({i % 2 == 0, phase});
    return game(moves);
}

// One screen, its state and the actions of each frame.
struct ReviewScreen {
    Frames f;
    ReviewScreenState state;
    ReviewView view;
    // An empty optional is passed to the screen as a null report, which is how the wait for a
    // first result is tested. The optional holds a copy of the report, but the analysis inside it
    // stays a pointer to the test's own object.
    std::optional<GameReviewReport> report;
    std::optional<std::string> message;
    bool no_view = false;
    // Each frame overwrites this, so inputs have to be read before the next frame is drawn.
    app::ReviewScreenOutput out;

    // The default size is in the wide layout, which starts at 900. Six half-moves make three full
    // moves.
    explicit ReviewScreen(Vec2 size = {1280.0f, 800.0f}) {
        f.screen = size;
        view.analysis = game_of(6);
    }
    FullOutput frame(std::vector<InputEvent> events = {}) {
        return f.frame(
            [&](Ui& ui) {
                out = review_analysis_screen(state, ui, ThemeTextures{}, report ? &*report : nullptr,
                                             no_view ? nullptr : &view, message);
            },
            std::move(events));
    }
    const LabelledWidget* widget(std::string_view label) { return f.ctx.find_widget(label); }
    // Two frames to lay out, then the accessible press of `label`.
    app::ReviewScreenOutput press(std::string_view label) {
        frame();
        frame();
        frame({InputEvent::activate(std::string(label))});
        return out;
    }
    // Press and release go into one frame, so the key is not left held down and the next call
    // counts as a new press.
    app::ReviewScreenOutput key(Key k) {
        frame();
        frame({InputEvent::key_event(k, true), InputEvent::key_event(k, false)});
        return out;
    }
};

TEST(ScreensReviewLayout, MarginsAndChromeAtTheBreakpoints) {
    struct Case {
        const char* name;
        float width;
        bool light;
        float left, top;
    };
    const Case cases[] = {
        {"899 narrow light", 899, true, 12, 8},    {"899 narrow dark", 899, false, 12, 8},
        {"900 wide light", 900, true, 216, 12},    {"1279 wide light", 1279, true, 216, 12},
        {"1280 wide light", 1280, true, 252, 12},  {"900 wide dark", 900, false, 20, 84},
        {"1600 wide dark", 1600, false, 20, 84},
    };
    // The flag is global, so it is set before the first table and put back to false at the end.
    // From 900 on the light rows leave room for the navigation even with the flag off: 216 is 196
    // + 20 and 252 is 232 + 20.
    ui::set_wide_layout(false);
    for (const Case& c : cases) {
        const Rect r = review_content_rect({{0, 0}, {c.width, 800}}, c.light);
        EXPECT_EQ(r.min.x, c.left) << c.name;
        EXPECT_EQ(r.min.y, c.top) << c.name;
        // The right margin depends on the width alone: 12 below 900 and 20 from there, in both
        // themes.
        EXPECT_EQ(r.max.x, c.width - (c.width < 900 ? 12 : 20)) << c.name;
    }
    // With the shell's navigation shown (from 700 wide), the narrow page leaves it its room.
    ui::set_wide_layout(true);
    const Case narrow[] = {
        {"760 narrow light", 760, true, 208, 8},
        {"760 narrow dark", 760, false, 12, 80},
        {"699 narrow light", 699, true, 12, 8},
        {"699 narrow dark", 699, false, 12, 8},
    };
    for (const Case& c : narrow) {
        // With the flag on, a narrow page makes room on one side only. At 760 the light theme
        // moves the left edge to 196 + 12 = 208, the dark theme the top edge to 72 + 8 = 80. At
        // 699 the flag has no effect.
        const Rect r = review_content_rect({{0, 0}, {c.width, 800}}, c.light);
        EXPECT_EQ(r.min.x, c.left) << c.name;
        EXPECT_EQ(r.min.y, c.top) << c.name;
    }
    ui::set_wide_layout(false);
}

TEST(ScreensReviewLayout, ModeSwitchMovesBesideTheTitleFrom960) {
    // One point of width decides. At 959 the switch takes its own line at 60 with a width of 600,
    // and the header is 94 high; at 960 it moves up beside the title and the header shrinks to 64.
    const ReviewHeaderLayout under = review_header_layout({{0, 0}, {959, 700}}, false);
    EXPECT_EQ(under.height, 94.0f);
    EXPECT_EQ(under.mode_switch.min.y, 60.0f);
    EXPECT_EQ(under.mode_switch.width(), 600.0f);
    const ReviewHeaderLayout beside = review_header_layout({{0, 0}, {960, 700}}, false);
    EXPECT_EQ(beside.height, 64.0f);
    EXPECT_EQ(beside.mode_switch.min.y, 16.0f);
    // 0.34 x 960 = 326.4. The switch ends 128 short of the right edge.
    EXPECT_FLOAT_EQ(beside.mode_switch.width(), 326.4f);
    EXPECT_FLOAT_EQ(beside.mode_switch.max.x, 960.0f - 128.0f);
    EXPECT_EQ(review_header_layout({{0, 0}, {500, 700}}, true).height, 102.0f);
}

TEST(ScreensReviewLayout, SideColumnAndBoardLimits) {
    // The side column takes 0.32 of the width within limits. At 900 that would be 288, raised to
    // 320; at 2000 it would be 640, cut to 440; at 1200 the 384 stands as it is.
    EXPECT_EQ(review_wide_layout({{0, 0}, {900, 800}}, 100, ReviewMode::Whole).side, 320.0f);
    EXPECT_EQ(review_wide_layout({{0, 0}, {2000, 800}}, 100, ReviewMode::Whole).side, 440.0f);
    const ReviewWideLayout mid = review_wide_layout({{0, 0}, {1200, 800}}, 100, ReviewMode::Whole);
    EXPECT_FLOAT_EQ(mid.side, 384.0f);
    EXPECT_FLOAT_EQ(mid.column.min.x, mid.left + 18.0f);
    // A short narrow window keeps the board at 90 in both walk modes; the replay board at 1.
    const Rect shallow{{0, 0}, {600, 300}};
    EXPECT_EQ(review_narrow_layout(shallow, 120, ReviewMode::Whole).board.height(), 90.0f);
    EXPECT_EQ(review_narrow_layout(shallow, 120, ReviewMode::Phase).board.height(), 90.0f);
    EXPECT_EQ(review_narrow_layout(shallow, 120, ReviewMode::Replay).board.height(), 1.0f);
    // A roomy narrow window: graph 142, gap 10, moment panel 108 above the bottom row.
    const ReviewNarrowLayout tall = review_narrow_layout({{0, 0}, {600, 900}}, 100, ReviewMode::Whole);
    // The graph and the moments have fixed heights and the board takes the space between them. It
    // starts at 100 + 142 + 10 = 252, and the moments start at 900 - 46 - 10 - 108 = 736.
    EXPECT_EQ(tall.graph.height(), 142.0f);
    EXPECT_EQ(tall.board.min.y, 100.0f + 142.0f + 10.0f);
    EXPECT_EQ(tall.moments.min.y, 900.0f - 46.0f - 10.0f - 108.0f);
    // A board of zero width yields no fractions at all, so no empty viewport is passed on.
    EXPECT_EQ(review_board_fractions({{0, 0}, {0, 10}}, {{0, 0}, {100, 100}}), std::nullopt);
}

TEST(ScreensReview, NarrowBelow900AndTheBoardRectangle) {
    ThemeGuard theme(1);
    // The two widths lie on either side of the narrow limit. The mode tabs and a usable board
    // rectangle are required in both.
    for (float w : {899.0f, 900.0f}) {
        ReviewScreen s({w, 800.0f});
        s.frame();
        EXPECT_EQ(s.widget("Cả ván") != nullptr, true);
        // The wide header has the path; the narrow one the program's name.
        bool path = false;
        // The path is looked for among the drawn text shapes, row by row, since a laid-out text is
        // split into rows.
        for (const auto& [layer, shape] : s.f.ctx.recorded_shapes())
            if (auto* t = std::get_if<TextShape>(&shape))
                for (const auto& row : t->galley.rows) path = path || row.text.find("Thư viện") != std::string::npos;
        EXPECT_EQ(path, w >= 900.0f) << w;
        ASSERT_TRUE(s.state.board_viewport.has_value());
        // The viewport is a group of four numbers: the left and top edges, then width and height.
        // Only their sign is checked here, as the exact layout has its own tests.
        const auto [x, y, bw, bh] = *s.state.board_viewport;
        EXPECT_GT(x, 0.0f);
        EXPECT_GT(y, 0.0f);
        EXPECT_GT(bh, 0.0f);
        EXPECT_GT(bw, 0.0f);
    }
}

TEST(ScreensReview, StatusLineCases) {
    app::ReviewAnalysis old;
    // Declared before the report that points to it, so it stays alive through the loop below.
    old.stale = true;
    GameReviewReport running;
    running.running = true;
    running.done = 3;
    running.total = 40;
    GameReviewReport stale;
    stale.analysis = &old;
    GameReviewReport done;
    struct Case {
        const char* name;
        const GameReviewReport* report;
        std::optional<std::string> message;
        std::optional<std::string> text;
        // rescore offers the button for scoring again, repaint asks for further frames while
        // results are still coming in. The rows with text set exactly one of the two.
        bool rescore, repaint;
    };
    const Case cases[] = {
        {"message wins", &running, "Không đọc được tệp", "Không đọc được tệp", true, false},
        {"no report", nullptr, std::nullopt, "Tarsu B đang phân tích · 0/0 thế", false, true},
        {"older engine", &stale, std::nullopt, "Kết quả của bản engine cũ", true, false},
        {"running", &running, std::nullopt, "Tarsu B đang phân tích · 3/40 thế", false, true},
        {"done", &done, std::nullopt, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        // The order of precedence is message, missing report, outdated analysis, running, done.
        // The first row passes a running report to show that the message hides the progress, and
        // the missing report reads 0/0. A finished report gives no line, which is why the loop
        // skips the field checks for it.
        const auto line = review_status_line(c.report, c.message);
        ASSERT_EQ(line.has_value(), c.text.has_value()) << c.name;
        if (!line) continue;
        EXPECT_EQ(line->text, *c.text) << c.name;
        EXPECT_EQ(line->rescore, c.rescore) << c.name;
        EXPECT_EQ(line->repaint, c.repaint) << c.name;
        EXPECT_EQ(line->alert, c.message.has_value()) << c.name;
    }
    ReviewScreen s;
    s.report = running;
    const FullOutput out = s.frame();
    ASSERT_TRUE(out.repaint_after.has_value());
    // While the analysis runs the screen asks to be drawn again after 0.15 s; without that the
    // progress would stand still until the next input.
    EXPECT_NEAR(*out.repaint_after, 0.15, 1e-9);
    s.message = "Không đọc được tệp";
    EXPECT_TRUE(s.press("Chấm lại").reset);
}

TEST(ScreensReview, WaitingPageAndBack) {
    ReviewScreen s;
    // A null view is the time before the game is ready. The page then still needs a title and a
    // working way back.
    s.no_view = true;
    s.frame();
    EXPECT_NE(s.widget("Phân tích ván"), nullptr);
    EXPECT_NE(s.widget("Đang chuẩn bị…"), nullptr);
    EXPECT_TRUE(s.press("Trở về").close);
}

TEST(ScreensReview, KeysPerMode) {
    ReviewScreen s;
    s.frame();
    // Both pressed within one frame (the releases wait for the next).
    s.frame({InputEvent::key_event(Key::Left, true), InputEvent::key_event(Key::Right, true),
             InputEvent::key_event(Key::Left, false), InputEvent::key_event(Key::Right, false)});
    // Both steps are kept in the order of the presses; they do not cancel each other out.
    EXPECT_EQ(s.out.inputs, (std::vector<ReviewInput>{{K::Step, -1}, {K::Step, 1}}));
    EXPECT_EQ(s.key(Key::Space).inputs, (std::vector<ReviewInput>{{K::TogglePlay}}));
    EXPECT_TRUE(s.key(Key::Escape).close);

    s.view.mode = ReviewMode::Replay;
    s.view.replay_count = 3;
    // In replay mode the arrows do not step through the game, and Enter does nothing until a move
    // has been chosen on the board, which move_ready stands for.
    EXPECT_TRUE(s.key(Key::Left).inputs.empty());
    EXPECT_TRUE(s.key(Key::Enter).inputs.empty());
    s.view.move_ready = true;
    EXPECT_EQ(s.key(Key::Enter).inputs, (std::vector<ReviewInput>{{K::PlayChosenMove}}));
    // While grading Enter asks again; the workspace only plays while its exercise waits.
    s.view.grading = true;
    EXPECT_EQ(s.key(Key::Enter).inputs, (std::vector<ReviewInput>{{K::PlayChosenMove}}));
}

TEST(ScreensReview, EscapeClosesTheSheetFirst) {
    ReviewScreen s;
    s.state.details_open = true;
    s.frame();
    s.frame();
    s.frame({InputEvent::key_event(Key::Escape, true), InputEvent::key_event(Key::Escape, false)});
    // One Escape has one effect: it closes the sheet and leaves the page open. On a page without
    // the sheet the same key sets close.
    EXPECT_FALSE(s.out.close);
    EXPECT_FALSE(s.state.details_open);
}

TEST(ScreensReview, AutoplayStepsEvery800Ms) {
    ReviewScreen s;
    s.view.playing = true;
    std::vector<double> ticks;
    // 120 frames of 1/60 s cover two seconds, enough for the ticks near 0.8 s and 1.6 s.
    for (int i = 0; i < 120; ++i) {
        s.frame();
        for (const ReviewInput& in : s.out.inputs)
            if (in.kind == K::Tick) ticks.push_back(s.f.time);
    }
    ASSERT_GE(ticks.size(), 2u);
    const double start = 1.0 / 60.0;
    // Time runs from the first frame, drawn at 1/60 s. A tick can only come out when a frame is
    // drawn, so it may be late by up to one frame; the tiny extra term covers rounding.
    EXPECT_NEAR(ticks[0] - start, 0.8, 1.0 / 60.0 + 1e-9);
    EXPECT_NEAR(ticks[1] - ticks[0], 0.8, 1.0 / 60.0 + 1e-9);
    s.view.playing = false;
    s.frame();
    // Stopping forgets the time of the last tick, so playback started later does not count from an
    // old one.
    EXPECT_FALSE(s.state.autoplay_last.has_value());
}

TEST(ScreensReview, GraphDragEmitsAPositionEveryFrame) {
    ReviewScreen s;
    s.frame();
    s.frame();
    const LabelledWidget* plot = s.widget("Diễn biến ván đấu");
    ASSERT_NE(plot, nullptr);
    const Rect r = plot->rect;
    // The points lie one inside the edges, so that the press surely lands on the plot.
    const Vec2 left{r.min.x + 1.0f, r.center().y}, right{r.max.x - 1.0f, r.center().y};
    std::vector<std::int64_t> plies;
    // Takes only the positions out of the frame just drawn. It runs after the press and after each
    // of the four moves, which accounts for the minimum of five.
    const auto collect = [&] {
        for (const ReviewInput& in : s.out.inputs)
            if (in.kind == K::GoToPly) plies.push_back(in.value);
    };
    s.frame({InputEvent::pointer_moved(left)});
    s.frame({InputEvent::pointer_button(left, PointerButton::Primary, true)});
    collect();
    for (int i = 1; i <= 4; ++i) {
        s.frame({InputEvent::pointer_moved({r.min.x + r.width() * float(i) / 4.0f, r.center().y})});
        collect();
    }
    s.frame({InputEvent::pointer_button(right, PointerButton::Primary, false)});
    ASSERT_GE(plies.size(), 5u);
    // The press at the left edge gives the start of the game, and the last move at the full width
    // gives 6, the position after the final half-move.
    EXPECT_EQ(plies.front(), 0);
    EXPECT_EQ(plies.back(), 6);
    EXPECT_EQ(review_graph_ply(-50, 10, 100, 2, 8), 2u);
    EXPECT_EQ(review_graph_ply(500, 10, 100, 2, 8), 8u);
    // The position is interpolated between the first and last ply: (60 - 10) / 100 = 0.5, and 2 +
    // 0.5 x (8 - 2) = 5. Points left or right of the plot are held at its ends, 2 and 8, so a drag
    // may leave the plot.
    EXPECT_EQ(review_graph_ply(60, 10, 100, 2, 8), 5u);
}

// The plot keeps a height its curve and its "1", "0", "-1" can be read in, and its move
// numbers stay clear of the phase tabs under it, down to the narrow window's graph card.
TEST(ScreensReview, TheGraphsPlotHasRoomAtEverySize) {
    const Vec2 sizes[] = {{760, 800}, {760, 600}, {760, 1000}, {1280, 800}, {1280, 640}, {1920, 1080}};
    for (const Vec2 size : sizes)
        for (const ReviewMode mode : {ReviewMode::Whole, ReviewMode::Phase}) {
            ReviewScreen s(size);
            s.view.mode = mode;
            s.frame();
            s.frame();
            const LabelledWidget* plot = s.widget("Diễn biến ván đấu");
            ASSERT_NE(plot, nullptr) << size.x << " x " << size.y;
            // Both modes must meet the minimum height, while the distance to the tabs is checked
            // in the whole-game mode only.
            EXPECT_GE(plot->rect.height(), 30.0f) << size.x << " x " << size.y << " mode " << int(mode);
            if (mode != ReviewMode::Whole) continue;
            const LabelledWidget* tab = s.widget("Khai cuộc");
            // The distance matters only where the tabs lie under the plot; with the tabs absent or
            // higher up there is nothing to collide with.
            if (tab == nullptr || tab->rect.min.y < plot->rect.max.y) continue;
            EXPECT_GE(tab->rect.min.y, plot->rect.max.y + 16.0f) << size.x << " x " << size.y;
        }
}

// The move numbers under the plot never print over one another: a game of one move (the
// middle position is its first) reads "0" and "1", not "00" and "1".
TEST(ScreensReview, TheGraphsMoveNumbersNeverOverlap) {
    // The first number counts half-moves, the texts count full moves, which fits halving and
    // rounding up: six half-moves end at 3 and their middle, half-move 3, reads 2. Two half-moves
    // therefore show 1 twice, for the middle and for the end.
    const std::pair<std::size_t, std::vector<std::string>> cases[] = {
        {0, {"0", "0"}}, {1, {"0", "1"}}, {2, {"0", "1", "1"}}, {6, {"0", "2", "3"}}};
    for (const auto& [moves, want] : cases) {
        SCOPED_TRACE(moves);
        ReviewScreen s;
        s.f.ctx.set_recording(true);
        s.view.analysis = game_of(moves);
        s.frame();
        s.frame();
        const LabelledWidget* plot = s.widget("Diễn biến ván đấu");
        ASSERT_NE(plot, nullptr);
        std::vector<std::pair<float, const TextShape*>> labels;
        for (const auto& [layer, shape] : s.f.ctx.recorded_shapes()) {
            const auto* t = std::get_if<TextShape>(&shape);
            // The numbers have no widgets of their own, so they are picked out of the recorded
            // shapes by their height, 3 below the plot with half a point of tolerance.
            if (t && std::abs(t->pos.y - (plot->rect.max.y + 3.0f)) < 0.5f) labels.push_back({t->pos.x, t});
        }
        // Sorting by x makes neighbours comparable whatever order the labels were drawn in.
        std::sort(labels.begin(), labels.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            texts.push_back(labels[i].second->galley.rows.front().text);
            if (i == 0) continue;
            // A label may start no earlier than where the one to its left ends, that is its x plus
            // the width of its text.
            EXPECT_GE(labels[i].first, labels[i - 1].first + labels[i - 1].second->galley.size.x) << texts.back();
        }
        EXPECT_EQ(texts, want);
    }
}

TEST(ScreensReview, ReadoutsAndLineBreaks) {
    const std::pair<std::int32_t, const char*> readouts[] = {
        {355, "+0.35"}, {-5, "+0.00"}, {-1000, "-1.00"}, {0, "+0.00"}, {1250, "+1.25"}, {-359, "-0.35"}};
    // 1000 stands for 1.00 and further digits are cut off, not rounded: 355 gives +0.35 and -359
    // gives -0.35. A value such as -5 that is cut to zero takes the plus sign, so -0.00 does not
    // appear.
    for (const auto& [v, text] : readouts) EXPECT_EQ(review_value_readout(v), text) << v;
    const std::vector<std::uint32_t> positions{0, 1, 2, 3, 4, 5, 6};
    const std::vector<std::optional<std::int32_t>> values{10, 20, std::nullopt, 30, std::nullopt, 40, 50};
    const auto runs = review_graph_runs(positions, values);
    ASSERT_EQ(runs.size(), 2u);  // the lone 30 draws no segment
    // Runs are half-open index ranges: 0 to 2 covers the values 10 and 20, 5 to 7 covers 40 and
    // 50. A missing value ends a run, so the curve has a gap there instead of a line across it.
    EXPECT_EQ(runs[0].begin, 0u);
    EXPECT_EQ(runs[0].end, 2u);
    EXPECT_EQ(runs[1].begin, 5u);
    EXPECT_EQ(runs[1].end, 7u);
}

TEST(ScreensReview, EmptyGameTurnsPlaybackOffAndHasNoPhasePositions) {
    ReviewScreen s;
    s.view.analysis = game_of(0);
    s.frame();
    s.frame();
    // Without moves there is nowhere to step, so the playback buttons are drawn but disabled. The
    // details sheet stays reachable.
    for (const char* label : {"Về đầu", "Nước trước", "Phát / dừng", "Nước sau", "Về cuối"}) {
        const LabelledWidget* w = s.widget(label);
        ASSERT_NE(w, nullptr) << label;
        EXPECT_FALSE(w->enabled) << label;
    }
    ASSERT_NE(s.widget("Nước đi và phương án"), nullptr);
    EXPECT_TRUE(s.widget("Nước đi và phương án")->enabled);
    EXPECT_FALSE(s.widget("Phân tích theo giai đoạn")->enabled);
    // Even an empty game has its starting position, so the whole-game graph keeps one point while
    // the phase graph has none.
    EXPECT_EQ(review_graph_positions(s.view, false), (std::vector<std::uint32_t>{0}));
    // The mode is forced although its button is disabled, to check that the helpers cope with a
    // phase that has no entries.
    s.view.mode = ReviewMode::Phase;
    EXPECT_TRUE(review_graph_positions(s.view, true).empty());
    EXPECT_TRUE(review_phase_moment_rows(s.view, nullptr).empty());
    EXPECT_EQ(review_phase_step_target(s.view, nullptr, true), std::nullopt);
    EXPECT_EQ(review_phase_step_target(s.view, nullptr, false), std::nullopt);
    s.frame();  // phase mode of an empty game draws without reading past the moves
    // The cursor 0 equals the number of moves here, so the start of an empty game already counts
    // as its end.
    EXPECT_EQ(review_caption(s.view), "Kết thúc ván");
}

TEST(ScreensReview, PhasePositionsStepsAndMoments) {
    ReviewView v;
    v.analysis = game({{true, GamePhase::Opening},
                       {false, GamePhase::Opening},
                       {true, GamePhase::Middle},
                       {false, GamePhase::Middle},
                       {true, GamePhase::Middle},
                       {false, GamePhase::End}});
    v.phase = GamePhase::Middle;
    v.mode = ReviewMode::Phase;
    v.cursor = 2;
    // Positions are the indices of the moves in the chosen phase; the two opening moves before
    // them and the end move after them are left out.
    EXPECT_EQ(review_graph_positions(v, true), (std::vector<std::uint32_t>{2, 3, 4}));
    app::ReviewAnalysis a;
    a.turning_points.resize(1);
    // Plies count from 1 and positions from 0, so ply 5 is position 4. An error of one here would
    // send the step to the wrong move.
    a.turning_points[0].ply = 5;  // move 4
    GameReviewReport r;
    r.analysis = &a;
    // With a report, a step forward from 2 passes over 3 and lands on the turning point at 4;
    // without one it goes to the neighbour. Backwards there is no target, as 2 is the first
    // position of the phase.
    EXPECT_EQ(review_phase_step_target(v, &r, true), 4u);
    EXPECT_EQ(review_phase_step_target(v, nullptr, true), 3u);
    EXPECT_EQ(review_phase_step_target(v, &r, false), std::nullopt);
    v.cursor = 4;
    EXPECT_EQ(review_phase_step_target(v, &r, true), std::nullopt);
    // No turning point lies before 4 inside the phase, so the step back goes to the neighbour at
    // 3.
    EXPECT_EQ(review_phase_step_target(v, &r, false), 3u);
    EXPECT_EQ(review_phase_moment_rows(v, &r), (std::vector<std::uint32_t>{2, 4}));
    v.cursor = 0;
    // The rows are the same with the cursor inside the phase and before it, so moving through the
    // game does not change the list.
    EXPECT_EQ(review_phase_moment_rows(v, &r), (std::vector<std::uint32_t>{2, 4}));
    // A cursor that lies before the phase is brought to its first position.
    EXPECT_EQ(review_phase_step_target(v, nullptr, true), 2u);
    EXPECT_EQ(review_caption(v), "Nước 1 · Đỏ đi");
    v.cursor = 6;
    // The position after the last move has no move to name. A suggested line being shown takes
    // precedence over this, and its length is counted in half-moves.
    EXPECT_EQ(review_caption(v), "Kết thúc ván");
    v.line_view = 3;
    EXPECT_EQ(review_caption(v), "Phương án gợi ý · sau 3 nửa nước");
}

TEST(ScreensReview, MoveTableRowsFromEitherSide) {
    // The temporary game lives until the end of this statement. That is enough, because the rows
    // hold indices into the game and no pointers.
    const auto red_first = review_move_table_rows(game_of(3).get());
    ASSERT_EQ(red_first.size(), 2u);
    EXPECT_EQ(red_first[0].red, 0u);
    EXPECT_EQ(red_first[0].black, 1u);
    EXPECT_EQ(red_first[1].red, 2u);
    EXPECT_EQ(red_first[1].black, std::nullopt);
    // When Black starts, the first row has no Red move and the pairing shifts: entry 0 stands
    // alone on Black's side, then entries 1 and 2 share a row. Pairing by even and odd index would
    // put them on the wrong sides.
    const auto black_first = review_move_table_rows(
        game({{false, GamePhase::Opening}, {true, GamePhase::Opening}, {false, GamePhase::Opening}}).get());
    ASSERT_EQ(black_first.size(), 2u);
    EXPECT_EQ(black_first[0].red, std::nullopt);
    EXPECT_EQ(black_first[0].black, 0u);
    EXPECT_EQ(black_first[1].red, 1u);
    EXPECT_EQ(black_first[1].black, 2u);
}

TEST(ScreensReview, QuizButtonsOnTheLastPositionAndWhileGrading) {
    ReviewScreen s;
    s.view.mode = ReviewMode::Replay;
    s.view.replay_count = 3;
    // The index counts from 0, so 2 of 3 is the last position, and the skip button then also says
    // that it ends the exercise.
    s.view.replay_index = 2;
    s.frame();
    s.frame();
    ASSERT_NE(s.widget("Bỏ qua và kết thúc"), nullptr);
    EXPECT_FALSE(s.widget("Xác nhận nước đi")->enabled);
    s.view.move_ready = true;
    EXPECT_EQ(s.press("Xác nhận nước đi").inputs, (std::vector<ReviewInput>{{K::PlayChosenMove}}));
    // During grading the confirm button changes its label but stays enabled, while the buttons
    // that would alter or leave the position are switched off.
    s.view.grading = true;
    s.frame();
    s.frame();
    EXPECT_TRUE(s.widget("Đang chấm…")->enabled);
    for (const char* label : {"Tự thử", "Xem gợi ý", "Gợi ý", "Bỏ qua và kết thúc", "Hoàn tác", "Về thế gốc"})
        EXPECT_FALSE(s.widget(label)->enabled) << label;
    s.view.grading = false;
    s.view.graded = true;
    // Finishing sends the same input as going on to the next position; it is left to the receiver
    // to notice that there is none.
    EXPECT_EQ(s.press("Hoàn thành").inputs, (std::vector<ReviewInput>{{K::NextRetry}}));
    EXPECT_EQ(s.press("Thử lại").inputs, (std::vector<ReviewInput>{{K::RetryHere}}));
    EXPECT_EQ(s.press("Xem gợi ý").inputs, (std::vector<ReviewInput>{{K::RevealAnswer}}));
    // The narrow skip button is off without positions.
    ReviewScreen n({800.0f, 900.0f});
    n.view.mode = ReviewMode::Replay;
    n.frame();
    n.frame();
    ASSERT_NE(n.widget("Bỏ qua và kết thúc"), nullptr);
    EXPECT_FALSE(n.widget("Bỏ qua và kết thúc")->enabled);
    // The counter adds one to the index without looking at the count, so an empty exercise reads 1
    // / 0.
    EXPECT_NE(n.widget("Thế cờ 1 / 0"), nullptr);
}

TEST(ScreensReview, ReplaySummaryCounts) {
    ReviewScreen s;
    s.view.mode = ReviewMode::Replay;
    s.view.replay_finished = true;
    s.view.replay_seen = 12;
    s.view.replay_skipped = 5;
    s.frame();
    s.frame();
    EXPECT_NE(s.widget("Đã xem 12 thế cờ"), nullptr);
    // The number answered is derived, not stored: 12 seen less 5 skipped gives 7.
    EXPECT_NE(s.widget("Đã trả lời: 7 · Bỏ qua: 5"), nullptr);
    EXPECT_EQ(s.widget("Cả ván"), nullptr);  // only the dialog
    // Playing again has no input of its own; it is sent as a SetMode with the value 2.
    EXPECT_EQ(s.press("Chơi lại một lần nữa").inputs, (std::vector<ReviewInput>{{K::SetMode, 2}}));
    EXPECT_TRUE(s.press("Đóng phân tích").close);
}

TEST(ScreensReview, DetailsSheetOpensAFrameLateAndSlides) {
    ReviewScreen s;
    s.frame();
    s.frame();
    s.frame({InputEvent::activate("Nước đi và phương án")});
    EXPECT_TRUE(s.state.details_open);
    EXPECT_EQ(s.widget("Danh sách nước đi"), nullptr);  // asked for, not drawn yet
    s.frame();
    ASSERT_NE(s.widget("Danh sách nước đi"), nullptr);
    s.frame();  // the sheet's window knows its size from its second frame
    const float first = s.widget("Danh sách nước đi")->rect.min.y;
    // Twenty frames at 1/60 s are about 0.33 s, longer than the slide of 0.24 s. The sheet comes
    // up from below, so its y gets smaller on the way to rest.
    for (int i = 0; i < 20; ++i) s.frame();
    const float rest = s.widget("Danh sách nước đi")->rect.min.y;
    EXPECT_GT(first, rest);
    // At rest after 0.24 s: no more movement.
    s.frame();
    EXPECT_EQ(s.widget("Danh sách nước đi")->rect.min.y, rest);
}

// Fills in just the fields the explanation needs. The order of the suggestions is kept, because
// the choice among them depends on both order and source.
app::MoveReview position(std::string fen, std::vector<app::AcceptedAnswer> suggestions) {
    app::MoveReview m;
    m.fen_before = std::move(fen);
    m.accepted = std::move(suggestions);
    m.before_text = "+0.10";
    m.after_text = "-0.20";
    return m;
}

TEST(ScreensReviewDetails, ExplanationsOnPositions) {
    const std::string start = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
    // A bare board with one Rook on a1 and the black King on e9. Moving to e1 opens the empty e
    // file to the King and gives check without taking anything.
    const std::string rook = "4k4/9/9/9/9/9/9/9/R8/3K5 w";
    struct Case {
        const char* name;
        app::MoveReview m;
        // The paragraphs follow a fixed order: the source of the suggestion, what the move does,
        // whether the opponent can take at once, the value before and after, and the goal of the
        // exercise. In the second case the Cannon on h2 jumps over the one on h7, takes the Horse
        // on h9 and can be retaken by the Rook on i9.
        std::vector<std::string> contains;  // per paragraph, in order
    };
    const Case cases[] = {
        {"quiet move, no threat",
         position(start, {{"h2e2", "engine"}}),
         {"Nguồn gợi ý: engine Tarsu B.", ": không bắt quân.", "chưa có nước hợp lệ bắt ngay", "+0.10 → -0.20",
          "Mục tiêu luyện"}},
        {"a Horse taken, the taker under threat",
         position(start, {{"h2h9", "book"}}),
         {"Nguồn gợi ý: book khai cuộc.", ": bắt Mã.", "đối phương có nước hợp lệ bắt quân vừa đi", "", ""}},
        {"engine preferred over an earlier tree move, giving check",
         position(rook, {{"a1a2", "cây"}, {"a1e1", "engine"}}),
         {"engine Tarsu B", ": không bắt quân, chiếu Tướng đối phương.", "chưa có nước hợp lệ", "", ""}},
        {"only a tree move", position(rook, {{"a1a2", "cây"}, {"a1a3", "bài"}}), {"cây binh pháp của bạn", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        const auto paragraphs = review_explanation_paragraphs(c.m);
        // The count is an ASSERT because the loop below indexes the paragraphs.
        ASSERT_EQ(paragraphs.size(), 5u) << c.name;
        for (std::size_t i = 0; i < c.contains.size(); ++i)
            EXPECT_NE(paragraphs[i].find(c.contains[i]), std::string::npos) << c.name << ": " << paragraphs[i];
    }
    // No suggestion gives one sentence that says so. A position that cannot be read, or a move
    // that is impossible on it, gives an empty list, which the caller has to treat as nothing to
    // show.
    EXPECT_EQ(review_explanation_paragraphs(position(start, {})),
              (std::vector<std::string>{"Chưa có phương án đủ dữ liệu để giải thích thế này."}));
    EXPECT_TRUE(review_explanation_paragraphs(position("không phải FEN", {{"h2e2", "engine"}})).empty());
    EXPECT_TRUE(review_explanation_paragraphs(position(start, {{"z9z9", "engine"}})).empty());

    // A turning point (a drill was made of it) is labelled as its drill card.
    app::MoveReview turning = position(start, {{"h2e2", "engine"}});
    turning.turning_point = true;
    // Ply 7 is Red's fourth move: (7 + 1) / 2 = 4, the number the label has to show.
    turning.ply = 7;
    turning.move_text = "Xe 1 tiến 1";
    const auto labelled = review_explanation_paragraphs(turning);
    ASSERT_EQ(labelled.size(), 5u);
    EXPECT_EQ(labelled[3], "Ưu thế tham khảo của người đi: +0.10 → -0.20 sau nước đã chơi. Bước ngoặt · nước 4 (Xe 1 "
                           "tiến 1): nước này đã thành bài luyện.");
    // The label replaces the sentence that says the values are not used for labelling; the two
    // must not appear together.
    EXPECT_EQ(labelled[3].find("chưa dùng để gắn nhãn"), std::string::npos);
}

TEST(ScreensReviewDetails, SheetShowsTheRestWhenTheExplanationFails) {
    ReviewScreen s;
    s.view.analysis = game_of(2);
    app::ReviewAnalysis a;
    // The unreadable position makes the explanation come back empty, while the texts set below do
    // not depend on it and have to be shown all the same.
    a.moves.push_back(position("không phải FEN", {{"h2e2", "engine"}}));
    a.moves[0].move_text = "Pháo 2 bình 5";
    a.moves[0].line_texts = {"Mã 8 tiến 7", "Xe 9 bình 8"};
    GameReviewReport r;
    r.analysis = &a;
    s.report = r;
    s.state.details_open = true;
    s.frame();
    s.frame();
    EXPECT_NE(s.widget("Đã đi: Pháo 2 bình 5"), nullptr);
    EXPECT_NE(s.widget("Ưu thế người đi: +0.10 → -0.20"), nullptr);
    EXPECT_EQ(s.widget("Nguồn gợi ý: engine Tarsu B."), nullptr);
    EXPECT_NE(s.widget("Chưa ghi nhận lệch cây hoặc book."), nullptr);
    EXPECT_NE(s.widget("1 · Đỏ · Nước 1"), nullptr);
    s.frame({InputEvent::activate("Xe 9 bình 8")});
    // The value is the number of half-moves of the line to show, counted from 1: the second text
    // gives 2.
    EXPECT_EQ(s.out.inputs, (std::vector<ReviewInput>{{K::ShowLine, 2}}));
    s.frame({InputEvent::activate("1 · Đỏ · Nước 1")});
    // The move list counts from 0 instead. Its first row leads to ply 0, the position before that
    // move was played.
    EXPECT_EQ(s.out.inputs, (std::vector<ReviewInput>{{K::GoToPly, 0}}));
}

}  // namespace
}  // namespace velqa::screens

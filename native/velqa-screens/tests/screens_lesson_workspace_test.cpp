/*
 * Checks the lesson workspace from pure arithmetic up to whole frames. The layout, control and
 * part functions are called directly with numbers. The screen tests go through the Workspace
 * fixture, which keeps one state and one view, draws a frame with the given input events and
 * stores the actions that frame returned. Tests then read those actions, the areas the screen
 * wrote into the state, and the widgets and shapes recorded in the UI context. Order matters:
 * widgets and shapes describe the latest frame, so a changed view must be drawn before they are
 * read.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ui_test_support.hpp"
#include "velqa-screens/lesson/lesson_parts.hpp"
#include "velqa-screens/lesson/lesson_workspace.hpp"
#include "velqa-screens/lesson/workspace_controls.hpp"
#include "velqa-screens/lesson/workspace_sheets.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::Color32;
using ui::dialog_window_rect;
using ui::FullOutput;
using ui::InputEvent;
using ui::Key;
using ui::LabelledWidget;
using ui::opaque;
using ui::palette_ink;
using ui::PointerButton;
using ui::Rect;
using ui::RectShape;
using ui::set_ui_theme;
using ui::TextShape;
using ui::ThemeTextures;
using ui::Ui;
using ui::ui_theme;
using ui::Vec2;
using ui::WidgetRole;
using ui::testing::Frames;

namespace lesson_workspace_test {

using ui::testing::Frames;
using Kind = LessonPlayerAction::Kind;

// Board height divided by width: a board 608 points high is 608 / 1.13, about 538 points wide.
constexpr float kAspect = 1.13f;

// Allows 0.01 of a point for float rounding on the edges. A failure is reported at the lines in
// this helper, so the text in what is the means of telling which case failed.
void expect_rect(Rect got, Rect want, const std::string& what) {
    EXPECT_NEAR(got.min.x, want.min.x, 0.01f) << what;
    EXPECT_NEAR(got.min.y, want.min.y, 0.01f) << what;
    EXPECT_NEAR(got.max.x, want.max.x, 0.01f) << what;
    EXPECT_NEAR(got.max.y, want.max.y, 0.01f) << what;
}

// ---- layout arithmetic ----------------------------------------------------------------

TEST(ScreensLessonWorkspaceLayout, SidePanelClampAndMainColumn) {
    struct Case {
        float w;
        bool scene;
        float panel, content_top;
    };
    // 0.28 of the inner width (w - 32): below 270, between, above 400.
    const Case cases[] = {{900.0f, false, 270.0f, 124.0f}, {1280.0f, true, 349.44f, 72.0f}, {1600.0f, false, 400.0f, 124.0f}};
    for (const Case& c : cases) {
        // At 1280 the inner width is 1248, and 0.28 of it is 349.44. At 900 the share is 243.04
        // and is raised to 270; at 1600 it is 439.04 and is cut to 400.
        const WorkspacePageLayout l = workspace_page_layout({{0.0f, 0.0f}, {c.w, 800.0f}}, c.scene);
        const std::string what = std::to_string(c.w);
        EXPECT_NEAR(l.panel_width, c.panel, 0.01f) << what;
        EXPECT_FLOAT_EQ(l.left, 16.0f) << what;
        EXPECT_FLOAT_EQ(l.content_top, c.content_top) << what;
        // The main column stops one 16-point gap before the panel. At 1280 that is 16 + 1248 -
        // 349.44 - 16 = 898.56, a column 882.56 wide.
        EXPECT_NEAR(l.main_right, 16.0f + (c.w - 32.0f) - c.panel - 16.0f, 0.01f) << what;
        EXPECT_FLOAT_EQ(l.content_height, 800.0f - c.content_top - 16.0f) << what;
        // The panel ends at the right screen margin, 898.56 + 16 + 349.44 = 1264 at width 1280,
        // and at the bottom margin, 800 - 16 = 784.
        expect_rect(l.side_panel(), {{l.main_right + 16.0f, c.content_top}, {l.main_right + 16.0f + c.panel, 784.0f}},
                    what);
    }
    // A screen narrower than the panel keeps a main column one point wide.
    const WorkspacePageLayout tiny = workspace_page_layout({{0.0f, 0.0f}, {200.0f, 100.0f}}, false);
    // Unclamped, the column would run from 16 to 16 + 168 - 270 - 16 = -102. The height would be
    // 100 - 124 - 16 = -40. Both stop at 1, so later divisions and rectangles do not get zero or
    // negative sizes.
    EXPECT_FLOAT_EQ(tiny.main_width, 1.0f);
    EXPECT_FLOAT_EQ(tiny.content_height, 1.0f);
}

TEST(ScreensLessonWorkspaceLayout, BoardSlotAndVideo) {
    const Rect screen{{0.0f, 0.0f}, {1280.0f, 800.0f}};
    // Scene lesson: CH 712, MW 882.56; the height rule wins.
    const WorkspacePageLayout scene = workspace_page_layout(screen, true);
    // The board gives up 104 of the 712 points of content height. The width rule would allow 1.13
    // * 882.56, about 997, so it does not bind here. The top is content_top 72 plus 8.
    const float bh = 608.0f, bw = 608.0f / kAspect;
    expect_rect(lecture_board_rect(scene, kAspect),
                Rect::from_min_size({(16.0f + scene.main_right - bw) / 2.0f, 80.0f}, {bw, bh}), "lecture board");
    // Video lesson: CH 660.
    const WorkspacePageLayout video = workspace_page_layout(screen, false);
    // The slot gives up 148 of the 660 points and starts 48 below content_top 124, which is 172.
    const float sh = 512.0f, sw = 512.0f / kAspect;
    expect_rect(practice_slot_rect(video, kAspect),
                Rect::from_min_size({(16.0f + video.main_right - sw) / 2.0f, 172.0f}, {sw, sh}), "practice slot");
    // The width bounds the video: 882.56 < (660 - 140) * 16 / 9.
    expect_rect(lecture_video_rect(video), Rect::from_min_size({16.0f, 164.0f}, {882.56f, 882.56f * 9.0f / 16.0f}),
                "video");
    // A wide, short screen: the width rule bounds the board and the slot.
    const WorkspacePageLayout flat = workspace_page_layout({{0.0f, 0.0f}, {700.0f, 2000.0f}}, true);
    // The main column is 382 wide here, so the board is 431.66 high and the slot, 24 points
    // narrower, 404.54. The height rule would have allowed the board 1912 - 104 = 1808.
    EXPECT_NEAR(lecture_board_rect(flat, kAspect).height(), kAspect * flat.main_width, 0.01f);
    EXPECT_NEAR(practice_slot_rect(flat, kAspect).height(), kAspect * (flat.main_width - 24.0f), 0.01f);
    // Very short: the lecture board keeps 120 points.
    const WorkspacePageLayout low = workspace_page_layout({{0.0f, 0.0f}, {1280.0f, 250.0f}}, true);
    // The content height is 250 - 72 - 16 = 162, and 162 - 104 = 58 is below the minimum, so 120
    // applies even though the board then takes most of the content area.
    EXPECT_FLOAT_EQ(lecture_board_rect(low, kAspect).height(), 120.0f);
}

TEST(ScreensLessonWorkspaceLayout, FocusNarrowAndWide) {
    struct Case {
        float w, h;
        bool narrow;
        float panel_w;
    };
    // The narrow test includes its limit, hence the pair at 1200 and 1201. In the wide form the
    // panel is 0.34 of the width held between 280 and 420: 1201 gives 408.34, 700 gives 238 and is
    // raised, 2000 gives 680 and is cut.
    const Case cases[] = {
        {1200.0f, 1000.0f, true, 1184.0f},  // exactly 1.2 h: narrow
        {1201.0f, 1000.0f, false, 408.34f},  // one point above: wide, 0.34 w
        {700.0f, 500.0f, false, 280.0f},     // 0.34 w below 280
        {2000.0f, 1000.0f, false, 420.0f},   // above 420
    };
    for (const Case& c : cases) {
        const WorkspaceFocusLayout l = workspace_focus_layout({{0.0f, 0.0f}, {c.w, c.h}});
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
        EXPECT_EQ(l.narrow, c.narrow) << what;
        EXPECT_NEAR(l.panel.width(), c.panel_w, 0.01f) << what;
        if (c.narrow) {
            // The narrow board space starts 60 from the top and leaves 112 below, so 1000 high
            // becomes 828. The panel rectangle spans the screen less 8 on each side and therefore
            // overlaps it.
            expect_rect(l.board_space, Rect::from_min_size({4.0f, 60.0f}, {c.w - 8.0f, c.h - 172.0f}), what);
            expect_rect(l.panel, {{8.0f, 8.0f}, {c.w - 8.0f, c.h - 8.0f}}, what);
        } else {
            EXPECT_NEAR(l.panel.max.x, c.w - 8.0f, 0.01f) << what;
            // Three gaps of 8 separate the screen edges, the board space and the panel: 1201 -
            // 408.34 - 24 = 768.66 for the board.
            expect_rect(l.board_space, Rect::from_min_size({8.0f, 8.0f}, {c.w - c.panel_w - 24.0f, c.h - 16.0f}), what);
        }
    }
    // The space is wider than the board needs: 600 / 1.13 is about 531 of the 800 points, so the
    // height fills and the rest is split evenly left and right.
    const Rect board = focus_board_rect({{0.0f, 0.0f}, {800.0f, 600.0f}}, kAspect);
    EXPECT_FLOAT_EQ(board.height(), 600.0f);
    EXPECT_NEAR(board.center().x, 400.0f, 0.01f);
}

TEST(ScreensLessonWorkspaceLayout, BackdropBands) {
    const Rect screen{{0.0f, 0.0f}, {1000.0f, 800.0f}};
    const Rect hole{{200.0f, 100.0f}, {700.0f, 500.0f}};  // 500 x 400
    // Without a hole there is a single band instead of four, whatever the inner rectangle would
    // have been.
    ASSERT_EQ(backdrop_bands(screen, std::nullopt, true).size(), 1u);
    struct Case {
        bool dimmed;
        Rect inner;
    };
    // When dimmed, the opening shrinks by 13 points at the left and right and by 10 at the top and
    // bottom, so the bands also cover a rim of the hole.
    const Case cases[] = {{false, hole}, {true, {{213.0f, 110.0f}, {687.0f, 490.0f}}}};
    for (const Case& c : cases) {
        const auto bands = backdrop_bands(screen, hole, c.dimmed);
        ASSERT_EQ(bands.size(), 4u);
        const Rect& h = c.inner;
        // The upper and lower bands take the full width, and the side bands fill just the height
        // between them. The four meet without overlapping, so a translucent colour is not laid
        // twice at the corners.
        expect_rect(bands[0], {{0.0f, 0.0f}, {1000.0f, h.min.y}}, "above");
        expect_rect(bands[1], {{0.0f, h.max.y}, {1000.0f, 800.0f}}, "below");
        expect_rect(bands[2], {{0.0f, h.min.y}, {h.min.x, h.max.y}}, "left");
        expect_rect(bands[3], {{h.max.x, h.min.y}, {1000.0f, h.max.y}}, "right");
    }
}

// ---- controls ---------------------------------------------------------------------------

TEST(ScreensLessonWorkspaceControls, RatesClockAndSliderArithmetic) {
    EXPECT_EQ(next_playback_rate(1.0f), 1.5f);
    EXPECT_EQ(next_playback_rate(1.5f), 2.0f);
    EXPECT_EQ(next_playback_rate(2.0f), 0.75f);
    EXPECT_EQ(next_playback_rate(0.75f), 1.0f);
    // A rate outside the cycle 1, 1.5, 2, 0.75 moves on to the next higher one in it.
    EXPECT_EQ(next_playback_rate(1.25f), 1.5f);
    EXPECT_EQ(playback_rate_label(1.0f), "1×");
    EXPECT_EQ(playback_rate_label(0.75f), "0.75×");
    // Minutes run past 59 with no hour field, and part seconds are dropped: 61,999 ms shows as
    // 01:01.
    EXPECT_EQ(lesson_clock_text(4'500'000), "75:00");
    EXPECT_EQ(lesson_clock_text(61'999), "01:01");
    EXPECT_EQ(lesson_clock_text(0), "00:00");

    // Maximum 0 behaves as 1: the right end is 1, the middle rounds half away from zero.
    EXPECT_EQ(seek_value_at(100.0f, 0.0f, 100.0f, 0), 1u);
    EXPECT_EQ(seek_value_at(50.0f, 0.0f, 100.0f, 0), 1u);
    // Pointer positions beyond the track are held to its ends. Inside it the share is rounded: 25
    // of 100 points with maximum 10 is 2.5, which becomes 3.
    EXPECT_EQ(seek_value_at(-20.0f, 0.0f, 100.0f, 10), 0u);
    EXPECT_EQ(seek_value_at(500.0f, 0.0f, 100.0f, 10), 10u);
    EXPECT_EQ(seek_value_at(25.0f, 0.0f, 100.0f, 10), 3u);
    // This local name hides ui::Key for the rest of the test.
    struct Key {
        std::uint64_t value, max;
        bool left, right;
        std::uint64_t want;
    };
    // A step is a hundredth of the maximum, 10 for 1000, and at least 1. Left is applied before
    // Right, with clamping after each: from 0 of 100, Left stays at 0 and Right gives 1. A value
    // past the maximum, 120 of 100, comes back to 100.
    const Key keys[] = {
        {0, 100, true, true, 1},     {100, 100, true, true, 100}, {50, 1000, true, false, 40},
        {5, 1000, true, false, 0},   {995, 1000, false, true, 1000}, {0, 0, false, true, 1},
        {120, 100, false, true, 100},
    };
    for (const Key& k : keys)
        EXPECT_EQ(seek_keyboard_value(k.value, k.max, k.left, k.right), k.want) << k.value << " of " << k.max;
}

TEST(ScreensLessonWorkspaceControls, PillColours) {
    // The theme is shared by the whole process, so it is put back at the end. The checks use
    // EXPECT, which carries on after a failure and so still reaches that restore.
    const std::uint8_t saved = ui_theme();
    set_ui_theme(1);
    EXPECT_EQ(pill_colours(true, true, false).fill, opaque(0, 112, 86));
    EXPECT_EQ(pill_colours(true, true, false).stroke, opaque(0, 112, 86));
    EXPECT_EQ(pill_colours(false, true, false).fill, opaque(249, 250, 247));
    EXPECT_EQ(pill_colours(false, true, true).fill, (Color32{232, 233, 230, 237}));
    // Disabled wins over hover: the fill stays at its resting colour instead of the hovered 232,
    // 233, 230, and the text drops to alpha 115.
    const PillColours off = pill_colours(false, false, true);
    EXPECT_EQ(off.fill, opaque(249, 250, 247)) << "a disabled fill does not react to hover";
    EXPECT_EQ(off.text, (Color32{11, 27, 23, 115}));
    set_ui_theme(0);
    EXPECT_EQ(pill_colours(false, true, false).fill, palette_ink());
    EXPECT_EQ(pill_colours(false, true, false).text, opaque(239, 230, 207));
    set_ui_theme(saved);
}

// ---- parts --------------------------------------------------------------------------------

TEST(ScreensLessonParts, CurrentPartAndLength) {
    // The numbers are start and end in milliseconds. The second part overlaps the first, and the
    // third ends before it starts.
    const std::vector<LessonPart> parts = {{"Mở đầu", 0, 10'000}, {"Chồng lấn", 5'000, 20'000}, {"Ngược", 30'000, 25'000}};
    struct Case {
        std::uint64_t position;
        std::optional<std::size_t> want;
    };
    // The first part in list order that holds the position wins, so 7,000 gives part 0 although
    // part 1 holds it too. The end is exclusive: 10,000 passes to part 1, and 20,000 belongs to
    // none.
    const Case cases[] = {{0, 0}, {9'999, 0}, {7'000, 0}, {10'000, 1}, {20'000, std::nullopt}, {27'000, std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(current_lesson_part(parts, c.position), c.want) << c.position;
    EXPECT_EQ(lesson_part_length_text(parts[1]), "00:15");
    // The times are unsigned, so a plain 25,000 - 30,000 would wrap to a huge length; a reversed
    // part reads as zero.
    EXPECT_EQ(lesson_part_length_text(parts[2]), "00:00");

    // The list scrolls once, in the frame a part becomes current.
    LessonWorkspaceState s;
    LessonWorkspaceView v;
    v.parts = parts;
    v.position_ms = 1'000;
    // The state remembers the start time of the current part, and the call returns true when that
    // changes to another part. A second call at the same position therefore returns false.
    EXPECT_TRUE(track_current_part(s, v));
    EXPECT_FALSE(track_current_part(s, v));
    v.position_ms = 12'000;
    EXPECT_TRUE(track_current_part(s, v));
    EXPECT_EQ(s.current_part_start, 5'000u);
    v.position_ms = 22'000;
    // Leaving the parts clears the remembered start but asks for no scroll, as there is no row to
    // show.
    EXPECT_FALSE(track_current_part(s, v));
    EXPECT_FALSE(s.current_part_start);
}

// ---- the screen, frame by frame ----------------------------------------------------------

LessonWorkspaceView video_lesson() {
    LessonWorkspaceView v;
    v.title = "Pháo đầu đối Bình phong mã";
    v.lesson_key = "lesson-1";
    v.parts = {{"Khai cuộc", 0, 60'000}, {"Trung cuộc", 60'000, 100'000}};
    // The last field marks the current move. It comes from the view and is not worked out from the
    // position: the second move is current although 95,000 lies past all three times.
    v.moves = {{"1. Pháo 2 bình 5", std::nullopt, 5'000, false},
               {"1... Mã 8 tiến 7", std::nullopt, 9'000, true},
               {"2. Mã 2 tiến 3", std::nullopt, 14'000, false}};
    // Five seconds before the end and inside the second part, so a ten-second step forward has to
    // be clamped.
    v.position_ms = 95'000;
    v.duration_ms = 100'000;
    v.has_position = true;
    return v;
}

// Drives the screen as a host would. The state lives on between frames, the view is the input a
// test edits, and last is overwritten by each frame, so it must be read before the next one is
// drawn.
struct Workspace {
    Frames f;
    ThemeTextures atlas;
    LessonWorkspaceState state;
    LessonWorkspaceView view = video_lesson();
    std::vector<LessonPlayerAction> last;

    Workspace() { f.screen = {1280.0f, 800.0f}; }
    // The screen size is read when the frame is drawn, so a test can resize by setting f.screen
    // between calls.
    FullOutput frame(std::vector<InputEvent> events = {}) {
        return f.frame(
            [&](Ui& ui) { last = lesson_workspace_screen(state, ui, atlas, view, {{0.0f, 0.0f}, f.screen}, kAspect); },
            std::move(events));
    }
    // The first frame puts the edited view and state on screen, so the activation meets widgets
    // that match them. Actions of that first frame are discarded; the result comes from the
    // activation frame.
    std::vector<LessonPlayerAction> press(std::string_view label) {
        frame();
        frame({InputEvent::activate(std::string(label))});
        return last;
    }
    // Null when no widget has that label. Tests copy what they need, such as a centre point,
    // before drawing again.
    const LabelledWidget* widget(std::string_view label) { return f.ctx.find_widget(label); }
    // Compares whole rows of text, so a part of a line does not count, and neither does a text
    // that was wrapped or shortened.
    bool painted(std::string_view text) {
        for (const auto& [layer, s] : f.ctx.recorded_shapes())
            if (auto* t = std::get_if<TextShape>(&s))
                for (const auto& row : t->galley.rows)
                    if (row.text == text) return true;
        return false;
    }
};

TEST(ScreensLessonWorkspace, NavigationWithoutMovesAndWithoutACurrentOne) {
    Workspace w;
    // A view whose lesson key differs from the state's resets the state. Setting the key first
    // keeps the Practice tab chosen on the next line.
    w.state.lesson_key = w.view.lesson_key;
    w.state.tab = WorkspaceTab::Practice;
    w.view.moves.clear();
    w.frame();
    EXPECT_TRUE(w.painted("Nước 0 / 0"));
    ASSERT_TRUE(w.widget("Sau") && w.widget("Cuối") && w.widget("Đầu"));
    EXPECT_FALSE(w.widget("Sau")->enabled);
    EXPECT_FALSE(w.widget("Cuối")->enabled);
    // A disabled control gives no action, while first and previous stay usable without moves and
    // seek to 0.
    EXPECT_TRUE(w.press("Sau").empty());
    EXPECT_EQ(w.press("Đầu"), (std::vector<LessonPlayerAction>{{Kind::Seek, 0}}));
    EXPECT_EQ(w.press("Trước"), (std::vector<LessonPlayerAction>{{Kind::Seek, 0}}));

    // Items without a current one: "Sau" goes to the first, "Cuối" to the last.
    w.view = video_lesson();
    for (auto& m : w.view.moves) m.current = false;
    EXPECT_EQ(w.press("Sau"), (std::vector<LessonPlayerAction>{{Kind::Seek, 5'000}}));
    EXPECT_EQ(w.press("Cuối"), (std::vector<LessonPlayerAction>{{Kind::Seek, 14'000}}));
    // At the second item: "Trước" goes to the first, "Sau" to the third.
    w.view = video_lesson();
    w.frame();
    EXPECT_TRUE(w.painted("Nước 2 / 3"));
    EXPECT_EQ(w.press("Trước"), (std::vector<LessonPlayerAction>{{Kind::Seek, 5'000}}));
    EXPECT_EQ(w.press("Sau"), (std::vector<LessonPlayerAction>{{Kind::Seek, 14'000}}));
}

TEST(ScreensLessonWorkspace, TabsRatesAndTenSecondSteps) {
    Workspace w;
    // Entering practice pauses the video. Going back to the lecture sends nothing, so playback is
    // not resumed by the tab itself.
    EXPECT_EQ(w.press("Thực hành"), (std::vector<LessonPlayerAction>{{Kind::Playback, 0, false, 1.0f}}));
    EXPECT_EQ(w.state.tab, WorkspaceTab::Practice);
    EXPECT_TRUE(w.press("Bài giảng").empty());
    EXPECT_EQ(w.state.tab, WorkspaceTab::Lecture);

    for (float want : {1.5f, 2.0f, 0.75f, 1.0f}) {
        EXPECT_EQ(w.press("Tốc độ phát"), (std::vector<LessonPlayerAction>{{Kind::Playback, 0, false, want}}));
        EXPECT_EQ(w.state.playback_rate, want);
    }
    w.state.playback_rate = 1.25f;
    EXPECT_EQ(w.press("Tốc độ phát"), (std::vector<LessonPlayerAction>{{Kind::Playback, 0, false, 1.5f}}));
    // Play carries the rate kept in the state, here the 1.5 from the press before.
    EXPECT_EQ(w.press("Phát"), (std::vector<LessonPlayerAction>{{Kind::Playback, 0, true, 1.5f}}));

    // 95,000 + 10,000 is held to the duration, 100,000. Below, 4,000 - 10,000 would wrap in
    // unsigned arithmetic and is held to 0.
    EXPECT_EQ(w.press("Tới 10 giây"), (std::vector<LessonPlayerAction>{{Kind::Seek, 100'000}}));
    w.view.position_ms = 4'000;
    EXPECT_EQ(w.press("Lùi 10 giây"), (std::vector<LessonPlayerAction>{{Kind::Seek, 0}}));
    w.view.position_ms = 0;
    w.view.duration_ms = 75 * 60'000;
    w.frame();
    EXPECT_TRUE(w.painted("00:00 / 75:00"));

    // A new lesson starts afresh: lecture tab, rate 1, no sheet.
    w.state.tab = WorkspaceTab::Practice;
    w.state.review_sheet_open = true;
    w.view.lesson_key = "lesson-2";
    w.frame();
    EXPECT_EQ(w.state.tab, WorkspaceTab::Lecture);
    EXPECT_EQ(w.state.playback_rate, 1.0f);
    EXPECT_FALSE(w.state.any_sheet_open());
}

TEST(ScreensLessonWorkspace, AreasWithAndWithoutAPosition) {
    Workspace w;
    w.frame();
    const WorkspacePageLayout l = workspace_page_layout({{0.0f, 0.0f}, {1280.0f, 800.0f}}, false);
    // The screen writes these areas while drawing, and an empty one means there is nothing to
    // place. ASSERT guards the dereference that follows.
    ASSERT_TRUE(w.state.video_area);
    expect_rect(*w.state.video_area, lecture_video_rect(l), "video");
    EXPECT_FALSE(w.state.board_area);
    w.view.has_position = false;
    w.frame();
    EXPECT_TRUE(w.state.video_area) << "the video does not need a position";

    w.state.tab = WorkspaceTab::Practice;
    w.frame();
    // Without a position the slot keeps its place and shows a hint, but no board area is reported.
    EXPECT_FALSE(w.state.board_area);
    EXPECT_FALSE(w.state.video_area);
    ASSERT_TRUE(w.state.practice_slot);
    EXPECT_TRUE(w.painted("Đoạn này chưa có thế cờ"));
    EXPECT_FALSE(w.widget("Tự luyện từ đây")->enabled);
    w.view.has_position = true;
    w.frame();
    ASSERT_TRUE(w.state.board_area);
    expect_rect(*w.state.board_area, practice_slot_rect(l, kAspect), "slot");
    EXPECT_EQ(w.press("Tự luyện từ đây"), (std::vector<LessonPlayerAction>{{Kind::Practice}}));

    // A scene lesson: the lecture board, "Thực hành tại đây" always enabled.
    w.view.scene_lesson = true;
    w.view.has_position = false;
    w.state.tab = WorkspaceTab::Lecture;
    w.frame();
    EXPECT_FALSE(w.state.board_area);
    EXPECT_FALSE(w.state.video_area);
    EXPECT_TRUE(w.painted("Đoạn này chưa có thế cờ"));
    // Labels are matched whole, so the scene lesson's longer button does not count as the missing
    // tab.
    EXPECT_FALSE(w.widget("Thực hành"));
    EXPECT_EQ(w.press("Thực hành tại đây"), (std::vector<LessonPlayerAction>{{Kind::Playback, 0, false, 1.0f}}));
    EXPECT_EQ(w.state.tab, WorkspaceTab::Practice);
    // Unlike the tab of a video lesson, returning from practice in a scene lesson also starts
    // playback again.
    EXPECT_EQ(w.press("Trở lại bài giảng"), (std::vector<LessonPlayerAction>{{Kind::Playback, 0, true, 1.0f}}));
    EXPECT_EQ(w.state.tab, WorkspaceTab::Lecture);
    w.view.has_position = true;
    w.frame();
    ASSERT_TRUE(w.state.board_area);
    // Built with the scene flag, because the content of a scene lesson starts at 72 instead of
    // 124.
    expect_rect(*w.state.board_area, lecture_board_rect(workspace_page_layout({{0.0f, 0.0f}, {1280.0f, 800.0f}}, true), kAspect),
                "lecture board");
}

TEST(ScreensLessonWorkspace, FullScreenVideoAndSceneFocus) {
    Workspace w;
    w.press("Toàn màn hình");
    ASSERT_TRUE(w.state.fullscreen);
    // The full-screen video has no controls of its own, so activating these labels finds nothing
    // to act on and the action list stays empty.
    const FullOutput out = w.frame({InputEvent::activate("Quay lại"), InputEvent::activate("Phát")});
    EXPECT_TRUE(w.last.empty());
    ASSERT_TRUE(w.state.video_area);
    expect_rect(*w.state.video_area, {{0.0f, 0.0f}, {1280.0f, 800.0f}}, "whole screen");
    bool black = false;
    for (const auto& [layer, s] : w.f.ctx.recorded_shapes())
        if (auto* r = std::get_if<RectShape>(&s))
            black = black || (r->fill == opaque(0, 0, 0) && r->rect == Rect{{0.0f, 0.0f}, {1280.0f, 800.0f}});
    EXPECT_TRUE(black);
    EXPECT_FALSE(w.widget("Quay lại"));
    (void)out;

    // A scene lesson full screen: the focus layout; its back control leaves it without an action.
    w.view.scene_lesson = true;
    // The full-screen flag survives the switch because the lesson key is unchanged. 1280 is above
    // 1.2 * 800 = 960, so this is the wide layout; 900 by 1000 further down is the narrow one.
    w.frame();
    EXPECT_FALSE(w.state.video_area);
    ASSERT_TRUE(w.state.board_area);
    EXPECT_TRUE(w.widget("Các phần trong bài")) << "wide: the parts panel";
    EXPECT_TRUE(w.press("Quay lại").empty());
    EXPECT_FALSE(w.state.fullscreen);
    w.state.fullscreen = true;
    w.f.screen = {900.0f, 1000.0f};
    w.frame();
    EXPECT_FALSE(w.widget("Các phần trong bài")) << "narrow: no parts panel";
    EXPECT_TRUE(w.widget("Tua bài giảng"));
}

TEST(ScreensLessonWorkspace, SheetsOpenNextFrameHideTheVideoAndClose) {
    Workspace w;
    w.frame();
    const FullOutput asked = w.f.frame(
        [&](Ui& ui) { w.last = lesson_workspace_screen(w.state, ui, w.atlas, w.view, {{0.0f, 0.0f}, w.f.screen}, kAspect); },
        {InputEvent::activate("Nước đi")});
    EXPECT_TRUE(w.state.moves_sheet_open);
    EXPECT_FALSE(w.state.video_area);
    EXPECT_FALSE(w.widget("Đóng")) << "no sheet in the frame it is asked for";
    // The sheet appears a frame after the request, so that frame must ask for another with no
    // delay. Without it the sheet would wait for the next input. The video area is already cleared
    // by then.
    ASSERT_TRUE(asked.repaint_after);
    EXPECT_EQ(*asked.repaint_after, 0.0);
    w.frame();
    EXPECT_TRUE(w.widget("Đóng"));
    EXPECT_FALSE(w.state.video_area);

    // Choosing a move: one Seek, closed in that frame.
    w.frame({InputEvent::activate("2. Mã 2 tiến 3")});
    EXPECT_EQ(w.last, (std::vector<LessonPlayerAction>{{Kind::Seek, 14'000}}));
    EXPECT_FALSE(w.state.moves_sheet_open);
    // Closing gives the video area back in the same frame as the choice, with no empty frame
    // between.
    EXPECT_TRUE(w.state.video_area);

    // Review: a side, closed.
    w.state.review_sheet_open = true;
    w.frame();
    w.frame({InputEvent::activate("Ôn bên Đen")});
    // The flag names the side to review, false for this one. Playback actions use the same field
    // for playing.
    EXPECT_EQ(w.last, (std::vector<LessonPlayerAction>{{Kind::Review, 0, false}}));
    EXPECT_FALSE(w.state.review_sheet_open);

    // Appearance: a choice keeps the sheet open.
    w.state.tab = WorkspaceTab::Practice;
    w.press("Giao diện");
    ASSERT_TRUE(w.state.appearance_sheet_open);
    w.frame({InputEvent::activate("Gỗ chạm")});
    EXPECT_EQ(w.last, (std::vector<LessonPlayerAction>{{Kind::BoardStyle, 3}}));
    w.frame({InputEvent::activate("Kem ngà")});
    EXPECT_EQ(w.last, (std::vector<LessonPlayerAction>{{Kind::PieceStyle, 4}}));
    EXPECT_TRUE(w.state.appearance_sheet_open);

    // Escape closes every open sheet at once.
    w.state.moves_sheet_open = w.state.review_sheet_open = true;
    // The appearance sheet is still open from above, so one Escape has three sheets to close.
    w.frame();
    w.frame({InputEvent::key_event(Key::Escape, true)});
    EXPECT_FALSE(w.state.any_sheet_open());
    w.frame({InputEvent::key_event(Key::Escape, false)});
}

TEST(ScreensLessonWorkspaceSheets, SlideAndEmptyMoves) {
    // The sheet starts half the screen height down and slows as it arrives: the drop is 400 * (1 -
    // p) squared, so p = 0.5 leaves 100.
    EXPECT_FLOAT_EQ(sheet_slide_drop(0.0f, 800.0f), 400.0f);
    EXPECT_FLOAT_EQ(sheet_slide_drop(0.5f, 800.0f), 100.0f);
    EXPECT_FLOAT_EQ(sheet_slide_drop(1.0f, 800.0f), 0.0f);
    EXPECT_FLOAT_EQ(sheet_slide_progress(0.12), 0.5f);
    EXPECT_FLOAT_EQ(sheet_slide_progress(1.0), 1.0f);

    // Without move items the moves sheet adds only its "Đóng" to what the workspace shows.
    Workspace w;
    w.view.moves.clear();
    w.state.lesson_key = w.view.lesson_key;
    // A multiset, so a second button with an existing label shows up as a difference.
    auto buttons = [&] {
        std::multiset<std::string> out;
        for (const LabelledWidget& lw : w.f.ctx.last_widgets())
            if (lw.role == WidgetRole::Button) out.insert(lw.label);
        return out;
    };
    // Two frames before each comparison, since an opened sheet is first drawn one frame late.
    w.frame();
    w.frame();
    std::multiset<std::string> closed = buttons();
    w.state.moves_sheet_open = true;
    w.frame();
    w.frame();
    closed.insert("Đóng");
    EXPECT_EQ(buttons(), closed);
}

TEST(ScreensLessonWorkspaceSheets, AppearanceSheetKeepsItsCloseButtonOnAShortScreen) {
    Workspace w;
    // Without the matching key the first frame would treat this as a new lesson and close the
    // sheet.
    w.state.lesson_key = w.view.lesson_key;
    w.state.appearance_sheet_open = true;
    for (int i = 0; i < 4; ++i) {
        // An opening time of -10 puts the whole slide in the past, so the rectangles are measured
        // at the final position and not on the way up. It is set again before each frame.
        mark_workspace_sheet_opened(w.f.ctx, kAppearanceSheetKey, -10.0);  // at rest
        w.frame();
    }
    const LabelledWidget* close = w.widget("Đóng");
    ASSERT_TRUE(close);
    const auto win = dialog_window_rect(w.f.ctx, kAppearanceSheetKey);
    ASSERT_TRUE(win);
    // Half a point of slack for the window edge; the close button itself must lie fully on screen.
    EXPECT_LE(win->max.y, 800.5f) << win->min.y;
    EXPECT_LE(close->rect.max.y, 800.0f);
    EXPECT_GE(close->rect.min.y, 0.0f);
}

TEST(ScreensLessonWorkspace, PartsListSeeksAndFollowsPlayback) {
    Workspace w;
    w.frame();
    // A row label is the part's number, three spaces and its title. Position 95,000 falls in the
    // second part.
    ASSERT_TRUE(w.widget("2   Trung cuộc"));
    EXPECT_TRUE(w.widget("2   Trung cuộc")->selected);
    EXPECT_FALSE(w.widget("1   Khai cuộc")->selected);
    EXPECT_EQ(w.state.current_part_start, 60'000u);
    EXPECT_EQ(w.press("1   Khai cuộc"), (std::vector<LessonPlayerAction>{{Kind::Seek, 0}}));
    w.view.parts.clear();
    w.frame();
    EXPECT_TRUE(w.painted("Bài này chưa chia phần."));
    EXPECT_FALSE(w.state.current_part_start);
}

TEST(ScreensLessonWorkspace, BackLeavesWhereTheLessonStoodAtThePress) {
    Workspace w;
    w.view.position_ms = 3'400;
    w.frame();
    const LabelledWidget* back = w.widget("Quay lại");
    ASSERT_TRUE(back);
    // Taken now, since the widget record belongs to the frame just drawn.
    const Vec2 at = back->rect.center();
    // The press came while 3,400 was on screen; the video played on until each frame took it.
    w.view.position_ms = 4'500;
    w.frame({InputEvent::pointer_moved(at), InputEvent::pointer_button(at, PointerButton::Primary, true)});
    EXPECT_TRUE(w.last.empty());
    w.view.position_ms = 6'200;
    // The action comes with the release, but it carries the position noted at the press: 3,400,
    // not the 4,500 or 6,200 of the two frames in between.
    w.frame({InputEvent::pointer_button(at, PointerButton::Primary, false)});
    EXPECT_EQ(w.last, (std::vector<LessonPlayerAction>{{Kind::Back, 3'400}}));
    // Without a press seen (the keyboard), the place the frame before showed.
    w.frame({InputEvent::pointer_gone()});
    // The frame before was drawn at 6,200, so that is what a keyboard user saw when activating the
    // control, although the view has moved to 7,000.
    w.view.position_ms = 7'000;
    w.frame({InputEvent::activate("Quay lại")});
    EXPECT_EQ(w.last, (std::vector<LessonPlayerAction>{{Kind::Back, 6'200}}));
}

TEST(ScreensLessonWorkspace, SliderTakesFocusAndTheArrows) {
    Workspace w;
    w.view.position_ms = 50'000;
    w.frame();
    const LabelledWidget* s = w.widget("Tua bài giảng");
    ASSERT_TRUE(s);
    // A click at the three-quarter mark seeks there.
    const Vec2 at{s->rect.min.x + 0.75f * s->rect.width(), s->rect.center().y};
    w.frame({InputEvent::pointer_moved(at), InputEvent::pointer_button(at, PointerButton::Primary, true)});
    w.frame({InputEvent::pointer_button(at, PointerButton::Primary, false)});
    ASSERT_FALSE(w.last.empty());
    EXPECT_EQ(w.last.back().kind, Kind::Seek);
    EXPECT_NEAR(double(w.last.back().index), 75'000.0, 200.0);  // the pointer sits on whole points
    w.frame({InputEvent::pointer_gone()});
    // Focused now: Left and Right in one frame step down, then up, one step of 1,000 each.
    w.view.position_ms = 75'000;
    w.frame({InputEvent::key_event(Key::Left, true), InputEvent::key_event(Key::Right, true)});
    EXPECT_TRUE(w.last.empty()) << "down and up again: unchanged";
    // Both keys are let go, so the next press counts as a new one.
    w.frame({InputEvent::key_event(Key::Left, false), InputEvent::key_event(Key::Right, false)});
    w.frame({InputEvent::key_event(Key::Right, true)});
    EXPECT_EQ(w.last, (std::vector<LessonPlayerAction>{{Kind::Seek, 76'000}}));
    w.frame({InputEvent::key_event(Key::Right, false)});
    // The workspace reports seeks and leaves the view's position alone, so this step starts from
    // 75,000 again and not from 76,000.
    w.frame({InputEvent::key_event(Key::Left, true)});
    EXPECT_EQ(w.last, (std::vector<LessonPlayerAction>{{Kind::Seek, 74'000}}));
}

}  // namespace lesson_workspace_test
}  // namespace velqa::screens

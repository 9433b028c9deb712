// The collection view's layout at the boundaries it names, and the open game's playback,
// shortcuts, timed note save and caption over a real library.
#include <gtest/gtest.h>

#include <climits>

#include "shelf_fixture.hpp"
#include "velqa-screens/shelf/shelf_collection.hpp"
#include "velqa-screens/shelf/shelf_playback.hpp"
#include "velqa-screens/shelf/shelf_viewer.hpp"

namespace velqa::screens {

using ui::Rect;
using ui::Vec2;

namespace {

using shelf_testing::GameSpec;
using shelf_testing::ShelfFixture;

// The 900 bound is inclusive, and width alone is not enough: with the flag off even 1400 points
// stay narrow.
TEST(ShelfCollectionLayout, WideFromNineHundredPointsAndOnlyWithTheFlag) {
    EXPECT_FALSE(collection_layout_is_wide(899.0f, true));
    EXPECT_TRUE(collection_layout_is_wide(900.0f, true));
    EXPECT_FALSE(collection_layout_is_wide(1400.0f, false));
}

TEST(ShelfCollectionLayout, ColumnsClampAtTheirBounds) {
    struct Case {
        float width;
        float toc, side;
    };
    // The middle row gives the proportions, 192 / 1280 = 0.15 and 268.8 / 1280 = 0.21. At 900
    // those would be 135 and 189, so the lower bounds 170 and 240 hold; at 3000 they would be 450
    // and 630, so the upper bounds 210 and 300 hold.
    const Case cases[] = {{900.0f, 170.0f, 240.0f}, {1280.0f, 192.0f, 268.8f}, {3000.0f, 210.0f, 300.0f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(toc_column_width(c.width, true), c.toc) << c.width;
        EXPECT_FLOAT_EQ(side_panel_width(c.width, true), c.side) << c.width;
        // With the second argument false a column is a fixed 44 points, whatever the window's
        // width.
        EXPECT_FLOAT_EQ(toc_column_width(c.width, false), 44.0f);
        EXPECT_FLOAT_EQ(side_panel_width(c.width, false), 44.0f);
    }
    // Traced across 1280 points: a 12 margin, the contents from 12 to 204, a 12 gap, the board
    // from 216 to 987.2, another 12 gap, and the side panel from 999.2 to 1268, which leaves 12 at
    // the right.
    const WideColumns cols = wide_columns(Rect{{0, 0}, {1280, 800}}, true, true);
    EXPECT_EQ(cols.toc, (Rect{{12, 68}, {204, 788}}));
    EXPECT_FLOAT_EQ(cols.side.max.x, 1268.0f);
    EXPECT_FLOAT_EQ(cols.board.min.x, 216.0f);
    EXPECT_FLOAT_EQ(cols.board.max.x, cols.side.min.x - 12.0f);
}

TEST(ShelfCollectionLayout, BoardAspectNotAboveHalfCountsAsOnePointOneFour) {
    // The bound itself falls back too: 0.5 gives 1.14, while 0.51 is the first tested value kept
    // as it is.
    for (float a : {0.0f, -3.0f, 0.5f}) EXPECT_FLOAT_EQ(effective_board_aspect(a), 1.14f) << a;
    EXPECT_FLOAT_EQ(effective_board_aspect(0.51f), 0.51f);
    // The aspect is height over width, and an aspect of 0 goes through the same fallback inside
    // the layout.
    const WideBoard b = wide_board_layout(Rect{{0, 0}, {1000, 2000}}, 0.0f);
    EXPECT_FLOAT_EQ(b.board.height(), 1.14f * b.board.width());
}

TEST(ShelfCollectionLayout, TheFourHundredFortyRule) {
    // Tall enough: one row of controls, step line and bar beside one another.
    const WideBoard large = wide_board_layout(Rect{{100, 0}, {700, 800}}, 1.0f);
    EXPECT_FLOAT_EQ(large.board.width(), 600.0f);  // the column's width, under (800 - 56 - 60)
    EXPECT_TRUE(large.large);
    EXPECT_EQ(large.controls_centre, (Vec2{222.0f, 690.0f}));
    // The box's centre is at y 690, level with the controls. It ends at 444, and the bar starts 4
    // points later and runs to the column's right edge at 700.
    EXPECT_EQ(large.step_box, Rect::from_min_size({356.0f, 678.0f}, {88.0f, 24.0f}));
    EXPECT_FLOAT_EQ(large.bar_band.min.x, 448.0f);
    EXPECT_FLOAT_EQ(large.bar_band.max.x, 700.0f);
    EXPECT_FLOAT_EQ(large.bar_band.min.y, 681.0f);
    // Short: under 440 with 56 below, so 84 is kept below and the rows stack.
    const WideBoard small = wide_board_layout(Rect{{0, 0}, {900, 540}}, 1.0f);
    // With 56 kept below, the board would be 540 - 56 - 60 = 424, which is under 440. The larger
    // reserve then applies and brings it down to 396.
    EXPECT_FLOAT_EQ(small.board.width(), 540.0f - 84.0f - 60.0f);
    EXPECT_FALSE(small.large);
    EXPECT_FLOAT_EQ(small.controls_centre.x, small.board.center().x);
    EXPECT_FLOAT_EQ(small.step_box.min.x, small.board.min.x);
    EXPECT_FLOAT_EQ(small.step_box.min.y, small.board.max.y + 54.0f);
    EXPECT_FLOAT_EQ(small.bar_band.min.x, small.board.min.x + 96.0f);
    // The bar's band starts 3 points lower than the step box (57 against 54), the same offset as
    // in the one-row layout (681 against 678).
    EXPECT_FLOAT_EQ(small.bar_band.min.y, small.board.max.y + 57.0f);
    // A bar that would be shorter than 40 keeps 40.
    const WideBoard tiny = wide_board_layout(Rect{{0, 0}, {100, 300}}, 1.0f);
    // The column is 100 wide and the bar starts 96 in, so about 4 points would be left without the
    // minimum.
    EXPECT_FLOAT_EQ(tiny.bar_band.width(), 40.0f);
}

TEST(ShelfCollectionLayout, NarrowBoardAndReadingModeAndTheViewport) {
    const Rect r{{0, 0}, {760, 800}};
    const Rect board = narrow_board_rect(r, 1.0f, false, false);
    EXPECT_EQ(board, (Rect{{380.0f - 218.0f, 138.0f}, {380.0f + 218.0f, 138.0f + 436.0f}}));  // 800 - 226 - 138
    // The third argument costs the board another 44 points of height, 270 instead of 226, which
    // leaves 392.
    EXPECT_FLOAT_EQ(narrow_board_rect(r, 1.0f, true, false).height(), 800.0f - 270.0f - 138.0f);
    // The fourth argument halves the board, 436 to 218, but keeps its top edge and its centre
    // line.
    const Rect half = narrow_board_rect(r, 1.0f, false, true);
    EXPECT_FLOAT_EQ(half.width(), 218.0f);
    EXPECT_FLOAT_EQ(half.center().x, 380.0f);
    EXPECT_FLOAT_EQ(half.min.y, 138.0f);
    // A short window still gives the board 160 points.
    EXPECT_FLOAT_EQ(narrow_board_rect(Rect{{0, 0}, {760, 300}}, 1.0f, false, false).height(), 160.0f);

    // The screen rectangle is given as left, top, right, bottom and need not start at zero. The
    // result is x, y, width, height: 200 / 1000, 100 / 800, 400 / 1000 and 400 / 800.
    const auto f = board_viewport_fractions(Rect{{300, 150}, {700, 550}}, {100, 50, 1100, 850});
    EXPECT_EQ(f, (std::array<float, 4>{0.2f, 0.125f, 0.4f, 0.5f}));
}

TEST(ShelfCollectionLayout, ProgressBarPicksThePlyHalvesUp) {
    EXPECT_EQ(progress_target_ply(50.0f, 0.0f, 100.0f, 3), 2u);  // 1.5 rounds up
    // Positions beyond either end of the bar are held to the first and last ply, as a drag can
    // leave the bar.
    EXPECT_EQ(progress_target_ply(-20.0f, 0.0f, 100.0f, 3), 0u);
    EXPECT_EQ(progress_target_ply(500.0f, 0.0f, 100.0f, 3), 3u);
    // A line without moves gives ply 0 instead of scaling by a zero length.
    EXPECT_EQ(progress_target_ply(50.0f, 0.0f, 100.0f, 0), 0u);
}

// A collection of three three-move games; the first tagged as the user's own.
struct OpenSet {
    // Declared before lib, whose initializer calls fx.context(); members are initialized in
    // declaration order.
    ShelfFixture fx;
    std::uint32_t set = 0;
    std::vector<std::string> games;
    ShelfLibrary lib = fx.context();
    ShelfState s;
    std::vector<ShelfCommand> commands;
    OpenSet() {
        set = fx.collection(0, "Tập ba ván");
        // Each of the three games gets the tag "Của tôi", and the middle one a title of two
        // spaces.
        for (int i = 0; i < 3; ++i)
            games.push_back(fx.game({.n = i, .folders = {set}, .title = i == 1 ? "  " : "", .tags = {"Của tôi"}}));
        fx.commit();
        shelf_open_collection(s, lib, 0, set, false, 0, false);
    }
    // The path includes the root, so the ply is one less than its length. Call it only while a
    // game is open and its current node is in the tree, because the path is read unchecked.
    std::size_t ply() const { return record::path_to_node(s.open_game->record.root, s.open_game->current)->size() - 1; }
};

TEST(ShelfPlayback, PlayingAtTheLastNodeStopsOneStepLaterWithoutMoving) {
    OpenSet t;
    ASSERT_TRUE(t.s.open_game);
    // A step count far past the end stops at the last node, here ply 3.
    shelf_step_line(t.s, t.lib, INT32_MAX, t.commands);
    ASSERT_EQ(t.ply(), 3u);
    // Starting at 10.0 makes the first step due 1.2 s later, so the check at 11.1 is early and the
    // one at 11.2 is on time.
    shelf_toggle_playing(t.s, 10.0);
    EXPECT_TRUE(t.s.playing);
    shelf_autoplay_step(t.s, t.lib, 11.1, t.commands);
    EXPECT_TRUE(t.s.playing);  // not due yet
    shelf_autoplay_step(t.s, t.lib, 11.2, t.commands);
    EXPECT_FALSE(t.s.playing);
    EXPECT_EQ(t.ply(), 3u);
}

TEST(ShelfPlayback, AutoplayWalksToTheEndOfTheLineAndStops) {
    OpenSet t;
    shelf_toggle_playing(t.s, 0.0);
    double now = 0.0;
    // The cap of 400 frames is about 6.7 s, well past the expected 4.8 s, so a playback that never
    // stops fails the test instead of hanging it.
    for (int frame = 0; frame < 400 && t.s.playing; ++frame)
        shelf_autoplay_step(t.s, t.lib, now += 1.0 / 60.0, t.commands);
    EXPECT_FALSE(t.s.playing);
    EXPECT_EQ(t.ply(), 3u);
    // A step can come up to a frame late, and the tolerance of 0.05 s is three frames at 60 Hz.
    EXPECT_NEAR(now, 4 * AUTOPLAY_STEP_S, 0.05);  // three steps, then the stop
    // A current node the tree does not hold plays on from the start of the line.
    t.s.open_game->current = record::node_id_from_number(999);
    t.s.playing = true;
    // A due time of zero lies before now, so the next call steps at once.
    t.s.next_step_at = 0.0;
    shelf_autoplay_step(t.s, t.lib, now, t.commands);
    EXPECT_TRUE(t.s.playing);
}

TEST(ShelfPlayback, ANoteIsSavedOnlyAfterOnePointFiveIdleSeconds) {
    OpenSet t;
    t.s.note_text = "ý hay";
    // The first flag reports an edit and the second the loss of focus. An edit at 20.0 is due at
    // 21.5, between the two checks below.
    note_editor_timing(t.s, true, false, 20.0);
    shelf_timed_note_save(t.s, 21.4, t.commands);
    EXPECT_TRUE(t.commands.empty());
    shelf_timed_note_save(t.s, 21.6, t.commands);
    ASSERT_EQ(t.commands.size(), 1u);
    EXPECT_EQ(t.commands[0], ShelfCommand(SaveNote{t.s.open_game->record.root.id, t.games[0], "ý hay"}));
    // The open record gets the note together with the queued command, so the view need not reload
    // the game to show it.
    EXPECT_EQ(t.s.open_game->record.root.comment_mine, std::optional<std::string>("ý hay"));
    shelf_timed_note_save(t.s, 30.0, t.commands);
    EXPECT_EQ(t.commands.size(), 1u);  // once

    // Losing the focus with an edit pending saves on the next frame's check.
    note_editor_timing(t.s, true, false, 40.0);
    note_editor_timing(t.s, false, true, 40.1);
    shelf_timed_note_save(t.s, 40.12, t.commands);
    // The text is unchanged since the first save, so the pending edit is what triggers a save, not
    // a difference in the text.
    EXPECT_EQ(t.commands.size(), 2u);
    // Leaving before the 1.5 s sends it at once.
    note_editor_timing(t.s, true, false, 50.0);
    // The note has to be queued before the game is dropped, as the command needs its key and node
    // id.
    shelf_leave_collection(t.s, t.lib, t.commands);
    EXPECT_EQ(t.commands.size(), 3u);
    EXPECT_FALSE(t.s.open_game);
}

TEST(ShelfKeys, EachKeyActsOnceAFrameInTheTableOrder) {
    OpenSet t;
    const CollectionKeyPresses right{.right = true};
    for (int frame = 0; frame < 2; ++frame) apply_collection_keys(t.s, t.lib, right, false, 0.0, t.commands);
    EXPECT_EQ(t.ply(), 2u);  // one step a frame
    apply_collection_keys(t.s, t.lib, {.end = true}, false, 0.0, t.commands);
    EXPECT_EQ(t.ply(), 3u);
    apply_collection_keys(t.s, t.lib, {.home = true}, false, 0.0, t.commands);
    EXPECT_EQ(t.ply(), 0u);
    apply_collection_keys(t.s, t.lib, {.space = true}, false, 5.0, t.commands);
    EXPECT_TRUE(t.s.playing);
    // Started at 5.0, so the first step is due at 6.2.
    EXPECT_DOUBLE_EQ(t.s.next_step_at, 6.2);
    // Nothing while a text field has the keyboard or a dialog is pending.
    apply_collection_keys(t.s, t.lib, right, true, 0.0, t.commands);
    t.s.dialog = shelf_notice("x");
    apply_collection_keys(t.s, t.lib, right, false, 0.0, t.commands);
    EXPECT_EQ(t.ply(), 0u);
    t.s.dialog.reset();

    // Right and Page Down together: a step, then the next entry at its start.
    apply_collection_keys(t.s, t.lib, {.right = true, .page_down = true}, false, 0.0, t.commands);
    EXPECT_EQ(t.s.index, 1u);
    EXPECT_EQ(t.ply(), 0u);
    apply_collection_keys(t.s, t.lib, {.page_up = true}, false, 0.0, t.commands);
    apply_collection_keys(t.s, t.lib, {.page_up = true}, false, 0.0, t.commands);
    EXPECT_EQ(t.s.index, 0u);  // the first entry stays
    shelf_reopen_entry(t.s, t.lib, 2, t.commands);
    apply_collection_keys(t.s, t.lib, {.page_down = true}, false, 0.0, t.commands);
    EXPECT_EQ(t.s.index, 2u);  // the last entry stays

    // Escape closes the contents overlay first, then leaves.
    t.s.toc_open = true;
    apply_collection_keys(t.s, t.lib, {.escape = true}, false, 0.0, t.commands);
    EXPECT_FALSE(t.s.toc_open);
    ASSERT_TRUE(t.s.open_game);
    apply_collection_keys(t.s, t.lib, {.escape = true}, false, 0.0, t.commands);
    EXPECT_FALSE(t.s.open_game);
    EXPECT_FALSE(t.s.reading_save_mark);  // flushed
}

TEST(ShelfCaption, EntryWordAndTitle) {
    ShelfState s;
    s.open_game.emplace();
    s.index = 2;
    struct Case {
        std::string unit, title, red, black;
        std::string caption, alone;
    };
    // The entry number is the index plus one, so index 2 gives 3. A title is trimmed and wins over
    // the names; one missing name keeps the dash, as in "A – "; with no title or names the
    // fallback is "Ván 3", even when the unit is "bài".
    const Case cases[] = {
        {"bài", " Pháo đầu ", "", "", "Bài 3 • Pháo đầu", "Pháo đầu"},
        {"ván", "", "A", "", "Ván 3 • A – ", "A – "},
        {"ván", "", " A ", " B ", "Ván 3 • A – B", "A – B"},
        {"bài", "  ", "", "", "Bài 3 • Ván 3", "Ván 3"},
    };
    for (const Case& c : cases) {
        s.open_item.unit = c.unit;
        s.open_game->record.meta.title = c.title;
        s.open_game->record.meta.red = c.red;
        s.open_game->record.meta.black = c.black;
        EXPECT_EQ(shelf_game_caption(s), std::make_pair(c.caption, c.alone)) << c.caption;
    }
}

TEST(ShelfCollectionEntry, BookmarkTwiceRestoresAndOwnGamesWithoutMovesShare) {
    OpenSet t;
    t.s.reading->bookmarks = {"x", "y"};
    shelf_toggle_bookmark(t.s, t.lib);
    // A new bookmark goes to the front; the second toggle takes out just that one and leaves the
    // others in order.
    EXPECT_EQ(t.s.reading->bookmarks, (std::vector<std::string>{t.games[0], "x", "y"}));
    EXPECT_TRUE(shelf_entry_bookmarked(t.s));
    EXPECT_EQ(t.s.reading_save_mark, 0.0);
    shelf_toggle_bookmark(t.s, t.lib);
    EXPECT_EQ(t.s.reading->bookmarks, (std::vector<std::string>{"x", "y"}));

    EXPECT_TRUE(offers_review(t.s));
    // The moves hang off the root, so clearing its children leaves a game without any.
    t.s.open_game->record.root.children.clear();
    EXPECT_FALSE(offers_review(t.s));  // "Của tôi" without a move: "Chia sẻ"
    t.s.open_game->record.meta.tags = {"khác"};
    EXPECT_FALSE(offers_review(t.s));
}

}  // namespace
}  // namespace velqa::screens

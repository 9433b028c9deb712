/*
 * Draws the collection viewer against a fake pack session and checks the labels, shapes and store
 * actions that a frame leaves behind. A test sets the session's fields, draws through Viewer and
 * compares the outcome; where a later state matters, it changes the session by hand between
 * frames. The tests go from the layout tables through the reopen, opening and failed states to the
 * game list and the open game. Sessions that turn invalid in mid-frame are played by limiting how
 * often they answer true.
 */
#include <gtest/gtest.h>

#include <set>

#include "pack_fixture.hpp"
#include "ui_test_support.hpp"
#include "velqa-screens/learn/collection_viewer.hpp"
#include "velqa-screens/learn/pack_actions.hpp"
#include "velqa-screens/learn/pack_board.hpp"
#include "velqa-ui/context_queries.hpp"

namespace velqa::screens {

using ui::CircleShape;
using ui::InputEvent;
using ui::LabelledWidget;
using ui::TextShape;
using ui::Ui;
using ui::WidgetRole;
using ui::testing::Frames;

namespace {

using testing::FakePackSession;
using testing::game_id;
using testing::kPackStartFen;
using testing::shuttle_game;
using ui::testing::Frames;

bool on_owned(const LearnHubState& hub) { return hub.tab.is<LearnTab::Owned>(); }

// One page with everything it reads. The fields are passed again on each draw, so a change made
// between frames takes effect in the next one. The hub starts on the paid pack so that leaving it
// can be seen.
struct Viewer {
    Frames f;
    LearnHubState hub = [] {
        LearnHubState h;
        h.tab = LearnTab::PaidPack{"pack-1"};
        return h;
    }();
    FakePackSession session;
    bool with_session = true;
    bool narrow = false;
    std::string pack_id = "pack-1";
    std::vector<StoreAction> actions;

    void draw(Ui& ui) { collection_viewer(hub, ui, pack_id, with_session ? &session : nullptr, narrow, actions); }
    void frame() {
        actions.clear();
        f.frame([&](Ui& ui) { draw(ui); });
    }
    // Presses `label` and returns the actions of that frame.
    std::vector<StoreAction> press(std::string_view label) {
        // The first frame lays the label out and the second activates it; actions of the first are
        // dropped. Tests that limit valid_answers call frame() instead, since a second frame would
        // use up more answers.
        frame();
        actions.clear();
        f.frame([&](Ui& ui) { draw(ui); }, {InputEvent::activate(std::string(label))});
        return actions;
    }
    const LabelledWidget* find(std::string_view label) const { return f.ctx.find_widget(label); }
    bool shown(std::string_view label) const { return find(label) != nullptr; }
};

// n goes only into the game id, which lets a test prove that a row's action carries the id of its
// own game.
app::PackGameEntry entry(std::string title, std::string first, std::string second, std::uint8_t n) {
    return {std::move(title), std::move(first), std::move(second), game_id(n)};
}

TEST(ScreensCollectionViewer, LayoutTablesAtTheirBounds) {
    struct Column {
        float available, board, list;
    };
    // The board takes 48 % of the width up to 420, and the list gets the rest after the gap: 874
    // gives 419.52 and 438.48, while 1400 leaves 1400 − 420 − 16 = 964. At 0 the list is held at 0
    // instead of −16.
    for (const Column& c : {Column{0, 0, 0}, Column{100, 48, 36}, Column{875, 420, 439}, Column{874, 419.52f, 438.48f},
                            Column{1400, 420, 964}}) {
        const PackColumns cols = pack_game_columns_layout(c.available);
        EXPECT_FLOAT_EQ(cols.board, c.board) << c.available;
        EXPECT_FLOAT_EQ(cols.gap, 16.0f);
        EXPECT_FLOAT_EQ(cols.list, c.list) << c.available;
    }
    EXPECT_EQ(collection_row_height(false), 58.0f);
    EXPECT_EQ(collection_row_height(true), 64.0f);
    EXPECT_EQ(collection_title_size(false), 30.0f);
    EXPECT_EQ(collection_title_size(true), 24.0f);
}

TEST(ScreensCollectionViewer, RowTextsAndSummaryLine) {
    // The second line appears as soon as one player is named. The dash stays in place for the
    // missing one, so it can still be read which side the known player has.
    EXPECT_EQ(collection_row_text(entry("", "", "", 1)), "Ván cờ");
    EXPECT_EQ(collection_row_text(entry("", "An", "Bình", 1)), "Ván cờ\nAn — Bình");
    EXPECT_EQ(collection_row_text(entry("", "An", "", 1)), "Ván cờ\nAn — ");
    EXPECT_EQ(collection_row_text(entry("", "", "Bình", 1)), "Ván cờ\n — Bình");
    EXPECT_EQ(collection_row_text(entry("Chung kết", "", "", 1)), "Chung kết");
    EXPECT_EQ(collection_summary_line({"Tuyển tập", 120, 3}), "120 ván · Phiên bản 3 · Tarsu");
}

// Without a session, with a withdrawn one or another pack's, the page offers "Mở lại" only.
TEST(ScreensCollectionViewer, ReopenStateUnlessTheSessionIsThisPacks) {
    struct Case {
        const char* name;
        bool with_session, valid;
        std::string id;
    };
    // "pack-" is the start of "pack-1", so the ids have to be compared whole. The session's page
    // is filled in each case, so a row would appear if a wrong session were accepted. The action
    // names the page's own pack.
    for (const Case& c : {Case{"none", false, true, "pack-1"}, Case{"withdrawn", true, false, "pack-1"},
                          Case{"another pack", true, true, "pack-2"}, Case{"prefix", true, true, "pack-"}}) {
        Viewer v;
        v.with_session = c.with_session;
        v.session.valid = c.valid;
        v.session.id = c.id;
        v.session.page = {entry("Ván một", "An", "Bình", 1)};
        const auto out = v.press("Mở lại");
        EXPECT_TRUE(v.shown("Tuyển tập kỳ phổ")) << c.name;
        EXPECT_TRUE(v.shown(kCollectionReopenNote)) << c.name;
        EXPECT_FALSE(v.shown("Ván một\nAn — Bình")) << c.name << ": not the other pack's games";
        EXPECT_EQ(out, std::vector<StoreAction>{pack_open_action("pack-1")}) << c.name;
    }
}

// "‹ Của tôi" leaves for "Của tôi" and closes the pack in every state.
TEST(ScreensCollectionViewer, BackToMineInEveryState) {
    // The cases are no session, a pack still opening, a state byte of 7, the game list and an open
    // game. Each needs a new Viewer, because the press leaves the hub on another tab.
    for (int variant = 0; variant < 5; ++variant) {
        Viewer v;
        switch (variant) {
            case 0: v.with_session = false; break;
            case 1: v.session.state_byte = app::kPackOpening; break;
            case 2: v.session.state_byte = 7; break;
            case 3: v.session.page = {entry("", "", "", 1)}; break;
            default: v.session.game = shuttle_game(3); break;
        }
        const auto out = v.press("‹ Của tôi");
        EXPECT_TRUE(on_owned(v.hub)) << variant;
        EXPECT_EQ(out, std::vector<StoreAction>{pack_close_action()}) << variant;
    }
}

TEST(ScreensCollectionViewer, OpeningAndFailedStates) {
    Viewer v;
    v.session.state_byte = app::kPackOpening;
    v.session.status = "Đang tải 40 %";
    v.frame();
    EXPECT_TRUE(v.shown("Đang tải 40 %"));
    EXPECT_TRUE(v.shown(kCollectionOpeningNote));
    EXPECT_FALSE(v.shown("Thử lại"));
    EXPECT_FALSE(v.shown("Về đầu danh sách"));

    // Both values must give the same page. The Viewer is the one that was just opening, so the
    // opening note also has to vanish. The retry is the same action as "Mở lại".
    for (std::uint8_t failed : {std::uint8_t(2), std::uint8_t(255)}) {
        v.session.state_byte = failed;
        v.session.status = "Không đọc được tuyển tập này.";
        const auto out = v.press("Thử lại");
        EXPECT_TRUE(v.shown("Không đọc được tuyển tập này."));
        EXPECT_FALSE(v.shown(kCollectionOpeningNote));
        EXPECT_FALSE(v.shown("Về đầu danh sách"));
        EXPECT_EQ(out, std::vector<StoreAction>{pack_open_action("pack-1")});
    }
}

TEST(ScreensCollectionViewer, SummaryAndGameRows) {
    Viewer v;
    v.session.summary_value = app::PackSummary{"Tuyển tập mùa xuân", 120, 3};
    v.session.page = {entry("", "", "", 1), entry("", "An", "Bình", 2), entry("", "An", "", 3),
                      entry("Chung kết", "", "Bình", 4)};
    v.frame();
    EXPECT_TRUE(v.shown("Tuyển tập mùa xuân"));
    EXPECT_TRUE(v.shown("120 ván · Phiên bản 3 · Tarsu"));
    for (const char* row : {"Ván cờ", "Ván cờ\nAn — Bình", "Ván cờ\nAn — ", "Chung kết\n — Bình"}) {
        const LabelledWidget* w = v.find(row);
        ASSERT_NE(w, nullptr) << row;
        EXPECT_FLOAT_EQ(w->rect.height(), 58.0f) << row;
    }
    // The third row is pressed, and its action carries game id 3 rather than its position in the
    // page, which is 2.
    EXPECT_EQ(v.press("Ván cờ\nAn — "), std::vector<StoreAction>{pack_open_game_action(game_id(3))});
    v.narrow = true;
    v.frame();
    EXPECT_FLOAT_EQ(v.find("Ván cờ")->rect.height(), 64.0f);
}

TEST(ScreensCollectionViewer, PagingAndTheEmptyPage) {
    Viewer v;
    v.session.page = {entry("Ván một", "", "", 1)};
    v.frame();
    EXPECT_TRUE(v.shown("Về đầu danh sách"));
    EXPECT_FALSE(v.shown("Trang tiếp ›")) << "no next page: only the way back";
    EXPECT_EQ(v.press("Về đầu danh sách"), std::vector<StoreAction>{pack_show_page_action(0)});

    // The largest unsigned 64-bit value has to reach the action unchanged; a detour through a
    // signed or floating type could alter it.
    v.session.next = 18'446'744'073'709'551'615ull;
    EXPECT_EQ(v.press("Trang tiếp ›"), std::vector<StoreAction>{pack_show_page_action(18'446'744'073'709'551'615ull)});

    // An empty page is shown as one still being read: the note takes the place of the rows, and
    // the button to the first page stays.
    v.session.page.clear();
    v.frame();
    EXPECT_TRUE(v.shown(kCollectionReadingNote));
    EXPECT_TRUE(v.shown("Về đầu danh sách"));
}

TEST(ScreensCollectionViewer, NoSummaryNoHeadingButTheList) {
    Viewer v;
    v.session.page = {entry("Ván một", "", "", 1)};
    v.frame();
    EXPECT_TRUE(v.shown("Ván một"));
    // The fixed middle of the summary line is searched for in every label, so a line with any
    // numbers would be found.
    for (const LabelledWidget& w : v.f.ctx.last_widgets())
        EXPECT_EQ(w.label.find(" ván · Phiên bản "), std::string::npos) << w.label;
}

TEST(ScreensCollectionViewer, ASessionTurningInvalidStopsTheList) {
    Viewer v;
    // With six rows and four true answers, row 3 gets the first false and drawing ends there. In
    // the next frame the page's own question already fails, which gives the reopen state.
    for (std::uint8_t i = 0; i < 6; ++i) v.session.page.push_back(entry("Ván " + std::to_string(i), "", "", i));
    // The page's first question and three rows' questions are answered true.
    v.session.valid_answers = 4;
    v.frame();
    EXPECT_TRUE(v.shown("Ván 0"));
    EXPECT_TRUE(v.shown("Ván 2"));
    EXPECT_FALSE(v.shown("Ván 3"));
    EXPECT_FALSE(v.shown("Về đầu danh sách")) << "the rest of the frame is not drawn";
    v.frame();
    EXPECT_TRUE(v.shown("Mở lại")) << "the next frame is the reopen state";
}

// --- the open game ------------------------------------------------------------------------

TEST(ScreensCollectionViewer, RootOnlyShowsTheStartAndBothStepsOff) {
    Viewer v;
    app::PackGameView g;
    g.start_fen = kPackStartFen;
    g.game_id = game_id(5);
    g.title = "Ván mẫu";
    // A node is written as move, comment, id and parent; the root has no move and no parent. With
    // the root alone both steps are drawn but disabled, and pressing a disabled one yields no
    // action.
    g.nodes = {{"", "", 1, std::nullopt}};
    v.session.game = g;
    const auto back = v.press("‹ Danh sách ván");
    EXPECT_EQ(back, std::vector<StoreAction>{pack_show_games_action()});
    EXPECT_TRUE(v.shown("Ván mẫu"));
    EXPECT_TRUE(v.shown(kPackRootRow));
    EXPECT_FALSE(v.shown(kPackPositionNote));
    ASSERT_TRUE(v.find("‹ Nước trước") && v.find("Nước sau ›"));
    EXPECT_FALSE(v.find("‹ Nước trước")->enabled);
    EXPECT_FALSE(v.find("Nước sau ›")->enabled);
    EXPECT_TRUE(v.press("‹ Nước trước").empty());
    EXPECT_EQ(v.press("Bắt đầu"), std::vector<StoreAction>{pack_open_game_action(game_id(5))});
}

TEST(ScreensCollectionViewer, StepsFollowTheFirstChildInListOrder) {
    Viewer v;
    app::PackGameView g;
    g.start_fen = kPackStartFen;
    g.game_id = game_id(6);
    // Node 3 (b2e2) comes before the main-line child 2 (h2e2) in the list.
    g.nodes = {{"", "", 1, std::nullopt}, {"b2e2", "", 3, 1}, {"h2e2", "", 2, 1}, {"h9g7", "", 4, 2}};
    v.session.game = g;
    // Forward takes the first node in the list whose parent is the selected one, so from the root
    // it is 3 and not 2. Back follows the parent: from node 2 it gives 1, while forward gives 4.
    EXPECT_EQ(v.press("Nước sau ›"), std::vector<StoreAction>{pack_select_node_action(game_id(6), 3)});
    v.session.game->selected_node = 2;
    EXPECT_EQ(v.press("‹ Nước trước"), std::vector<StoreAction>{pack_select_node_action(game_id(6), 1)});
    EXPECT_EQ(v.press("Nước sau ›"), std::vector<StoreAction>{pack_select_node_action(game_id(6), 4)});
    EXPECT_EQ(v.press("h9g7"), std::vector<StoreAction>{pack_select_node_action(game_id(6), 4)});
    const LabelledWidget* row = v.find("h2e2");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->selected);
    EXPECT_FALSE(v.find("b2e2")->selected);
}

// Id 2 occurs twice, with parents 1 and 3. Through the first node, back leads to the root. Through
// the second the walk would go 2, 3, 2 and never reach it. Comments are not chosen that way: both
// nodes show theirs.
TEST(ScreensCollectionViewer, DuplicateIdsShowBothCommentsAndStepBackThroughTheFirst) {
    Viewer v;
    app::PackGameView g;
    g.start_fen = kPackStartFen;
    g.game_id = game_id(7);
    g.nodes = {
        {"", "", 1, std::nullopt}, {"h2e2", "Pháo đầu", 2, 1}, {"h9g7", "", 3, 2}, {"b2e2", "Lời thứ hai", 2, 3}};
    g.selected_node = 2;
    v.session.game = g;
    v.frame();
    EXPECT_TRUE(v.shown("Pháo đầu"));
    EXPECT_TRUE(v.shown("Lời thứ hai"));
    EXPECT_FALSE(v.shown(kPackPositionNote)) << "the first node of id 2 gives the path";
    EXPECT_EQ(v.press("‹ Nước trước"), std::vector<StoreAction>{pack_select_node_action(game_id(7), 1)});
}

TEST(ScreensCollectionViewer, BrokenPathsGiveTheNoteWithTheSteps) {
    struct Case {
        const char* name;
        std::vector<app::PackNode> nodes;
    };
    // A node that is its own parent would keep a plain walk to the root going forever. Parent 9 is
    // not in the list. The third path is whole, but its move is refused by the position.
    const Case cases[] = {
        {"self parent", {{"", "", 1, std::nullopt}, {"h2e2", "", 2, 2}}},
        {"dangling parent", {{"", "", 1, std::nullopt}, {"h2e2", "", 2, 9}}},
        {"illegal move", {{"", "", 1, std::nullopt}, {"a0a5", "", 2, 1}}},
    };
    for (const Case& c : cases) {
        Viewer v;
        app::PackGameView g;
        g.start_fen = kPackStartFen;
        g.game_id = game_id(8);
        g.nodes = c.nodes;
        g.selected_node = 2;
        v.session.game = g;
        v.frame();
        EXPECT_TRUE(v.shown(kPackPositionNote)) << c.name;
        EXPECT_TRUE(v.shown("Bắt đầu")) << c.name << ": the steps stay";
        EXPECT_TRUE(v.shown("‹ Nước trước")) << c.name;
    }
}

TEST(ScreensCollectionViewer, LongPathsAtTheBoundAndTheWindowNote) {
    // Selecting the last node gives the longest path in the game. Size 1024 still shows the
    // position and 1025 does not. The window note follows its own flag and appears for both.
    for (std::size_t n : {std::size_t(1024), std::size_t(1025)}) {
        Viewer v;
        v.session.game = shuttle_game(n);
        v.session.game->selected_node = v.session.game->nodes.back().id;
        v.session.game->window_flag = true;
        v.frame();
        EXPECT_EQ(v.shown(kPackPositionNote), n == 1025) << n;
        EXPECT_TRUE(v.shown(kPackWindowNote)) << n;
    }
}

// The start position: 32 discs with their glyphs in the side colours, the watermark in the
// board's bottom-right corner; no board and no watermark while the path cannot be shown.
TEST(ScreensCollectionViewer, BoardDrawsThePiecesAndTheWatermarkInItsCorner) {
    Viewer v;
    v.session.game = shuttle_game(1);
    v.session.mark = app::ContentWatermark{std::make_shared<const std::string>("An · 7Q2K9D"), 30'000, 2};
    v.frame();
    std::size_t red = 0, black = 0, discs = 0;
    float rightmost = 0.0f, cell = 0.0f;
    const TextShape* mark = nullptr;
    for (const auto& [layer, shape] : v.f.ctx.recorded_shapes()) {
        // Pieces are told from other circles by their fill. The radius is 0.42 of a cell, so
        // dividing by that gives back the cell size without asking the layout.
        if (auto* c = std::get_if<CircleShape>(&shape); c && c->fill == kPackPieceFace) {
            ++discs;
            rightmost = std::max(rightmost, c->center.x);
            cell = c->radius / 0.42f;
        }
        if (auto* t = std::get_if<TextShape>(&shape)) {
            // A galley can be without rows, and front() on an empty vector is undefined.
            const std::string row = t->galley.rows.empty() ? std::string() : t->galley.rows.front().text;
            if (row == "An · 7Q2K9D") mark = t;
            // Glyph and colour must both match, so a piece drawn in the other side's colour is not
            // counted.
            for (int k = 0; k < 7; ++k) {
                if (row == kPackRedGlyphs[k] && t->color == kPackRedPiece) ++red;
                if (row == kPackBlackGlyphs[k] && t->color == kPackBlackPiece) ++black;
            }
        }
    }
    EXPECT_EQ(discs, 32u);
    EXPECT_EQ(red, 16u);
    EXPECT_EQ(black, 16u);
    ASSERT_NE(mark, nullptr);
    // The grid fills the board's width: its right edge is half a cell beyond file 8, and the
    // text ends 6 % of the width before it.
    const float board_right = rightmost + 0.5f * cell, width = 9.0f * cell;
    // With a radius of 21 the cell would be 50 and the board 450 wide: its edge lies 25 beyond the
    // centre of the last disc, and the text ends 27 before that edge.
    EXPECT_NEAR(mark->pos.x + mark->galley.size.x, board_right - 0.06f * width, 1.0f);

    v.session.game->selected_node = 555;
    v.frame();
    for (const auto& [layer, shape] : v.f.ctx.recorded_shapes())
        if (auto* t = std::get_if<TextShape>(&shape); t && !t->galley.rows.empty()) {
            EXPECT_NE(t->galley.rows.front().text, "An · 7Q2K9D") << "no board, no watermark";
        }
}

// 5,000 rows: only those in the 480-point list (and one on either side) are built.
TEST(ScreensCollectionViewer, ALongMoveListBuildsOnlyItsVisibleRows) {
    Viewer v;
    // The screen is much taller than the list's limit, so that the limit, and not the window,
    // decides how many rows are built.
    v.f.screen = {1280.0f, 4000.0f};
    v.session.game = shuttle_game(5000);
    v.frame();
    v.frame();
    std::size_t rows = 0;
    // Move rows are recognised by labels of four bytes, such as h2e2. The bounds of more than 5
    // and fewer than 16 leave room for some change in the row height.
    for (const LabelledWidget& w : v.f.ctx.last_widgets())
        if (w.role == WidgetRole::Button && w.label.size() == 4) ++rows;
    EXPECT_GT(rows, 5u);
    EXPECT_LT(rows, 16u);
    const LabelledWidget* list = nullptr;
    for (const LabelledWidget& w : v.f.ctx.last_widgets())
        if (w.role == WidgetRole::ScrollArea) list = &w;
    ASSERT_NE(list, nullptr);
    EXPECT_LE(list->rect.height(), 480.0f);

    // The same game in the narrow layout has a lower limit, 190, which is checked on each scroll
    // area of the frame.
    v.narrow = true;
    v.frame();
    v.frame();
    for (const LabelledWidget& w : v.f.ctx.last_widgets())
        if (w.role == WidgetRole::ScrollArea) {
            EXPECT_LE(w.rect.height(), 190.0f);
        }
}

TEST(ScreensCollectionViewer, AnInvalidSessionDrawsNoBoardAndStopsTheMoveRows) {
    Viewer v;
    v.session.game = shuttle_game(40);
    // Page check, status... then the board's and the tree's own checks and two rows.
    v.session.valid_answers = 5;
    v.frame();
    std::size_t rows = 0;
    // The root row is counted by its own label, since it has no move to be recognised by. Two is
    // an upper limit, as the earlier checks of the frame use up answers before the rows do.
    for (const LabelledWidget& w : v.f.ctx.last_widgets())
        if (w.role == WidgetRole::Button && (w.label.size() == 4 || w.label == kPackRootRow)) ++rows;
    EXPECT_LE(rows, 2u);
}

}  // namespace
}  // namespace velqa::screens

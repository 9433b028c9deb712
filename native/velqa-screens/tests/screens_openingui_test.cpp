/*
 * Checks the opening trainer at three levels: pure functions for geometry, lists, captions and
 * rules; the whole screen drawn in test frames and clicked by label; and dialog bodies drawn alone
 * and clicked the same way. The drawn tests keep an OpeningScreenState and an
 * app::OpeningWorkspace in the fixture and look at three results: the commands returned, the
 * fields written into the state, and the shapes or widgets recorded for the latest frame. Returned
 * commands are not carried out here, so a test that needs a later situation sets the workspace or
 * state by hand. Theme and wide layout live outside the fixtures, so guards set them before
 * drawing and put them back afterwards.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ui_test_support.hpp"
#include "velqa-screens/opening/opening_dialogs.hpp"
#include "velqa-screens/opening/opening_lists.hpp"
#include "velqa-screens/opening/opening_run_view.hpp"
#include "velqa-screens/opening/opening_screen.hpp"
#include "velqa-screens/opening/opening_trees_page.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::screens {

using ui::LabelledWidget;
using ui::opaque;
using ui::Rect;
using ui::set_ui_theme;
using ui::set_wide_layout;
using ui::TextShape;
using ui::Ui;
using ui::ui_theme;
using ui::wide_layout;
using ui::testing::Frames;
using ui::testing::ThemeGuard;

namespace {

using ui::testing::Frames;

// Sets a theme for the guard's lifetime. Guards may nest: a test body's guard is destroyed before
// the fixture's, so the theme goes from 0 back to the fixture's 1 and then to what was set before
// the fixture.
struct ThemeGuard {
    // This initialiser runs before the constructor body, so it reads the theme that was in force
    // before the change. Reading it after set_ui_theme would make the destructor restore the new
    // theme.
    std::uint8_t saved = ui_theme();
    explicit ThemeGuard(std::uint8_t t) { set_ui_theme(t); }
    ~ThemeGuard() { set_ui_theme(saved); }
};

// Must be held in a named variable: a temporary would restore the old layout at the end of its own
// statement, before anything is drawn.
struct WideGuard {
    bool saved = wide_layout();
    explicit WideGuard(bool on) { set_wide_layout(on); }
    ~WideGuard() { set_wide_layout(saved); }
};

record::NodeId id_of(const char* text) {
    record::NodeId id;
    // Stops at the text's end or when the id is full, whichever comes first. Bytes after a short
    // text keep NodeId's default, and a text longer than the id is cut, so two long texts that
    // differ only past the cut would give equal ids.
    for (std::size_t i = 0; i < id.bytes.size() && text[i]; ++i) id.bytes[i] = text[i];
    return id;
}

// Children are passed by value and moved in, so nested calls build a line of moves from the inside
// out. Without a san the node carries the coordinate move alone, which is how the chip label's
// fallback gets tested.
record::RecordNode move_node(const char* id, const char* uci, std::optional<std::string> san = std::nullopt,
                             std::vector<record::RecordNode> children = {}) {
    record::RecordNode n;
    n.id = id_of(id);
    n.move_uci = uci;
    n.move_san = std::move(san);
    n.children = std::move(children);
    return n;
}

// The defaults give a tree learnt as Red at level 1 with no moves, so a test names just what it
// depends on.
app::OpeningTree tree(std::string id, std::string name, bool red = true, std::uint8_t level = 1,
                      std::vector<record::RecordNode> first_moves = {}) {
    // As the program saves a tree: the name is the record's title, the description empty.
    app::OpeningTree t;
    t.id = std::move(id);
    t.record.meta.title = std::move(name);
    t.human_red = red;
    t.level = level;
    // The trees built here share one root id; tests tell them apart by the tree id instead.
    t.record.root.id = id_of("root0000");
    // First moves hang below the root, which has no move of its own; a tree without them therefore
    // reads "0 nước".
    t.record.root.children = std::move(first_moves);
    return t;
}

// The position of the alternative held in the command variant. Expected numbers in these tests
// follow the order in which the alternatives are declared (1 is OpenTree, 20 is TrainingCommand),
// so inserting one in the middle shifts the later numbers.
std::size_t index_of(const app::OpeningTreeCommand& c) { return c.index(); }

// ---- layout ------------------------------------------------------------------------------

TEST(OpeningLayout, ContentRectangleLayoutClassAndRail) {
    struct Case {
        float width;
        std::uint8_t theme;
        // The flag passed in, not the outcome: whether a rail takes room also depends on theme and
        // width. With the flag on, theme 0 at 900 and theme 1 at 699 both start at the plain
        // margin.
        bool rail;
        float top;  // the window's band or rail above: 0 when the footer is the navigation
        bool wide;
        // Non-zero just where the content is narrow and top is 0: 88 with theme 0 and 74 with
        // theme 1.
        float footer;
        float left;
    };
    // Content width = window less the rail; wide from 900; a narrow frame has the footer only
    // when nothing else navigates.
    const Case cases[] = {
        {899.0f, 0, false, 0.0f, false, 88.0f, 8.0f},             // jade-dark: no rail, narrow
        {899.0f, 0, true, 72.0f, false, 0.0f, 8.0f},              // under the band: no second one
        {900.0f, 0, true, 72.0f, true, 0.0f, 16.0f},              // 900 wide
        {1095.0f, 1, true, 72.0f, false, 0.0f, 196.0f + 8.0f},    // 1095 - 196 = 899, beside the rail
        {1096.0f, 1, true, 72.0f, true, 0.0f, 196.0f + 16.0f},
        {1279.0f, 1, true, 72.0f, true, 0.0f, 196.0f + 16.0f},
        {1280.0f, 1, true, 72.0f, true, 0.0f, 232.0f + 16.0f},
        {699.0f, 1, true, 0.0f, false, 74.0f, 8.0f},  // below 700: no rail
        {760.0f, 1, false, 0.0f, false, 74.0f, 8.0f},
        {1280.0f, 1, false, 72.0f, true, 0.0f, 16.0f},  // the rail flag off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const Rect window{{0.0f, 0.0f}, {c.width, 800.0f}};
        const TrainerFrame f = trainer_frame(window, c.top, c.theme != 0, c.rail);
        EXPECT_EQ(f.wide, c.wide);
        EXPECT_EQ(f.footer_height, c.footer);
        EXPECT_EQ(f.content.min.x, c.left);
        // The margin above follows the same choice as the one on the left: 16 when wide, 8 when
        // narrow.
        EXPECT_EQ(f.content.min.y, c.top + (c.wide ? 16.0f : 8.0f));
        // A narrow frame gives up 4 and the footer at the bottom. For the 760 case that is 800 - 4
        // - 74 = 722, the height the run view test uses for its 760 × 800 window.
        EXPECT_EQ(f.content.max.y, c.wide ? 800.0f - 16.0f : 800.0f - 4.0f - c.footer);
    }
    // The rail widens exactly at 1280. With the second argument false it takes no room at that
    // width either.
    EXPECT_EQ(trainer_rail_inset(1279.0f, true, true), 196.0f);
    EXPECT_EQ(trainer_rail_inset(1280.0f, true, true), 232.0f);
    EXPECT_EQ(trainer_rail_inset(1280.0f, false, true), 0.0f);
}

TEST(OpeningLayout, BoardAspectViewportAndStrips) {
    // An aspect of 0 or 0.5 is replaced by 1.14, while 0.51 comes back unchanged, so a board that
    // has no usable size yet still gets a sensible shape.
    EXPECT_EQ(trainer_board_aspect(0.0f), 1.14f);
    EXPECT_EQ(trainer_board_aspect(0.5f), 1.14f);
    EXPECT_EQ(trainer_board_aspect(0.51f), 0.51f);
    EXPECT_EQ(trainer_board_aspect(1.3f), 1.3f);
    // The order is left, top, width, height, each as a share of the window: 100 / 1000, 50 / 500,
    // 400 / 1000 and 400 / 500. The last two are extents and not the far corner.
    const auto v = trainer_viewport_fractions(Rect{{100.0f, 50.0f}, {500.0f, 450.0f}}, {1000.0f, 500.0f});
    EXPECT_FLOAT_EQ(v[0], 0.1f);
    EXPECT_FLOAT_EQ(v[1], 0.1f);
    EXPECT_FLOAT_EQ(v[2], 0.4f);
    EXPECT_FLOAT_EQ(v[3], 0.8f);
    // Four strips cover the page less the hole; a hole at an edge leaves three.
    const Rect page{{0.0f, 0.0f}, {100.0f, 100.0f}};
    const auto strips = strips_around(page, Rect{{10.0f, 20.0f}, {60.0f, 70.0f}});
    ASSERT_EQ(strips.size(), 4u);
    float area = 0.0f;
    for (const Rect& r : strips) area += r.width() * r.height();
    // An overlap would raise the sum and a gap would lower it. Here the page's 10000 less the 50 ×
    // 50 hole must leave 7500.
    EXPECT_FLOAT_EQ(area, 100.0f * 100.0f - 50.0f * 50.0f);
    // The hole starts at x = 0, so the strip on its left would have no width and is left out.
    EXPECT_EQ(strips_around(page, Rect{{0.0f, 20.0f}, {60.0f, 70.0f}}).size(), 3u);
}

TEST(OpeningLayout, FooterRoutes) {
    // No clicked tab gives no route, the same answer as a click on the trainer's own tab; callers
    // need not tell the two apart.
    EXPECT_EQ(footer_route(std::nullopt), std::nullopt);
    EXPECT_EQ(footer_route(2), std::nullopt);  // "opening" itself
    EXPECT_EQ(footer_route(0), std::optional<std::string>("home"));
    EXPECT_EQ(footer_route(4), std::optional<std::string>("settings"));
    EXPECT_EQ(footer_route(40), std::optional<std::string>("editor"));  // past the table: the last tab
}

TEST(OpeningLayout, RunViewCardAndBoard) {
    struct Case {
        float width;
        float card;
    };
    // The card's width is not a fixed share of the content: 280 of 900 is about 31 %, 300 of 1000
    // is 30 % and 360 of 1300 is about 28 %.
    for (const Case& c : {Case{900.0f, 280.0f}, Case{1000.0f, 300.0f}, Case{1300.0f, 360.0f}}) {
        TrainerFrame f;
        // The frame is filled by hand, so these numbers rest on the content rectangle and the wide
        // flag and not on the rules of trainer_frame.
        f.wide = true;
        f.content = Rect{{0.0f, 0.0f}, {c.width, 700.0f}};
        const RunViewLayout l = run_view_layout(f, 0.0f);
        EXPECT_FLOAT_EQ(l.card.width(), c.card) << c.width;
        EXPECT_EQ(l.card.max.x, c.width - 18.0f);
        // For a content width of 1000 the card spans 682 to 982 and the board ends at 668, which
        // leaves 14 between them and 18 at the right edge.
        EXPECT_EQ(l.board.max.x, l.card.min.x - 14.0f);
        EXPECT_EQ(l.board.min.y, 82.0f);
        EXPECT_EQ(l.card.max.y, 700.0f - 18.0f);
    }
    // Narrow: the width decides on a tall window, 52 % of the height below the heading on a
    // short one; centred either way.
    TrainerFrame n;
    n.content = Rect{{0.0f, 0.0f}, {400.0f, 2000.0f}};
    RunViewLayout l = run_view_layout(n, 0.0f);
    // The content width less 8 on both sides is 384, giving a height of about 438. The 52 % share
    // of such a tall window would be far larger, so the width is the limit.
    EXPECT_FLOAT_EQ(l.board.height(), 1.14f * 384.0f);
    EXPECT_FLOAT_EQ(l.board.width(), 384.0f);
    n.content = Rect{{0.0f, 0.0f}, {400.0f, 608.0f}};
    l = run_view_layout(n, 0.0f);
    // The 500 is what remains of 608 below a heading of 108. The board gets 260 in height and its
    // width follows from the aspect, about 228, which is why centring is checked separately.
    EXPECT_FLOAT_EQ(l.board.height(), 0.52f * 500.0f);
    EXPECT_FLOAT_EQ(l.board.center().x, 200.0f);
    EXPECT_EQ(l.board.min.y, 112.0f);
    // The board runs from 112 to 372, so the card starts at 378 and takes the rest down to 608.
    EXPECT_FLOAT_EQ(l.card.min.y, l.board.max.y + 6.0f);
    EXPECT_EQ(l.card.max.y, 608.0f);
    // A 760 × 800 window under its footer: the board grows past the 52 % while the card keeps
    // room for its lines and buttons.
    n.content = Rect{{8.0f, 8.0f}, {752.0f, 722.0f}};
    l = run_view_layout(n, 0.0f);
    // The board starts at 8 + 112 = 120, and 270 below it is kept for the gap of 6 and a card of
    // 264. That leaves 332, more than the 52 % share of about 315, so the larger value wins. On
    // the 608 window the same sum gives 226, less than 260, and the share wins.
    EXPECT_FLOAT_EQ(l.board.height(), 722.0f - 120.0f - 270.0f);
    EXPECT_GT(l.board.height(), 0.52f * (722.0f - 116.0f));
    EXPECT_FLOAT_EQ(l.card.height(), 264.0f);
}

TEST(OpeningLayout, TreesPageColumnBoardAndRows) {
    // The information column stays within 340..480; the board window is 1.1 times as high as wide.
    for (const auto& [width, column] : {std::pair{900.0f, 340.0f}, {1200.0f, 398.48f}, {2000.0f, 480.0f}}) {
        const TreesPageGeometry g = trees_page_geometry(Rect{{0.0f, 0.0f}, {width, 900.0f}});
        // Only the middle width falls between the limits; 900 and 2000 are held at 340 and 480.
        // The tolerance is there because 398.48 has no exact float value.
        EXPECT_NEAR(g.info.width(), column, 0.01f) << width;
        EXPECT_FLOAT_EQ(g.board.height(), 1.1f * g.board.width());
        // The board window is centred in the information column, so its x follows the column and
        // its height follows its own width.
        EXPECT_FLOAT_EQ(g.board.center().x, g.info.center().x);
        EXPECT_FLOAT_EQ(g.board.max.y, g.info.max.y - 24.0f);
        EXPECT_EQ(g.list.max.x, g.info.min.x - 14.0f);
        EXPECT_EQ(g.list.min.y, 150.0f);
    }
    // Three rows fit a card 797 high, four need 798.
    const Rect card3{{0.0f, 0.0f}, {900.0f, 797.0f}}, card4{{0.0f, 0.0f}, {900.0f, 798.0f}};
    // The pair of heights pins the exact step: one unit less and the fourth row must not be shown
    // half cut.
    EXPECT_EQ(trees_page_rows_fitting(card3, 6), 3u);
    EXPECT_EQ(trees_page_rows_fitting(card4, 6), 4u);
    // The second argument is the number of listed trees, which caps the result when the card has
    // room for more.
    EXPECT_EQ(trees_page_rows_fitting(card4, 2), 2u);
    // A row is 40 narrower than its card, so cards of 819 and 820 fall on either side of the 780
    // at which a row counts as wide.
    EXPECT_FALSE(trees_row_is_wide(trees_page_row(Rect{{0.0f, 0.0f}, {819.0f, 900.0f}}, 0)));  // 779 wide
    EXPECT_TRUE(trees_row_is_wide(trees_page_row(Rect{{0.0f, 0.0f}, {820.0f, 900.0f}}, 0)));   // 780 wide
}

// ---- search and selection ----------------------------------------------------------------

TEST(OpeningTrees, SearchIgnoresCaseAndMarks) {
    // The marks differ on purpose: "đ" as well as accented vowels must match their plain letters,
    // and both "mã" and "ma" must find two of the names.
    const std::vector<app::OpeningTree> trees{tree("a", "Pháo đầu"), tree("b", "Bình phong mã"),
                                              tree("c", "Đơn đề mã")};
    struct Case {
        const char* search;
        std::vector<std::size_t> listed;
    };
    // The results are indices into trees with the highest, meaning newest, first, and the
    // comparison includes that order. A blank search lists everything and outer spaces are
    // dropped, so "  PHÁO " finds index 0. Text without marks works too: "don de" finds "Đơn đề
    // mã".
    const Case cases[] = {
        {"", {2, 1, 0}},     {"   ", {2, 1, 0}}, {"  PHÁO ", {0}}, {"ĐƠN", {2}},
        {"mã", {2, 1}},      {"Phao", {0}},      {"xe", {}},        {"don de", {2}}, {"ma", {2, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(filter_trees(trees, c.search), c.listed) << c.search;
    // A description, when set, is searched too.
    std::vector<app::OpeningTree> described = trees;
    // The words searched for occur in none of the names, so a hit on index 1 can only come from
    // the description.
    described[1].description = "Đen giữ trung lộ";
    EXPECT_EQ(filter_trees(described, "trung lộ"), std::vector<std::size_t>{1});
}

TEST(OpeningTrees, SelectionRepair) {
    const std::vector<app::OpeningTree> trees{tree("a", "A"), tree("b", "B")};
    // Listed indices in display order, as filter_trees returns them. The repair falls back to the
    // first entry, which for both is index 1, tree "b".
    const std::vector<std::size_t> both{1, 0}, only_a{0};
    EXPECT_EQ(repaired_selection(trees, both, std::nullopt), std::optional<std::string>("b"));
    EXPECT_EQ(repaired_selection(trees, both, "a"), std::optional<std::string>("a"));
    EXPECT_EQ(repaired_selection(trees, both, "gone"), std::optional<std::string>("b"));
    // A search that hides the selected tree takes the selection to what it lists.
    EXPECT_EQ(repaired_selection(trees, only_a, "b"), std::optional<std::string>("a"));
    // With nothing listed there is no selection, even though "a" still exists among the trees.
    EXPECT_EQ(repaired_selection(trees, {}, "a"), std::nullopt);
    EXPECT_EQ(repaired_selection({}, {}, "a"), std::nullopt);
}

// Negative notches move down the list. The highest first row is listed less fitting, 12 - 3 = 9,
// so 8 with -3 notches stops at 9.
TEST(OpeningTrees, TheWheelReachesEveryRowAWholeRowANotch) {
    struct Case {
        std::size_t first;
        float notches;
        std::size_t listed, fitting, want;
    };
    // A part of a notch still moves a whole row (-0.2 goes from 0 to 1). The row index is
    // unsigned, so 1 with 4 notches up has to stop at 0 and not wrap. With no wheel at all a stale
    // position is pulled back: 7 with 4 listed and 3 fitting becomes 1.
    const Case cases[] = {
        {0, -1.0f, 12, 3, 1},  {0, -0.2f, 12, 3, 1}, {8, -3.0f, 12, 3, 9}, {9, -1.0f, 12, 3, 9},
        {5, 2.0f, 12, 3, 3},   {1, 4.0f, 12, 3, 0},  {0, -1.0f, 3, 3, 0},  {7, 0.0f, 4, 3, 1},
        {2, 0.0f, 12, 3, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trees_first_row(c.first, c.notches, c.listed, c.fitting), c.want)
            << c.first << " " << c.notches << " " << c.listed;
}

// ---- lists ---------------------------------------------------------------------------------

TEST(OpeningLists, ApplyToggleByModeAndState) {
    using app::BattleMode;
    struct Case {
        app::BattleSettings battle;
        bool applied;
    };
    // A tree counts as applied when the battle setting is enabled and either the mode is All or
    // the tree's id is among the selected ones. A disabled setting wins over both.
    const Case cases[] = {
        {{false, BattleMode::All, {}}, false},          {{true, BattleMode::All, {}}, true},
        {{true, BattleMode::Single, {"t"}}, true},      {{true, BattleMode::Merged, {"x", "t"}}, true},
        {{true, BattleMode::Merged, {"x"}}, false},     {{false, BattleMode::Single, {"t"}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tree_applied(c.battle, "t"), c.applied);
        const app::SetBattle s = apply_toggle_command(c.battle, "t");
        // The toggle replaces the whole choice: from Merged with "x" and "t" it goes to Single
        // with just "t", so "x" leaves the selection.
        EXPECT_EQ(s.settings.selected, std::vector<std::string>{"t"});
        // What flips is whether this tree was applied, not the stored flag. With Merged holding
        // just "x" the setting is already enabled, yet "t" is not applied, so the click keeps it
        // enabled and swaps the tree.
        EXPECT_EQ(s.settings.enabled, !c.applied);
        EXPECT_EQ(s.settings.mode, BattleMode::Single);
    }
}

TEST(OpeningLists, CardLineChipLabelsAndColours) {
    EXPECT_EQ(tree_card_line(tree("a", "A", false, 3)), "Đen · Cấp 3 · 0 nước");
    // The second move hangs below the first and not below the root, so the count of 2 shows that
    // deeper moves are included.
    const app::OpeningTree t = tree("b", "B", true, 1, {move_node("n1", "h2e2", "Pháo 2 bình 5", {move_node("n2", "h9g7")})});
    EXPECT_EQ(tree_card_line(t), "Đỏ · Cấp 1 · 2 nước");
    EXPECT_EQ(chip_label(t.record.root.children[0]), "Pháo 2 bình 5");
    EXPECT_EQ(chip_label(t.record.root.children[0].children[0]), "h9g7");
    // Chips share the board arrows' colours: six fixed, then golden-angle hues.
    EXPECT_EQ(branch_colour(0), opaque(28, 218, 203));
    EXPECT_EQ(branch_colour(5), opaque(241, 141, 71));
    // Starts at the first index past the six fixed colours, and compares each colour with its
    // neighbour to show that the hues do not repeat side by side.
    for (std::size_t i = 6; i < 9; ++i) {
        float r = 0, g = 0, b = 0;
        world::child_arrow_colour(i, r, g, b);
        // Rounded and not cut: a channel of 0.5 is 127.5, which becomes 128 here, while a plain
        // conversion would give 127 and a slightly different colour from the arrow.
        EXPECT_EQ(branch_colour(i).r, std::uint8_t(std::lround(r * 255.0f)));
        EXPECT_NE(branch_colour(i), branch_colour(i - 1));
    }
    // The second rectangle starts at 636, yet the random menu goes to the left of the today menu:
    // it spans 340 to 476 and stops 24 short of 500, so the two do not cover each other.
    const RunMenuRects m = run_menu_rects(Rect::from_min_size({500, 5}, {112, 44}), Rect::from_min_size({636, 5}, {112, 44}));
    EXPECT_EQ(m.today.min.x, 500.0f);
    EXPECT_EQ(m.random.min.x, 340.0f);
    EXPECT_EQ(m.random.width(), 136.0f);
}

// ---- run view ------------------------------------------------------------------------------

TEST(OpeningRun, ButtonsAndFeedbackByState) {
    // Feedback 0 and 1 are a run still going: the left button sends {3, 0} and the right one saves
    // with {5, 1}. From 2 on the left button sends {5, 0}, the same command as "Thoát không lưu"
    // in the leave question.
    struct Case {
        std::uint8_t feedback;
        bool test;
        const char* line;
        const char* right;
        app::TrainingCommand left_command, right_command;
    };
    // The label and the command are chosen separately: with feedback 2 a test says "Luyện tiếp"
    // and a practice run "Bài mới", but both send {7, 0}. Feedback 3 is the one case that sends
    // {6, 0}.
    const Case cases[] = {
        {0, false, "Đến lượt bạn", "Lưu & tiếp", {3, 0}, {5, 1}},
        {1, true, "Chưa chính xác", "Lưu & tiếp", {3, 0}, {5, 1}},
        {2, false, "Làm rất tốt!", "Bài mới", {5, 0}, {7, 0}},
        {2, true, "Làm rất tốt!", "Luyện tiếp", {5, 0}, {7, 0}},
        {3, true, "Chưa đạt", "Thử lại", {5, 0}, {6, 0}},
        {4, false, "Đã đi hết các nhánh", "Bài mới", {5, 0}, {7, 0}},
        {5, true, "Đã đi hết các nhánh", "Bài mới", {5, 0}, {7, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.feedback));
        EXPECT_EQ(feedback_line(c.feedback).text, c.line);
        const RunButtons b = run_buttons(c.feedback, c.test);
        EXPECT_EQ(b.left.label, "Thoát bài");
        EXPECT_EQ(b.right.label, c.right);
        EXPECT_EQ(b.left.command, c.left_command);
        EXPECT_EQ(b.right.command, c.right_command);
    }
    TrainingView v;
    EXPECT_EQ(run_progress_fraction(v), 0.0f);  // no moves: an empty bar
    // One of four moves done fills a quarter of the bar. The attempts appear in the text alone and
    // do not change the fraction.
    v.done_moves = 1;
    v.total_moves = 4;
    v.attempts = 3;
    EXPECT_EQ(run_progress_fraction(v), 0.25f);
    EXPECT_EQ(run_progress_text(v), "1 / 4 nước đã luyện · 3 lượt");
}

// ---- the screen, clicked by label ----------------------------------------------------------

struct Screen : ::testing::Test {
    ThemeGuard theme{1};
    WideGuard rail{true};
    Frames f;
    OpeningScreenState state;
    app::OpeningWorkspace ws;
    OpeningCommands last;

    // 800 is below the 900 needed for the wide layout with or without a rail, so tests that leave
    // the size alone get the column page.
    Screen() { f.screen = {800.0f, 900.0f}; }
    // Clicks `label` and returns the commands of the frame it was clicked in.
    OpeningCommands click(std::string_view label) {
        // The screen may be drawn in several frames for one click, so the commands are copied out
        // of the frame that had some. An empty result means that no frame emitted a command.
        OpeningCommands seen;
        const bool clicked = f.click_label(
            [&](Ui& ui) {
                OpeningCommands c = opening_trainer_screen(ui, state, ws, false);
                if (!c.empty()) seen = c;
                return !c.empty();
            },
            label);
        // Several tests expect a click to emit nothing, and a misspelt label would look just the
        // same. This check tells the two apart.
        EXPECT_TRUE(f.ctx.find_widget(label)) << label;
        (void)clicked;
        return seen;
    }
    void draw() {
        f.frame([&](Ui& ui) { last = opening_trainer_screen(ui, state, ws, false); });
    }
    // Looks for a substring within a single text row: a phrase wrapped over two rows is not found,
    // and "Cây số 1" would also match "Cây số 11". A widget label has to be passed in full, since
    // that fallback goes through find_widget.
    bool shown(std::string_view text) {
        for (const auto& [layer, s] : f.ctx.recorded_shapes())
            if (auto* t = std::get_if<TextShape>(&s))
                for (const auto& row : t->galley.rows)
                    if (row.text.find(text) != std::string::npos) return true;
        return f.ctx.find_widget(text) != nullptr;
    }
};

TEST_F(Screen, ColumnPageCreatesOpensBattleAndShowsTheEmptyState) {
    draw();
    EXPECT_TRUE(shown("Chưa có cây binh pháp nào."));
    // The column page has no board window, so the flag must say so; the wide page and the run view
    // set it to 1.
    EXPECT_EQ(state.board_visible, 0u);
    auto c = click("+ Tạo cây binh pháp");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(index_of(c[0]), 0u);
    ws.catalog.battle = {true, app::BattleMode::Merged, {"a"}};
    c = click("Cây dùng khi đấu máy · Book khai cuộc");
    ASSERT_EQ(c.size(), 1u);
    // Opening the battle dialog does two things: it emits a command for the shell and it sets the
    // dialog flag in the state.
    EXPECT_EQ(index_of(c[0]), 19u);
    EXPECT_TRUE(state.battle_dialog_open);
    // The dialog works on a copy taken from the catalog as it opens, which lets the user drop
    // changes without touching the stored setting.
    EXPECT_EQ(state.battle_edit, ws.catalog.battle);
}

TEST_F(Screen, CardButtonsAndTheToggle) {
    ws.catalog.trees = {tree("t1", "Pháo đầu", false, 3)};
    ws.catalog.battle = {true, app::BattleMode::All, {}};
    draw();
    EXPECT_TRUE(shown("Đen · Cấp 3 · 0 nước"));
    struct Case {
        const char* label;
        std::vector<std::size_t> variants;
        std::optional<app::TrainingCommand> training;
    };
    // The order of the commands matters: the tree is opened first and the training command after
    // it then applies to that tree. "Chỉnh cây" stops at opening.
    const Case cases[] = {{"Luyện", {1, 20}, app::TrainingCommand{0, 1}},
                          {"Ôn hôm nay", {1, 20}, app::TrainingCommand{2, 0}},
                          {"Chỉnh cây", {1}, std::nullopt}};
    // The workspace has no open tree after a click, as nobody carries out OpenTree, so the list is
    // still on screen for the next label.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        const auto c = click(k.label);
        ASSERT_EQ(c.size(), k.variants.size());
        for (std::size_t i = 0; i < c.size(); ++i) EXPECT_EQ(index_of(c[i]), k.variants[i]);
        EXPECT_EQ(std::get<app::OpenTree>(c[0]).id, "t1");
        if (k.training) { EXPECT_EQ(std::get<app::TrainingCommand>(c[1]), *k.training); }
    }
    // In mode All the toggle shows applied; a click leaves that tree alone, switched off.
    auto c = click("Áp dụng khi đấu máy");
    ASSERT_EQ(c.size(), 1u);
    const auto& s = std::get<app::SetBattle>(c[0]).settings;
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.mode, app::BattleMode::Single);
    EXPECT_EQ(s.selected, std::vector<std::string>{"t1"});
    // Flips the stored flag by hand so that the same click is seen from the other side: the tree
    // is no longer applied and must be switched on.
    ws.catalog.battle.enabled = false;
    c = click("Áp dụng khi đấu máy");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_TRUE(std::get<app::SetBattle>(c[0]).settings.enabled);
}

TEST_F(Screen, ColumnFooterChangesTheRouteWithoutLeaving) {
    ThemeGuard dark{0};  // jade-dark's tabs carry their captions
    const auto c = click("Cài đặt");
    EXPECT_TRUE(c.empty());
    // The footer reports through the state and not through a command, so the shell has to read
    // requested_route after drawing.
    EXPECT_EQ(state.requested_route, std::optional<std::string>("settings"));
    // Cleared here so that the next check can see whether the trainer's own tab writes a route of
    // its own.
    state.requested_route.reset();
    (void)click("Binh pháp");  // the trainer's own tab does nothing
    EXPECT_FALSE(state.requested_route);
}

TEST_F(Screen, WidePageRowsSwitchBoardWindowAndSelection) {
    // With a rail of 232 the content is still well over 900 wide, which selects the page with the
    // list beside the information column.
    f.screen = {1600.0f, 1000.0f};
    state.top_inset = 72.0f;
    ws.catalog.trees = {tree("t1", "Pháo đầu"), tree("t2", "Bình phong mã", false)};
    draw();
    EXPECT_EQ(state.board_visible, 1u);
    EXPECT_EQ(state.selected_tree_id, std::optional<std::string>("t2"));  // repaired to the newest tree
    // Only t2 is learnt as Black, so this text shows that the repaired selection also reached what
    // is drawn.
    EXPECT_TRUE(shown("Học phía Đen"));
    const auto& v = state.board_viewport;
    // The viewport holds fractions of different lengths, so the height is scaled by 1000 and the
    // width by 1600 before the 1.1 ratio is compared in pixels.
    EXPECT_NEAR(v[3] * 1000.0f, 1.1f * v[2] * 1600.0f, 0.01f);
    auto c = click("Luyện");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(std::get<app::TrainingCommand>(c[1]), (app::TrainingCommand{0, 1}));
    c = click("Cây dùng khi đấu máy");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(index_of(c[0]), 19u);
    c = click("Tạo cây binh pháp");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(index_of(c[0]), 0u);
    c = click("Trở về");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(index_of(c[0]), 11u);
    // A click on the second row outside its buttons selects it and emits nothing; the
    // information column names it, its description below.
    ws.catalog.trees[1].description = "Đen giữ trung lộ";
    (void)click("Pháo đầu");
    EXPECT_EQ(state.selected_tree_id, std::optional<std::string>("t1"));
    (void)click("Bình phong mã");
    EXPECT_EQ(state.selected_tree_id, std::optional<std::string>("t2"));
    // Draws once more with t2 selected, so the recorded shapes are those of the information column
    // for that tree.
    draw();
    EXPECT_TRUE(shown("Đen giữ trung lộ"));
    // A search that matches nothing.
    state.tree_search = "xe";
    draw();
    EXPECT_TRUE(shown("Không tìm thấy cây phù hợp."));
}

// Twelve trees on the wide page at 1280 x 800: two in sight, newest change first, the wheel
// over the card brings every other one into sight and back.
TEST_F(Screen, WidePageScrollsToEveryTree) {
    f.screen = {1280.0f, 800.0f};
    state.top_inset = 72.0f;
    // Trees are appended, so "Cây số 11" is the newest and comes first, while "Cây số 0" is last
    // in the list.
    for (int i = 0; i < 12; ++i) ws.catalog.trees.push_back(tree(fmt::format("t{}", i), fmt::format("Cây số {}", i)));
    draw();
    EXPECT_TRUE(shown("Cây số 11"));
    EXPECT_FALSE(shown("Cây số 8"));
    EXPECT_TRUE(shown("1–2 / 12 cây · cuộn để xem thêm"));
    const LabelledWidget* row = f.ctx.find_widget("Cây số 11");
    ASSERT_TRUE(row);
    // The centre is copied before the next frame is drawn, because the widget belongs to the frame
    // recorded now.
    const ui::Vec2 over = row->rect.center();
    // With two rows in sight the last first row is 12 - 2 = 10. Twelve single notches go past
    // that, so the loop also shows that the list stops at its end.
    for (int i = 0; i < 12; ++i)
        f.frame([&](Ui& ui) { last = opening_trainer_screen(ui, state, ws, false); },
                {ui::InputEvent::pointer_moved(over), ui::InputEvent::scrolled({0.0f, -1.0f})});
    draw();
    EXPECT_TRUE(f.ctx.find_widget("Cây số 0"));
    EXPECT_FALSE(f.ctx.find_widget("Cây số 11"));  // its row; the information column still names it
    EXPECT_TRUE(shown("11–12 / 12 cây · cuộn để xem thêm"));
    // Twenty notches in a single frame from row 10 must land on row 0 and not before it.
    f.frame([&](Ui& ui) { last = opening_trainer_screen(ui, state, ws, false); },
            {ui::InputEvent::pointer_moved(over), ui::InputEvent::scrolled({0.0f, 20.0f})});
    draw();
    EXPECT_TRUE(f.ctx.find_widget("Cây số 11"));
}

// At 1280 x 800 the rows are narrow: the name still reads whole in the row and the
// information column, "Chỉnh cây" under "Luyện".
TEST_F(Screen, WidePageNamesReadWholeInNarrowRows) {
    f.screen = {1280.0f, 800.0f};
    state.top_inset = 72.0f;
    ws.catalog.trees = {tree("t1", "Pháo đầu đối bình phong mã")};
    draw();
    // Counts rows that equal the full name, so a name that is shortened or broken over two rows
    // does not count. The two expected ones are the list row and the information column.
    int whole = 0;
    for (const auto& [layer, shape] : f.ctx.recorded_shapes())
        if (auto* t = std::get_if<TextShape>(&shape))
            for (const auto& row : t->galley.rows) whole += row.text == "Pháo đầu đối bình phong mã";
    EXPECT_EQ(whole, 2) << "cut in the row or the information column";
    const LabelledWidget* train = f.ctx.find_widget("Luyện");
    const LabelledWidget* edit = f.ctx.find_widget("Chỉnh cây");
    ASSERT_TRUE(train && edit);
    EXPECT_GE(edit->rect.min.y, train->rect.max.y);
}

// Below the width where the rows are wide, the move count, the apply label and its switch, the
// side text and "Chỉnh cây", the search field and the sort label each keep their own room.
TEST_F(Screen, WidePageTextsKeepApartAtNarrowerWidths) {
    // Two moves, Black as the learner's side and no notation: this gives the texts "2 nước" and
    // "Học phía Đen" that are measured below.
    ws.catalog.trees = {tree("t1", "Thuận pháo", false, 1, {move_node("n1", "h2e2", {}, {move_node("n2", "h9g7")})})};
    // Finds a drawn text by how its first row begins, so a wrapped text is still found, and
    // returns the rectangle of the whole text. If several texts match, the one recorded last is
    // returned.
    const auto bounds = [&](std::string_view start) {
        std::optional<Rect> r;
        for (const auto& [layer, shape] : f.ctx.recorded_shapes())
            if (auto* t = std::get_if<TextShape>(&shape); t && !t->galley.rows.empty() &&
                                                          t->galley.rows.front().text.starts_with(start))
                r = Rect::from_min_size(t->pos, t->galley.size);
        return r;
    };
    // The comparisons are strict, so rectangles that merely share an edge, such as 0 to 10 and 10
    // to 20, do not overlap.
    const auto overlap = [](Rect a, Rect b) {
        return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
    };
    const WideGuard no_rail{false};  // at 900 the page's card is at its narrowest
    for (const ui::Vec2 size : {ui::Vec2{1000.0f, 700.0f}, {900.0f, 700.0f}, {1100.0f, 760.0f}, {1280.0f, 800.0f}}) {
        SCOPED_TRACE(size.x);
        f.screen = size;
        state.top_inset = 72.0f;
        draw();
        const auto moves = bounds("2 nước"), apply = bounds("Áp dụng"), sort = bounds("Sắp xếp"),
                   order = bounds("Mới nhất");
        const LabelledWidget* track = f.ctx.find_widget("Áp dụng khi đấu máy");
        const LabelledWidget* field = f.ctx.find_widget("Tìm cây binh pháp…");
        ASSERT_TRUE(moves && apply && track) << "a row's texts";
        ASSERT_TRUE(field) << "the search field";
        EXPECT_FALSE(overlap(*moves, *apply));
        EXPECT_FALSE(overlap(*apply, track->rect));
        const auto side = bounds("Học phía Đen");
        const LabelledWidget* edit = f.ctx.find_widget("Chỉnh cây");
        ASSERT_TRUE(side && edit);
        EXPECT_FALSE(overlap(*side, edit->rect)) << "\"Chỉnh cây\" covers the learner's side";
        // The search field gives way to its neighbours as the page narrows, but not below a width
        // that is still usable for typing.
        EXPECT_GE(field->rect.width(), 120.0f);
        // Works in both directions: at 900 the label must be gone, and from 1000 on at least one
        // of its two texts must be there.
        EXPECT_EQ(sort || order, size.x >= 1000.0f) << "the sort label where it has room";
        if (sort || order) {
            EXPECT_LT(field->rect.max.x, (sort ? sort : order)->min.x);
        }
        if (size.x >= 1280.0f) {
            // A height below 24 means that the apply label has not wrapped. At this width the "Sắp
            // xếp" text itself is required, not just the sort order.
            EXPECT_TRUE(sort && apply->height() < 24.0f) << "the wide texts stay on one line";
        }
    }
}

// The empty card's hint stays inside the list card where the card is at its narrowest (a 900
// window): it ran past both of its edges.
TEST_F(Screen, EmptyTreesHintStaysInsideItsCard) {
    ThemeGuard dark{0};
    const WideGuard no_rail{false};
    for (const ui::Vec2 size : {ui::Vec2{900.0f, 700.0f}, {1280.0f, 800.0f}}) {
        SCOPED_TRACE(size.x);
        f.screen = size;
        state.top_inset = 72.0f;
        draw();
        const LabelledWidget* create = f.ctx.find_widget("Tạo cây binh pháp");
        ASSERT_NE(create, nullptr);
        std::optional<float> info_left;
        std::vector<const TextShape*> hint;
        for (const auto& [layer, shape] : f.ctx.recorded_shapes())
            if (auto* t = std::get_if<TextShape>(&shape); t && !t->galley.rows.empty()) {
                // The column's left edge is worked out from its heading, which is drawn 22 inside
                // it.
                if (t->galley.rows[0].text == "Thông tin cây") info_left = t->pos.x - 22.0f;
                if (t->galley.rows[0].text.starts_with("Tạo cây, đi")) hint.push_back(t);
            }
        ASSERT_TRUE(info_left);
        ASSERT_EQ(hint.size(), 1u);
        // The card's edges come from its neighbours: the create button sits 20 inside the left
        // edge, and the information column starts 14 beyond the right one.
        const float card_left = create->rect.min.x - 20.0f, card_right = *info_left - 14.0f;
        // Rows are checked one by one because each has its own offset and width within the text;
        // the hint must keep 20 clear on both sides.
        for (const auto& row : hint[0]->galley.rows) {
            EXPECT_GE(hint[0]->pos.x + row.offset.x, card_left + 20.0f);
            EXPECT_LE(hint[0]->pos.x + row.offset.x + row.width, card_right - 20.0f);
        }
    }
}

// The editor's header gives a long tree name the room it has: beside "Chỉnh cây" where both fit,
// else alone, never running under the run buttons.
TEST_F(Screen, TheEditorHeaderGivesTheNameItsRoom) {
    const std::string name = "Pháo đầu đối bình phong mã";
    state.top_inset = 72.0f;  // beside the window's rail, as the shell draws it
    for (const float width : {1180.0f, 1280.0f, 1920.0f}) {
        SCOPED_TRACE(width);
        f.screen = {width, 800.0f};
        ws.catalog.trees = {tree("t1", name)};
        // A new session for each width, so nothing from the previous size carries over. With its
        // title empty, the name has to be found in the catalog through open_tree_id.
        ws.open = record::new_session(record::SessionSettings{}, 3);
        ws.open->record.meta.title.clear();  // the tree's name, as a tree's record leaves it
        ws.open_tree_id = "t1";
        draw();
        draw();
        const LabelledWidget* next = f.ctx.find_widget("Ôn ngẫu nhiên");
        ASSERT_NE(next, nullptr);
        // Within this test the pointer hides the fixture's shown() method.
        const TextShape* shown = nullptr;
        for (const auto& [layer, shape] : f.ctx.recorded_shapes())
            if (auto* t = std::get_if<TextShape>(&shape); t && t->pos.y < next->rect.max.y)
                for (const auto& row : t->galley.rows)
                    if (row.text.starts_with("Pháo đầu")) shown = t;
        ASSERT_NE(shown, nullptr) << "no name in the header";
        EXPECT_LE(shown->pos.x + shown->galley.size.x, next->rect.min.x) << "the name runs under the buttons";
        if (width >= 1280.0f) {
            EXPECT_FALSE(shown->galley.elided) << "the name is cut where the header holds it";
        }
    }
}

TEST_F(Screen, RunViewButtonsAndTheLeaveQuestion) {
    TrainingView v;
    v.tree_title = "Pháo đầu";
    v.is_test = true;
    v.streak = 5;
    // A training view in the state is enough to bring up the run view; no tree has to be open in
    // the workspace.
    state.training = v;
    draw();
    EXPECT_EQ(state.board_visible, 1u);
    EXPECT_TRUE(shown("Kiểm tra Binh pháp"));
    EXPECT_TRUE(shown("Chuỗi đạt 5 / 5"));
    auto c = click("Thoát bài");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(std::get<app::TrainingCommand>(c[0]), (app::TrainingCommand{3, 0}));
    c = click("Lưu & tiếp");
    // at() throws on an empty result, which fails the test cleanly, whereas [0] would read past
    // the end of the vector.
    EXPECT_EQ(std::get<app::TrainingCommand>(c.at(0)), (app::TrainingCommand{5, 1}));
    // The {3, 0} sent by "Thoát bài" is not carried out here, so the question is opened by hand.
    // The flag stays set through the loop, which keeps the three answers on screen.
    state.training->exit_confirm_open = true;
    for (const auto& [label, command] : {std::pair{"Ở lại", app::TrainingCommand{4, 0}},
                                         {"Lưu và thoát", app::TrainingCommand{5, 1}},
                                         {"Thoát không lưu", app::TrainingCommand{5, 0}}}) {
        c = click(label);
        ASSERT_EQ(c.size(), 1u) << label;
        EXPECT_EQ(std::get<app::TrainingCommand>(c[0]), command) << label;
    }
    state.training->exit_confirm_open = false;
    // Feedback 3 swaps the right button to "Thử lại", the same pairing that run_buttons gives.
    state.training->feedback = 3;
    c = click("Thử lại");
    EXPECT_EQ(std::get<app::TrainingCommand>(c.at(0)), (app::TrainingCommand{6, 0}));
}


// ---- dialogs ---------------------------------------------------------------------------------

TEST(OpeningDialogs, BattleApplyRuleAndModeChanges) {
    using app::BattleMode;
    struct Case {
        app::BattleSettings edit;
        bool has_trees;
        bool allowed;
    };
    // Switching the setting off can be applied even without trees. When it is on there must be
    // trees, and the mode sets the count: exactly one selected for Single, at least two for
    // Merged, none needed for All.
    const Case cases[] = {
        {{false, BattleMode::Single, {}}, false, true},       {{true, BattleMode::All, {}}, false, false},
        {{true, BattleMode::Single, {"a"}}, true, true},      {{true, BattleMode::Single, {"a", "b"}}, true, false},
        {{true, BattleMode::Single, {}}, true, false},        {{true, BattleMode::All, {}}, true, true},
        {{true, BattleMode::Merged, {"a"}}, true, false},     {{true, BattleMode::Merged, {"a", "b"}}, true, true},
    };
    for (const Case& c : cases) EXPECT_EQ(battle_apply_allowed(c.edit, c.has_trees), c.allowed);
    app::BattleSettings e{true, BattleMode::Merged, {"a", "b"}};
    set_battle_mode(e, BattleMode::Single);  // Merged -> Single keeps the selection
    // Both ids survive the change to Single, which is a selection that battle_apply_allowed
    // refuses until a click leaves one.
    EXPECT_EQ(e.selected, (std::vector<std::string>{"a", "b"}));
    set_battle_mode(e, BattleMode::Merged);
    set_battle_mode(e, BattleMode::All);  // All empties it; back in Merged nothing is checked
    EXPECT_TRUE(e.selected.empty());
    set_battle_mode(e, BattleMode::Merged);
    EXPECT_TRUE(e.selected.empty());
    // The selection is an ordered list and not a set: unchecking "a" leaves "b", and checking it
    // again appends it, giving "b", "a".
    set_merged_tree(e, "a", true);
    set_merged_tree(e, "b", true);
    set_merged_tree(e, "a", false);
    set_merged_tree(e, "a", true);  // re-checking moves the id last
    EXPECT_EQ(e.selected, (std::vector<std::string>{"b", "a"}));
}

TEST(OpeningDialogs, EngineScoresAndSelections) {
    using S = app::EngineBranchSuggestion;
    struct Case {
        S s;
        const char* text;
    };
    // Scores are in hundredths with the sign always written: 35 gives "+0.35". A mate count takes
    // precedence over a score, as with 50 and 3. A count of 0 reads as being mated, like the
    // negative ones, and "—" appears when neither is known.
    const Case cases[] = {
        {{"a", "A", 35, std::nullopt, false}, "+0.35"},
        {{"a", "A", -120, std::nullopt, false}, "-1.20"},
        {{"a", "A", 0, std::nullopt, false}, "+0.00"},
        {{"a", "A", 50, 3, false}, "chiếu hết 3"},
        {{"a", "A", std::nullopt, -2, false}, "bị chiếu hết 2"},
        {{"a", "A", std::nullopt, 0, false}, "bị chiếu hết 0"},
        {{"a", "A", std::nullopt, std::nullopt, false}, "—"},
    };
    for (const Case& c : cases) EXPECT_EQ(engine_score_text(c.s), c.text);
    EXPECT_EQ(engine_line_caption(2, {"h2e2", "Pháo 2 bình 5", 35, std::nullopt, true}),
              "2. Pháo 2 bình 5   +0.35   · đã có");
    std::vector<S> five;
    // The first two are marked as already in the tree, so a request for three new ones has to skip
    // them and take m3 to m5.
    for (int i = 1; i <= 5; ++i) five.push_back({fmt::format("m{}", i), "", i, std::nullopt, i <= 2});
    EXPECT_EQ(first_new_suggestions(five, 3), (std::vector<std::string>{"m3", "m4", "m5"}));
    // The chosen list keeps the list's order, skips moves in the tree and marks no longer listed.
    EXPECT_EQ(chosen_engine_lines(five, {"m5", "m1", "m3", "gone"}), (std::vector<std::string>{"m3", "m5"}));
    for (S& s : five) s.in_tree = true;
    EXPECT_TRUE(first_new_suggestions(five, 5).empty());
    // Without a score the caption shows the number of games; with both, the score is shown
    // instead.
    EXPECT_EQ(book_move_caption({"h2e2", "Pháo 2 bình 5", std::nullopt, 12}), "Pháo 2 bình 5 · 12 ván");
    EXPECT_EQ(book_move_caption({"h2e2", "Pháo 2 bình 5", -35, 12}), "Pháo 2 bình 5 · -0.35");
}

// A dialog body drawn in the trainer's dialog layer, clicked by label.
struct Dialog : ::testing::Test {
    ThemeGuard theme{1};
    Frames f;
    OpeningScreenState state;
    app::OpeningWorkspace ws;

    Dialog() { f.screen = {1280.0f, 800.0f}; }
    OpeningCommands click(std::string_view label, const std::function<void(Ui&, OpeningCommands&)>& body) {
        OpeningCommands seen;
        const auto draw = [&](Ui& ui) {
            OpeningCommands c;
            (void)trainer_dialog(ui, "test-dialog", "Hộp thoại", [&](Ui& b) { body(b, c); });
            if (!c.empty()) seen = c;
            return !c.empty();
        };
        // An auto-sized window settles over a few frames; click where it came to rest.
        for (int i = 0; i < 4; ++i) f.frame([&](Ui& ui) { (void)draw(ui); });
        // Drops anything emitted while the window was settling, so the result holds commands from
        // the click alone.
        seen.clear();
        (void)f.click_label(draw, label);
        EXPECT_TRUE(f.ctx.find_widget(label)) << label;
        return seen;
    }
    const LabelledWidget* widget(std::string_view label) { return f.ctx.find_widget(label); }
};

TEST_F(Dialog, BattleSettingsEditTheCopyAndApplyOnce) {
    ws.catalog.trees = {tree("a", "Cây A"), tree("b", "Cây B")};
    state.battle_edit = app::BattleSettings{true, app::BattleMode::Single, {"a", "b"}};
    bool close = false;
    f.screen = {1280.0f, 2000.0f};  // the whole body in view
    const auto body = [&](Ui& ui, OpeningCommands& c) { battle_settings_body(ui, true, 1600.0f, state, ws, c, close); };
    // Two ids left over in Single: applying waits for a click that leaves one.
    (void)click("Cây B", body);
    // A click in Single replaces the selection and does not add to it, which turns the refused
    // pair into one id that may be applied.
    EXPECT_EQ(state.battle_edit->selected, std::vector<std::string>{"b"});
    const auto c = click("Áp dụng", body);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(std::get<app::SetBattle>(c[0]).settings, *state.battle_edit);
    EXPECT_TRUE(close);
    EXPECT_TRUE(ws.catalog.battle.selected.empty());  // the store is the shell's to change
    // With the store unreadable "Áp dụng" stays off; the book buttons still close.
    ws.load_error = "hỏng";
    close = false;
    EXPECT_TRUE(click("Áp dụng", body).empty());
    EXPECT_FALSE(close);
    EXPECT_EQ(index_of(click("Quản lý book khai cuộc", body).at(0)), 18u);
    EXPECT_EQ(index_of(click("Nhập book · Tự nhận diện", body).at(0)), 17u);
}

TEST_F(Dialog, AddBranchSendsTrimmedTextBookAndDeviceRows) {
    state.add_dialog_open = true;
    state.move_input = "  h2e2 ";
    // Ignores its argument and gives one move without a score, so the row's caption ends in the
    // number of games.
    const TrainerBookLookup books = [](std::string_view) {
        return std::vector<app::BookMove>{{"b2e2", "Pháo 8 bình 5", std::nullopt, 12}};
    };
    ws.open = record::new_session(record::SessionSettings{}, 3);
    const auto body = [&](Ui& ui, OpeningCommands& c) { add_branch_body(ui, state, ws, books, c); };
    auto c = click("Thêm nước", body);
    EXPECT_TRUE(widget("Chạm quân trên bàn để thêm nước, hoặc nhập UCI/ICCS:"));  // the board's way is offered
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(std::get<app::PlayMove>(c[0]).text, "h2e2");
    EXPECT_FALSE(state.add_dialog_open);
    EXPECT_EQ(state.move_input, "  h2e2 ");  // kept for a correction
    state.add_dialog_open = true;
    c = click("Pháo 8 bình 5 · 12 ván", body);
    // The row shows the notation but sends the coordinate text, as the engine row further down
    // does.
    EXPECT_EQ(std::get<app::PlayMove>(c.at(0)).text, "b2e2");
    EXPECT_FALSE(widget("Thêm gợi ý engine: Pháo 2 bình 5"));  // no engine move, no row
    state.add_dialog_open = true;
    c = click("Nhập kỳ phổ thiết bị", body);
    EXPECT_EQ(index_of(c.at(0)), 16u);
    EXPECT_TRUE(state.add_dialog_open);  // the device row keeps it open
    // The engine row needs the move itself for the command and the matching entry in the
    // suggestion list for the name on its label.
    ws.engine_suggestion = "h2e2";
    ws.engine_suggestions = {{"h2e2", "Pháo 2 bình 5", 30, std::nullopt, false}};
    c = click("Thêm gợi ý engine: Pháo 2 bình 5", body);
    EXPECT_EQ(std::get<app::PlayMove>(c.at(0)).text, "h2e2");  // the coordinate text, not the shown one
    state.move_input = "   ";
    state.add_dialog_open = true;
    // Text made up of spaces is empty once trimmed, so the button sends nothing.
    EXPECT_TRUE(click("Thêm nước", body).empty());
}

TEST_F(Dialog, EngineLinesMarkAndAdd) {
    std::vector<app::EngineBranchSuggestion> s;
    for (int i = 1; i <= 5; ++i) s.push_back({fmt::format("m{}", i), fmt::format("N{}", i), i * 10, std::nullopt, i <= 2});
    std::set<std::string> marks;
    bool open = true;
    const auto body = [&](Ui& ui, OpeningCommands& c) { engine_lines_body(ui, s, marks, c, open); };
    (void)click("Chọn 3 nước đầu", body);
    EXPECT_EQ(marks, (std::set<std::string>{"m3", "m4", "m5"}));
    (void)click(engine_line_caption(4, s[3]), body);  // unmarks the fourth
    const auto c = click("Thêm nhánh đã chọn", body);
    ASSERT_EQ(c.size(), 1u);
    // Both moves travel in one command, in list order. Marking had chosen m3 to m5, and the click
    // on the fourth line took m4 out.
    EXPECT_EQ(std::get<app::AddMoves>(c[0]).texts, (std::vector<std::string>{"m3", "m5"}));
    EXPECT_TRUE(marks.empty());
    EXPECT_FALSE(open);
}

TEST_F(Dialog, TreeInformationRowsAndDeleteTarget) {
    // This local hides the tree() helper inside the test. The workspace gets a copy of the
    // session.
    record::Session tree = record::new_session(record::SessionSettings{}, 3);
    ws.open = tree;
    state.meta_dialog_open = true;
    f.screen = {1280.0f, 2400.0f};  // the whole sheet in view
    const auto body = [&](Ui& ui, OpeningCommands& c) { tree_information_body(ui, state, ws, false, c); };
    // At the root "Xóa nhánh" is off.
    (void)click("Xóa nhánh", body);
    EXPECT_FALSE(state.delete_dialog_open);
    // Plays a move straight into the workspace's session, so the current node is no longer the
    // root and the delete row becomes active.
    ASSERT_TRUE(record::session_play_move(*ws.open, "h2e2", std::nullopt));
    const record::NodeId child = ws.open->current;
    (void)click("Xóa nhánh", body);
    EXPECT_TRUE(state.delete_dialog_open);
    // The id is stored at the moment of the click, so the confirmation still refers to that branch
    // if the current node changes while the question is open.
    EXPECT_EQ(state.delete_target, child);
    EXPECT_FALSE(state.meta_dialog_open);
    ws.open->current = ws.open->record.root.id;  // the target stays the chosen node
    EXPECT_EQ(state.delete_target, child);
    struct Case {
        const char* row;
        std::size_t variant;
        bool stays;
    };
    // Rows that edit the tree or its display keep the sheet open for further changes; those that
    // lead to another dialog, a run or the device import close it.
    const Case rows[] = {{"Đổi tên cây", 5, true},          {"Lưu ghi chú", 6, true},
                         {"Hoàn tác", 7, true},             {"Làm lại", 8, true},
                         {"Ẩn mũi tên", 12, true},          {"Gợi ý engine", 15, false},
                         {"Luyện tập binh pháp", 20, false}, {"Kiểm tra binh pháp", 20, false},
                         {"Nhập kỳ phổ thiết bị", 16, false}};
    for (const Case& r : rows) {
        SCOPED_TRACE(r.row);
        // Set again for each row, since a row that closes the sheet would otherwise spoil the
        // check for the next one.
        state.meta_dialog_open = true;
        const auto c = click(r.row, body);
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(index_of(c[0]), r.variant);
        EXPECT_EQ(state.meta_dialog_open, r.stays);
    }
    // The side already chosen (a new tree learns Black) emits nothing; the other one SetHumanRed.
    state.meta_dialog_open = true;
    EXPECT_TRUE(click("Học phía Đen", body).empty());
    const auto c = click("Học phía Đỏ", body);
    EXPECT_TRUE(std::get<app::SetHumanRed>(c.at(0)).red);
}

TEST(OpeningScreenFlags, EachFlagBlocksTheBoard) {
    // Pointers to members let one loop go through the flags. A new dialog that must keep clicks
    // off the board needs its flag added here as well.
    bool OpeningScreenState::*flags[] = {
        &OpeningScreenState::battle_dialog_open,  &OpeningScreenState::tree_expanded,
        &OpeningScreenState::meta_dialog_open,    &OpeningScreenState::delete_dialog_open,
        &OpeningScreenState::leave_editor_dialog_open, &OpeningScreenState::engine_lines_open,
        &OpeningScreenState::engine_empty_open,
    };
    EXPECT_FALSE(opening_board_blocked(OpeningScreenState{}));
    for (std::size_t i = 0; i < std::size(flags); ++i) {
        // A fresh state for each flag, so exactly one is set. With a shared state an earlier flag
        // would hide a later one that is ignored.
        OpeningScreenState s;
        s.*flags[i] = true;
        EXPECT_TRUE(opening_board_blocked(s)) << "flag " << i;
    }
    // The add-branch dialog takes its move from the board beside it.
    OpeningScreenState adding;
    adding.add_dialog_open = true;
    EXPECT_FALSE(opening_board_blocked(adding));
}

}  // namespace
}  // namespace velqa::screens

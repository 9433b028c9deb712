/*
 * Checks how a move record becomes an indented list, from row model to drawn widgets. Small trees
 * are flattened by move_tree_view_new, and the resulting rows feed the label, badge, index, scroll
 * and range functions, which are tested with plain numbers. The later tests draw the list in a
 * test UI context, click or hover rows and read the recorded widgets and shapes. Rows point at
 * nodes of the tree they came from, so a tree must outlive its rows and stay unchanged while they
 * are used.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <random>

#include "ui_test_support.hpp"
#include "velqa-screens/record/kifuui.hpp"
#include "velqa-screens/record/movetree.hpp"

namespace velqa::screens {

using ui::FontId;
using ui::Id;
using ui::LabelledWidget;
using ui::LineShape;
using ui::opaque;
using ui::RowRange;
using ui::Ui;
using ui::visible_row_range;
using ui::WidgetRole;

namespace {

using record::NodeId;
using record::RecordNode;

// Leaves move_san empty, so labels made from these nodes fall back to move_uci. The id is what
// clicks and current-move checks are compared by.
RecordNode tree_move(std::uint64_t id, std::string uci, std::vector<RecordNode> children = {}) {
    RecordNode n;
    n.id = record::node_id_from_number(id);
    n.move_uci = std::move(uci);
    n.children = std::move(children);
    return n;
}

// root: a (a1), b (b1)
RecordNode example_tree() { return tree_move(0, "", {tree_move(1, "a", {tree_move(3, "a1")}), tree_move(2, "b", {tree_move(4, "b1")})}); }

// A row with the move text in place of the node pointer, so expected rows can be written out and
// compared by value.
struct RowView {
    std::string uci;
    unsigned depth, ply, variations;
    MoveTreeRowKind kind;
    bool operator==(const RowView&) const = default;
};

// Copies the texts, so the result stays valid after the tree is gone. In the tests below, a tree
// built inside the comparison lives until that comparison ends.
std::vector<RowView> view(const std::vector<MoveTreeRow>& rows) {
    std::vector<RowView> out;
    for (const auto& r : rows) out.push_back({r.node->move_uci, r.depth, r.ply, r.variations, r.kind});
    return out;
}

constexpr auto C = MoveTreeRowKind::Continuation;
constexpr auto V = MoveTreeRowKind::VariationStart;

TEST(ScreensMoveTree, RowModel) {
    // The root stands for the start position and gives no row of its own.
    EXPECT_TRUE(move_tree_view_new(tree_move(0, "")).empty());
    // The main move a comes first and counts its one alternative. Variation b follows with its
    // whole line, one level deeper but at the same ply 1. Only then does the main line go on with
    // a1 at depth 0.
    EXPECT_EQ(view(move_tree_view_new(example_tree())),
              (std::vector<RowView>{{"a", 0, 1, 1, C}, {"b", 1, 1, 0, V}, {"b1", 1, 2, 0, C}, {"a1", 0, 2, 0, C}}));
    // Three alternatives to the main move, one with a nested variation of its own.
    const RecordNode wide = tree_move(
        0, "",
        {tree_move(1, "m", {tree_move(9, "m2")}), tree_move(2, "x", {tree_move(5, "x1"), tree_move(6, "y1")}), tree_move(3, "z"), tree_move(4, "w")});
    // Alternatives keep their order x, z, w, and each is finished before the next starts. The one
    // beside x1 goes down another level, to depth 2, while x1 stays at depth 1.
    EXPECT_EQ(view(move_tree_view_new(wide)), (std::vector<RowView>{{"m", 0, 1, 3, C},
                                                                    {"x", 1, 1, 0, V},
                                                                    {"x1", 1, 2, 1, C},
                                                                    {"y1", 2, 2, 0, V},
                                                                    {"z", 1, 1, 0, V},
                                                                    {"w", 1, 1, 0, V},
                                                                    {"m2", 0, 2, 0, C}}));
}

TEST(ScreensMoveTree, DeepRecordNeedsNoRecursion) {
    // 20,000 plies, each with a one-move variation beside it.
    RecordNode root = tree_move(0, "");
    RecordNode* at = &root;
    for (std::uint64_t i = 0; i < 20'000; ++i) {
        at->children.push_back(tree_move(2 * i + 1, "main"));
        at->children.push_back(tree_move(2 * i + 2, "side"));
        // Taken after both additions, because adding the second child may move the first one in
        // memory and leave an earlier pointer dangling.
        at = &at->children[0];
    }
    const auto rows = move_tree_view_new(root);
    // Two rows a ply. A walk that called itself for each ply would be 20,000 calls deep here.
    ASSERT_EQ(rows.size(), 40'000u);
    EXPECT_EQ(rows[0].variations, 1u);
    EXPECT_EQ(rows[1].kind, V);
    // The last main move, then its alternative one level deeper.
    EXPECT_EQ(view({rows.end() - 2, rows.end()}),
              (std::vector<RowView>{{"main", 0, 20'000, 1, C}, {"side", 1, 20'000, 0, V}}));
    // Destroy iteratively-built deep chains without recursing through the destructor.
    while (!root.children.empty()) {
        // The child is moved out first, because assigning it straight to root would destroy the
        // list that holds it during the assignment. Each turn frees one level, so no destructor
        // runs down the whole chain.
        RecordNode next = std::move(root.children[0]);
        root = std::move(next);
    }
}

TEST(ScreensMoveTree, LabelsAndBadges) {
    RecordNode san = tree_move(1, "h2e2");
    san.move_san = "C2.5";
    const RecordNode empty = tree_move(2, "");
    struct Case {
        const RecordNode* node;
        unsigned ply;
        bool black;
        const char* label;
    };
    // With White first the number is (ply + 1) / 2, and even plies get the dots. With Black first
    // it is ply / 2 + 1 and odd plies get them, so ply 2 becomes "2." instead of "1...". A move
    // without text keeps its number.
    const Case cases[] = {
        {&san, 1, false, "1. C2.5"},  {&san, 2, false, "1... C2.5"}, {&san, 3, false, "2. C2.5"},
        {&san, 1, true, "1... C2.5"}, {&san, 2, true, "2. C2.5"},    {&empty, 1, false, "1. "},
    };
    for (const Case& c : cases) EXPECT_EQ(format_move_label(*c.node, c.ply, c.black), c.label);
    EXPECT_EQ(format_move_label(tree_move(3, "h2e2"), 4, false), "2... h2e2");

    // The side is the second field when splitting on spaces, with leading and repeated spaces
    // skipped. It must be exactly b: "bb" and an empty string count as not Black.
    for (auto [fen, black] : std::vector<std::pair<const char*, bool>>{
             {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR b - - 0 1", true},
             {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1", false},
             {"  4k4/9/9/9/9/9/9/9/9/4K4   b", true},
             {"4k4/9/9/9/9/9/9/9/9/4K4 bb", false},
             {"", false}})
        EXPECT_EQ(black_first(fen), black) << fen;

    const RecordNode n = tree_move(1, "a");
    EXPECT_EQ(move_tree_badge({&n, 0, 1, 3, C}), "+3 biến");
    EXPECT_EQ(move_tree_badge({&n, 1, 1, 0, V}), "Biến");
    EXPECT_EQ(move_tree_badge({&n, 1, 1, 5, V}), "Biến");  // never a count
    // A continuation with no alternatives has no badge at all, which differs from an empty text.
    EXPECT_EQ(move_tree_badge({&n, 0, 1, 0, C}), std::nullopt);
}

TEST(ScreensMoveTree, CurrentIndex) {
    const RecordNode root = example_tree();
    const auto rows = move_tree_view_new(root);
    // Index 0 is the start position shown above the moves, so rows count from 1. The rows are a,
    // b, b1, a1, which puts b1, node 4, at 3.
    EXPECT_EQ(current_display_index(rows, root.id, root.id), 0u);
    EXPECT_EQ(current_display_index(rows, root.id, record::node_id_from_number(4)), 3u);
    EXPECT_EQ(current_display_index(rows, root.id, record::node_id_from_number(77)), std::nullopt);
}

TEST(ScreensMoveTree, FollowScrolling) {
    ui::testing::Frames f(false);
    const Id w = 42;
    const NodeId a = record::node_id_from_number(1), b = record::node_id_from_number(2);
    // Centring puts a row (400 - 50) / 2 = 175 below the top of the view. Row 2 would need 100 -
    // 175 = -75 and is held at 0.
    const float pitch = 50.0f, visible = 400.0f;
    // Nothing stored: centre, never above 0.
    EXPECT_EQ(move_tree_scroll_target(f.ctx, w, a, 2, pitch, visible), 0.0f);
    EXPECT_EQ(move_tree_scroll_target(f.ctx, w, a, 20, pitch, visible), 1000.0f - 175.0f);
    EXPECT_EQ(move_tree_scroll_target(f.ctx, w, a, std::nullopt, pitch, visible), std::nullopt);

    // From here the list is known to show 500 to 900 with node a followed.
    store_move_tree_follow(f.ctx, w, a, 500.0f, visible);
    struct Case {
        NodeId node;
        std::size_t index;
        float visible;
        std::optional<float> target;
    };
    // The same node at the same height gives no target, even with row 40 far outside the view, so
    // scrolling away by hand is not undone. A new node must lie in view with one spare row below:
    // row 17 ends at 900 and would need 950, so it is centred. Row 9 starts at 450, above the
    // view, and is centred too.
    const Case cases[] = {
        {a, 40, 400.5f, std::nullopt},                                     // same node, resized by under a point
        {a, 40, 401.0f, 2000.0f - 175.5f}, {b, 10, 400.0f, std::nullopt},  // row 500..550 and one more fit
        {b, 16, 400.0f, std::nullopt},                                     // 800 + 100 = 900 = 500 + 400
        {b, 17, 400.0f, 850.0f - 175.0f},  {b, 9, 400.0f, 450.0f - 175.0f}, {b, 1, 400.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(move_tree_scroll_target(f.ctx, w, c.node, c.index, pitch, c.visible), c.target) << c.index;
    EXPECT_EQ(move_tree_scroll_target(f.ctx, 43, b, 10, pitch, visible), 10 * pitch - 175.0f);  // another id

    // A target past the end counts as arrived at the last position.
    EXPECT_TRUE(move_tree_scroll_arrived(900.0f, 600.0f, 1000.0f, 400.0f));
    // A difference of 0.8 counts as arrived and one of 100 does not. Without some tolerance,
    // rounding of the scroll offset could keep the list following for ever.
    EXPECT_TRUE(move_tree_scroll_arrived(300.0f, 300.8f, 1000.0f, 400.0f));
    EXPECT_FALSE(move_tree_scroll_arrived(300.0f, 200.0f, 1000.0f, 400.0f));
    EXPECT_TRUE(move_tree_scroll_arrived(100.0f, 0.0f, 200.0f, 400.0f));  // content shorter than the view
}

TEST(ScreensMoveTree, VirtualisedRange) {
    struct Case {
        float top, bottom;
        std::size_t count;
        RowRange range;
    };
    // The end is exclusive and includes one spare row: 520 / 50 rounds up to 11, so the range ends
    // at 12. At the end of the list the range moves back to keep its length: 96 to 105 becomes 91
    // to 100. A list shorter than that is taken whole.
    const Case cases[] = {
        {0, 400, 100, {0, 9}}, {120, 520, 100, {2, 12}}, {4800, 5200, 100, {91, 100}},
        {0, 400, 5, {0, 5}},   {0, 400, 0, {0, 0}},      {4950, 5000, 100, {98, 100}},
    };
    for (const Case& c : cases) EXPECT_EQ(visible_row_range(c.top, c.bottom, 50.0f, c.count), c.range) << c.top;
    // The gap after the last row is dropped: 3 * 50 - 4 = 146. An empty list gives 0 and not -4.
    EXPECT_EQ(move_tree_content_height(50.0f, 3, 4.0f), 146.0f);
    EXPECT_EQ(move_tree_content_height(50.0f, 0, 4.0f), 0.0f);
}

TEST(ScreensMoveTree, PainterGeometry) {
    struct Guide {
        float width;
        unsigned depth;
        float spacing, text_base;
    };
    // Text starts at 16 plus one spacing per guide, with at most 8 guides: 16 + 8 * 28 = 240 for
    // both depth 8 and depth 12. The spacing is 30 for a shallow row and shrinks to 10 where the
    // width is short.
    const Guide guides[] = {
        {400, 1, 30, 46}, {400, 8, 28, 16 + 224}, {400, 12, 28, 16 + 224},  // deeper than 8: 8 guides
        {200, 4, 10, 56}, {100, 2, 10, 36},       {400, 0, 0, 16},
    };
    for (const Guide& g : guides) {
        EXPECT_FLOAT_EQ(move_tree_guide_spacing(g.width, g.depth), g.spacing) << g.width << " " << g.depth;
        EXPECT_FLOAT_EQ(move_tree_text_base(0.0f, g.width, g.depth), g.text_base) << g.width << " " << g.depth;
    }
    EXPECT_EQ(record_tree_levels(true, 5), 0u);
    EXPECT_EQ(record_tree_levels(false, 0), 1u);
    // The levels are the depth plus one, held at 9, so depth 20 takes no more room than depth 8.
    EXPECT_EQ(record_tree_levels(false, 20), 9u);
    struct Indent {
        unsigned levels;
        float width, indent;
    };
    // These values follow 26 points a level, limited to the width beyond 204 and never below 0:
    // three levels want 78, but a width of 230 leaves 26.
    for (const Indent& i :
         {Indent{9, 1000, 234}, Indent{1, 204, 0}, Indent{3, 200, 0}, Indent{3, 230, 26}, Indent{2, 400, 52}})
        EXPECT_FLOAT_EQ(record_tree_indent(i.levels, i.width), i.indent) << i.levels << " " << i.width;
}

TEST(ScreensMoveTree, ActionOrderMovesEditsFirstStably) {
    using T = KifuTag;
    std::vector<KifuAction> a{kifu_of(T::Save),  kifu_text(T::Annotate, "c"),
                              kifu_of(T::First), kifu_text(T::Title, "t"),
                              kifu_tags({}),     kifu_next(0)};
    order_kifu_actions(a);
    std::vector<T> tags;
    for (const auto& x : a) tags.push_back(x.kind);
    // The three edits come first in the order they were added, and the rest keep theirs. An edit
    // made in the same frame as a save or a move change is thus handled before it.
    EXPECT_EQ(tags, (std::vector<T>{T::Annotate, T::Title, T::Tags, T::Save, T::First, T::Next}));
    EXPECT_EQ(std::uint8_t(T::ReviewLesson), 29);
    EXPECT_EQ(std::uint8_t(T::Save), 16);
    EXPECT_EQ(export_extension(ExportFormat::Cbl), "cbl");

    // Against a stable partition, on short (insertion) and long (merge) lists.
    std::mt19937 rng(7);
    // The seed is fixed, so a failing round comes back on the next run. Lengths run from 0 to 60,
    // which includes empty and single-item lists.
    for (int round = 0; round < 200; ++round) {
        const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 60)(rng);
        std::vector<KifuAction> list;
        // The second field holds the original position, so two actions of one kind differ and a
        // swap between them is noticed.
        for (std::size_t i = 0; i < n; ++i)
            list.push_back({T(std::uniform_int_distribution<int>(0, 29)(rng)), std::size_t(i)});
        std::vector<KifuAction> expected = list;
        std::stable_partition(expected.begin(), expected.end(),
                              [](const KifuAction& x) { return kifu_action_leads(x.kind); });
        order_kifu_actions(list);
        ASSERT_EQ(list, expected) << n;
    }
}

TEST(ScreensMoveTree, ClickingARowRaisesNode) {
    ui::testing::Frames f;
    OpenRecord open;
    open.record.root = example_tree();
    open.current_node = open.record.root.id;
    std::vector<KifuAction> actions;
    auto draw = [&](Ui& ui) {
        record_move_tree(ui, "tree", {360.0f, 400.0f}, open, actions);
        return false;
    };
    // A first frame is needed before any widget can be found by its label.
    f.frame([&](Ui& ui) { draw(ui); });
    const LabelledWidget* start = f.ctx.find_widget("Vị trí đầu");
    ASSERT_NE(start, nullptr);
    // The current node is the root, so the start row is the selected one.
    EXPECT_TRUE(start->selected);
    EXPECT_EQ(start->rect.height(), 46.0f);
    f.click_label(draw, "1... b1");
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.back(), kifu_node(record::node_id_from_number(4)));
}

// A row whose label reads whole shows no second copy of it beside the pointer; a label cut
// with "…" shows the whole of it while hovered.
TEST(ScreensMoveTree, OnlyACutLabelShowsItsHoverText) {
    const std::string long_label = "Pháo hai bình năm, một nước rất dài để thử cắt chữ ở cuối hàng";
    OpenRecord open;
    open.record.root = tree_move(0, "", {tree_move(1, "h2e2")});
    open.record.root.children[0].move_san = long_label;
    open.current_node = open.record.root.id;
    std::vector<KifuAction> actions;
    const auto hover_text = [&](std::string_view label) {
        // A new context for each label, so no tooltip is left over from the row hovered before.
        ui::testing::Frames f;
        auto draw = [&](Ui& ui) { record_move_tree(ui, "tree", {360.0f, 400.0f}, open, actions); };
        f.frame(draw);
        const LabelledWidget* row = f.ctx.find_widget(label);
        EXPECT_NE(row, nullptr) << label;
        // ASSERT cannot be used in a lambda that returns a value, so a missing row is reported by
        // EXPECT and the lambda leaves before the pointer is used.
        if (row == nullptr) return std::pair{false, false};
        f.frame(draw, {ui::InputEvent::pointer_moved(row->rect.center())});
        f.frame(draw);  // a tooltip window shows from its second frame
        // Dear ImGui keeps a window on record after it was last shown, so the name alone is not
        // enough and Active is checked as well.
        const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        // Looks for the full label in a single row of text. The list's own row is cut, so it does
        // not match and a hit must come from the tooltip. The first call below confirms this: the
        // long move is listed there too, yet nothing matches.
        bool whole = false;
        for (const auto& [layer, shape] : f.ctx.recorded_shapes())
            if (const auto* t = std::get_if<ui::TextShape>(&shape))
                for (const ui::GalleyRow& r : t->galley.rows) whole = whole || r.text.find(long_label) != std::string::npos;
        return std::pair{tip != nullptr && tip->Active, whole};
    };
    EXPECT_EQ(hover_text("Vị trí đầu"), std::pair(false, false)) << "a whole label drew a copy of itself";
    const auto [tip, whole] = hover_text("1. " + long_label);
    EXPECT_TRUE(tip);
    EXPECT_TRUE(whole) << "the cut label's hover text is not the whole label";
}

TEST(ScreensMoveTree, LongListLaysOutOnlyVisibleRowsAndFollowsTheCurrentMove) {
    ui::testing::Frames f;
    OpenRecord open;
    RecordNode root = tree_move(0, "");
    RecordNode* at = &root;
    for (std::uint64_t i = 1; i <= 300; ++i) {
        at->children.push_back(tree_move(i, "m" + std::to_string(i)));
        at = &at->children[0];
    }
    open.record.root = root;
    open.current_node = record::node_id_from_number(250);
    std::vector<KifuAction> actions;
    // Several frames, so the list can scroll to the followed move and settle before it is
    // measured.
    for (int i = 0; i < 4; ++i) f.frame([&](Ui& ui) { record_move_tree(ui, "tree", {360.0f, 400.0f}, open, actions); });
    std::size_t rows = 0;
    const LabelledWidget* current = nullptr;
    for (const auto& w : f.ctx.last_widgets())
        if (w.role == WidgetRole::Selectable) {
            ++rows;
            if (w.selected) current = &w;
        }
    // There are 301 rows with the start position, but about eight or nine fit into 400 points.
    // Drawing many more would mean the visible range is ignored.
    EXPECT_LE(rows, 12u);
    ASSERT_NE(current, nullptr);
    // Ply 250 is Black's, and (250 + 1) / 2 gives 125. Row 250 can only be on screen if the list
    // scrolled to it.
    EXPECT_EQ(current->label, "125... m250");
    EXPECT_GT(current->rect.min.y, 0.0f);
    EXPECT_LT(current->rect.max.y, 400.0f);
}

}  // namespace
}  // namespace velqa::screens

namespace velqa::screens {
namespace {

// Nine different colours, so a recorded shape can be traced to the palette entry that painted it.
MoveTreePalette test_palette() {
    return {opaque(1, 1, 1), opaque(2, 2, 2), opaque(3, 3, 3), opaque(4, 4, 4), opaque(5, 5, 5),
            opaque(6, 6, 6), opaque(7, 7, 7), opaque(8, 8, 8), opaque(9, 9, 9)};
}

TEST(ScreensMoveTree, GeneralRowDrawsAtMostEightGuidesAndTheElbow) {
    struct Case {
        unsigned depth;
        MoveTreeRowKind kind;
        std::size_t lines;
    };
    const RecordNode n = tree_move(1, "a");
    // A variation start adds an elbow to its guides: 8 + 1 at depth 12 and 3 + 1 at depth 3. A
    // continuation has guides alone, and at depth 0 nothing is drawn.
    for (const Case& c : {Case{12, V, 9}, Case{12, C, 8}, Case{3, V, 4}, Case{0, C, 0}}) {
        ui::testing::Frames f;
        const MoveTreeRow row{&n, c.depth, 5, 0, c.kind};
        f.frame([&](Ui& ui) { paint_move_tree_row(ui, "3. a", &row, false, FontId{14.0f}, test_palette(), 30.0f); });
        std::size_t lines = 0;
        // Counts lines in the last palette colour, so other strokes in the row do not disturb the
        // number.
        for (const auto& [layer, s] : f.ctx.recorded_shapes())
            if (auto* l = std::get_if<LineShape>(&s)) lines += l->stroke.color == opaque(9, 9, 9);
        EXPECT_EQ(lines, c.lines) << c.depth;
    }
}

TEST(ScreensMoveTree, GeneralListReportsTheClickedNode) {
    ui::testing::Frames f;
    const RecordNode root = example_tree();
    const auto rows = move_tree_view_new(root);
    std::optional<NodeId> clicked;
    auto draw = [&](Ui& ui) {
        // The list returns an id just in the frame of a click. Storing it only then keeps the
        // result when further frames are drawn without one.
        if (auto id = move_tree_list_body(ui, 34.0f, rows, root.id, record::node_id_from_number(3), false,
                                          FontId{14.0f}, test_palette(), 30.0f))
            clicked = id;
        return false;
    };
    f.frame([&](Ui& ui) { draw(ui); });
    EXPECT_TRUE(f.ctx.find_widget("1... a1")->selected);
    f.click_label(draw, "1. b");
    EXPECT_EQ(clicked, record::node_id_from_number(2));
    f.click_label(draw, "Vị trí đầu");
    // The start row reports the root's id, so the caller handles it like any other node.
    EXPECT_EQ(clicked, root.id);
}

}  // namespace
}  // namespace velqa::screens

/*
 * Draws the record controls in test frames and checks what they hand back. Most drawn controls
 * append KifuAction values to a vector passed by reference, so a test clicks by label or pointer
 * and then compares that vector. The panel tabs and the icon tile answer through an index and a
 * return value instead. Tag parsing, the current line, and node labels and markers are plain
 * functions over text or a small RecordNode tree and need no frame.
 */
#include <gtest/gtest.h>

#include "ui_test_support.hpp"
#include "velqa-screens/record/kifuui.hpp"

namespace velqa::screens {

using ui::InputEvent;
using ui::LabelledWidget;
using ui::PointerButton;
using ui::Rect;
using ui::RectShape;
using ui::TextShape;
using ui::TextureId;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;

namespace {

using record::RecordNode;

RecordNode move(std::uint64_t id, std::string uci, std::vector<RecordNode> children = {}) {
    RecordNode n;
    n.id = record::node_id_from_number(id);
    n.move_uci = std::move(uci);
    n.children = std::move(children);
    return n;
}

std::vector<std::string> ucis(const std::vector<const RecordNode*>& line) {
    std::vector<std::string> out;
    for (const RecordNode* n : line) out.push_back(n->move_uci);
    return out;
}

std::vector<KifuTag> tags_of(const std::vector<KifuAction>& a) {
    std::vector<KifuTag> out;
    for (const auto& x : a) out.push_back(x.kind);
    return out;
}

TEST(ScreensKifuControls, ParseTags) {
    struct Case {
        const char* text;
        std::vector<std::string> tags;
    };
    // Text is cut at commas, pieces are trimmed and empty ones dropped, while order and duplicates
    // stay. The fourth text has five pieces, one of them empty, so four tags remain. Trimming
    // covers Unicode blanks such as U+3000, but a space inside a tag is kept.
    const Case cases[] = {
        {"", {}},
        {"  ,, ,", {}},
        {"khai cuộc", {"khai cuộc"}},
        {" a , b,,c ,\t d\u00a0", {"a", "b", "c", "d"}},
        {"\u3000tàn cuộc\u2003, x", {"tàn cuộc", "x"}},
        {"a,b,a", {"a", "b", "a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_tags(c.text), c.tags) << c.text;
}

TEST(ScreensKifuControls, CurrentLine) {
    OpenRecord open;
    // root: a (a1 (a2)), b (b1 (b2))
    open.record.root = move(
        0, "", {move(1, "a", {move(3, "a1", {move(5, "a2")})}), move(2, "b", {move(4, "b1", {move(6, "b2")})})});
    struct Case {
        std::uint64_t current;
        std::vector<std::string> line;
    };
    // The line runs from the root through the current node and on through first children. With
    // current 4 the path is root, b, b1, and b2 follows as the first child of b1. An id that is
    // not in the tree gives an empty line.
    const Case cases[] = {
        {0, {"", "a", "a1", "a2"}},
        {2, {"", "b", "b1", "b2"}},
        {4, {"", "b", "b1", "b2"}},
        {5, {"", "a", "a1", "a2"}},
        {99, {}},
    };
    for (const Case& c : cases) {
        open.current_node = record::node_id_from_number(c.current);
        EXPECT_EQ(ucis(current_line(open)), c.line) << c.current;
    }
}

// The label is move_san when set, else move_uci, else a fixed word, so a node without a move still
// has text to show.
TEST(ScreensKifuControls, NodeLabelsAndMarkers) {
    RecordNode san = move(1, "h2e2");
    san.move_san = "C2.5";
    EXPECT_EQ(kifu_node_label(san), "C2.5");
    EXPECT_EQ(kifu_node_label(move(2, "h2e2")), "h2e2");
    EXPECT_EQ(kifu_node_label(move(3, "")), "Đầu");

    RecordNode both = move(4, "a");
    both.comment_mine = "hay";
    EXPECT_EQ(inline_move_marker(both), "*");
    both.ext["validation.blocked"] = "chặn";
    EXPECT_EQ(inline_move_marker(both), " ⚠");  // validation wins over the comment
    RecordNode external = move(5, "b");
    external.comment_external = "x";
    EXPECT_EQ(inline_move_marker(external), "*");
    RecordNode errors = move(6, "c");
    errors.ext["validation.errors"] = "lỗi";
    EXPECT_EQ(inline_move_marker(errors), " ⚠");
    EXPECT_EQ(inline_move_marker(move(7, "d")), "");
}

TEST(ScreensKifuControls, NavigationRowButtons) {
    ui::testing::Frames f;
    std::vector<KifuAction> actions;
    auto draw = [&](Ui& ui) {
        record_navigation_row(ui, 300.0f, actions);
        return false;
    };
    f.frame([&](Ui& ui) { draw(ui); });
    for (const char* l : {"⏮", "◀", "▶", "⏭"}) {
        const LabelledWidget* w = f.ctx.find_widget(l);
        ASSERT_NE(w, nullptr) << l;
        // Four buttons of 69 fill 276 of the 300 width, and the other 24 make three gaps of 8.
        EXPECT_EQ(w->rect.size(), (Vec2{69.0f, 32.0f})) << l;
    }
    for (const char* l : {"⏮", "◀", "▶", "⏭"}) f.click_label(draw, l);
    EXPECT_EQ(actions, (std::vector<KifuAction>{kifu_of(KifuTag::First), kifu_of(KifuTag::Prev), kifu_next(0),
                                                kifu_of(KifuTag::Last)}));
}

TEST(ScreensKifuControls, ChooserAndToolbar) {
    ui::testing::Frames f;
    // The choice is reported as the child's position, not its id: b0c2 has id 3 but index 2. The
    // middle child has no move text, so it is clicked by the fallback label.
    const RecordNode current = move(0, "", {move(1, "h2e2"), move(2, ""), move(3, "b0c2")});
    std::vector<KifuAction> actions;
    auto chooser = [&](Ui& ui) {
        variation_chooser(ui, current, actions);
        return false;
    };
    f.click_label(chooser, "b0c2");
    f.click_label(chooser, "Đầu");
    EXPECT_EQ(actions, (std::vector<KifuAction>{kifu_next(2), kifu_next(1)}));

    actions.clear();
    const std::string comment = "ghi chú", title = "Ván 1";
    // Save comes after the three text actions, so a receiver working in order has them before it
    // saves. Tags is sent for blank text too, with an empty list.
    for (const char* tags : {"", " a, b "}) {
        actions.clear();
        const std::string t = tags;
        f.click_label(
            [&](Ui& ui) {
                record_edit_toolbar(ui, actions, comment, title, t);
                return false;
            },
            "Lưu vào thư viện");
        ASSERT_EQ(tags_of(actions),
                  (std::vector<KifuTag>{KifuTag::Annotate, KifuTag::Title, KifuTag::Tags, KifuTag::Save}));
        EXPECT_EQ(actions[0], kifu_text(KifuTag::Annotate, comment));
        EXPECT_EQ(actions[1], kifu_text(KifuTag::Title, title));
        EXPECT_EQ(actions[2], kifu_tags(parse_tags(t)));
    }
    // The vector still holds the last pass. The tags are spelled out here because the loop takes
    // its expected list from parse_tags itself.
    EXPECT_EQ(actions[2], kifu_tags({"a", "b"}));
    actions.clear();
    auto toolbar = [&](Ui& ui) {
        record_edit_toolbar(ui, actions, comment, title, "");
        return false;
    };
    f.click_label(toolbar, "↶ Hoàn tác");
    f.click_label(toolbar, "↷ Làm lại");
    EXPECT_EQ(tags_of(actions), (std::vector<KifuTag>{KifuTag::UndoEdit, KifuTag::RedoEdit}));
}

TEST(ScreensKifuControls, InlineListCutsVariationsBelowDepthFive) {
    // A chain of nested variations: at each level the second child opens the next level.
    OpenRecord open;
    RecordNode root = move(0, "");
    RecordNode* at = &root;
    // Level d adds m with id 100 + d and v with id 200 + d, and v carries the next level. The
    // address is taken after both pushes because a push can move the elements; later pushes go
    // into the child's own vector.
    for (std::uint64_t d = 0; d < 9; ++d) {
        at->children.push_back(move(100 + d, "m" + std::to_string(d)));
        at->children.push_back(move(200 + d, "v" + std::to_string(d)));
        at = &at->children[1];
    }
    open.record.root = root;
    open.current_node = record::node_id_from_number(203);
    ui::testing::Frames f;
    std::vector<KifuAction> actions;
    auto draw = [&](Ui& ui) {
        inline_move_list(ui, 2000.0f, open, actions);
        return false;
    };
    f.frame([&](Ui& ui) { draw(ui); });
    // Whole rows are compared, so a cut mark is not counted as an opening. v0 to v5 each stand in
    // their own parenthesis; m6 still follows v5, but its sibling v6 is replaced by the mark.
    int opens = 0, cuts = 0;
    for (const auto& [layer, s] : f.ctx.recorded_shapes())
        if (auto* t = std::get_if<TextShape>(&s))
            for (const auto& row : t->galley.rows) {
                opens += row.text == "(";
                cuts += row.text == "(…)";
            }
    // Depths 0..5 open a parenthesis each; at depth 6 the shown line branches once more.
    EXPECT_EQ(opens, 6);
    EXPECT_EQ(cuts, 1);
    EXPECT_NE(f.ctx.find_widget("v5"), nullptr);
    EXPECT_NE(f.ctx.find_widget("m6"), nullptr);
    EXPECT_EQ(f.ctx.find_widget("v6"), nullptr);
    const LabelledWidget* current = f.ctx.find_widget("v3");
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->selected);
    f.click_label(draw, "m2");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], kifu_node(record::node_id_from_number(102)));
}

TEST(ScreensKifuControls, TitleFieldLosingFocusSendsTitle) {
    ui::testing::Frames f;
    std::string title = "Ván 1";
    std::vector<KifuAction> actions;
    auto draw = [&](Ui& ui) { title_field(ui, title, 400.0f, actions); };
    f.frame(draw);
    const LabelledWidget* field = nullptr;
    for (const auto& w : f.ctx.last_widgets())
        if (w.role == WidgetRole::TextInput && w.label == "Tên ván") field = &w;
    ASSERT_NE(field, nullptr);
    // The second point is 200 below the field's lower edge, so clicking it leaves the field. Both
    // are computed now because field points into the last frame's widgets and more frames follow.
    const Vec2 in = field->rect.center(), out{field->rect.center().x, field->rect.max.y + 200.0f};
    auto click = [&](Vec2 at) {
        // Move, press and release arrive in one frame; the two frames without input let a focus
        // change that shows late reach the actions.
        f.frame(draw, {InputEvent::pointer_moved(at), InputEvent::pointer_button(at, PointerButton::Primary, true),
                       InputEvent::pointer_button(at, PointerButton::Primary, false)});
        f.frame(draw);
        f.frame(draw);
    };
    click(in);
    EXPECT_TRUE(actions.empty());
    // Gaining focus sent nothing. Losing it sends the title once, even though the text was never
    // edited.
    click(out);
    EXPECT_EQ(actions, (std::vector<KifuAction>{kifu_text(KifuTag::Title, "Ván 1")}));
}

TEST(ScreensKifuControls, PanelTabs) {
    ui::testing::Frames f;
    std::uint8_t tab = 0;
    auto draw = [&](Ui& ui) {
        record_panel_tabs(ui, tab);
        return false;
    };
    f.frame([&](Ui& ui) { draw(ui); });
    EXPECT_TRUE(f.ctx.find_widget("Cây nước đi")->selected);
    f.click_label(draw, "Thông tin ván");
    EXPECT_EQ(tab, 1);
}

}  // namespace
}  // namespace velqa::screens

namespace velqa::screens {
namespace {

TEST(ScreensKifuControls, IconTileTakesItsCellOfTheAtlas) {
    // Texture 0 means there is no atlas: no image is drawn, yet the tile must still take the
    // click.
    for (TextureId atlas : {TextureId(0), TextureId(5)}) {
        ui::testing::Frames f;
        const Rect tile = Rect::from_min_size({20, 20}, {90, 64});
        auto draw = [&](Ui& ui) { return icon_tile_button(ui, atlas, tile, "Lưu", 9); };
        f.frame([&](Ui& ui) { draw(ui); });
        std::vector<RectShape> images;
        for (const auto& [layer, s] : f.ctx.recorded_shapes())
            if (auto* r = std::get_if<RectShape>(&s); r && r->texture != 0) images.push_back(*r);
        if (atlas == 0) {
            EXPECT_TRUE(images.empty());
        } else {
            ASSERT_EQ(images.size(), 1u);
            // The tile spans x 20 to 110 and y 20 to 84, so the icon is centred across at 65 but
            // sits at 40, above the middle at 52. Icon 9 with eight columns is column 9 % 8 = 1,
            // row 9 / 8 = 1, which gives the texture coordinates below.
            EXPECT_EQ(images[0].rect, Rect::from_center_size({65, 40}, {26, 26}));
            EXPECT_FLOAT_EQ(images[0].uv.min.x, 1.0f / 8.0f);
            EXPECT_FLOAT_EQ(images[0].uv.min.y, 1.0f / 5.0f);
            EXPECT_FLOAT_EQ(images[0].uv.max.x, 2.0f / 8.0f);
            EXPECT_FLOAT_EQ(images[0].uv.max.y, 2.0f / 5.0f);
        }
        EXPECT_TRUE(f.click_label(draw, "Lưu"));
    }
}

}  // namespace
}  // namespace velqa::screens

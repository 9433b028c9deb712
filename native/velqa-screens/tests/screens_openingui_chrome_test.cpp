/*
 * Checks the trainer's chrome by recording the shapes that single frames paint and comparing their
 * order, geometry and colours with exact values. The helpers draw a frame, pull out shapes of one
 * type and build small record trees; ChromeThemeGuard sets the global theme for the cases that
 * depend on it. The tests go from backdrop, panel and toolbar to the tree preview, where the pure
 * counting functions come first and the drawing that divides its width by those counts comes last.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui_test_support.hpp"
#include "velqa-screens/opening/openingui_chrome.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::CircleShape;
using ui::Color32;
using ui::Context;
using ui::CornerRadius;
using ui::ImageRgba;
using ui::LabelledWidget;
using ui::LineShape;
using ui::opaque;
using ui::Painter;
using ui::palette_ink;
using ui::palette_ink_strong;
using ui::premultiplied;
using ui::Rect;
using ui::RectShape;
using ui::set_ui_theme;
using ui::Stroke;
using ui::TextShape;
using ui::ThemeTexture;
using ui::ThemeTextures;
using ui::Ui;
using ui::ui_theme;
using ui::Vec2;
using ui::white_alpha;
using ui::WidgetRole;
using ui::testing::Frames;

namespace {

using record::RecordNode;
using ui::testing::Frames;

struct ChromeThemeGuard {
    // The member initialiser runs before the constructor body, so the old theme is read before it
    // is replaced. The theme is global: without the restore it would leak into the tests that run
    // later.
    std::uint8_t saved = ui_theme();
    explicit ChromeThemeGuard(std::uint8_t t) { set_ui_theme(t); }
    ~ChromeThemeGuard() { set_ui_theme(saved); }
};

template <class T>
std::vector<T> shapes(const Context& ctx) {
    // Copies the matching shapes in the order they were painted and drops their layers. The tests
    // rely on this order, for instance when the first rectangle is taken as the background.
    std::vector<T> out;
    for (const auto& [layer, s] : ctx.recorded_shapes())
        if (auto* v = std::get_if<T>(&s)) out.push_back(*v);
    return out;
}

std::vector<std::string> chrome_texts(const Context& ctx) {
    std::vector<std::string> out;
    for (const auto& t : shapes<TextShape>(ctx))
        for (const auto& row : t.galley.rows) out.push_back(row.text);
    return out;
}

// Paints one recorded frame.
template <class F>
void paint_into(Frames& f, F&& paint) {
    f.frame([&](Ui& ui) {
        // Both the Ui and a painter are handed on, because buttons need the Ui while panels, icons
        // and previews are painted directly.
        Painter p = ui.painter();
        paint(ui, p);
    });
}

// Ids and coordinate moves keep their defaults; the preview tests vary just the written move and
// the children.
RecordNode node(std::optional<std::string> san = std::nullopt, std::vector<RecordNode> children = {}) {
    RecordNode n;
    n.move_san = std::move(san);
    n.children = std::move(children);
    return n;
}

RecordNode line_of(int moves) {
    // Builds from the last move upwards, wrapping the line so far as the only child of a new node,
    // and adds a root without a move at the end. line_of(3) wraps twice and gives a root with
    // three moves below it. Even for 0 there is one move, as the first node is made before the
    // loop.
    RecordNode n = node("Xe 1 tiến 1");
    for (int i = 1; i < moves; ++i) n = node("Xe 1 tiến 1", {n});
    return node(std::nullopt, {n});
}

TEST(ScreensOpeninguiChrome, BackdropPerThemeAndInset) {
    ThemeTexture landscape;
    // A size without a handle stands for a picture that is not decoded yet.
    landscape.width = landscape.height = 4;
    struct Case {
        const char* name;
        std::uint8_t theme;
        float inset;
        bool decoded;
        bool dark_fill;
        bool picture_at_60;
    };
    // The dark fill needs both theme 0 and inset 0, and the picture also needs a texture handle.
    // Cases three and four each break one condition while the picture is ready, so neither the
    // fill nor the picture may appear.
    const Case cases[] = {
        {"jade, inset 0, not decoded", 0, 0.0f, false, true, false},
        {"jade, inset 0, decoded", 0, 0.0f, true, true, true},
        {"jade, inset 72", 0, 72.0f, true, false, false},
        {"light, inset 0", 1, 0.0f, true, false, false},
    };
    const Rect rect{{0, 0}, {400, 300}};
    for (const Case& c : cases) {
        ChromeThemeGuard theme(c.theme);
        Frames f;
        f.frame([&](Ui& ui) {
            Painter p = ui.painter();
            ThemeTexture picture = landscape;
            // The texture has to be loaded inside the frame, where the context is at hand. Its 64
            // bytes are 4 x 4 pixels of 4 channels.
            if (c.decoded)
                picture.handle = ui.ctx().load_texture("opening-landscape",
                                                       ImageRgba{4, 4, std::vector<std::uint8_t>(64, 200)});
            paint_trainer_backdrop(ThemeTextures{}, c.inset, picture, p, rect);
        });
        const auto rects = shapes<RectShape>(f.ctx);
        ASSERT_FALSE(rects.empty()) << c.name;
        EXPECT_EQ(rects.front().fill == opaque(4, 28, 25) && rects.front().rect == rect, c.dark_fill) << c.name;
        // The picture must be the second and last rectangle: painted over the dark fill, stretched
        // over the whole area with its full texture, and dimmed to alpha 60.
        const bool picture = rects.size() == 2 && rects[1].texture != 0 && rects[1].fill == white_alpha(60) &&
                             rects[1].rect == rect && rects[1].uv == (Rect{{0, 0}, {1, 1}});
        EXPECT_EQ(picture, c.picture_at_60) << c.name;
        if (!c.dark_fill) {
            EXPECT_NE(rects.front().fill, opaque(4, 28, 25)) << c.name << ": the theme backdrop";
        }
    }
}

TEST(ScreensOpeninguiChrome, PanelFormBySize) {
    struct Case {
        Vec2 size;
        bool ornamental;
    };
    // The ornamental form needs more than 150 in width and more than 100 in height. 151 x 101 just
    // passes, while 150 x 300 and 300 x 100 each fail on one side, however large the other is.
    const Case cases[] = {{{151, 101}, true}, {{150, 300}, false}, {{300, 100}, false}, {{80, 40}, false}};
    for (std::uint8_t theme : {std::uint8_t(0), std::uint8_t(1)}) {
        ChromeThemeGuard guard(theme);
        for (const Case& c : cases) {
            const Rect r = Rect::from_min_size({10, 10}, c.size);
            Frames f;
        paint_into(f, [&](Ui&, Painter& p) { paint_trainer_panel(p, r); });
            const auto rects = shapes<RectShape>(f.ctx);
            ASSERT_FALSE(rects.empty());
            SCOPED_TRACE(::testing::Message() << int(theme) << " " << c.size.x << "x" << c.size.y);
            if (c.ornamental) {
                EXPECT_EQ(rects.front().fill, palette_ink_strong());
                EXPECT_EQ(rects.front().radius, CornerRadius::same(4));
                // A width of 0.8 marks the outline of the plain form, so its absence shows that
                // the two forms are not mixed.
                for (const RectShape& r : rects) EXPECT_NE(r.stroke.width, 0.8f) << "no thin outline";
                continue;
            }
            // The plain form is a fill followed by a separate outline, both with radius 10.
            ASSERT_EQ(rects.size(), 2u);
            EXPECT_EQ(rects[0].fill, theme ? palette_ink() : premultiplied(5, 30, 26, 210));
            EXPECT_EQ(rects[0].radius, CornerRadius::same(10));
            EXPECT_EQ(rects[1].stroke,
                      (Stroke{0.8f, theme ? premultiplied(35, 115, 91, 115) : premultiplied(224, 183, 108, 115)}));
            EXPECT_EQ(rects[1].radius, CornerRadius::same(10));
            // Counts shapes of every type, so a line or circle from the ornament would show up
            // here too.
            EXPECT_EQ(f.ctx.recorded_shapes().size(), 2u) << "no ornamental frame";
        }
    }
}

TEST(ScreensOpeninguiChrome, IconByLabel) {
    // Labels match as a whole and exactly: a lower-case first letter or a trailing space is enough
    // to lose the icon.
    const std::pair<const char*, std::optional<ToolbarIcon>> cases[] = {
        {"Lưu", ToolbarIcon::Save},
        {"Mở rộng cây", ToolbarIcon::Expand},
        {"Ẩn mũi tên", ToolbarIcon::Eye},
        {"Hiện mũi tên", ToolbarIcon::Eye},
        {"Thêm nhánh", ToolbarIcon::Plus},
        {"Gợi ý engine", ToolbarIcon::Bulb},
        {"Kỳ phổ thiết bị", ToolbarIcon::Book},
        {"Đóng", std::nullopt},
        {"lưu", std::nullopt},
        {"Lưu ", std::nullopt},
    };
    for (const auto& [label, want] : cases) {
        EXPECT_EQ(toolbar_icon_for_label(label), want) << label;
        // Labels with an icon get four spaces in front of the caption; the others stay unchanged.
        EXPECT_EQ(toolbar_caption(label), want ? "    " + std::string(label) : std::string(label)) << label;
    }
    // The eye is drawn for both arrow labels; "Đóng" draws its caption alone.
    Frames f;
        paint_into(f, [](Ui& ui, Painter&) {
        toolbar_button(ui, Rect::from_min_size({0, 0}, {120, 34}), "Ẩn mũi tên", false);
        toolbar_button(ui, Rect::from_min_size({0, 40}, {120, 34}), "Đóng", true);
    });
    const auto circles = shapes<CircleShape>(f.ctx);
    // Both circles belong to the one eye, as "Đóng" draws none. The icon's centre is 16 from the
    // button's left edge and halfway down its height of 34, at 17.
    ASSERT_EQ(circles.size(), 2u);
    EXPECT_EQ(circles[0].center, (Vec2{16, 17}));
    EXPECT_EQ(circles[0].radius, 6.0f);
    EXPECT_EQ(chrome_texts(f.ctx), (std::vector<std::string>{"    Ẩn mũi tên", "Đóng"}));
}

TEST(ScreensOpeninguiChrome, ToolbarButtonColours) {
    struct Case {
        std::uint8_t theme;
        bool active;
        Color32 fill, ink;
    };
    const Case cases[] = {
        {0, true, opaque(224, 183, 108), opaque(4, 28, 25)},
        {1, true, opaque(35, 115, 91), opaque(255, 255, 255)},
        {0, false, opaque(8, 40, 35), opaque(240, 233, 217)},
    };
    for (const Case& c : cases) {
        ChromeThemeGuard theme(c.theme);
        Frames f;
        paint_into(f, [&](Ui& ui, Painter&) { toolbar_button(ui, Rect::from_min_size({0, 0}, {120, 34}), "Lưu", c.active); });
        const auto rects = shapes<RectShape>(f.ctx);
        ASSERT_FALSE(rects.empty());
        // The button's background is the first rectangle painted; whatever the icon draws comes
        // after it.
        EXPECT_EQ(rects[0].fill, c.fill);
        EXPECT_EQ(rects[0].radius, CornerRadius::same(8));
        EXPECT_EQ(rects[0].stroke.width, 0.8f);
        EXPECT_EQ(shapes<TextShape>(f.ctx).front().color, c.ink);
        EXPECT_EQ(shapes<TextShape>(f.ctx).front().galley.font.size, 13.0f);
        // The widget is found by the bare label, although the painted caption begins with spaces.
        EXPECT_EQ(f.ctx.find_widget("Lưu")->selected, c.active);
    }
}

// Kinds above 8 draw the Book: a rectangle 16 x 14 and its spine.
TEST(ScreensOpeninguiChrome, KindsAboveEightDrawTheBook) {
    // 8 is tested along with 9 and 200 to show that all three give the same drawing. Around the
    // centre (50, 50) the rectangle runs from 42 to 58 and from 43 to 57, with the spine at x 50
    // over its full height.
    for (int kind : {8, 9, 200}) {
        Frames f;
        paint_into(f, [&](Ui&, Painter& p) { toolbar_icon(p, ToolbarIcon(kind), opaque(1, 2, 3), {50, 50}); });
        const auto rects = shapes<RectShape>(f.ctx);
        ASSERT_EQ(rects.size(), 1u) << kind;
        EXPECT_EQ(rects[0].rect, (Rect{{42, 43}, {58, 57}}));
        EXPECT_EQ(rects[0].stroke, (Stroke{1.8f, opaque(1, 2, 3)}));
        const auto lines = shapes<LineShape>(f.ctx);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].a, (Vec2{50, 43}));
        EXPECT_EQ(lines[0].b, (Vec2{50, 57}));
    }
}

TEST(ScreensOpeninguiChrome, ChromeButtonsWithOneLabelShareOneId) {
    Frames f;
    std::uint32_t plain = 0;
    // The first two buttons differ in place and icon but share a label, and the third has the
    // second's icon under another label. So the id can be seen to follow the label alone.
    auto draw = [&](Ui& ui) {
        plain = ui.id_of("Quay lại");
        (void)chrome_icon_button(ui, Rect::from_min_size({10, 10}, {36, 36}), "Quay lại", ToolbarIcon::Back);
        (void)chrome_icon_button(ui, Rect::from_min_size({60, 10}, {36, 36}), "Quay lại", ToolbarIcon::More);
        (void)chrome_icon_button(ui, Rect::from_min_size({110, 10}, {36, 36}), "Thêm", ToolbarIcon::More);
    };
    f.frame(draw);
    std::vector<std::uint32_t> ids;
    for (const LabelledWidget& w : f.ctx.last_widgets())
        if (w.role == WidgetRole::Button) ids.push_back(w.id);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_NE(ids[0], ids[2]);
    EXPECT_NE(ids[0], plain) << "salted with the chrome's own name";
    // Drawn alone this time, so the label names one button and the click has a single target.
    EXPECT_TRUE(f.click_label([&](Ui& ui) {
        return chrome_icon_button(ui, Rect::from_min_size({10, 10}, {36, 36}), "Quay lại", ToolbarIcon::Back);
    }, "Quay lại"));
}

TEST(ScreensOpeninguiChrome, PreviewCounts) {
    std::vector<RecordNode> six;
    for (int i = 0; i < 6; ++i) six.push_back(node("Mã 2 tiến 3"));
    RecordNode wide = node(std::nullopt, six);
    // Children with 3 and 1 leaf lines within the limit.
    RecordNode split = node(std::nullopt, {node("Pháo 2 bình 5", {node("a"), node("b"), node("c")}), node("Mã 8 tiến 7")});
    struct Case {
        const char* name;
        const RecordNode* n;
        unsigned depth, leaves;
    };
    // The cases hold pointers, so these trees need names that live as long as the table.
    const RecordNode bare = node();
    const RecordNode ten = line_of(10);
    // A node without children is itself one line, hence 0 deep with 1 leaf. At each node no more
    // than four children count, so six give 4. The ten-move line is cut at the limit of 3 and
    // still ends in a single leaf.
    const Case cases[] = {
        {"no child", &bare, 0, 1},
        {"six children count four", &wide, 1, 4},
        {"ten-move line", &ten, 3, 1},
        {"three and one", &split, 2, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preview_depth(*c.n, 3), c.depth) << c.name;
        EXPECT_EQ(preview_leaves(*c.n, 3), c.leaves) << c.name;
    }
    // At limit 0 the children are not looked at, and the node counts as a leaf although ten moves
    // follow.
    EXPECT_EQ(preview_depth(ten, 0), 0u);
    EXPECT_EQ(preview_leaves(ten, 0), 1u);
}

TEST(ScreensOpeninguiChrome, RootGlyph) {
    // The first word of the first child's written move selects the glyph. Leading blanks are
    // skipped and a tab ends the word as a space does. "Pháo2" is a different word, so it falls
    // back to "棋", as do a coordinate move and a missing one.
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {"Pháo 2 bình 5", "炮"}, {"  Pháo\t8 bình 5", "炮"}, {"Tướng 5 tiến 1", "帥"}, {"Sĩ 4 tiến 5", "仕"},
        {"Tượng 3 tiến 5", "相"}, {"Mã 2 tiến 3", "馬"},    {"Xe 1 tiến 1", "車"},    {"Tốt 7 tiến 1", "兵"},
        {"h2e2", "棋"},          {"Pháo2", "棋"},          {std::nullopt, "棋"},
    };
    for (const auto& [san, glyph] : cases) EXPECT_EQ(preview_root_glyph(node(std::nullopt, {node(san)})), glyph);
    EXPECT_EQ(preview_root_glyph(node()), "棋");
}

TEST(ScreensOpeninguiChrome, PreviewDrawing) {
    // The colours checked below are those of theme 0, so it is held for the whole test.
    ChromeThemeGuard theme(0);
    {
        // A bare root: the disc and "棋" alone.
        Frames f;
        // The last four numbers are the left and right bounds, the y of the root and the distance
        // between levels.
        paint_into(f, [](Ui&, Painter& p) { draw_tree_preview(p, node(), 3, true, std::nullopt, 0, 200, 30, 40); });
        const auto discs = shapes<CircleShape>(f.ctx);
        ASSERT_EQ(discs.size(), 1u);
        EXPECT_EQ(discs[0].radius, 15.0f);
        EXPECT_EQ(discs[0].fill, opaque(234, 221, 188));
        EXPECT_EQ(discs[0].stroke, (Stroke{1.5f, opaque(219, 192, 124)}));
        EXPECT_EQ(chrome_texts(f.ctx), std::vector<std::string>{"棋"});
        EXPECT_TRUE(shapes<LineShape>(f.ctx).empty());
    }
    {
        // Ten moves at depth 3: root and three levels of dots; six children: four drawn.
        Frames f;
        paint_into(f, [](Ui&, Painter& p) { draw_tree_preview(p, line_of(10), 3, true, std::nullopt, 0, 200, 30, 40); });
        // One disc for the root and one dot for each of the three levels drawn. The three
        // connectors between them make the nine lines.
        EXPECT_EQ(shapes<CircleShape>(f.ctx).size(), 4u);
        EXPECT_EQ(shapes<LineShape>(f.ctx).size(), 9u) << "three lines per connector";
        std::vector<RecordNode> six(6, node("Mã 2 tiến 3"));
        Frames g;
        paint_into(g, [&](Ui&, Painter& p) { draw_tree_preview(p, node(std::nullopt, six), 3, true, std::nullopt, 0, 400, 30, 40); });
        const auto dots = shapes<CircleShape>(g.ctx);
        ASSERT_EQ(dots.size(), 5u);
        // Four equal shares of 400 are 100 wide each, which puts the centres at 50, 150, 250 and
        // 350.
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(dots[std::size_t(i) + 1].center.x, 50.0f + 100.0f * float(i));
        EXPECT_EQ(dots[1].fill, opaque(219, 192, 124));
        EXPECT_EQ(dots[1].stroke, (Stroke{1.0f, opaque(138, 106, 32)}));
    }
    {
        // Spans 3 : 1 over 0..400: centres at 150 and 350; connector bends halfway down.
        RecordNode split = node(std::nullopt, {node("Pháo 2 bình 5", {node("a"), node("b"), node("c")}), node("Mã 8 tiến 7")});
        Frames f;
        // The width is shared out by leaf count: four leaves over 400 give 100 each, so the first
        // child spans 0 to 300 and the second 300 to 400.
        paint_into(f, [&](Ui&, Painter& p) { draw_tree_preview(p, split, 3, true, std::nullopt, 0, 400, 30, 40); });
        const auto dots = shapes<CircleShape>(f.ctx);
        ASSERT_GE(dots.size(), 3u);
        EXPECT_FLOAT_EQ(dots[0].center.x, 200.0f);
        EXPECT_FLOAT_EQ(dots[1].center.x, 150.0f);
        EXPECT_FLOAT_EQ(dots[1].center.y, 70.0f);
        // The second child is painted last, after the whole branch of the first, so it is found at
        // the back and not at index 2.
        EXPECT_FLOAT_EQ(dots.back().center.x, 350.0f);
        // Only the root carries a glyph; the dots below it have no text.
        EXPECT_EQ(chrome_texts(f.ctx), std::vector<std::string>{"炮"});
        const auto lines = shapes<LineShape>(f.ctx);
        ASSERT_GE(lines.size(), 3u);
        // The first connector goes down from the root to y 50, across to the child's x, then down
        // to the child at y 70.
        EXPECT_EQ(lines[0].a, (Vec2{200, 30}));
        EXPECT_EQ(lines[0].b, (Vec2{200, 50}));
        EXPECT_EQ(lines[1].b, (Vec2{150, 50}));
        EXPECT_EQ(lines[2].b, (Vec2{150, 70}));
        EXPECT_EQ(lines[0].stroke, (Stroke{1.4f, opaque(168, 140, 82)}));
    }
}

}  // namespace
}  // namespace velqa::screens

/*
 * Checks the shelf's icons, text, hit areas, buttons, cards and search field, partly by calling
 * their arithmetic directly and partly by running headless frames and reading back what was
 * painted. The frame tests draw through Frames, feed input events into a frame, and then look at
 * the recorded shapes or the widget list of the latest frame. Widgets are found by label and
 * shapes by their rectangle, stroke or colour, so a change of look can fail a test of behaviour.
 * The theme is shared global state, so tests that compare theme colours hold a guard that sets it
 * and puts it back. Input often takes several frames to play out, which is why clicks are added up
 * or latched over frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "ui_test_support.hpp"
#include "velqa-screens/shelf/shelf_icons.hpp"
#include "velqa-screens/shelf/shelf_widgets.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::CircleShape;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::FullOutput;
using ui::InputEvent;
using ui::Key;
using ui::LabelledWidget;
using ui::LineShape;
using ui::opaque;
using ui::Painter;
using ui::PathShape;
using ui::PointerButton;
using ui::premultiplied;
using ui::Rect;
using ui::RectShape;
using ui::set_ui_theme;
using ui::Shape;
using ui::text_size;
using ui::TextShape;
using ui::ThemeKind;
using ui::Ui;
using ui::ui_theme;
using ui::Vec2;
using ui::WidgetRole;
using ui::testing::Frames;

namespace {

using ui::testing::Frames;

// Sets the theme for a scope and restores the earlier one, also when an ASSERT returns early. The
// order matters: the member initialiser reads the old theme before the constructor body sets the
// new one.
struct ShelfThemeGuard {
    std::uint8_t saved = ui_theme();
    explicit ShelfThemeGuard(ThemeKind k) { set_ui_theme(k); }
    ~ShelfThemeGuard() { set_ui_theme(saved); }
};

// Copies the shapes of one type out of the latest frame, in paint order. They are copies, so they
// can still be read after another frame has been drawn, and an index such as circles[2] follows
// the order of the paint calls.
template <class T>
std::vector<T> recorded(const Frames& f) {
    std::vector<T> out;
    for (const auto& [layer, shape] : f.ctx.recorded_shapes())
        if (const T* s = std::get_if<T>(&shape)) out.push_back(*s);
    return out;
}


// --- icons ---------------------------------------------------------------------------------

TEST(ShelfIcons, StrokeWidthHasAFloorAndCornersRoundHalfAway) {
    struct Case {
        float size, stroke;
    } strokes[] = {{24.0f, 1.8f}, {12.0f, 1.2f}, {48.0f, 3.6f}, {4.0f, 1.2f}};
    // The width is 1.8 at size 24 and scales with the size, but never falls below 1.2: size 12
    // would give 0.9 and size 4 would give 0.3, and both are lifted, while 48 gives 3.6.
    for (const Case& c : strokes) EXPECT_FLOAT_EQ(shelf_icon_stroke_width(c.size), c.stroke) << c.size;

    struct Corner {
        float size;
        std::uint8_t r1;
    } corners[] = {{24.0f, 1}, {12.0f, 1}, {8.0f, 0}, {36.0f, 2}, {24.0f * 300.0f, 255}};
    // The radius is one unit of the 24-unit grid, rounded with halves going up and capped to a
    // byte: 12 gives 0.5 and draws 1, 8 gives 0.33 and draws 0, 36 gives 1.5 and draws 2, and 7200
    // gives 300 and draws 255.
    for (const Corner& c : corners) {
        const auto shapes = shelf_icon_shapes(ShelfIcon::Grid, opaque(1, 2, 3), {50.0f, 50.0f}, c.size, true);
        ASSERT_EQ(shapes.size(), 4u);
        for (const Shape& s : shapes) {
            const auto* r = std::get_if<RectShape>(&s);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->radius, CornerRadius::same(c.r1)) << c.size;
        }
    }
}

TEST(ShelfIcons, ThePainterRecordsTheTableStrokesAndTheThemeTick) {
    Frames f;
    // Both themes are run because the tick takes its colour from the theme while the disc takes
    // the ink passed in. The shape counts stay the same in the second pass, since a frame's record
    // replaces the one before.
    for (ThemeKind theme : {ThemeKind::LiquidLight, ThemeKind::JadeDark}) {
        ShelfThemeGuard guard(theme);
        const Color32 ink = opaque(200, 10, 10);
        f.frame([&](Ui& ui) {
            Painter p = ui.painter();
            // A search icon records one circle and one line, a check circle one circle and one
            // path. That makes the three circles, two lines and one path expected below.
            paint_shelf_icon(p, ShelfIcon::Search, ink, 40.0f, 40.0f, 24.0f);
            paint_shelf_icon(p, ShelfIcon::Search, ink, 80.0f, 40.0f, 12.0f);
            paint_shelf_icon(p, ShelfIcon::CheckCircle, ink, 120.0f, 40.0f, 24.0f);
        });
        const auto circles = recorded<CircleShape>(f);
        const auto lines = recorded<LineShape>(f);
        const auto paths = recorded<PathShape>(f);
        ASSERT_EQ(circles.size(), 3u);
        ASSERT_EQ(lines.size(), 2u);
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_FLOAT_EQ(circles[0].stroke.width, 1.8f);
        EXPECT_FLOAT_EQ(circles[0].radius, 6.5f);
        // At size 24 one grid unit is one point, so the lens sits two units up and left of the
        // icon's centre at (40, 40).
        EXPECT_EQ(circles[0].center, (Vec2{38.0f, 38.0f}));
        EXPECT_FLOAT_EQ(lines[0].stroke.width, 1.8f);
        EXPECT_FLOAT_EQ(circles[1].stroke.width, 1.2f);  // 0.9 lifted to the floor
        EXPECT_FLOAT_EQ(lines[1].stroke.width, 1.2f);
        // CheckCircle: a disc in the icon colour and the tick in the theme's paper colour.
        EXPECT_EQ(circles[2].fill, ink);
        // The tick has its own width of 2.0 and does not use the 1.8 that other strokes have at
        // this size.
        EXPECT_FLOAT_EQ(paths[0].stroke.width, 2.0f);
        EXPECT_EQ(paths[0].stroke.color,
                  theme == ThemeKind::LiquidLight ? opaque(245, 247, 244) : opaque(11, 20, 17));
    }
}

TEST(ShelfIcons, EveryByteIsAKindWithShapesInsideItsGrid) {
    std::set<std::string_view> names;
    // The counter is an int because a byte could never reach 256 and the loop would not end.
    // Values 0 to 35 are icons and the rest must give no value.
    for (int v = 0; v < 256; ++v) {
        const std::optional<ShelfIcon> kind = shelf_icon_from_byte(std::uint8_t(v));
        ASSERT_EQ(kind.has_value(), v < 36) << v;
        if (!kind) continue;
        // A set keeps one copy of equal names, so the size check after the loop fails if two icons
        // share a name.
        names.insert(shelf_icon_name(*kind));
        const auto shapes = shelf_icon_shapes(*kind, opaque(0, 0, 0), {0.0f, 0.0f}, 24.0f, true);
        EXPECT_FALSE(shapes.empty()) << shelf_icon_name(*kind);
        for (const Shape& s : shapes) {
            // Bulb's ray reaches 13 units up; nothing else leaves the 24-unit square.
            auto inside = [&](Vec2 p) { return p.x >= -12.0f && p.x <= 12.0f && p.y >= -13.0f && p.y <= 12.0f; };
            // The test is chosen by the members a shape has: every point of a path, both ends of a
            // line, the centre of a circle. A radius or stroke width is not counted, and a shape
            // with none of these members is passed over.
            std::visit(
                [&](const auto& v) {
                    if constexpr (requires { v.points; }) {
                        for (Vec2 p : v.points) EXPECT_TRUE(inside(p)) << shelf_icon_name(*kind);
                    } else if constexpr (requires { v.a; }) {
                        EXPECT_TRUE(inside(v.a) && inside(v.b)) << shelf_icon_name(*kind);
                    } else if constexpr (requires { v.center; }) {
                        EXPECT_TRUE(inside(v.center)) << shelf_icon_name(*kind);
                    }
                },
                s);
        }
    }
    EXPECT_EQ(names.size(), kShelfIconCount);
    EXPECT_EQ(shelf_icon_name(ShelfIcon::Card), "Card");
}

// --- text ----------------------------------------------------------------------------------

TEST(ShelfText, OverflowEndsInAnEllipsisAndAlignmentPlacesTheRow) {
    Frames f;
    const FontId font{16.0f};
    const std::string text = "Pháo đầu đối Bình phong mã 12";  // ends in one-byte letters
    float full = 0.0f, all_but_last = 0.0f;
    // A frame of its own is spent on measuring, because the rectangles below are built from the
    // real width of the text.
    f.frame([&](Ui& ui) {
        full = text_size(ui.ctx().fonts(), text, font).x;
        // Dropping the last byte equals dropping the last character only because the text ends in
        // ASCII digits; cutting inside a Vietnamese letter would leave broken UTF-8.
        all_but_last = text_size(ui.ctx().fonts(), text.substr(0, text.size() - 1), font).x;
    });
    ASSERT_GT(full, all_but_last);
    // Rounding up and adding a point leaves slack, so a fraction of a point cannot trigger the
    // ellipsis.
    const Rect exact = Rect::from_min_size({10.0f, 10.0f}, {std::ceil(full) + 1.0f, 20.0f});
    // The text is one character wider than this rectangle.
    const Rect short_by_one = Rect::from_min_size({10.0f, 40.0f}, {all_but_last, 20.0f});
    // Nothing fits in zero width. The wrap width is raised to 1, and the result is the ellipsis
    // alone instead of nothing.
    const Rect zero = Rect::from_min_size({10.0f, 70.0f}, {0.0f, 20.0f});
    f.frame([&](Ui& ui) {
        Painter p = ui.painter();
        paint_shelf_text(p, exact, text, font, opaque(0, 0, 0), kShelfLeftCentre);
        paint_shelf_text(p, short_by_one, text, font, opaque(0, 0, 0), kShelfLeftCentre);
        paint_shelf_text(p, zero, text, font, opaque(0, 0, 0), kShelfLeftCentre);
        paint_shelf_text(p, exact, "", font, opaque(0, 0, 0), kShelfLeftCentre);
    });
    const auto texts = recorded<TextShape>(f);
    ASSERT_EQ(texts.size(), 3u);  // the empty text paints nothing
    EXPECT_EQ(texts[0].galley.rows.at(0).text, text);
    const std::string& cut = texts[1].galley.rows.at(0).text;
    EXPECT_TRUE(cut.ends_with("…")) << cut;
    // The ellipsis takes several bytes in UTF-8, so it is removed by its byte size. What remains
    // must be a true beginning of the text, which also shows that no letter was cut in half.
    const std::string kept = cut.substr(0, cut.size() - std::string_view("…").size());
    EXPECT_TRUE(text.starts_with(kept)) << cut;
    EXPECT_LT(kept.size(), text.size());
    EXPECT_EQ(texts[2].galley.rows.at(0).text, "…");
    EXPECT_FLOAT_EQ(shelf_text_wrap_width(zero), 1.0f);
    EXPECT_FLOAT_EQ(shelf_text_wrap_width(exact), exact.width());

    const Rect r{{0.0f, 0.0f}, {100.0f, 40.0f}};
    struct Case {
        ShelfTextAlign align;
        Vec2 origin;
    } cases[] = {{{0, 0}, {0.0f, 0.0f}}, {{1, 1}, {40.0f, 15.0f}}, {{2, 2}, {80.0f, 30.0f}}, {{0, 1}, {0.0f, 15.0f}}};
    // The two alignment numbers are horizontal and vertical: 0 for start, 1 for middle, 2 for end.
    // For a 20 by 10 text in 100 by 40, the middle is (80 / 2, 30 / 2) = (40, 15) and the end is
    // (80, 30).
    for (const Case& c : cases) EXPECT_EQ(shelf_text_origin(r, {20.0f, 10.0f}, c.align), c.origin);
}

// --- hit areas and buttons -----------------------------------------------------------------

TEST(ShelfHitAreas, IdsComeFromKeyLabelNumberAndPosition) {
    const Rect a = Rect::from_min_size({10.7f, 20.2f}, {40.0f, 40.0f});
    // The position is cut down to whole points, so 10.7 and 10.1 both count as 10, and 20.2 and
    // 20.9 as 20. Rounding to the nearest point would split them, and a button that shifts by a
    // fraction would turn into another widget.
    const Rect a_moved_inside_the_point = Rect::from_min_size({10.1f, 20.9f}, {40.0f, 40.0f});
    const Rect b = Rect::from_min_size({60.0f, 20.0f}, {40.0f, 40.0f});
    EXPECT_EQ(shelf_button_widget_id("icon", "Thêm", a), shelf_button_widget_id("icon", "Thêm", a_moved_inside_the_point));
    EXPECT_NE(shelf_button_widget_id("icon", "Thêm", a), shelf_button_widget_id("icon", "Thêm", b));
    EXPECT_NE(shelf_button_widget_id("icon", "Thêm", a), shelf_button_widget_id("btn", "Thêm", a));
    // Key and label must be kept apart in the id. Joined without a boundary, both pairs would read
    // "abc" and two widgets would share one id.
    EXPECT_NE(shelf_widget_id("ab", "c"), shelf_widget_id("a", "bc"));
    EXPECT_NE(shelf_widget_id("crumb", std::uint64_t(3)), shelf_widget_id("crumb", std::uint64_t(4)));
    EXPECT_NE(shelf_widget_id("shelf", "sort"), shelf_widget_id("ctl", "sort"));
}

TEST(ShelfHitAreas, TwoIconButtonsWithOneLabelAreTwoWidgetsAndKeepTheirHover) {
    Frames f;
    const Rect left = Rect::from_min_size({20.0f, 20.0f}, {44.0f, 44.0f});
    const Rect right = Rect::from_min_size({100.0f, 20.0f}, {44.0f, 44.0f});
    int left_clicks = 0, right_clicks = 0;
    auto draw = [&](Ui& ui) {
        // The bool result is added to a counter, so the totals at the end cover every frame,
        // whichever one reports the click.
        left_clicks += shelf_icon_button(ui, left, ShelfIcon::Plus, "Thêm", opaque(0, 0, 0));
        right_clicks += shelf_icon_button(ui, right, ShelfIcon::Plus, "Thêm", opaque(0, 0, 0));
    };
    f.frame(draw, {InputEvent::pointer_moved(right.center())});
    std::vector<const LabelledWidget*> both;
    for (const LabelledWidget& w : f.ctx.last_widgets())
        if (w.label == "Thêm") both.push_back(&w);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NE(both[0]->id, both[1]->id);
    // Hovered: the plate is under the icon of the right button only, frame after frame.
    for (int i = 0; i < 2; ++i) {
        // These frames carry no input. The hover has to persist from the pointer position given
        // earlier, which works only if the two equal labels have separate ids that stay the same
        // from frame to frame.
        f.frame(draw);
        int plates = 0;
        // The plate is the button's rectangle drawn in by 2 points, and comparing with the right
        // one makes sure the left button has none.
        for (const RectShape& r : recorded<RectShape>(f))
            if (r.rect == right.shrink(2.0f) && r.fill == shelf_colours().row_fill_hovered) ++plates;
        EXPECT_EQ(plates, 1);
    }
    const Vec2 c = right.center();
    f.frame(draw, {InputEvent::pointer_button(c, PointerButton::Primary, true)});
    f.frame(draw, {InputEvent::pointer_button(c, PointerButton::Primary, false)});
    f.frame(draw);
    EXPECT_EQ(left_clicks, 0);
    EXPECT_EQ(right_clicks, 1);
}

TEST(ShelfHitAreas, TheFocusRingFollowsKeyboardFocus) {
    ShelfThemeGuard guard(ThemeKind::JadeDark);
    Frames f;
    const Rect first = Rect::from_min_size({20.0f, 20.0f}, {120.0f, 40.0f});
    const Rect second = Rect::from_min_size({20.0f, 80.0f}, {120.0f, 40.0f});
    auto draw = [&](Ui& ui) {
        (void)shelf_keyed_hit_area(ui, first, "sort", "Sắp xếp");
        (void)shelf_hit_area_id(ui, second, "crumb", std::uint32_t(7), "Khai cuộc");
    };
    // Finds the focus ring by its look: stroke 1.5, the dark theme's gold and corner radius 8. It
    // returns the first match, or nothing when no area has focus.
    auto ring = [&]() -> std::optional<Rect> {
        for (const RectShape& r : recorded<RectShape>(f))
            if (r.stroke.width == 1.5f && r.stroke.color == opaque(240, 217, 156) && r.radius == CornerRadius::same(8))
                return r.rect;
        return std::nullopt;
    };
    f.frame(draw);
    EXPECT_FALSE(ring());
    // Press and release go into separate frames, and a third frame without input draws the result.
    // Tab moves through the areas in the order they are drawn.
    f.frame(draw, {InputEvent::key_event(Key::Tab, true)});
    f.frame(draw, {InputEvent::key_event(Key::Tab, false)});
    f.frame(draw);
    ASSERT_TRUE(ring());
    // The ring lies one point outside the area, so it does not cover the content's edge.
    EXPECT_EQ(*ring(), first.expand(1.0f));
    f.frame(draw, {InputEvent::key_event(Key::Tab, true)});
    f.frame(draw, {InputEvent::key_event(Key::Tab, false)});
    f.frame(draw);
    ASSERT_TRUE(ring());
    EXPECT_EQ(*ring(), second.expand(1.0f));
    // Enter on the focused area counts as its click.
    bool clicked = false;
    // Draws the same two areas with the same keys, so that their ids match and the focus stays on
    // the second.
    auto press = [&](Ui& ui) {
        (void)shelf_keyed_hit_area(ui, first, "sort", "Sắp xếp");
        // The call stands to the left of the || so that the area is drawn in every frame; the
        // other way round, it would vanish once clicked is true.
        clicked = shelf_hit_area_id(ui, second, "crumb", std::uint32_t(7), "Khai cuộc").clicked || clicked;
    };
    f.frame(press, {InputEvent::key_event(Key::Enter, true)});
    f.frame(press, {InputEvent::key_event(Key::Enter, false)});
    f.frame(press);
    EXPECT_TRUE(clicked);
}

TEST(ShelfButton, ColoursByStateAndADisabledButtonNeverClicks) {
    struct Case {
        bool primary, hovered, enabled, light;
        // Colours are premultiplied. A disabled fill is 40 % of the normal one: (35, 115, 91)
        // becomes (14, 46, 36) with alpha 102. The outline of a secondary button is its content
        // colour at 80 %: (35, 115, 91) becomes (28, 92, 73) with alpha 204.
        Color32 fill, content, outline;
    } cases[] = {
        {true, false, true, true, opaque(35, 115, 91), opaque(255, 255, 255), {}},
        {true, true, true, true, opaque(29, 106, 84), opaque(255, 255, 255), {}},
        {true, false, true, false, opaque(219, 192, 124), opaque(26, 42, 34), {}},
        {true, false, false, true, {14, 46, 36, 102}, {102, 102, 102, 102}, {}},
        {false, false, true, true, {}, opaque(35, 115, 91), {28, 92, 73, 204}},
        {false, true, true, false, opaque(22, 41, 34), opaque(219, 192, 124), {175, 154, 99, 204}},
    };
    for (const Case& c : cases) {
        const ShelfButtonColours got = shelf_button_colours(c.primary, c.hovered, c.enabled, c.light);
        EXPECT_EQ(got.fill, c.fill) << c.primary << c.hovered << c.enabled << c.light;
        EXPECT_EQ(got.content, c.content);
        EXPECT_EQ(got.outline, c.outline);
    }
    EXPECT_EQ(shelf_button_colours(true, false, false, true).fill.a, 102);

    ShelfThemeGuard guard(ThemeKind::LiquidLight);
    Frames f;
    const Rect off = Rect::from_min_size({20.0f, 20.0f}, {200.0f, 46.0f});
    const Rect plain = Rect::from_min_size({20.0f, 100.0f}, {200.0f, 46.0f});
    bool off_clicked = false;
    auto draw = [&](Ui& ui) {
        // The click is latched over frames, with the call first so that the button is still drawn
        // after a click.
        off_clicked = shelf_button(ui, off, "Tiếp tục", ShelfIcon::Play, true, false) || off_clicked;
        (void)shelf_button(ui, plain, "Xem thêm", std::nullopt, false, true);
    };
    EXPECT_FALSE(f.click_label([&](Ui& ui) { draw(ui); return off_clicked; }, "Tiếp tục"));
    // Activation by label does not go through the pointer, so the disabled state has to stop it as
    // well.
    f.frame(draw, {InputEvent::activate("Tiếp tục")});
    EXPECT_FALSE(off_clicked);
    // The disabled fill at 40 %; the idle secondary button is only its outline and text.
    int disabled_fills = 0, plain_fills = 0, plain_outlines = 0;
    for (const RectShape& r : recorded<RectShape>(f)) {
        if (r.rect == off && !r.fill.is_transparent()) {
            ++disabled_fills;
            EXPECT_EQ(r.fill.a, 102);
            EXPECT_EQ(r.radius, CornerRadius::same(10));
        }
        if (r.rect == plain && !r.fill.is_transparent()) ++plain_fills;
        if (r.rect == plain && r.stroke.width == 1.2f) ++plain_outlines;
    }
    EXPECT_EQ(disabled_fills, 1);
    EXPECT_EQ(plain_fills, 0);
    EXPECT_EQ(plain_outlines, 1);
}

TEST(ShelfButton, ContentIsCentredWithTheIconSlotFirst) {
    const Rect r{{0.0f, 0.0f}, {200.0f, 40.0f}};
    // The icon slot adds 30 to the 60-point text. The 90 points start at (200 - 90) / 2 = 55, the
    // icon's centre is 11 further at 66, and the text starts at 85. Without an icon the text alone
    // is centred, at (200 - 60) / 2 = 70.
    const ShelfButtonLayout with = shelf_button_layout(r, 60.0f, true);
    ASSERT_TRUE(with.icon_centre);
    EXPECT_EQ(*with.icon_centre, (Vec2{55.0f + 11.0f, 20.0f}));
    EXPECT_EQ(with.text_origin, (Vec2{85.0f, 20.0f}));
    const ShelfButtonLayout without = shelf_button_layout(r, 60.0f, false);
    EXPECT_FALSE(without.icon_centre);
    EXPECT_EQ(without.text_origin, (Vec2{70.0f, 20.0f}));
}

// --- card ----------------------------------------------------------------------------------

TEST(ShelfCard, RadiusRoundsAndCapsAndOnlyLargeCardsAreFramed) {
    struct Radius {
        float in;
        std::uint8_t drawn;
    } radii[] = {{12.4f, 12}, {12.5f, 13}, {300.0f, 255}, {0.0f, 0}, {-3.0f, 0}};
    // A half rounds up (12.5 gives 13), a radius above what a byte holds stops at 255, and a
    // negative one becomes 0 instead of wrapping round.
    for (const Radius& r : radii) EXPECT_EQ(shelf_card_corner(r.in), r.drawn) << r.in;

    ShelfThemeGuard guard(ThemeKind::JadeDark);
    Frames f;
    const Rect small = Rect::from_min_size({10.0f, 10.0f}, {300.0f, 98.0f});
    const Rect large = Rect::from_min_size({10.0f, 150.0f}, {300.0f, 290.0f});
    f.frame([&](Ui& ui) {
        Painter p = ui.painter();
        paint_shelf_card(p, small, 12.4f);
        paint_shelf_card(p, large, 300.0f);
    });
    int small_borders = 0, large_borders = 0, large_frames = 0;
    for (const RectShape& r : recorded<RectShape>(f)) {
        // The plain border is told from the decorated frame by its 1.0 stroke and its faint gold.
        // A card gets one or the other: the small one a border, the large one a frame.
        const bool border = r.stroke.width == 1.0f && r.stroke.color == premultiplied(197, 166, 106, 56);
        if (r.rect == small && !r.fill.is_transparent()) {
            EXPECT_EQ(r.radius, CornerRadius::same(12));
        }
        if (r.rect == large && !r.fill.is_transparent()) {
            EXPECT_EQ(r.radius, CornerRadius::same(255));
        }
        if (r.rect == small && border) ++small_borders;
        if (r.rect == large && border) ++large_borders;
        if (r.rect == large && r.stroke.width == 1.6f) ++large_frames;  // the frame drawn without its atlas
    }
    EXPECT_EQ(small_borders, 1);
    EXPECT_EQ(large_borders, 0);
    EXPECT_EQ(large_frames, 1);
    // Both sides must be long enough. The 300 by 290 card above is framed, but lowering either
    // side to 150 is enough to lose the frame.
    EXPECT_FALSE(shelf_card_is_framed(Rect::from_min_size({}, {150.0f, 290.0f})));
    EXPECT_FALSE(shelf_card_is_framed(Rect::from_min_size({}, {300.0f, 150.0f})));
}

// --- search field --------------------------------------------------------------------------

TEST(ShelfSearchField, TypingStampsTheTimeResetsPagesAndWakesTheScreenAfterThePause) {
    Frames f;
    ShelfState state;
    // Starts above zero so that a reset to the first page can be seen.
    state.search_pages = 3;
    const Rect field = Rect::from_min_size({20.0f, 20.0f}, {358.0f, 46.0f});
    // The field is given the frame clock, so f.time read after a frame is the time stamped in it.
    auto draw = [&](Ui& ui) { shelf_search_field(state, ui, field, "Tìm thư mục, tập kỳ phổ, bài học", f.time); };
    f.frame(draw);
    const LabelledWidget* editor = f.ctx.find_widget("Tìm thư mục, tập kỳ phổ, bài học");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->role, WidgetRole::TextInput);
    // The editor is inset by 44 and 11 points from the field's corner at (20, 20). Clicks meant to
    // give it focus aim at its own centre, not the field's.
    EXPECT_EQ(editor->rect.min, (Vec2{64.0f, 31.0f}));
    const Vec2 c = editor->rect.center();
    f.frame(draw, {InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true)});
    f.frame(draw, {InputEvent::pointer_button(c, PointerButton::Primary, false)});
    EXPECT_EQ(state.search_pages, 3u);  // focus alone changes nothing

    // Typed text goes to the widget with focus, so the click above has to come first.
    f.frame(draw, {InputEvent::typed("Lý")});
    const double typed_at = f.time;
    EXPECT_EQ(state.search_text, "Lý");
    EXPECT_DOUBLE_EQ(state.search_edit_time, typed_at);
    EXPECT_EQ(state.search_pages, 0u);
    // No more input: the frames of the pause still ask to be woken for the time left.
    const FullOutput quiet = f.frame(draw);
    ASSERT_TRUE(quiet.repaint_after);
    // The wait asked for is what is left of the pause, not the whole pause again; otherwise each
    // frame drawn in between would push the wake-up further away.
    EXPECT_NEAR(*quiet.repaint_after, kShelfSearchRepaint - (f.time - typed_at), 1e-6);
    state.search_pages = 2;
    // The clock is moved past the pause. The field must then stop asking for frames, and the page
    // count set here must survive, as only a change of text resets it.
    f.time = typed_at + 0.3;
    const FullOutput later = f.frame(draw);
    EXPECT_FALSE(later.repaint_after);
    EXPECT_EQ(state.search_pages, 2u);
    // Every change stamps again.
    f.frame(draw, {InputEvent::typed(" Lai")});
    EXPECT_EQ(state.search_text, "Lý Lai");
    EXPECT_DOUBLE_EQ(state.search_edit_time, f.time);
    EXPECT_EQ(state.search_pages, 0u);
}

}  // namespace
}  // namespace velqa::screens

/*
 * Checks the ready-made controls in two ways: their colour and size functions are called directly,
 * and the controls are drawn in testing::Frames to see what they paint and how they react. Painted
 * results are read from the context's recorded shapes, and widget state from its labelled widgets.
 * Clicks go by label through click_label or as raw pointer, key and activate events. Tests that
 * compare theme colours set a ThemeGuard before drawing, 1 for light and 0 for dark. Focus and
 * hover carry over from one frame to the next, so the order of the frames within a test matters.
 */
#include <gtest/gtest.h>

#include "ui_test_support.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/skip_hint.hpp"

namespace velqa::ui {
namespace {

using testing::Frames;

using testing::ThemeGuard;

// Copies the rectangles out in the order they were recorded, across all layers, so the first entry
// is the one painted first.
std::vector<RectShape> rects(const Context& ctx) {
    std::vector<RectShape> out;
    for (const auto& [layer, s] : ctx.recorded_shapes())
        if (auto* r = std::get_if<RectShape>(&s)) out.push_back(*r);
    return out;
}

// Gives one entry per laid-out row, not per text shape. A label that wraps would therefore appear
// as several strings.
std::vector<std::string> texts(const Context& ctx) {
    std::vector<std::string> out;
    for (const auto& [layer, s] : ctx.recorded_shapes())
        if (auto* t = std::get_if<TextShape>(&s))
            for (const auto& row : t->galley.rows) out.push_back(row.text);
    return out;
}

TEST(UiControls, ToneColoursPerTheme) {
    struct Case {
        ButtonTone tone;
        bool light;
        ToneColours want;
    };
    // The last two rows use tone values outside the three named ones. Any such value must fall
    // back to the danger colours, in both themes.
    const Case cases[] = {
        {kPrimary, true, {opaque(35, 115, 91), {1.0f, white_alpha(230)}, opaque(255, 255, 255)}},
        {kSecondary, true, {white_alpha(224), {1.0f, Color32{4, 11, 9, 46}}, opaque(24, 61, 52)}},
        {kDanger, true, {opaque(194, 59, 46), {1.0f, opaque(240, 183, 174)}, opaque(255, 255, 255)}},
        {kPrimary, false, {opaque(23, 56, 46), {1.6f, opaque(219, 192, 124)}, opaque(240, 217, 156)}},
        {kSecondary, false, {kTransparent, {1.0f, premultiplied(197, 166, 106, 153)}, opaque(242, 234, 214)}},
        {kDanger, false, {opaque(138, 36, 32), {1.4f, opaque(208, 98, 85)}, opaque(242, 234, 214)}},
        {7, true, {opaque(194, 59, 46), {1.0f, opaque(240, 183, 174)}, opaque(255, 255, 255)}},
        {255, false, {opaque(138, 36, 32), {1.4f, opaque(208, 98, 85)}, opaque(242, 234, 214)}},
    };
    for (const auto& c : cases) {
        // The theme is set through the guard and also passed as an argument, so the two agree
        // while the colours are worked out.
        ThemeGuard theme(c.light ? 1 : 0);
        const ToneColours got = button_tone_colours(c.tone, c.light);
        EXPECT_EQ(got.fill, c.want.fill) << int(c.tone) << c.light;
        EXPECT_EQ(got.stroke, c.want.stroke) << int(c.tone) << c.light;
        EXPECT_EQ(got.text, c.want.text) << int(c.tone) << c.light;
    }
}

// The width is the label plus the padding on both sides, but at least 108. A label of 40 needs 48
// and gets 108, one of 100 needs exactly 108, and one of 101 needs 109. Full width takes the space
// on offer, even when that is 60 and below the usual minimum. The height stays at 44.
TEST(UiControls, ButtonSizeArithmetic) {
    EXPECT_EQ(themed_button_size(40.0f, 4.0f, 500.0f, false), (Vec2{108.0f, 44.0f}));
    EXPECT_EQ(themed_button_size(100.0f, 4.0f, 500.0f, false), (Vec2{108.0f, 44.0f}));
    EXPECT_EQ(themed_button_size(101.0f, 4.0f, 500.0f, false), (Vec2{109.0f, 44.0f}));  // label kept whole
    EXPECT_EQ(themed_button_size(40.0f, 4.0f, 500.0f, true), (Vec2{500.0f, 44.0f}));
    EXPECT_EQ(themed_button_size(40.0f, 4.0f, 60.0f, true), (Vec2{60.0f, 44.0f}));
    // 22 is half of the height of 44, which makes the light button a full pill.
    EXPECT_EQ(themed_button_radius(true), 22);
    EXPECT_EQ(themed_button_radius(false), 4);
}

TEST(UiControls, ButtonPaintsItsToneAndWidensForLongLabels) {
    ThemeGuard theme(1);
    Frames f;
    // Draws one button in a frame and returns the first rectangle painted, which is the button's
    // body. If nothing was painted an empty shape comes back and the checks fail without reading
    // past the end.
    auto draw = [&](ButtonTone tone, std::string_view label, bool full) {
        f.frame([&](Ui& ui) { themed_button(ui, label, tone, true, full); });
        auto r = rects(f.ctx);
        return r.empty() ? RectShape{} : r.front();
    };
    const RectShape danger7 = draw(7, "Xóa", false);
    EXPECT_EQ(danger7.fill, opaque(194, 59, 46));
    EXPECT_EQ(danger7.radius, CornerRadius::same(22));
    EXPECT_EQ(danger7.rect.width(), 108.0f);
    EXPECT_EQ(danger7.rect.height(), 44.0f);
    const RectShape long_label = draw(kPrimary, "Một nhãn rất dài không vừa nút", false);
    EXPECT_GT(long_label.rect.width(), 108.0f);
    const RectShape full = draw(kSecondary, "Đóng", true);
    // The button must span the whole screen width, so nothing around it may take up room at the
    // sides.
    EXPECT_EQ(full.rect.width(), f.screen.x);
}

TEST(UiControls, ButtonClicksByPointerKeyboardAndLabel) {
    Frames f;
    EXPECT_TRUE(f.click_label([](Ui& ui) { return themed_button(ui, "Áp dụng", kPrimary, true, false); }, "Áp dụng"));

    bool clicked = false;
    // The button call stands first in the condition on purpose. With clicked in front, a click
    // already seen would skip the call and the button would not be drawn in that frame.
    auto draw = [&](Ui& ui) { clicked = themed_button(ui, "Áp dụng", kPrimary, true, false) || clicked; };
    f.frame(draw, {InputEvent::activate("Áp dụng")});
    EXPECT_TRUE(clicked);

    // Focus is asked for inside a frame, because the id has to be worked out from the Ui that
    // draws the button. The key then goes down and up in two later frames, and the click may come
    // in either of them.
    for (Key key : {Key::Space, Key::Enter}) {
        f.frame([&](Ui& ui) {
            draw(ui);
            ui.request_focus(ui.id_of("Áp dụng"));
        });
        // Clears the click left by the activate event or by the previous key, so each key has to
        // cause its own.
        clicked = false;
        f.frame(draw, {InputEvent::key_event(key, true)});
        f.frame(draw, {InputEvent::key_event(key, false)});
        EXPECT_TRUE(clicked) << int(key);
    }
}

TEST(UiControls, TabMovesFocusPastDisabledButtons) {
    Frames f;
    std::string clicked;
    auto draw = [&](Ui& ui) {
        if (themed_button(ui, "Một", kPrimary, true, false)) clicked = "Một";
        if (themed_button(ui, "Hai", kPrimary, false, false)) clicked = "Hai";
        if (themed_button(ui, "Ba", kPrimary, true, false)) clicked = "Ba";
    };
    // Draws the buttons once so that they are known before the first Tab arrives.
    f.frame(draw);
    for (int i = 0; i < 2; ++i) {  // Một, then Ba (Hai is disabled)
        f.frame(draw, {InputEvent::key_event(Key::Tab, true)});
        f.frame(draw, {InputEvent::key_event(Key::Tab, false)});
    }
    f.frame(draw, {InputEvent::key_event(Key::Space, true)});
    f.frame(draw, {InputEvent::key_event(Key::Space, false)});
    // The second Tab must have gone from the first button straight to the third. Had it stopped at
    // the disabled one, Space would have left the string empty.
    EXPECT_EQ(clicked, "Ba");
    f.frame(draw, {InputEvent::key_event(Key::Tab, true, Modifiers{false, true})});  // Shift+Tab wraps back
    f.frame(draw, {InputEvent::key_event(Key::Tab, false)});
    // The string still holds "Ba" from before, so it changes only if focus really went back past
    // the disabled button to the first one. Enter is used here where Space was used above.
    f.frame(draw, {InputEvent::key_event(Key::Enter, true)});
    f.frame(draw, {InputEvent::key_event(Key::Enter, false)});
    EXPECT_EQ(clicked, "Một");
}

TEST(UiControls, DisabledButtonNeverClicks) {
    Frames f;
    EXPECT_FALSE(f.click_label([](Ui& ui) { return themed_button(ui, "Xóa", kDanger, false, false); }, "Xóa"));
    // A disabled button is still listed among the widgets, marked as not enabled. The null check
    // comes before the pointer is used.
    const LabelledWidget* w = f.ctx.find_widget("Xóa");
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->enabled);

    // Set once and not cleared between the routes, so a click by activate, Space or Enter at any
    // point stays visible to the final check.
    bool clicked = false;
    auto draw = [&](Ui& ui) { clicked = themed_button(ui, "Xóa", kDanger, false, false) || clicked; };
    f.frame(draw, {InputEvent::activate("Xóa")});
    for (Key key : {Key::Space, Key::Enter}) {
        f.frame([&](Ui& ui) {
            draw(ui);
            // Focus is requested for the disabled button as well, so the keys are tried even where
            // Tab would not lead.
            ui.request_focus(ui.id_of("Xóa"));
        });
        f.frame(draw, {InputEvent::key_event(key, true)});
        f.frame(draw, {InputEvent::key_event(key, false)});
    }
    EXPECT_FALSE(clicked);
}

TEST(UiControls, PathChipRowDisabledAndEnabled) {
    ThemeGuard theme(1);
    Frames f;
    // Disabled: never clicks, no chevron, no hover fill, hairline kept.
    EXPECT_FALSE(f.click_label([](Ui& ui) { return path_chip_row(ui, "Xóa tập", false, true); }, "Xóa tập"));
    const LabelledWidget* w = f.ctx.find_widget("Xóa tập");
    ASSERT_NE(w, nullptr);
    const Vec2 c = w->rect.center();
    // The pointer is placed on the row and one more frame is run, so a hover fill would have had
    // time to appear. The checks that follow expect none.
    f.frame([](Ui& ui) { path_chip_row(ui, "Xóa tập", false, true); }, {InputEvent::pointer_moved(c)});
    f.frame([](Ui& ui) { path_chip_row(ui, "Xóa tập", false, true); });
    EXPECT_TRUE(rects(f.ctx).empty());
    // The label is the only text, which is how the missing chevron shows.
    EXPECT_EQ(texts(f.ctx), std::vector<std::string>{"Xóa tập"});
    // The line has to match in stroke as well as in place: half a unit thick and level with the
    // bottom edge of the row.
    bool hairline = false;
    for (const auto& [layer, s] : f.ctx.recorded_shapes())
        if (auto* l = std::get_if<LineShape>(&s))
            hairline = l->stroke == Stroke{0.5f, Color32{9, 29, 23, 64}} && l->a.y == w->rect.max.y;
    EXPECT_TRUE(hairline);
    // Both disabled label colours have an alpha of 153, which is 60% of 255.
    EXPECT_EQ(path_chip_label_colour(false, true, true), (Color32{42, 59, 54, 153}));
    EXPECT_EQ(path_chip_label_colour(false, false, false), (Color32{101, 110, 104, 153}));

    // Enabled: hover fill, chevron, click.
    f.frame([](Ui& ui) { path_chip_row(ui, "Đổi tên", true, false); }, {InputEvent::pointer_moved(c)});
    // The pointer still rests at the same point, and this row is drawn in the same place as the
    // disabled one, so it is hovered.
    f.frame([](Ui& ui) { path_chip_row(ui, "Đổi tên", true, false); });
    // The single rectangle is the hover fill. The count is asserted first because the next line
    // reads the first entry.
    ASSERT_EQ(rects(f.ctx).size(), 1u);
    EXPECT_EQ(rects(f.ctx)[0].fill, opaque(230, 242, 236));
    EXPECT_EQ(texts(f.ctx), (std::vector<std::string>{"Đổi tên", "›"}));
    EXPECT_TRUE(f.click_label([](Ui& ui) { return path_chip_row(ui, "Đổi tên", true, false); }, "Đổi tên"));
}

TEST(UiControls, AccentChipLooks) {
    struct Case {
        bool light, selected;
        Color32 fill, text;
    };
    // The first two cases are the selected look in each theme, and the third is the unselected
    // look in the light one.
    for (const Case c : {Case{true, true, opaque(35, 115, 91), opaque(255, 255, 255)},
                         Case{false, true, opaque(219, 192, 124), opaque(29, 34, 20)},
                         Case{true, false, white_alpha(210), opaque(24, 61, 52)}}) {
        ThemeGuard theme(c.light ? 1 : 0);
        Frames f;
        f.frame([&](Ui& ui) { paint_accent_chip(ui, "Trang tiếp ›", c.selected); });
        auto r = rects(f.ctx);
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r[0].fill, c.fill);
        EXPECT_EQ(r[0].radius, CornerRadius::same(9));
        EXPECT_EQ(r[0].stroke, (Stroke{1.0f, palette_accent_veil()}));
        EXPECT_GE(r[0].rect.height(), 42.0f);
        // Goes through all text shapes, so every piece of text on the chip must have the expected
        // colour.
        for (const auto& [layer, s] : f.ctx.recorded_shapes()) {
            if (auto* t = std::get_if<TextShape>(&s)) {
                EXPECT_EQ(t->color, c.text);
            }
        }
    }
}

TEST(UiControls, PageSizeRowSelectsAndReportsChange) {
    Frames f;
    // Chosen so that it matches none of the options. The row then has no selected entry until the
    // first click.
    int page = 30;
    auto draw = [&](Ui& ui) { return page_size_row(ui, page).changed; };
    f.frame([&](Ui& ui) { draw(ui); });
    f.frame([&](Ui& ui) { draw(ui); });
    int selected = 0;
    // Adds up the selected flags as 0 or 1, which counts the highlighted options.
    for (const auto& w : f.ctx.last_widgets()) selected += w.selected;
    EXPECT_EQ(selected, 0);  // 30 is none of the options
    // The row writes the new size into page and reports changed in the frame of the click.
    // Clicking the same option again still reaches the widget but must report no change.
    EXPECT_TRUE(f.click_label(draw, "50"));
    EXPECT_EQ(page, 50);
    EXPECT_FALSE(f.click_label(draw, "50"));  // already chosen: no change
    EXPECT_TRUE(f.click_label(draw, "20"));   // the first option's change still shows
    EXPECT_EQ(page, 20);
}

TEST(UiControls, ExportFormatAndTreeRows) {
    Frames f;
    const std::array<std::string, 5> names{"cbl", "pgn", "xqf", "tsm", "txt"};
    int chosen = 0;
    // The row puts a dot before each name, so "xqf" is found as ".xqf". Its index in the array, 2,
    // is what ends up in chosen.
    EXPECT_TRUE(f.click_label([&](Ui& ui) { return export_format_row(ui, names, chosen).changed; }, ".xqf"));
    EXPECT_EQ(chosen, 2);

    EXPECT_EQ(tree_row_indent(0), 0.0f);
    // Each level adds 14, so depth 3 gives 42. A negative depth is held at 0 and does not move the
    // row to the left.
    EXPECT_EQ(tree_row_indent(3), 42.0f);
    EXPECT_EQ(tree_row_indent(-1), 0.0f);
    // The middle value says whether the key has a number. With true, 7 and 8 make two different
    // keys. With false the numbers 99 and 1 are ignored and the keys are equal.
    const TreeRowKey folder7{1, true, 7}, folder8{1, true, 8}, root{0, false, 99}, root2{0, false, 1};
    EXPECT_FALSE(folder7 == folder8);
    EXPECT_TRUE(root == root2);  // a kind without a number ignores it
    f.frame([&](Ui& ui) {
        // The last two arguments are the row's own key and the selected key, and a row is
        // highlighted when they are equal. Both rows get folder7 as the selected key, so only the
        // second one matches.
        tree_row(ui, 0, "Gốc", 12, root, folder7);
        tree_row(ui, 2, "Khai cuộc", 3, folder7, folder7);
    });
    // The label used for lookup contains the count in brackets after the name.
    const LabelledWidget* a = f.ctx.find_widget("Gốc (12)");
    const LabelledWidget* b = f.ctx.find_widget("Khai cuộc (3)");
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->selected);
    EXPECT_TRUE(b->selected);
    // Depth 2 against depth 0 is 2 x 14 = 28, so the indent moves the row's whole rectangle and
    // not just its text.
    EXPECT_FLOAT_EQ(b->rect.min.x - a->rect.min.x, 28.0f);
}

TEST(UiControls, CollectionViewerRows) {
    Frames f;
    std::optional<CollectionViewerAction> got;
    // Builds a draw callback for one cursor. The cursor is captured by value because the parameter
    // is gone once this lambda returns, while got is shared by reference. The callback reports
    // true as soon as any action has been stored.
    auto footer = [&](std::optional<std::string> cursor) {
        return [&, cursor](Ui& ui) {
            if (auto a = collection_list_footer(ui, cursor)) got = a;
            return got.has_value();
        };
    };
    EXPECT_TRUE(f.click_label(footer(std::string("c2")), "Trang tiếp ›"));
    EXPECT_EQ(got, CollectionViewerAction(CollectionShowPage{std::string("c2")}));
    // Must be emptied before the next click. Otherwise the callback would report success from the
    // earlier action before anything was pressed.
    got.reset();
    EXPECT_TRUE(f.click_label(footer(std::nullopt), "Về đầu danh sách"));
    // An empty cursor in the action stands for the start of the list, as opposed to the "c2"
    // carried forward above.
    EXPECT_EQ(got, CollectionViewerAction(CollectionShowPage{std::nullopt}));
    EXPECT_EQ(f.ctx.find_widget("Trang tiếp ›"), nullptr);  // no next page, no chip

    std::optional<std::string> open = "bst-1";
    got.reset();
    EXPECT_TRUE(f.click_label(
        [&](Ui& ui) {
            if (auto a = collection_header_row(ui, open)) got = a;
            return got.has_value();
        },
        "‹ Của tôi"));
    // Going back does two things: the row clears the open collection through the reference and
    // also returns an action for the caller.
    EXPECT_FALSE(open.has_value());
    EXPECT_EQ(got, CollectionViewerAction(CollectionBackToMine{}));
}

TEST(UiSkipHint, PillPlacement) {
    // The pill is centred across the area, and its centre lies 36 above the bottom edge: 800 - 36
    // = 764.
    EXPECT_EQ(skip_hint_pill({{0, 0}, {1280, 800}}, {100, 16}).center(), (Vec2{640.0f, 764.0f}));
    // The area is smaller than the pill. The size is still the text plus 14 on each side and 6
    // above and below, 128 x 28. The centre keeps to the same rule, 20 - 36 = -16, so the pill may
    // stick out of the area.
    const Rect small = skip_hint_pill({{10, 10}, {30, 20}}, {100, 16});
    EXPECT_EQ(small.size(), (Vec2{128.0f, 28.0f}));  // full size whatever the area
    EXPECT_EQ(small.center(), (Vec2{20.0f, -16.0f}));
    EXPECT_EQ(skip_hint_radius(28.0f), 14);
    EXPECT_EQ(skip_hint_radius(29.0f), 15);  // 14.5 rounds up
    // Half of 900 is 450, which is more than an 8-bit radius can hold, so it stops at 255.
    EXPECT_EQ(skip_hint_radius(900.0f), 255);
}

TEST(UiSkipHint, PaintsPillThenText) {
    Frames f;
    f.frame([](Ui& ui) {
        Painter p = ui.painter();
        paint_skip_hint(p, {{0, 0}, {1280, 800}});
    });
    const auto& shapes = f.ctx.recorded_shapes();
    ASSERT_EQ(shapes.size(), 2u);
    // The pill has to be recorded before the text, since later shapes are painted on top. Reading
    // the wrong kind at either index throws and fails the test.
    const auto& pill = std::get<RectShape>(shapes[0].second);
    const auto& text = std::get<TextShape>(shapes[1].second);
    EXPECT_EQ(pill.fill, (Color32{0, 0, 0, 96}));
    EXPECT_TRUE(pill.stroke.is_empty());
    EXPECT_EQ(pill.rect.center(), (Vec2{640.0f, 764.0f}));
    // The expected size is built from the measured text, so the check does not depend on the width
    // of the font.
    EXPECT_EQ(pill.rect.size(), (text.galley.size + Vec2{28.0f, 12.0f}));
    EXPECT_EQ(pill.radius.nw, skip_hint_radius(pill.rect.height()));
    EXPECT_EQ(text.color, (Color32{225, 225, 225, 225}));
    EXPECT_EQ(text.galley.rows.at(0).text, "Chạm để bỏ qua");
    // Text is placed by its top left corner, so centring it means going back by half its size from
    // the pill's centre.
    EXPECT_EQ(text.pos, pill.rect.center() - text.galley.size * 0.5f);
}

}  // namespace
}  // namespace velqa::ui

/*
 * Checks modal dialogs from their pure geometry and style functions up to whole screens drawn with
 * a dialog on top. The whole-screen tests run several frames so that sizes learned from the
 * content settle. They then read three records of the context: the remembered window rectangle,
 * looked up by dialog key, the widgets, found by label, and the recorded shapes, where scrim,
 * surface and shadow are told apart by fill colour or shape type. Expected positions follow from
 * the margins of the active theme, which the tests pin with a guard.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui_test_support.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::ui {
namespace {

// Restores the theme that was active at construction, even if the test itself calls set_ui_theme
// in between.
struct ModalThemeGuard {
    std::uint8_t saved = ui_theme();
    explicit ModalThemeGuard(std::uint8_t t) { set_ui_theme(t); }
    ~ModalThemeGuard() { set_ui_theme(saved); }
};

// Frames of a whole screen: what is behind, then the dialog.
struct DialogFrames {
    testing::Frames f;
    explicit DialogFrames(Vec2 screen) { f.screen = screen; }
    // Hands draw the whole Context instead of a Ui, so a dialog can be added beside the central
    // panel and not inside it. Returns the frame's output, whose repaint request one test follows.
    FullOutput frame(const std::function<void(Context&)>& draw, std::vector<InputEvent> events = {}) {
        RawInput in;
        in.screen_size = f.screen;
        in.time = (f.time += 1.0 / 60.0);
        in.events = std::move(events);
        return f.ctx.run(std::move(in), draw);
    }
    void click(const std::function<void(Context&)>& draw, Vec2 at) {
        frame(draw, {InputEvent::pointer_moved(at), InputEvent::pointer_button(at, PointerButton::Primary, true),
                     InputEvent::pointer_button(at, PointerButton::Primary, false)});
        // The press and the release take effect in successive frames, so two frames without input
        // let the click be handled before the caller looks at its result.
        for (int i = 0; i < 2; ++i) frame(draw);
    }
};

void short_content(Ui& ui) {
    apply_dialog_content_style(ui, DialogStyle::Full);
    dialog_header(ui, "Thông báo", true);
    ui.label("Đã lưu vào thư viện", FontId{16.0f}, theme_dialog_text.pick());
}

TEST(UiModalDialog, Geometry) {
    struct Case {
        Vec2 screen;
        bool sheet;
        float width;
        Vec2 anchor, pivot;
    };
    // The anchor is a point on the screen and the pivot the fraction of the window placed on it.
    // Width stops at 560; a 500-point screen leaves 500 - 32 = 468. A sheet takes the full 700 and
    // puts the middle of its bottom edge on the middle of the screen's.
    const Case cases[] = {
        {{1200, 800}, false, 560.0f, {600, 400}, {0.5f, 0.5f}},
        {{500, 800}, false, 468.0f, {250, 400}, {0.5f, 0.5f}},
        {{700, 900}, true, 700.0f, {350, 900}, {0.5f, 1.0f}},
    };
    for (const Case& c : cases) {
        const DialogGeometry g = dialog_geometry(c.screen, c.sheet);
        EXPECT_EQ(g.width, c.width) << c.screen.x;
        EXPECT_EQ(g.anchor, c.anchor) << c.screen.x;
        EXPECT_EQ(g.pivot, c.pivot) << c.screen.x;
    }
}

TEST(UiModalDialog, FrameStylesPerTheme) {
    ModalThemeGuard theme(1);
    const FrameStyle centred = dialog_frame_style(false), sheet = dialog_frame_style(true);
    EXPECT_EQ(centred.fill, premultiplied(251, 253, 251, 242));
    EXPECT_EQ(centred.corner_radius, CornerRadius::same(26));
    EXPECT_EQ(centred.inner_margin, Margin::same(18.0f));
    EXPECT_EQ(centred.shadow, (Shadow{{0, 10}, 34, 0, premultiplied(24, 61, 52, 56)}));
    EXPECT_EQ(sheet.corner_radius, (CornerRadius{28, 28, 0, 0}));
    EXPECT_EQ(sheet.inner_margin, (Margin{18, 18, 16, 28}));
    EXPECT_EQ(dialog_scrim_colour(), premultiplied(232, 239, 234, 176));
    set_ui_theme(0);
    // Theme 0 uses one style for both placements: no shadow, radius 4 on each corner and a wider
    // margin.
    for (bool s : {false, true}) {
        const FrameStyle jade = dialog_frame_style(s);
        EXPECT_TRUE(jade.shadow.is_none());
        EXPECT_EQ(jade.corner_radius, CornerRadius::same(4));
        EXPECT_EQ(jade.inner_margin, Margin::same(26.0f));
        EXPECT_EQ(jade.fill, opaque(13, 25, 21));
        EXPECT_EQ(jade.stroke, (Stroke{1.0f, Color32{118, 100, 64, 153}}));
    }
    EXPECT_EQ(dialog_scrim_colour(), premultiplied(0, 0, 0, 150));
    // 0.3 of a full alpha is 0.3 * 255 = 76.5, expected as 77; the rule under a dialog header
    // carries the same alpha.
    EXPECT_EQ(gamma_multiply(dialog_accent(), 0.3f).a, 77);
}

TEST(UiModalDialog, CentredWindowBlocksEverythingBehind) {
    ModalThemeGuard theme(1);
    DialogFrames d({1200, 800});
    bool open = true, behind = false, inside = false;
    auto draw = [&](Context& ctx) {
        ctx.central_panel([&](Ui& ui) { behind = themed_button(ui, "Phía sau", kPrimary, true, false) || behind; });
        // The owner decides how long the dialog lives: it stays up only as long as frames keep
        // calling modal_dialog.
        if (open)
            modal_dialog(ctx, "Thông báo", "notice", false, [&](Ui& ui) {
                short_content(ui);
                dialog_button_row(ui, [&](DialogButtonRow& row) { inside = row.button("Đóng", kSecondary) || inside; });
            });
    };
    for (int i = 0; i < 3; ++i) d.frame(draw);
    const auto rect = dialog_window_rect(d.f.ctx, "notice");
    ASSERT_TRUE(rect);
    EXPECT_FLOAT_EQ(rect->width(), 560.0f);
    EXPECT_FLOAT_EQ(rect->center().x, 600.0f);
    EXPECT_NEAR(rect->center().y, 400.0f, 0.5f);
    // The scrim covers the whole screen, and the window's shadow is drawn on it, uncut.
    bool scrim = false, shadow = false;
    for (const auto& [layer, s] : d.f.ctx.recorded_shapes()) {
        // The scrim has no name to look up, so its fill colour identifies it; the window's shadow
        // is the mesh here.
        if (auto* r = std::get_if<RectShape>(&s); r && r->fill == dialog_scrim_colour())
            scrim = r->rect == (Rect{{0, 0}, {1200, 800}});
        if (auto* m = std::get_if<MeshShape>(&s)) shadow = !m->vertices.empty();
    }
    EXPECT_TRUE(scrim);
    EXPECT_TRUE(shadow);
    // The first button of the row sits at the right edge of the content.
    const LabelledWidget* close = d.f.ctx.find_widget("Đóng");
    ASSERT_NE(close, nullptr);
    EXPECT_FLOAT_EQ(close->rect.max.x, rect->max.x - 18.0f);

    const LabelledWidget* back = d.f.ctx.find_widget("Phía sau");
    ASSERT_NE(back, nullptr);
    const Vec2 behind_at = back->rect.center();
    d.click(draw, behind_at);
    // A point on the bare scrim, outside the centred window: the click must neither reach the
    // screen nor press the dialog's button.
    d.click(draw, {1150, 780});
    EXPECT_FALSE(behind);
    EXPECT_FALSE(inside);
    d.click(draw, close->rect.center());
    EXPECT_TRUE(inside);

    open = false;  // closed by its owner: the same click now reaches the screen
    d.frame(draw);
    d.click(draw, behind_at);
    EXPECT_TRUE(behind);
}

// A still screen draws only while a frame asks for another: the shadow must then lie under
// the window, not where the window sat on its first frame.
TEST(UiModalDialog, ShadowSettlesUnderTheWindowOnAStillScreen) {
    ModalThemeGuard theme(1);
    DialogFrames d({1280, 800});
    auto draw = [&](Context& ctx) { modal_dialog(ctx, "Thông báo", "still", false, short_content); };
    int frames = 0;
    // repaint_after of 0 asks for another frame at once. The loop stops at the first frame that
    // does not, and the cap of 20 keeps a dialog that never settles from hanging the test.
    for (FullOutput out = d.frame(draw); out.repaint_after == 0.0 && frames < 20; out = d.frame(draw)) ++frames;
    ASSERT_LT(frames, 20);
    const auto rect = dialog_window_rect(d.f.ctx, "still");
    ASSERT_TRUE(rect);
    // Starts inside out so the first vertex sets both corners. With no mesh it stays inverted,
    // which the ASSERT_LT below catches.
    Rect shadow{{1e9f, 1e9f}, {-1e9f, -1e9f}};
    for (const auto& [layer, s] : d.f.ctx.recorded_shapes())
        if (auto* m = std::get_if<MeshShape>(&s))
            for (const MeshVertex& v : m->vertices) {
                shadow.min = {std::min(shadow.min.x, v.pos.x), std::min(shadow.min.y, v.pos.y)};
                shadow.max = {std::max(shadow.max.x, v.pos.x), std::max(shadow.max.y, v.pos.y)};
            }
    ASSERT_LT(shadow.min.x, shadow.max.x);
    EXPECT_NEAR(shadow.center().x, rect->center().x, 1.0f);
    EXPECT_NEAR(shadow.center().y, rect->center().y + 10.0f, 1.0f);  // offset down by 10
}

TEST(UiModalDialog, SheetAlongTheBottomEdge) {
    ModalThemeGuard theme(1);
    DialogFrames d({700, 900});
    auto draw = [&](Context& ctx) { modal_dialog(ctx, "Tập kỳ phổ", "shelf", true, short_content); };
    for (int i = 0; i < 3; ++i) d.frame(draw);
    const auto rect = dialog_window_rect(d.f.ctx, "shelf");
    ASSERT_TRUE(rect);
    EXPECT_FLOAT_EQ(rect->width(), 700.0f);
    EXPECT_FLOAT_EQ(rect->max.y, 900.0f);
    // Without this flag a sheet that was never drawn would pass, since the checks inside the loop
    // would not run.
    bool found = false;
    for (const auto& [layer, s] : d.f.ctx.recorded_shapes())
        if (auto* r = std::get_if<RectShape>(&s); r && r->fill == premultiplied(251, 253, 251, 242)) {
            found = true;
            EXPECT_EQ(r->radius, (CornerRadius{28, 28, 0, 0}));
            EXPECT_EQ(r->rect, *rect);
        }
    EXPECT_TRUE(found);
    // The content starts 16 below the top and ends 28 above the bottom.
    const LabelledWidget* heading = d.f.ctx.find_widget("Thông báo");
    ASSERT_NE(heading, nullptr);
    EXPECT_FLOAT_EQ(heading->rect.min.y, rect->min.y + 16.0f);
    EXPECT_FLOAT_EQ(heading->rect.min.x, 18.0f);
}

TEST(UiModalDialog, JadeWindowCarvedTwoPointsInside) {
    ModalThemeGuard theme(0);
    DialogFrames d({1200, 800});
    (void)icon_texture_cache(d.f.ctx);  // no atlases: the vector carving
    auto draw = [&](Context& ctx) { modal_dialog(ctx, "Thông báo", "notice", false, short_content); };
    for (int i = 0; i < 3; ++i) d.frame(draw);
    const auto rect = dialog_window_rect(d.f.ctx, "notice");
    ASSERT_TRUE(rect);
    int meshes = 0;
    std::optional<Rect> carving;
    for (const auto& [layer, s] : d.f.ctx.recorded_shapes()) {
        if (std::holds_alternative<MeshShape>(s)) ++meshes;
        // The carving is drawn in the Tooltip order; the test on carving keeps the first rectangle
        // found there and passes over later ones.
        if (auto* r = std::get_if<RectShape>(&s); r && layer.order == Order::Tooltip && !carving) carving = r->rect;
        if (auto* r = std::get_if<RectShape>(&s); r && r->fill == opaque(13, 25, 21)) {
            EXPECT_EQ(r->radius, CornerRadius::same(4));
        }
    }
    EXPECT_EQ(meshes, 0);  // no shadow
    ASSERT_TRUE(carving);
    EXPECT_EQ(*carving, rect->shrink(2.0f));
    const LabelledWidget* text = d.f.ctx.find_widget("Thông báo");
    ASSERT_NE(text, nullptr);
    EXPECT_FLOAT_EQ(text->rect.min.x, rect->min.x + 26.0f);
}

TEST(UiModalDialog, TallBodyScrollsShortOneShrinks) {
    ModalThemeGuard theme(1);
    DialogFrames d({1200, 800});
    // Captured by reference, so the change from 40 to 2 reshapes the same open dialog, not a new
    // one.
    int rows = 40;
    auto draw = [&](Context& ctx) {
        modal_dialog(ctx, "Thiết lập", "level-20-settings", false, [&](Ui& ui) {
            apply_dialog_content_style(ui, DialogStyle::Basic);
            dialog_header(ui, "Thiết lập", true);
            dialog_scroll_body(ui, 300.0f, [&](Ui& body) {
                for (int i = 0; i < rows; ++i) body.label("Dòng " + std::to_string(i), FontId{16.0f}, opaque(0, 0, 0));
            });
            dialog_button_row(ui, [](DialogButtonRow& row) { row.button("Áp dụng", kPrimary); });
        });
    };
    for (int i = 0; i < 3; ++i) d.frame(draw);
    const float tall = dialog_window_rect(d.f.ctx, "level-20-settings")->height();
    ASSERT_NE(d.f.ctx.find_widget("Dòng 39"), nullptr);
    // Rows scrolled out of view are still laid out and recorded, so their positions can be
    // compared without being visible.
    const float last_bottom = d.f.ctx.find_widget("Dòng 39")->rect.max.y;
    const float body_top = d.f.ctx.find_widget("Dòng 0")->rect.min.y;
    EXPECT_GT(last_bottom, body_top + 300.0f);  // laid out beyond the visible body
    // Scrolling the body brings the later rows up.
    d.frame(draw, {InputEvent::pointer_moved({600, body_top + 100}), InputEvent::scrolled({0, -10})});
    d.frame(draw);
    EXPECT_LT(d.f.ctx.find_widget("Dòng 39")->rect.max.y, last_bottom);
    rows = 2;
    for (int i = 0; i < 3; ++i) d.frame(draw);
    const float shorter = dialog_window_rect(d.f.ctx, "level-20-settings")->height();
    // Two rows need far less than the 300 points of the full body, so the window must lose more
    // than half of that height.
    EXPECT_LT(shorter, tall - 150.0f);
    EXPECT_GT(tall, 300.0f);
    EXPECT_LT(tall, 300.0f + 200.0f);
}

// An opening dialog is seen only where it stays: its body's scroll area learns its height a
// frame late, and a click at a button of the first frame that shows the dialog must land.
TEST(UiModalDialog, AnOpeningDialogIsShownOnlyWhereItStays) {
    ModalThemeGuard theme(1);
    DialogFrames d({1280, 800});
    bool closed = false;
    auto draw = [&](Context& ctx) {
        modal_dialog(ctx, "Thùng rác", "trash", false, [&](Ui& ui) {
            apply_dialog_content_style(ui, DialogStyle::Full);
            dialog_header(ui, "Thùng rác", true);
            (void)scroll_area(ui, "trash-rows", 260.0f, std::nullopt, [](Ui& list) {
                for (int i = 0; i < 3; ++i) list.label("Ván " + std::to_string(i), FontId{16.0f}, opaque(0, 0, 0));
            });
            dialog_button_row(ui, [&](DialogButtonRow& row) { closed = row.button("Đóng", kSecondary) || closed; });
        });
    };
    auto shown = [&] {
        // Dear ImGui looks windows up in its current context, so this context is selected first. A
        // name starting with ### is hashed from there on, which finds the window whatever title
        // precedes it.
        ImGui::SetCurrentContext(d.f.ctx.imgui());
        const ImGuiWindow* w = ImGui::FindWindowByName("###dialog/trash");
        // Active means submitted in this frame; Hidden means laid out but not yet displayed, the
        // state in which a window may still change size.
        return w && w->Active && !w->Hidden;
    };
    std::optional<Vec2> first_seen;
    // Takes the button's place in the first visible frame. If the dialog moved after that, the
    // click at this point would miss and closed would stay false.
    for (int i = 0; i < 8 && !first_seen; ++i) {
        d.frame(draw);
        if (shown()) first_seen = d.f.ctx.find_widget("Đóng")->rect.center();
    }
    ASSERT_TRUE(first_seen);
    d.click(draw, *first_seen);
    EXPECT_TRUE(closed);
}

TEST(UiModalDialog, HeadingSizesAndColours) {
    struct Case {
        std::uint8_t theme;
        bool wide;
        float size;
        Color32 colour;
    };
    // wide matters only in theme 0, where a narrow heading drops from 26 to 20 and changes colour.
    const Case cases[] = {
        {1, true, 26.0f, opaque(24, 61, 52)},
        {1, false, 26.0f, opaque(24, 61, 52)},
        {0, true, 26.0f, opaque(240, 217, 156)},
        {0, false, 20.0f, opaque(242, 234, 214)},
    };
    for (const Case& c : cases) {
        ModalThemeGuard theme(c.theme);
        testing::Frames f(false);
        f.frame([&](Ui& ui) { dialog_header(ui, "Tiêu đề", c.wide); });
        std::optional<TextShape> text;
        std::optional<RectShape> rule;
        for (const auto& [layer, s] : f.ctx.recorded_shapes()) {
            if (auto* t = std::get_if<TextShape>(&s)) text = *t;
            if (auto* r = std::get_if<RectShape>(&s)) rule = *r;
        }
        ASSERT_TRUE(text && rule);
        EXPECT_EQ(text->galley.font.size, c.size);
        EXPECT_EQ(text->galley.font.family, FontFamily::named(kHeadingFamily));
        EXPECT_EQ(text->color, c.colour);
        EXPECT_EQ(rule->rect.height(), 1.0f);
        EXPECT_EQ(rule->fill.a, 77);
        EXPECT_FLOAT_EQ(rule->rect.min.y, text->pos.y + text->galley.size.y + 2.0f);
    }
}

}  // namespace
}  // namespace velqa::ui

// The toolkit pieces the learning screens build on: panel labels, the bound radio, the
// click area and the dialog layer's sheet output.
#include <gtest/gtest.h>

#include "ui_test_support.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::ui {
namespace {

using testing::Frames;

// The initialiser of saved runs before the constructor body, so it holds the old theme by the time
// the new one is set. The destructor puts it back on each way out of a test, an early ASSERT
// return included.
struct LearningThemeGuard {
    std::uint8_t saved = ui_theme();
    explicit LearningThemeGuard(std::uint8_t t) { set_ui_theme(t); }
    ~LearningThemeGuard() { set_ui_theme(saved); }
};

// Finds the first drawn row equal to the whole of text and gives its colour; a text that was not
// drawn gives a default Color32 and no error.
Color32 text_colour_of(const Context& ctx, std::string_view text) {
    for (const auto& [layer, s] : ctx.recorded_shapes())
        if (auto* t = std::get_if<TextShape>(&s))
            for (const auto& row : t->galley.rows)
                if (row.text == text) return t->color;
    return {};
}

// Same search for the font size, where 0 means the text was not drawn.
float text_size_of(const Context& ctx, std::string_view text) {
    for (const auto& [layer, s] : ctx.recorded_shapes())
        if (auto* t = std::get_if<TextShape>(&s))
            for (const auto& row : t->galley.rows)
                if (row.text == text) return t->galley.font.size;
    return 0.0f;
}

TEST(UiLearningControls, PanelLabelsPerTheme) {
    struct Case {
        std::uint8_t theme;
        Color32 title, body;
    };
    const Case cases[] = {{1, opaque(24, 61, 52), opaque(70, 98, 90)}, {0, opaque(242, 234, 214), opaque(169, 184, 173)}};
    for (const Case& c : cases) {
        // Set before the frame runs, because the labels take their colours while they are drawn.
        LearningThemeGuard theme(c.theme);
        Frames f;
        f.frame([](Ui& ui) {
            panel_title_label(ui, "Tiêu đề");
            panel_body_label(ui, "Nội dung");
        });
        EXPECT_EQ(text_colour_of(f.ctx, "Tiêu đề"), c.title);
        EXPECT_EQ(text_colour_of(f.ctx, "Nội dung"), c.body);
        EXPECT_EQ(text_size_of(f.ctx, "Tiêu đề"), 16.0f);
        EXPECT_EQ(text_size_of(f.ctx, "Nội dung"), 15.0f);
        const LabelledWidget* w = f.ctx.find_widget("Tiêu đề");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->role, WidgetRole::Label);
    }
}

// A click on the chosen option is a click, never a change; on another, both.
TEST(UiLearningControls, RadioReportsAChangeOnlyWhenTheValueDiffers) {
    Frames f;
    int level = 1;
    Response easy, middle;
    // level is bound by reference: each button compares it with its own value to show itself
    // selected, and writes that value into it on a click. The responses are kept outside the
    // lambda because each frame produces new ones.
    auto draw = [&](Ui& ui) {
        ui.horizontal([&](Ui& row) {
            easy = radio_value_button(row, level, 0, "Dễ");
            middle = radio_value_button(row, level, 1, "Vừa");
        });
    };
    f.frame(draw);
    const LabelledWidget* w = f.ctx.find_widget("Vừa");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->role, WidgetRole::Radio);
    EXPECT_TRUE(w->selected);

    f.frame(draw, {InputEvent::activate("Vừa")});
    EXPECT_TRUE(middle.clicked);
    EXPECT_FALSE(middle.changed);
    EXPECT_EQ(level, 1);

    f.frame(draw, {InputEvent::activate("Dễ")});
    EXPECT_TRUE(easy.clicked);
    EXPECT_TRUE(easy.changed);
    EXPECT_EQ(level, 0);
    // Another frame redraws both buttons with the new level before their selected marks are read.
    f.frame(draw);
    EXPECT_TRUE(f.ctx.find_widget("Dễ")->selected);
    EXPECT_FALSE(f.ctx.find_widget("Vừa")->selected);
}

TEST(UiLearningControls, ClickAreaIsOneItemWhoseControlsClickFirst) {
    Frames f;
    int area_a = 0, area_b = 0, inner = 0;
    Rect a_rect;
    float after_y = 0.0f;
    auto draw = [&](Ui& ui) {
        const Response a = ui_click_area(ui, {300, 60}, true, "row-a", [&](Ui& body) {
            if (body.selectable_label(false, "Mở").clicked) ++inner;
        });
        a_rect = a.rect;
        if (a.clicked) ++area_a;
        if (ui_click_area(ui, {300, 60}, false, "row-b", [](Ui&) {}).clicked) ++area_b;
        after_y = ui.cursor().y;
    };
    f.frame(draw);
    f.frame(draw);
    EXPECT_EQ(a_rect.size(), (Vec2{300, 60}));
    // Two areas of 60 points plus the item spacing after each; the label inside the first adds
    // nothing to its height.
    EXPECT_FLOAT_EQ(after_y, a_rect.min.y + 120.0f + 2.0f * f.ctx.visuals().item_spacing.y);
    const LabelledWidget* row_a = f.ctx.find_widget("row-a");
    const LabelledWidget* row_b = f.ctx.find_widget("row-b");
    ASSERT_NE(row_a, nullptr);
    ASSERT_NE(row_b, nullptr);
    EXPECT_NE(row_a->id, row_b->id) << "keys keep areas apart";

    auto click = [&](Vec2 at) {
        f.frame(draw, {InputEvent::pointer_moved(at), InputEvent::pointer_button(at, PointerButton::Primary, true),
                       InputEvent::pointer_button(at, PointerButton::Primary, false)});
        // A press and release handed over together are processed in successive frames, so the
        // click shows up after the frame that received them. The counters add up, so it does not
        // matter which frame reports it.
        for (int i = 0; i < 2; ++i) f.frame(draw);
    };
    click(f.ctx.find_widget("Mở")->rect.center());
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(area_a, 0) << "the row's own button takes the click";
    // 10 points in from the right edge the area is bare, so the area itself gets the click.
    click({a_rect.max.x - 10.0f, a_rect.center().y});
    EXPECT_EQ(area_a, 1);
    EXPECT_EQ(area_b, 0);
    f.frame(draw, {InputEvent::activate("row-b")});
    EXPECT_EQ(area_b, 1);
}

// Runs a screen with an empty panel and an open sheet, and keeps the output of the latest frame in
// last.
struct SheetFrames {
    Frames f;
    ModalSheetOutput last;
    void frame(std::vector<InputEvent> events = {}) {
        RawInput in;
        in.screen_size = f.screen;
        in.time = (f.time += 1.0 / 60.0);
        in.events = std::move(events);
        f.ctx.run(std::move(in), [&](Context& ctx) {
            ctx.central_panel([](Ui&) {});
            last = modal_sheet(ctx, "Tùy chọn", "options", true, [](Ui& ui) {
                ui.label("Nội dung tấm", FontId{16.0f}, theme_text.pick());
            });
        });
    }
    // Each frame overwrites last, so the flag is gathered over the click's frame and the two after
    // it; the return value tells whether one of them reported the scrim.
    bool click(Vec2 at) {
        bool seen = false;
        frame({InputEvent::pointer_moved(at), InputEvent::pointer_button(at, PointerButton::Primary, true),
               InputEvent::pointer_button(at, PointerButton::Primary, false)});
        seen = last.scrim_clicked;
        for (int i = 0; i < 2; ++i) {
            frame();
            seen = seen || last.scrim_clicked;
        }
        return seen;
    }
};

TEST(UiLearningControls, SheetReportsItsRectangleAndScrimClicks) {
    LearningThemeGuard theme(1);
    SheetFrames s;
    for (int i = 0; i < 3; ++i) s.frame();
    EXPECT_FALSE(s.last.scrim_clicked);
    EXPECT_FLOAT_EQ(s.last.window.width(), s.f.screen.x);
    EXPECT_FLOAT_EQ(s.last.window.max.y, s.f.screen.y);
    const auto remembered = dialog_window_rect(s.f.ctx, "options");
    ASSERT_TRUE(remembered);
    EXPECT_EQ(*remembered, s.last.window);
    EXPECT_FALSE(s.click(s.last.window.center())) << "a click inside the window is not the scrim's";
    // Near the top left corner, above a sheet that sits on the bottom edge.
    EXPECT_TRUE(s.click({20.0f, 20.0f}));
    EXPECT_FALSE(s.last.scrim_clicked) << "reported in the frame of the click only";
}

}  // namespace
}  // namespace velqa::ui

/*
 * Checks the look and the kept state of the learning widgets by drawing them in test frames and
 * reading back the recorded text shapes and labelled widgets. Colours depend on a theme setting
 * that lives outside the frames and is shared by the tests, so those that change it hold a guard
 * that puts it back. The rest covers section headings that remember being open, chip clicks, the
 * hub's scoped style and the set of requested cover addresses.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <set>
#include <string>

#include "ui_test_support.hpp"
#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-ui/fonts.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::Color32;
using ui::Context;
using ui::FontFamily;
using ui::FontId;
using ui::InputEvent;
using ui::kHeadingFamily;
using ui::LabelledWidget;
using ui::opaque;
using ui::premultiplied;
using ui::set_ui_theme;
using ui::Stroke;
using ui::TextShape;
using ui::theme_text;
using ui::ToolkitVisuals;
using ui::Ui;
using ui::ui_theme;
using ui::Vec2;
using ui::WidgetRole;
using ui::testing::Frames;

namespace {

using ui::testing::Frames;

// The member initializer of saved runs before the constructor body, so it reads the old theme
// before the new one is set. Restoring in the destructor also covers a test that a failed ASSERT
// leaves early.
struct LearnWidgetsThemeGuard {
    std::uint8_t saved = ui_theme();
    explicit LearnWidgetsThemeGuard(std::uint8_t t) { set_ui_theme(t); }
    ~LearnWidgetsThemeGuard() { set_ui_theme(saved); }
};

// Finds the first text shape with a row equal to the whole text, or null. The pointer goes into
// the context's own shapes, so read it before drawing another frame.
const TextShape* learn_text_shape(const Context& ctx, std::string_view text) {
    for (const auto& [layer, s] : ctx.recorded_shapes())
        if (auto* t = std::get_if<TextShape>(&s))
            for (const auto& row : t->galley.rows)
                if (row.text == text) return t;
    return nullptr;
}

bool shown(const Context& ctx, std::string_view label) { return ctx.find_widget(label) != nullptr; }

// Activates the widget by label instead of by pointer position. The second frame has no input and
// records the page as it looks after the change.
void press(Frames& f, const std::function<void(Ui&)>& draw, std::string_view label) {
    f.frame(draw, {InputEvent::activate(std::string(label))});
    f.frame(draw);
}

TEST(ScreensLearnWidgets, HeadingAndNoteLineInTheThemeColours) {
    struct Case {
        std::uint8_t theme;
        Color32 text, muted;
    };
    const Case cases[] = {{1, opaque(24, 61, 52), opaque(70, 98, 90)}, {0, opaque(239, 230, 207), opaque(180, 171, 144)}};
    for (const Case& c : cases) {
        LearnWidgetsThemeGuard theme(c.theme);
        Frames f;
        f.frame([](Ui& ui) {
            learn_heading(ui, "Khóa học", 32.0f);
            learn_heading(ui, "Trang hẹp", 26.0f);
            learn_note_line(ui, "12 bài");
        });
        const TextShape* wide = learn_text_shape(f.ctx, "Khóa học");
        const TextShape* narrow = learn_text_shape(f.ctx, "Trang hẹp");
        const TextShape* note = learn_text_shape(f.ctx, "12 bài");
        // Stops before the pointers are read if one of the texts was not drawn.
        ASSERT_TRUE(wide && narrow && note);
        EXPECT_EQ(wide->galley.font, (FontId{32.0f, FontFamily::named(kHeadingFamily)}));
        EXPECT_EQ(narrow->galley.font.family, wide->galley.font.family) << "one family at every size";
        EXPECT_EQ(narrow->galley.font.size, 26.0f);
        EXPECT_EQ(wide->color, c.text);
        EXPECT_EQ(note->galley.font.size, 14.0f);
        EXPECT_EQ(note->color, c.muted);
        EXPECT_EQ(f.ctx.find_widget("12 bài")->role, WidgetRole::Label);
    }
}

// Closed at first; opens by its label; stays open over frames and when its page comes back;
// two sections with one heading share their state unless a key of their own parts them.
TEST(ScreensLearnWidgets, SectionOpenStateIsKeptPerIdentity) {
    Frames f;
    bool on_page = true;
    auto draw = [&](Ui& ui) {
        if (!on_page) return;
        learn_section_heading(ui, "Nguyên văn", [](Ui& b) { b.label("thân A", FontId{14.0f}, theme_text.pick()); });
        // The body sits under another id scope but has the same heading. It must open together
        // with the first, so the open state cannot depend on the enclosing scope.
        ui.with_id("second", [](Ui& u) {
            learn_section_heading(u, "Nguyên văn", [](Ui& b) { b.label("thân B", FontId{14.0f}, theme_text.pick()); });
        });
        learn_section_heading(ui, "Nguyên văn",
                              [](Ui& b) { b.label("thân C", FontId{14.0f}, theme_text.pick()); }, "own-key");
    };
    f.frame(draw);
    EXPECT_FALSE(shown(f.ctx, "thân A"));
    EXPECT_FALSE(shown(f.ctx, "thân B"));
    EXPECT_FALSE(shown(f.ctx, "thân C"));
    const LabelledWidget* heading = f.ctx.find_widget("Nguyên văn");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->role, WidgetRole::Button);

    press(f, draw, "Nguyên văn");
    EXPECT_TRUE(shown(f.ctx, "thân A"));
    EXPECT_TRUE(shown(f.ctx, "thân B")) << "the same heading without a key shares the state";
    EXPECT_FALSE(shown(f.ctx, "thân C")) << "a fixed key keeps its own state";
    for (int i = 0; i < 3; ++i) f.frame(draw);
    EXPECT_TRUE(shown(f.ctx, "thân A"));

    // The headings are not drawn at all for three frames, so the open state has to outlive the
    // widgets themselves.
    on_page = false;
    for (int i = 0; i < 3; ++i) f.frame(draw);
    on_page = true;
    f.frame(draw);
    EXPECT_TRUE(shown(f.ctx, "thân A")) << "still open after leaving the page";
}

TEST(ScreensLearnWidgets, ChipUsesTheSmallTextAndReportsTheClick) {
    Frames f;
    // The part from ## on belongs to the widget's id and is not displayed, so both the click and
    // the shape lookup use the text before it. click_label passes on what the lambda returns, here
    // the chip's clicked flag.
    EXPECT_TRUE(f.click_label([](Ui& ui) { return learn_chip_label(ui, "‹ Của tôi##back").clicked; }, "‹ Của tôi"));
    const TextShape* t = learn_text_shape(f.ctx, "‹ Của tôi");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->galley.font.size, f.ctx.visuals().small_size);
}

TEST(ScreensLearnWidgets, HubStyleIsTheAreasOwn) {
    LearnWidgetsThemeGuard theme(0);
    Frames f;
    Vec2 inside{}, outside{};
    float inside_height = 0.0f, outside_height = 0.0f;
    f.frame([&](Ui& ui) {
        // The style holds only inside the callback. Reading the same values from ui afterwards
        // shows that the spacing went from 12 by 12 back to 10 by 8 and the height from 44 to 38.
        hub_style(ui, [&](Ui& hub) {
            inside = hub.item_spacing();
            inside_height = hub.visuals().interact_height;
        });
        outside = ui.item_spacing();
        outside_height = ui.visuals().interact_height;
    });
    EXPECT_EQ(inside, (Vec2{12.0f, 12.0f}));
    EXPECT_EQ(inside_height, 44.0f);
    EXPECT_EQ(outside, (Vec2{10.0f, 8.0f}));
    EXPECT_EQ(outside_height, 38.0f);
    const ToolkitVisuals hub = hub_visuals(f.ctx.visuals());
    EXPECT_EQ(hub.text_override, opaque(239, 230, 207));
    EXPECT_EQ(hub.inactive.bg_fill, opaque(0, 37, 29));
    EXPECT_EQ(hub.inactive.bg_stroke, (Stroke{1.0f, opaque(43, 81, 67)}));
    EXPECT_EQ(hub.hovered.bg_fill, opaque(23, 56, 46));
    EXPECT_EQ(hub.selection_bg, opaque(23, 56, 46));
    EXPECT_EQ(hub.selection_stroke, (Stroke{1.0f, opaque(219, 192, 124)}));
    // No frame is drawn after the switch: calling hub_visuals again is enough to get the other
    // theme's colours. The guard above still restores the theme that was set before the test.
    set_ui_theme(1);
    const ToolkitVisuals light = hub_visuals(f.ctx.visuals());
    EXPECT_EQ(light.inactive.bg_fill, premultiplied(250, 253, 251, 235));
    EXPECT_EQ(light.inactive.bg_stroke, (Stroke{1.0f, premultiplied(85, 124, 106, 70)}));
    EXPECT_EQ(light.hovered.bg_fill, opaque(207, 232, 221));
}

TEST(ScreensLearnWidgets, CoverIsRequestedOnlyWhenItsPlaceIsVisible) {
    struct Case {
        const char* name;
        std::optional<std::string> url;
        float space_before;
        int calls;
        std::set<std::string> want;
    };
    // Without an address nothing is added. A space of 5000 pushes the place out of view, so that
    // address is left out too. Two calls in view leave one entry, as a set holds no duplicates.
    const Case cases[] = {
        {"no address", std::nullopt, 0.0f, 1, {}},
        {"below the visible area", "https://a.test/c.webp", 5000.0f, 1, {}},
        {"inside, twice", "https://a.test/c.webp", 0.0f, 2, {"https://a.test/c.webp"}},
    };
    for (const Case& c : cases) {
        Frames f;
        // The set starts with an older entry that must survive in each case, which shows that the
        // call adds to the set and does not rebuild it.
        std::set<std::string> requested{"https://a.test/old.webp"};
        f.frame([&](Ui& ui) {
            ui.add_space(c.space_before);
            for (int i = 0; i < c.calls; ++i) request_cover_if_visible(requested, ui, c.url, 156.0f);
        });
        std::set<std::string> want = c.want;
        want.insert("https://a.test/old.webp");
        EXPECT_EQ(requested, want) << c.name;
    }
}

}  // namespace
}  // namespace velqa::screens

/*
 * Checks the path from the current theme to the toolkit's style in three stages.
 * fill_theme_visuals turns the global theme into a ToolkitVisuals, write_toolkit_style copies that
 * into an ImGuiStyle, and a Context does both as part of its frames while counting the writes. The
 * theme is process state that the filling code reads for itself, so a ThemeGuard has to be in
 * place before the visuals are filled or a frame is run.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "ui_test_support.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/theme_style.hpp"

namespace velqa::ui {
namespace {

using testing::ThemeGuard;

// Bytes to the 0 to 1 floats ImGui keeps, with full alpha: 51 becomes 0.2.
ImVec4 un(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}; }

// One byte step is 1/255, about 0.0039, so a tolerance of 0.001 absorbs float rounding but still
// catches a channel that is off by one.
void expect_colour(const ImVec4& have, const ImVec4& want, const char* what) {
    EXPECT_NEAR(have.x, want.x, 1e-3f) << what;
    EXPECT_NEAR(have.y, want.y, 1e-3f) << what;
    EXPECT_NEAR(have.z, want.z, 1e-3f) << what;
    EXPECT_NEAR(have.w, want.w, 1e-3f) << what;
}

// The whole table of the toolkit style for each theme.
TEST(UiThemeStyle, VisualsPerTheme) {
    // One row per theme. text is used twice below: as the text override and as the foreground
    // stroke of the five widget states.
    struct Case {
        std::uint8_t theme;
        bool dark;
        Color32 text, link, panel, window, extreme, faint, selection, sel_stroke;
        Color32 hover_stroke, hover_fill, press_stroke, press_fill, open_stroke;
    };
    const Case cases[] = {
        {1, false, opaque(24, 61, 52), opaque(29, 106, 84), opaque(245, 247, 244), opaque(250, 252, 250),
         opaque(255, 255, 255), premultiplied(200, 169, 98, 16), opaque(207, 232, 221), opaque(35, 115, 91),
         opaque(35, 115, 91), opaque(234, 244, 239), opaque(29, 106, 84), opaque(215, 235, 226), opaque(35, 115, 91)},
        {0, true, opaque(239, 230, 207), opaque(240, 217, 156), opaque(11, 20, 17), opaque(15, 29, 24),
         opaque(11, 20, 17), premultiplied(24, 61, 52, 10), opaque(74, 63, 28), opaque(219, 192, 124),
         opaque(219, 192, 124), opaque(33, 55, 45), opaque(240, 217, 156), opaque(42, 70, 56), opaque(219, 192, 124)},
    };
    for (const Case& c : cases) {
        // Must come before fill_theme_visuals, which takes no theme argument. It also has to last
        // through the checks, because the palette_ calls among the wanted values follow the
        // current theme.
        ThemeGuard theme(c.theme);
        ToolkitVisuals v;
        fill_theme_visuals(v);
        SCOPED_TRACE(int(c.theme));
        EXPECT_EQ(v.dark_mode, c.dark);
        EXPECT_EQ(v.text_override, c.text);
        EXPECT_EQ(v.hyperlink, c.link);
        EXPECT_EQ(v.panel_fill, c.panel);
        EXPECT_EQ(v.window_fill, c.window);
        EXPECT_EQ(v.extreme_bg, c.extreme);
        EXPECT_EQ(v.faint_bg, c.faint);
        EXPECT_EQ(v.window_stroke, (Stroke{1.0f, palette_accent_veil()}));
        EXPECT_EQ(v.window_radius, CornerRadius::same(4));
        EXPECT_EQ(v.selection_bg, c.selection);
        EXPECT_EQ(v.selection_stroke, (Stroke{1.0f, c.sel_stroke}));
        // Each state is paired with its wanted border colour and fill. Hovered, pressed and open
        // take their border from the row, while the quiet states use the palette's veils.
        const std::pair<const WidgetVisuals*, std::pair<Color32, Color32>> states[] = {
            {&v.noninteractive, {palette_accent_veil_soft(), palette_ink_strong()}},
            {&v.inactive, {palette_accent_veil(), palette_ink()}},
            {&v.hovered, {c.hover_stroke, c.hover_fill}},
            {&v.pressed, {c.press_stroke, c.press_fill}},
            {&v.open, {c.open_stroke, palette_ink()}},
        };
        for (const auto& [w, want] : states) {
            EXPECT_EQ(w->bg_stroke, (Stroke{1.0f, want.first}));
            EXPECT_EQ(w->fg_stroke, (Stroke{1.0f, c.text}));
            EXPECT_EQ(w->bg_fill, want.second);
            // The weak fill has to equal the normal fill, so a widget drawn with either one looks
            // the same.
            EXPECT_EQ(w->weak_bg_fill, want.second);
            EXPECT_EQ(w->corner_radius, CornerRadius::same(4));
        }
        EXPECT_EQ(v.item_spacing, (Vec2{10.0f, 8.0f}));
        EXPECT_EQ(v.button_padding, (Vec2{14.0f, 9.0f}));
        EXPECT_EQ(v.interact_height, 38.0f);
        EXPECT_EQ(v.body_size, 15.0f);
        EXPECT_EQ(v.button_size, 15.0f);
        EXPECT_EQ(v.small_size, 13.0f);
        EXPECT_EQ(v.monospace_size, 14.0f);
    }
}

// The toolkit's own style carries the theme: text, popups, fields, selections, spacing.
TEST(UiThemeStyle, ToolkitStyleCarriesTheTheme) {
    for (std::uint8_t t : {std::uint8_t(1), std::uint8_t(0)}) {
        ThemeGuard theme(t);
        const bool light = t != 0;
        ToolkitVisuals v;
        fill_theme_visuals(v);
        ImGuiStyle s;
        // A bare ImGuiStyle is enough here, so the mapping is tested without a Context or a frame.
        write_toolkit_style(v, s);
        expect_colour(s.Colors[ImGuiCol_Text], light ? un(24, 61, 52) : un(239, 230, 207), "text");
        expect_colour(s.Colors[ImGuiCol_PopupBg], light ? un(250, 252, 250) : un(15, 29, 24), "popup");
        // The field background is the extreme_bg of the table above, as the popup is its
        // window_fill, and the hovered and pressed buttons are hover_fill and press_fill.
        expect_colour(s.Colors[ImGuiCol_FrameBg], light ? un(255, 255, 255) : un(11, 20, 17), "field");
        expect_colour(s.Colors[ImGuiCol_TextSelectedBg], light ? un(207, 232, 221) : un(74, 63, 28), "selection");
        expect_colour(s.Colors[ImGuiCol_ButtonHovered], light ? un(234, 244, 239) : un(33, 55, 45), "hovered");
        expect_colour(s.Colors[ImGuiCol_ButtonActive], light ? un(215, 235, 226) : un(42, 70, 56), "pressed");
        EXPECT_EQ(s.ItemSpacing.x, 10.0f);
        EXPECT_EQ(s.ItemSpacing.y, 8.0f);
        EXPECT_EQ(s.FramePadding.x, 14.0f);
        EXPECT_EQ(s.FramePadding.y, 9.0f);
        EXPECT_EQ(s.PopupRounding, 4.0f);
        EXPECT_EQ(s.PopupBorderSize, 1.0f);
    }
}

// Restyling costs a write only when the theme changed or the text colour was cleared.
TEST(UiThemeStyle, WritesOnlyOnChange) {
    // Set before the first frame, so that frame's single write is for theme 1 and the switch to 0
    // below is a real change.
    ThemeGuard theme(1);
    testing::Frames f;
    f.frame([](Ui&) {});
    const std::uint64_t first = f.ctx.style_writes();
    EXPECT_EQ(first, 1u);
    for (int i = 0; i < 3; ++i) f.frame([](Ui&) {});
    // The return value says whether a write took place; a direct call outside a frame is held to
    // the same rule as the frames.
    EXPECT_FALSE(apply_theme_style(f.ctx));
    EXPECT_EQ(f.ctx.style_writes(), first) << "an unchanged theme writes nothing";

    set_ui_theme(0);
    // Captured inside the draw to show that the new style is already in force while the frame
    // after the switch is being built, not one frame later.
    float spacing_in_frame = 0.0f;
    ImVec4 text_in_frame{};
    f.frame([&](Ui& ui) {
        spacing_in_frame = ui.item_spacing().y;
        text_in_frame = ImGui::GetStyle().Colors[ImGuiCol_Text];
    });
    EXPECT_EQ(f.ctx.style_writes(), first + 1) << "a theme switch restyles the next frame";
    expect_colour(text_in_frame, un(239, 230, 207), "jade text in the next frame");
    EXPECT_EQ(spacing_in_frame, 8.0f);
    EXPECT_TRUE(f.ctx.visuals().dark_mode);

    // Simulates a lost text colour while the theme stays the same. An unchanged theme number alone
    // must not stop the refill.
    f.ctx.imgui_style().Colors[ImGuiCol_Text] = {0, 0, 0, 0};
    EXPECT_TRUE(apply_theme_style(f.ctx)) << "a cleared text colour is filled again";
    expect_colour(f.ctx.imgui_style().Colors[ImGuiCol_Text], un(239, 230, 207), "refilled");
    EXPECT_EQ(f.ctx.style_writes(), first + 2);
    // The refill was counted once (first + 2), and the next frame finds nothing left to do.
    f.frame([](Ui&) {});
    EXPECT_EQ(f.ctx.style_writes(), first + 2);
}

}  // namespace
}  // namespace velqa::ui

/*
 * Draws the footer bar into a test context, feeds it pointer events and reads back the recorded
 * shapes and the tab indices it answers with. The theme is chosen first by a ThemeGuard, since the
 * same call draws the jade bar under theme 0 and the dock under theme 1. One harness keeps
 * textures, active key and results alive from frame to frame, so loads and presses can be followed
 * over time. The last tests need no frames: they run the filling of icon outlines on a hand-made
 * mask and on the built-in one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui_test_support.hpp"
#include "velqa-ui/footer_bar.hpp"
#include "velqa-ui/navigation_dock.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/theme_art.hpp"

namespace velqa::ui {
namespace {

using testing::ThemeGuard;

// The textures live here and not in a frame, so what one step loads is still there in the next.
// The screen is made as large as the area, 800 x 600.
struct Footer {
    testing::Frames f;
    FooterTextures textures;
    Rect area{{0, 0}, {800, 600}};
    std::optional<std::string_view> active = "library";
    std::vector<int> results;
    Footer() { f.screen = area.max; }
    void step(std::vector<InputEvent> events = {}) {
        f.frame(
            [&](Ui& ui) {
                // Only a frame in which the bar answers adds an entry, so results is the exact
                // sequence of presses and an unexpected answer shows up as an extra element.
                if (auto r = footer_bar(ui, textures, area, active)) results.push_back(*r);
            },
            std::move(events));
    }
    // The move gets a frame of its own, then press and release arrive together in the next; an
    // empty frame follows so that tests see the state after the click.
    void click(Vec2 at) {
        step({InputEvent::pointer_moved(at)});
        step({InputEvent::pointer_button(at, PointerButton::Primary, true),
              InputEvent::pointer_button(at, PointerButton::Primary, false)});
        step();
    }
    // Centre of tab i: five equal tabs share 776 units starting at x = 12, so tab 0 is at 12 +
    // 155.2 * 0.5 = 89.6. The bar spans y 516 to 592, which puts its middle at 554.
    Vec2 tab(int i) const { return {12.0f + (776.0f / 5.0f) * (float(i) + 0.5f), 592.0f - 38.0f}; }
    std::vector<RectShape> rects() const {
        std::vector<RectShape> out;
        for (const auto& [layer, s] : f.ctx.recorded_shapes())
            if (auto* r = std::get_if<RectShape>(&s)) out.push_back(*r);
        return out;
    }
};

TEST(UiFooterBar, KeysAndTabRule) {
    struct Case {
        std::string_view tab;
        std::optional<std::string_view> active;
        bool lit;
    };
    // Equality alone does not light a tab: "library" and "opening", both seven bytes long, light
    // when they match, while "learn", "settings" and "home" stay dark even against themselves.
    const Case cases[] = {
        {"library", "library", true},    {"opening", "opening", true}, {"learn", "learn", false},
        {"settings", "settings", false}, {"home", "home", false},      {"library", std::nullopt, false},
        {"library", "opening", false},
    };
    for (const Case& c : cases) EXPECT_EQ(footer_tab_active(c.tab, c.active), c.lit) << c.tab;
    EXPECT_EQ(footer_index_of("home"), 0);
    EXPECT_EQ(footer_index_of("editor"), 5);
    EXPECT_EQ(footer_index_of("shelf"), std::nullopt);
    // The sheet has 8 columns and 5 rows: cell 23 is column 23 % 8 = 7 and row 23 / 8 = 2.
    EXPECT_EQ(icon_cell_uv(23), (Rect{{7.0f / 8.0f, 2.0f / 5.0f}, {1.0f, 3.0f / 5.0f}}));
}

TEST(UiFooterBar, JadeBarLightsOnlyASevenByteKey) {
    ThemeGuard theme(0);
    struct Case {
        std::optional<std::string_view> key;
        int lit_tab;  // -1: none
    };
    for (const Case c : {Case{"library", 1}, Case{"opening", 2}, Case{"learn", -1}, Case{std::nullopt, -1}}) {
        Footer ft;
        ft.active = c.key;
        ft.step();
        int indicators = 0;
        for (const RectShape& r : ft.rects())
            if (r.fill == opaque(255, 214, 120) && r.radius == CornerRadius::same(2)) {
                ++indicators;
                // Also guards the unlit cases: a stray indicator would be compared with tab -1,
                // whose centre is at x = -65.6, and fail here as well as in the count.
                EXPECT_NEAR(r.rect.center().x, ft.tab(c.lit_tab).x, 0.01f);
            }
        EXPECT_EQ(indicators, c.lit_tab < 0 ? 0 : 1) << (c.key ? *c.key : "none");
        // The lit tab's solid sheet glow: four squares around the icon box.
        int glows = 0;
        for (const RectShape& r : ft.rects())
            if (r.texture && r.texture == ft.textures.icons_solid.id() && r.fill == Color32{13, 9, 3, 13}) {
                ++glows;
                EXPECT_FLOAT_EQ(r.rect.width(), 54.0f);
            }
        EXPECT_EQ(glows, c.lit_tab < 0 ? 0 : 1);
    }
}

TEST(UiFooterBar, JadeBarFrameSlicesAndTabs) {
    ThemeGuard theme(0);
    Footer ft;
    ft.step();
    ASSERT_TRUE(ft.textures.frame);
    std::vector<RectShape> slices;
    for (const RectShape& r : ft.rects())
        if (r.texture == ft.textures.frame.id()) slices.push_back(r);
    ASSERT_EQ(slices.size(), 3u);
    // The bar is 76 high and the caps keep their proportions: 56 texels scaled by 76 / 165 give
    // about 25.8 units.
    const float cap = 76.0f / 165.0f * 56.0f;
    EXPECT_EQ(slices[0].rect, (Rect{{0, 516}, {cap, 592}}));
    // Texture coordinates are texels over the frame's width of 853: 56 / 853 = 0.06565 for the
    // left cap, 215 and 255 for the middle strip, and 1 - 0.06565 for the right cap.
    EXPECT_NEAR(slices[0].uv.max.x, 0.06565f, 1e-5f);
    EXPECT_NEAR(slices[1].uv.min.x, 0.25205f, 1e-5f);
    EXPECT_NEAR(slices[1].uv.max.x, 0.29894f, 1e-5f);
    EXPECT_NEAR(slices[2].uv.min.x, 0.93435f, 1e-5f);
    EXPECT_FLOAT_EQ(slices[2].rect.max.x, 800.0f);
    // Every tab answers with its index; the bar never gives the editor's 5.
    for (int i = 0; i < 5; ++i) ft.click(ft.tab(i));
    EXPECT_EQ(ft.results, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(UiFooterBar, FlatBarWithoutFrameAndRetryNextFrame) {
    ThemeGuard theme(0);
    Footer ft;
    {
        // Hides a single picture by answering with an empty span; the rest still comes from the
        // embedded art. The previous source is kept so that it can be put back.
        ThemeArtSource saved = set_theme_art_source([](std::string_view file) -> std::span<const std::uint8_t> {
            if (file == "footer-frame.png") return {};
            return embedded_theme_art(file);
        });
        ft.step();
        EXPECT_FALSE(ft.textures.frame);
        bool flat = false;
        for (const RectShape& r : ft.rects())
            if (r.fill == opaque(16, 31, 27))
                flat = r.radius == CornerRadius::same(12) && r.rect == Rect{{0, 516}, {800, 592}};
        EXPECT_TRUE(flat);
        ft.click(ft.tab(4));
        EXPECT_EQ(ft.results, std::vector<int>{4});
        // The source is global. Only EXPECTs stand between the swap and this line, so a failed
        // check still restores it; an ASSERT would return early and leave the filter in place for
        // later tests.
        set_theme_art_source(std::move(saved));
    }
    // Same Footer, one more frame: the earlier failed load must not be remembered.
    ft.step();
    EXPECT_TRUE(ft.textures.frame);
    EXPECT_EQ(ft.textures.frame.width, 853u);
}

TEST(UiFooterBar, LiquidLightDelegatesToTheDock) {
    ThemeGuard theme(1);
    Footer ft;
    ft.step();
    EXPECT_EQ(ft.textures.theme.nav_icons.size(), 29u);
    EXPECT_FALSE(ft.textures.frame);  // the jade textures are not loaded
    const Vec2 grab{400.0f, dock_bar_rect(ft.area, 1.0f).min.y + 7.0f};
    ft.click(grab);
    // Gives the dock time to settle after the click on its grab point, so the entry's rectangle is
    // read where it comes to rest.
    for (int i = 0; i < 40; ++i) ft.step();
    const LabelledWidget* editor = ft.f.ctx.find_widget("Soạn phổ");
    ASSERT_NE(editor, nullptr);
    ft.click(editor->rect.center());
    // A single entry also shows that the click on the grab point chose no tab.
    EXPECT_EQ(ft.results, std::vector<int>{5});
}

// A fixture mask of 8 x 5 cells of 32 x 32.
struct Mask {
    ImageRgba image;
    Mask() {
        image.width = 256;
        image.height = 160;
        image.rgba.assign(256 * 160 * 4, 0);
    }
    // Writes the alpha byte only, the fourth of each pixel; colour stays 0, so the white checked
    // in the result cannot come from the fixture.
    void set(std::uint32_t x, std::uint32_t y, std::uint8_t a) { image.rgba[(y * 256 + x) * 4 + 3] = a; }
    // Centre and radius are in the cell's own coordinates. The band is 1.6 wide, enough to close
    // the outline; a gap would let the inside count as outside.
    void ring(int cell, float cx, float cy, float r, std::uint8_t a = 255) {
        const std::uint32_t ox = std::uint32_t(cell % 8) * 32, oy = std::uint32_t(cell / 8) * 32;
        for (std::uint32_t y = 0; y < 32; ++y)
            for (std::uint32_t x = 0; x < 32; ++x)
                if (std::abs(std::hypot(float(x) - cx, float(y) - cy) - r) < 0.8f) set(ox + x, oy + y, a);
    }
};

TEST(UiFooterBar, SolidSheetFillsEnclosedShapesPerCell) {
    Mask m;
    m.ring(0, 16, 16, 9);  // a ring
    m.ring(1, 16, 16, 8);  // a gear: a ring with teeth, and a hub with a hole
    for (int k = 0; k < 8; ++k) {
        // Eight teeth, 45 degrees apart; half-unit steps from radius 8 to 12 leave no holes along
        // a tooth.
        const float a = float(k) * 0.785398f;
        for (float d = 8; d <= 12; d += 0.5f)
            m.set(32 + std::uint32_t(16 + d * std::cos(a)), std::uint32_t(16 + d * std::sin(a)), 255);
    }
    m.ring(1, 16, 16, 3);
    m.ring(2, 16, 16, 9, 24);                                                // too faint to count (alpha below 25)
    for (std::uint32_t y = 0; y < 32; ++y) m.set(3 * 32 + 31, 32 + y, 255);  // cell 11: a line on its right edge
    const ImageRgba solid = solid_icon_sheet(m.image);
    auto alpha = [&](std::uint32_t x, std::uint32_t y) { return solid.rgba[(y * 256 + x) * 4 + 3]; };
    auto cell_count = [&](int cell) {
        int n = 0;
        const std::uint32_t ox = std::uint32_t(cell % 8) * 32, oy = std::uint32_t(cell / 8) * 32;
        for (std::uint32_t y = 0; y < 32; ++y)
            for (std::uint32_t x = 0; x < 32; ++x) n += alpha(ox + x, oy + y) == 255;
        return n;
    };
    EXPECT_EQ(alpha(16, 16), 255);  // the ring's inside is filled
    EXPECT_EQ(alpha(16, 5), 255);   // its outline grown by 2 (radius 9 + 2)
    EXPECT_EQ(alpha(16, 3), 0);
    EXPECT_EQ(alpha(32 + 16, 16), 255);  // the gear's hole is filled too
    EXPECT_EQ(alpha(32 + 16, 16 + 6), 255);
    // A disc of radius 12 covers about 452 pixels, so the bounds allow for the square corners of
    // the growth yet catch a hollow ring.
    EXPECT_GT(cell_count(0), 400);  // a disc of radius about 12 (the 5 x 5 growth is square)
    EXPECT_LT(cell_count(0), 520);
    EXPECT_EQ(cell_count(2), 0);
    EXPECT_EQ(cell_count(39), 0);
    // The line on cell 11's right edge grows inside its own cell only.
    EXPECT_EQ(alpha(3 * 32 + 29, 40), 255);
    // The line is at x = 127. Growing by 2 reaches 125 on the left, but 128 and 129 belong to cell
    // 12 and must stay empty.
    EXPECT_EQ(alpha(4 * 32, 40), 0);
    EXPECT_EQ(alpha(4 * 32 + 1, 40), 0);
    for (std::size_t i = 0; i < solid.rgba.size(); i += 4)
        EXPECT_TRUE(solid.rgba[i + 3] == 0 || (solid.rgba[i] == 255 && solid.rgba[i + 3] == 255));
}

TEST(UiFooterBar, SolidSheetOfTheBuiltInIcons) {
    const ImageRgba solid = solid_icon_sheet(load_footer_icon_mask());
    ASSERT_EQ(solid.width, 1024u);
    auto alpha = [&](int cell, std::uint32_t x, std::uint32_t y) {
        const std::uint32_t ox = std::uint32_t(cell % 8) * 128, oy = std::uint32_t(cell / 8) * 128;
        return solid.rgba[((oy + y) * 1024 + ox + x) * 4 + 3];
    };
    for (int cell : {3, 32}) EXPECT_EQ(alpha(cell, 64, 64), 255) << cell;  // gear, ring of leaves
    // Every seventh pixel, 19 x 19 per cell, is enough to catch stray fill; ASSERT stops at the
    // first hit instead of reporting hundreds.
    for (int cell : {38, 39})
        for (std::uint32_t y = 0; y < 128; y += 7)
            for (std::uint32_t x = 0; x < 128; x += 7) ASSERT_EQ(alpha(cell, x, y), 0) << cell;
}

}  // namespace
}  // namespace velqa::ui

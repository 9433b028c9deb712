/*
 * Paints each kind of panel into a recording context and compares the shapes that come out. A test
 * sets the theme and, where needed, the backdrop or the atlases, paints one frame through paint,
 * then reads the rectangles back with panel_rects. Indices into that list follow the recorded
 * order, so adding or reordering a shape in a painter shifts the expectations here. The theme byte
 * and the published backdrop outlive a test, which is why guards reset them, and loaded atlases
 * are dropped by hand at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui_test_support.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"

namespace velqa::ui {
namespace {

using testing::Frames;

struct PanelsThemeGuard {
    std::uint8_t saved = ui_theme();
    // The member initialiser of saved has already read the old theme when this body replaces it.
    explicit PanelsThemeGuard(std::uint8_t t) { set_ui_theme(t); }
    ~PanelsThemeGuard() { set_ui_theme(saved); }
};

struct BackdropGuard {
    explicit BackdropGuard(std::optional<GlassBackdrop> b) { publish_glass_backdrop(b); }
    // Clears the backdrop instead of restoring an earlier one, so nested guards would leave none
    // after the inner one ends.
    ~BackdropGuard() { publish_glass_backdrop(std::nullopt); }
};

std::vector<Shape> shapes(const Context& ctx) {
    std::vector<Shape> out;
    for (const auto& [layer, s] : ctx.recorded_shapes()) out.push_back(s);
    return out;
}

// Keeps the recorded order but drops other shapes, so an index here is not an index into shapes().
std::vector<RectShape> panel_rects(const Context& ctx) {
    std::vector<RectShape> out;
    for (const auto& [layer, s] : ctx.recorded_shapes())
        if (auto* r = std::get_if<RectShape>(&s)) out.push_back(*r);
    return out;
}

// Runs one whole frame around fn. The recorded shapes are those of the latest frame, so read them
// before painting again.
template <class F>
void paint(Frames& f, F&& fn) {
    f.frame([&](Ui& ui) {
        Painter p = ui.painter();
        fn(p);
    });
}

TEST(UiPanels, GlassPanelBodyFollowsTheBackdrop) {
    PanelsThemeGuard theme(1);
    Frames f(false);
    const Rect r{{100, 100}, {300, 200}};
    struct Case {
        const char* what;
        std::optional<GlassBackdrop> backdrop;
        std::uint8_t theme;
        bool textured;
    };
    const Case cases[] = {
        {"no backdrop", std::nullopt, 1, false},
        {"1 point wide backdrop is ignored", GlassBackdrop{77, {{0, 0}, {1, 800}}}, 1, false},
        {"backdrop in jade-dark is ignored", GlassBackdrop{77, {{0, 0}, {800, 600}}}, 0, false},
        {"backdrop", GlassBackdrop{77, {{0, 0}, {800, 400}}}, 1, true},
    };
    for (const Case& c : cases) {
        BackdropGuard b(c.backdrop);
        set_ui_theme(c.theme);
        paint(f, [&](Painter& p) { paint_glass_panel(p, r, opaque(1, 2, 3), 20.0f); });
        const auto rs = panel_rects(f.ctx);
        // With a usable backdrop the body is two rectangles, the blurred image and a tint over it,
        // instead of one plain fill: six against five. The assertion stops the test before the
        // indexing below could run past the end.
        ASSERT_EQ(rs.size(), c.textured ? 6u : 5u) << c.what;
        // The outer shadow is the panel grown by 8 and moved down by 4.8: left 100 - 8 = 92, top
        // 100 - 8 + 4.8 = 96.8, bottom 200 + 8 + 4.8 = 212.8. Its radius grows with it, 20 + 8 =
        // 28. The inner one grows by 4 and moves by 2.4.
        EXPECT_EQ(rs[0].rect.min.x, 92.0f) << c.what;
        EXPECT_NEAR(rs[0].rect.min.y, 96.8f, 1e-4f) << c.what;
        EXPECT_NEAR(rs[0].rect.max.y, 212.8f, 1e-4f) << c.what;
        EXPECT_EQ(rs[0].radius, CornerRadius::same(28));
        EXPECT_EQ(rs[0].fill, premultiplied(24, 61, 52, 3));
        EXPECT_EQ(rs[1].rect.max.x, 304.0f) << c.what;
        EXPECT_NEAR(rs[1].rect.min.y, 98.4f, 1e-4f) << c.what;
        EXPECT_EQ(rs[1].fill, premultiplied(24, 61, 52, 5));
        if (c.textured) {
            EXPECT_EQ(rs[2].texture, 77u);
            // The panel's place within the 800 x 400 backdrop: 100 / 800 = 0.125 to 300 / 800 =
            // 0.375 across, and 100 / 400 = 0.25 to 200 / 400 = 0.5 down.
            EXPECT_EQ(rs[2].uv, (Rect{{0.125f, 0.25f}, {0.375f, 0.5f}}));
            EXPECT_EQ(rs[3].fill, premultiplied(250, 253, 251, 150));
        } else {
            EXPECT_EQ(rs[2].texture, 0u) << c.what;
            EXPECT_EQ(rs[2].fill, palette_ink_medium()) << c.what;
        }
        // Counted from the end, because the body before it is one or two rectangles long.
        const RectShape& highlight = rs[rs.size() - 2];
        EXPECT_EQ(highlight.stroke, (Stroke{1.0f, white_alpha(230)})) << c.what;
        EXPECT_EQ(rs.back().stroke, (Stroke{2.0f, opaque(1, 2, 3)})) << c.what;
    }
    // UVs are clamped to the backdrop.
    BackdropGuard b(GlassBackdrop{5, {{200, 0}, {400, 100}}});
    set_ui_theme(1);
    paint(f, [&](Painter& p) { paint_glass_panel(p, r, std::nullopt, 20.5f); });
    const auto rs = panel_rects(f.ctx);
    // Across, (100 - 200) / 200 = -0.5 is held to 0 and (300 - 200) / 200 = 0.5 stays. Down, 100 /
    // 100 = 1 stays and 200 / 100 = 2 is held to 1.
    EXPECT_EQ(rs[2].uv, (Rect{{0.0f, 1.0f}, {0.5f, 1.0f}}));
    EXPECT_EQ(rs[2].radius, CornerRadius::same(21));  // halves away from zero
}

TEST(UiPanels, FrameSizesClamp) {
    struct Case {
        Rect r;
        float border, flourish;
    };
    // The rows fit a border of 0.045 of the side held to 12..17 and a flourish of 0.06 held to
    // 18..26. A side of 300 gives 13.5 and 18; 400 gives 18, cut to 17, and 24.
    const Case cases[] = {
        {{{0, 0}, {200, 100}}, 12.0f, 18.0f},
        {{{0, 0}, {1000, 600}}, 17.0f, 26.0f},
        {{{0, 0}, {300, 300}}, 13.5f, 18.0f},
        {{{0, 0}, {400, 400}}, 17.0f, 24.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(theme_frame_border(c.r), c.border) << c.r.width();
        EXPECT_FLOAT_EQ(theme_frame_flourish(c.r), c.flourish) << c.r.width();
    }
}

TEST(UiPanels, ThemeFramePanelWithAndWithoutAtlases) {
    Frames f(false);
    const Rect r{{10, 10}, {210, 110}};
    PanelsThemeGuard theme(0);
    {
        // Fallback: two outlines and four flourishes of length 18.
        Frames plain(false);
        (void)icon_texture_cache(plain.ctx);  // a context without atlases
        paint(plain, [&](Painter& p) { paint_theme_frame_panel(p, r); });
        const auto rs = panel_rects(plain.ctx);
        ASSERT_EQ(rs.size(), 2u);
        EXPECT_EQ(rs[0].stroke, (Stroke{1.6f, opaque(168, 140, 82)}));
        EXPECT_EQ(rs[1].rect, r.shrink(5.0f));
        EXPECT_EQ(rs[1].stroke.color, palette_accent_veil_soft());
        int lines = 0;
        for (const Shape& s : shapes(plain.ctx))
            if (auto* l = std::get_if<LineShape>(&s)) {
                // The first flourish line starts at the left edge, x = 10, and runs its full
                // length of 18 to x = 28.
                if (lines == 0) { EXPECT_FLOAT_EQ(l->b.x, 10.0f + 18.0f); }
                ++lines;
            }
        // Four corners with four line segments each.
        EXPECT_EQ(lines, 16);
    }
    ThemeTextures t;
    load_theme_atlases(t, f.ctx);
    paint(f, [&](Painter& p) { paint_theme_frame_panel(p, r); });
    const auto rs = panel_rects(f.ctx);
    // Nine cells without the middle one, so what lies inside the frame is not covered.
    ASSERT_EQ(rs.size(), 8u);                           // the hollow nine-patch
    EXPECT_EQ(rs[0].rect, (Rect{{10, 10}, {22, 22}}));  // border 12 on a 200 x 100 rectangle
    EXPECT_NE(rs[0].texture, 0u);
    set_ui_theme(1);
    paint(f, [&](Painter& p) { paint_theme_frame_panel(p, r); });
    // In the light theme the frame paints nothing at all, even with the atlases still loaded.
    EXPECT_TRUE(shapes(f.ctx).empty());
    // Released while f's context, into which they were loaded, is still alive.
    drop_theme_textures(t);
}

TEST(UiPanels, CardPanelPerTheme) {
    PanelsThemeGuard theme(1);
    Frames f(false);
    const Rect r{{0, 0}, {300, 200}};
    paint(f, [&](Painter& p) { paint_card_panel(p, r, true); });
    auto rs = panel_rects(f.ctx);
    ASSERT_EQ(rs.size(), 5u);
    EXPECT_EQ(rs[2].radius, CornerRadius::same(22));
    EXPECT_EQ(rs.back().fill, premultiplied(250, 252, 250, 168));

    set_ui_theme(0);
    ThemeTextures t;
    load_theme_atlases(t, f.ctx);
    // Emphasis changes the marble's opacity, 246 against 232, and leaves the number of rectangles
    // alone.
    for (bool emphasised : {true, false}) {
        paint(f, [&](Painter& p) { paint_card_panel(p, r, emphasised); });
        rs = panel_rects(f.ctx);
        ASSERT_EQ(rs.size(), 10u);
        EXPECT_EQ(rs[0].fill, opaque(6, 16, 12));
        EXPECT_EQ(rs[1].fill, white_alpha(emphasised ? 246 : 232));
        // The marble is anchored at its top-left: 300 x 200 over 853 x 700 pixels.
        EXPECT_FLOAT_EQ(rs[1].uv.max.x, 1.0f);
        // The image's full width is stretched over the 300 points, so the height shows (200 / 300)
        // * 853 / 700 = 0.812 of the image.
        EXPECT_NEAR(rs[1].uv.max.y, (200.0f / 300.0f) * 853.0f / 700.0f, 1e-5f);
        EXPECT_EQ(rs[2].rect.min, (Vec2{1, 1}));
    }
    drop_theme_textures(t);
}

TEST(UiPanels, ListPanelStripsAndHole) {
    PanelsThemeGuard theme(1);
    Frames f(false);
    const Rect outer{{0, 0}, {400, 300}};
    paint(f, [&](Painter& p) { paint_list_panel(p, outer, Rect{{20, 30}, {380, 250}}); });
    auto rs = panel_rects(f.ctx);
    ASSERT_EQ(rs.size(), 5u);
    // The top and bottom strips take the full width and the side strips only the height between
    // them, 30 to 250. No corner is covered twice, which would show under a translucent fill.
    EXPECT_EQ(rs[0].rect, (Rect{{0, 0}, {400, 30}}));
    EXPECT_EQ(rs[1].rect, (Rect{{0, 250}, {400, 300}}));
    EXPECT_EQ(rs[2].rect, (Rect{{0, 30}, {20, 250}}));
    EXPECT_EQ(rs[3].rect, (Rect{{380, 30}, {400, 250}}));
    EXPECT_EQ(rs[4].stroke, (Stroke{1.0f, white_alpha(230)}));
    EXPECT_EQ(rs[4].radius, CornerRadius::same(22));

    // A hole as large as the panel: four empty strips and the outline only.
    paint(f, [&](Painter& p) { paint_list_panel(p, outer, outer); });
    rs = panel_rects(f.ctx);
    ASSERT_EQ(rs.size(), 5u);
    // An empty strip is still recorded, so the count stays at five and the outline keeps index 4.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(rs[i].rect.width() <= 0.0f || rs[i].rect.height() <= 0.0f) << i;

    // Jade-dark: the marble runs through each strip's clip.
    set_ui_theme(0);
    ThemeTextures t;
    load_theme_atlases(t, f.ctx);
    paint(f, [&](Painter& p) { paint_list_panel(p, outer, Rect{{20, 30}, {380, 250}}); });
    rs = panel_rects(f.ctx);
    ASSERT_GE(rs.size(), 8u);
    EXPECT_EQ(rs[1].rect, outer);
    EXPECT_EQ(rs[1].fill, white_alpha(238));
    drop_theme_textures(t);
}

TEST(UiPanels, BackdropVeilAndCover) {
    struct Veil {
        float v;
        std::uint8_t a;
    };
    // The product is cut off, not rounded: 0.999 * 255 = 254.7 gives 254 and 0.5 * 255 = 127.5
    // gives 127. Values outside 0..1 are held to the ends. NaN must come out as 0, since
    // converting it to an integer is undefined.
    for (const Veil c : {Veil{0.999f, 254}, Veil{1.5f, 255}, Veil{-1.0f, 0}, Veil{0.5f, 127},
                         Veil{std::numeric_limits<float>::quiet_NaN(), 0}})
        EXPECT_EQ(backdrop_veil_alpha(c.v), c.a) << c.v;
    // A wide window over a 3:2 image: full width, a centred band of the height.
    const Rect uv = backdrop_cover_uv({1920, 600}, {1920, 1280}, {0.5f, 0.5f});
    EXPECT_FLOAT_EQ(uv.min.x, 0.0f);
    EXPECT_FLOAT_EQ(uv.max.x, 1.0f);
    // At full width one image pixel covers one window pixel, so 600 of the 1280 rows are visible:
    // 0.469 of the height, from 0.266 to 0.734 around the centre. Centred on a focus of 1.0 the
    // same band would end at 1.234, hence the clamp checked last.
    EXPECT_NEAR(uv.max.y - uv.min.y, 600.0f / 1280.0f, 1e-6f);
    EXPECT_NEAR(uv.min.y, 0.5f - 300.0f / 1280.0f, 1e-6f);
    // The focus is clamped so the extent stays inside the image.
    EXPECT_FLOAT_EQ(backdrop_cover_uv({1920, 600}, {1920, 1280}, {0.5f, 1.0f}).max.y, 1.0f);
}

TEST(UiPanels, ScreenBackdropPaintsImageAndVeil) {
    PanelsThemeGuard theme(1);
    Frames f(false);
    ThemeTextures t;
    paint(f, [&](Painter& p) { paint_screen_backdrop(t, p, Rect{{0, 0}, {800, 600}}, {0.5f, 0.5f}, 0.9f); });
    auto rs = panel_rects(f.ctx);
    ASSERT_EQ(rs.size(), 1u);  // no image: the flat colour only, whatever the veil
    EXPECT_EQ(rs[0].fill, opaque(245, 247, 244));

    load_theme_atlases(t, f.ctx);
    // A rectangle without height has no aspect ratio to fit the image to, and nothing is painted,
    // not even the flat colour.
    paint(f, [&](Painter& p) { paint_screen_backdrop(t, p, Rect{{0, 0}, {800, 0}}, {0.5f, 0.5f}, 0.9f); });
    EXPECT_TRUE(panel_rects(f.ctx).empty());
    paint(f, [&](Painter& p) { paint_screen_backdrop(t, p, Rect{{0, 0}, {800, 600}}, {0.5f, 0.5f}, 0.999f); });
    rs = panel_rects(f.ctx);
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[0].texture, t.scene_light.id());
    EXPECT_EQ(rs[1].fill, premultiplied(245, 247, 244, 254));
    set_ui_theme(0);
    load_theme_atlases(t, f.ctx);  // each frame does, before painting
    paint(f, [&](Painter& p) { paint_screen_backdrop(t, p, Rect{{0, 0}, {800, 600}}, {0.5f, 0.5f}, 0.0f); });
    rs = panel_rects(f.ctx);
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[0].texture, t.scene.id());
    // A veil of 0 still records its rectangle, fully transparent, so the count is two for any veil
    // once there is an image.
    EXPECT_TRUE(rs[1].fill.is_transparent());
    drop_theme_textures(t);
}

TEST(UiPanels, CardShadowGradients) {
    PanelsThemeGuard theme(0);
    Frames f(false);
    paint(f, [&](Painter& p) { paint_card_shadow(p, Rect{{0, 0}, {200, 100}}); });
    std::vector<MeshShape> meshes;
    for (const Shape& s : shapes(f.ctx))
        if (auto* m = std::get_if<MeshShape>(&s)) meshes.push_back(*m);
    ASSERT_EQ(meshes.size(), 2u);
    // The first gradient starts transparent at 55 of the 100 points of height and reaches alpha
    // 242 at its last vertex. The second runs sideways, from alpha 216 at the left edge to nothing
    // at x = 90 of 200.
    EXPECT_FLOAT_EQ(meshes[0].vertices[0].pos.y, 55.0f);
    EXPECT_EQ(meshes[0].vertices[0].color, kTransparent);
    EXPECT_EQ(meshes[0].vertices[3].color, premultiplied(11, 20, 17, 242));
    EXPECT_EQ(meshes[1].vertices[1].pos, (Vec2{90.0f, 0.0f}));
    EXPECT_EQ(meshes[1].vertices[0].color, premultiplied(11, 20, 17, 216));
    EXPECT_EQ(meshes[1].vertices[1].color, kTransparent);
    // Two triangles that share the edge between vertices 1 and 2, with vertex 3 as the corner
    // opposite vertex 0.
    EXPECT_EQ(meshes[1].indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
}

}  // namespace
}  // namespace velqa::ui

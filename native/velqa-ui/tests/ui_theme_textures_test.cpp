/*
 * Tests the built-in theme pictures from decoding to registration with a Context, together with
 * the image and shape helpers that use them. load_theme_atlases fills a ThemeTextures for the
 * current theme, and the tests watch the result through the texture delta, meaning the uploads and
 * frees queued since it was last taken. Handles are shared between the screens of one context and
 * tied to that context's serial. Which context is current is thread-local state, so tests that
 * need a clean start run in a new thread. Handles are dropped while their context is still alive,
 * except where the test is about losing it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "ui_test_support.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/theme_art.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::ui {
namespace {

using testing::ThemeGuard;

// Hides the named built-in files for the guard's lifetime, as if they did not decode.
struct HiddenArt {
    ThemeArtSource saved;
    explicit HiddenArt(std::vector<std::string> hidden) {
        // The source outlives this constructor, so the lambda holds its own copy of the names. An
        // empty span stands for a file that cannot be decoded, and other names still reach the
        // embedded art. The call returns the previous source, which the destructor puts back.
        saved = set_theme_art_source([hidden](std::string_view file) -> std::span<const std::uint8_t> {
            if (std::find(hidden.begin(), hidden.end(), file) != hidden.end()) return {};
            return embedded_theme_art(file);
        });
    }
    ~HiddenArt() { set_theme_art_source(std::move(saved)); }
};

// Taking the delta empties it, so each call reports just the uploads since the last one. Frees
// queued in the same delta are discarded, so a test that checks them calls take_delta itself. The
// font texture is left out because it is not theme art.
std::vector<std::string> registered(Context& ctx) {
    std::vector<std::string> names;
    for (const auto& s : ctx.textures().take_delta().set)
        if (s.id != kFontTexture) names.push_back(s.name);
    return names;
}

int count_prefix(const std::vector<std::string>& names, std::string_view prefix) {
    return int(std::count_if(names.begin(), names.end(), [&](const std::string& n) { return n.starts_with(prefix); }));
}

bool has(const std::vector<std::string>& names, std::string_view n) {
    return std::find(names.begin(), names.end(), n) != names.end();
}

TEST(UiThemeTextures, ArtIsBuiltInAtItsSizes) {
    struct Case {
        const char* file;
        std::uint32_t w, h;
    };
    const Case cases[] = {
        {"icon-sheet.png", 1024, 640},     {"book.png", 768, 448},
        {"brush.png", 670, 450},           {"scene.webp", 1920, 1280},
        {"scene-light.webp", 1585, 992},   {"a-crest.webp", 256, 208},
        {"a-frame-panel.webp", 1536, 331}, {"a-frame-primary.webp", 1536, 364},
        {"a-frame-red.webp", 1536, 270},   {"a-frame-tile.webp", 192, 128},
        {"a-marble.webp", 853, 700},       {"footer-frame.png", 853, 165},
        {"nav-vorna-mark.webp", 365, 384}, {"nav-more.webp", 192, 67},
        {"nav-hint.webp", 126, 128},
    };
    for (const Case& c : cases) {
        // The sizes are pinned because code that cuts pictures into cells or borders depends on
        // them; a replaced file of another size fails here by name.
        auto image = decode_theme_image(embedded_theme_art(c.file));
        ASSERT_TRUE(image) << c.file;
        EXPECT_EQ(image->width, c.w) << c.file;
        EXPECT_EQ(image->height, c.h) << c.file;
    }
    for (std::string_view name : nav_icon_table())
        EXPECT_TRUE(decode_theme_image(embedded_theme_art("nav-" + std::string(name) + ".webp"))) << name;
    // Opaque where the format has no alpha.
    auto scene = decode_theme_image(embedded_theme_art("scene.webp"));
    EXPECT_EQ(scene->rgba[3], 255);
}

TEST(UiThemeTextures, FirstCallPerThemeAndNoSecondRegistration) {
    struct Case {
        // nav is the number of navigation pictures wanted, and light_images says whether the light
        // landscape and emblem are loaded in place of the dark landscape.
        std::uint8_t theme;
        int nav;
        bool light_images;
    };
    for (const Case c : {Case{1, 29, true}, Case{0, 0, false}}) {
        ThemeGuard theme(c.theme);
        Context ctx;
        ThemeTextures t;
        load_theme_atlases(t, ctx);
        // This also empties the delta, so the second load below is judged on its own uploads.
        const auto first = registered(ctx);
        EXPECT_EQ(count_prefix(first, "nav-"), c.nav) << int(c.theme);
        EXPECT_EQ(int(t.nav_icons.size()), c.nav);
        EXPECT_EQ(bool(t.scene_light), c.light_images);
        EXPECT_EQ(bool(t.emblem_light), c.light_images);
        for (const char* n : {"theme-a-icons", "theme-a-emblem", "theme-a-book", "theme-a-brush", "a-frame-panel",
                              "a-frame-primary", "a-frame-red", "a-frame-tile", "a-marble", "a-crest"})
            EXPECT_TRUE(has(first, n)) << n;
        // One landscape, the theme's own.
        EXPECT_EQ(has(first, "theme-a-scene-light"), c.light_images);
        EXPECT_EQ(has(first, "theme-a-scene"), !c.light_images);
        EXPECT_EQ(bool(t.scene), !c.light_images);
        if (c.nav) {
            // The order matters as well as the count: the list starts with hint and ends with
            // more.
            EXPECT_EQ(t.nav_icons.front().name, "hint");
            EXPECT_EQ(t.nav_icons.back().name, "more");
            EXPECT_TRUE(has(first, "nav-vorna-mark"));
        }
        load_theme_atlases(t, ctx);
        // Loading again with the same theme and context must be free, since screens may call it on
        // every frame.
        EXPECT_TRUE(registered(ctx).empty()) << int(c.theme);
        EXPECT_TRUE(theme_atlas_textures());
    }
}

// A theme switch loads the other landscape and lets the one before go, from every screen
// that held it (their shared copy included), and back.
TEST(UiThemeTextures, SwitchingThemeSwapsTheLandscape) {
    ThemeGuard theme(0);
    Context ctx;
    ThemeTextures t, other;
    load_theme_atlases(t, ctx);
    // A second holder in the same context, so the dark landscape now has two owners that must both
    // let go.
    load_theme_atlases(other, ctx);
    (void)registered(ctx);
    const TextureId dark = t.scene.id();
    // Zero would mean that no texture was loaded, and the comparison with the free list would
    // prove nothing.
    ASSERT_NE(dark, 0u);
    set_ui_theme(1);
    load_theme_atlases(t, ctx);
    // Both holders move to the new theme before the delta is read, as the old landscape can be
    // freed only when its last handle goes. It must then appear in the free list exactly once.
    load_theme_atlases(other, ctx);
    auto delta = ctx.textures().take_delta();
    std::vector<std::string> later;
    for (const auto& set : delta.set) later.push_back(set.name);
    EXPECT_EQ(count_prefix(later, "nav-"), 29);
    EXPECT_TRUE(has(later, "theme-a-scene-light"));
    // 29 navigation pictures and the light landscape make 30, which leaves room for one more
    // upload. Art used by both themes must not be uploaded again.
    EXPECT_EQ(later.size(), 31u);
    EXPECT_FALSE(t.scene);
    EXPECT_EQ(delta.free, std::vector<TextureId>{dark});

    const TextureId light = t.scene_light.id();
    set_ui_theme(0);
    load_theme_atlases(t, ctx);
    load_theme_atlases(other, ctx);
    delta = ctx.textures().take_delta();
    // Going back uploads one picture and frees one: the navigation pictures loaded for the light
    // theme stay registered.
    ASSERT_EQ(delta.set.size(), 1u);
    EXPECT_EQ(delta.set[0].name, "theme-a-scene");
    EXPECT_EQ(delta.free, std::vector<TextureId>{light});
    EXPECT_TRUE(t.scene);
    EXPECT_FALSE(t.scene_light);
}

TEST(UiThemeTextures, ScreensOfOneContextShareTheirArt) {
    ThemeGuard theme(1);
    Context ctx;
    ThemeTextures home, screen;
    load_theme_atlases(home, ctx);
    (void)registered(ctx);
    // A second screen's first frame decodes and uploads nothing again.
    load_theme_atlases(screen, ctx);
    EXPECT_TRUE(registered(ctx).empty());
    // Equal ids show that both screens hold the same texture and not two copies of one picture.
    EXPECT_EQ(screen.book.handle.id(), home.book.handle.id());
    EXPECT_EQ(screen.icons.handle.id(), home.icons.handle.id());
    ASSERT_EQ(screen.nav_icons.size(), home.nav_icons.size());
    EXPECT_EQ(screen.nav_icons[0].texture.handle.id(), home.nav_icons[0].texture.handle.id());
    // Dropping one screen's textures frees none of the other's.
    drop_theme_textures(screen);
    // home still holds a handle to each shared texture, so letting go of screen's handles queues
    // no free.
    EXPECT_TRUE(ctx.textures().take_delta().free.empty());
    EXPECT_TRUE(home.book);
}

TEST(UiThemeTextures, ReplacedContextGetsNewSerialAndEverythingAgain) {
    ThemeGuard theme(1);
    ThemeTextures t;
    auto a = std::make_unique<Context>();
    load_theme_atlases(t, *a);
    const std::uint64_t first_serial = t.context_serial;
    auto first = registered(*a);
    // Asking for the cache of a known context returns the serial it already has; a new one would
    // make the loaded textures look stale.
    EXPECT_EQ(icon_texture_cache(*a), first_serial);  // stable for one context

    auto b = std::make_unique<Context>();
    load_theme_atlases(t, *b);
    // The serial, not the address, tells contexts apart, so a new context can never pass for the
    // one that was loaded before.
    EXPECT_NE(t.context_serial, first_serial);
    EXPECT_EQ(current_ui_serial(), t.context_serial);
    auto second = registered(*b);
    // Sorted because the set of names must match, not the order in which they were registered.
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(first, second);
    // Every handle of the old context was released there.
    EXPECT_EQ(a->textures().live_count(), 0u);

    // A context destroyed while textures still refer to it: the next load abandons them.
    b.reset();
    auto c = std::make_unique<Context>();
    load_theme_atlases(t, *c);
    EXPECT_TRUE(t.scene_light);
    EXPECT_TRUE(theme_atlas_textures());
    // c is destroyed before t, since locals go in reverse order, so the handles are released here
    // while c still exists.
    drop_theme_textures(t);
}

TEST(UiThemeTextures, AtlasesAnswerOnlyForTheLoadedContext) {
    // Thread-local state: a fresh thread starts with nothing loaded.
    std::thread([] {
        EXPECT_FALSE(theme_atlas_textures());
        ThemeTextures t;
        Context a;
        load_theme_atlases(t, a);
        EXPECT_TRUE(theme_atlas_textures());
        Context b;
        (void)icon_texture_cache(b);
        // Asking for b's cache makes b the current context. The atlases belong to a, so there is
        // no answer until a is asked for again, and then none has to be reloaded.
        EXPECT_FALSE(theme_atlas_textures());
        (void)icon_texture_cache(a);
        EXPECT_TRUE(theme_atlas_textures());
        drop_theme_textures(t);
    }).join();
}

TEST(UiThemeTextures, FailedAtlasIsRetriedAndLeavesNothingBehind) {
    std::thread([] {
        ThemeGuard theme(0);
        Context ctx;
        ThemeTextures t;
        {
            // The marble comes after the frames in loading order, so its failure leaves a
            // half-built set to undo.
            HiddenArt hide({"a-marble.webp"});
            load_theme_atlases(t, ctx);
            EXPECT_FALSE(theme_atlas_textures());
            // Frames dropped before the delta is taken must not show up as uploads either.
            const auto names = registered(ctx);
            // The four frames loaded before the marble were dropped again.
            EXPECT_FALSE(has(names, "a-frame-panel"));
            // A second try while the file is still hidden must fail in the same way and not report
            // the partial set.
            load_theme_atlases(t, ctx);
            EXPECT_FALSE(theme_atlas_textures());
        }
        // The guard has ended and the real file is back. This load must succeed, which shows that
        // a failure is not remembered.
        load_theme_atlases(t, ctx);
        auto set = theme_atlas_textures();
        ASSERT_TRUE(set);
        EXPECT_EQ((*set)[kAtlasMarble].width, 853u);
        EXPECT_EQ((*set)[kAtlasFramePanel].height, 331u);
        drop_theme_textures(t);
    }).join();
}

TEST(UiThemeTextures, MissingImagesLeaveSlotsEmptyAndIconsStillRegister) {
    ThemeGuard theme(1);
    HiddenArt hide({"icon-sheet.png", "scene-light.webp", "nav-home.webp"});
    Context ctx;
    ThemeTextures t;
    load_theme_atlases(t, ctx);
    EXPECT_FALSE(t.scene_light);
    // One of the 29 is hidden. The list gets shorter and holds no empty entry, so find_nav_icon
    // returns null for home and still finds the others.
    EXPECT_EQ(t.nav_icons.size(), 28u);
    EXPECT_EQ(find_nav_icon(t.nav_icons, "home"), nullptr);
    EXPECT_NE(find_nav_icon(t.nav_icons, "gear"), nullptr);
    ASSERT_TRUE(t.icons);
    // The missing sheet is replaced by a tiny texture, so t.icons stays valid: 8 x 5 is the 1024 x
    // 640 sheet at one pixel per 128 pixel square.
    EXPECT_EQ(t.icons.width, 8u);
    EXPECT_EQ(t.icons.height, 5u);
    const ImageRgba mask = load_footer_icon_mask();
    // The mask without its sheet is fully transparent, so footer icons are invisible and not solid
    // blocks.
    EXPECT_TRUE(std::all_of(mask.rgba.begin(), mask.rgba.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST(UiThemeTextures, MaskAlphaIsTwoAndAHalfTimesCapped) {
    ImageRgba sheet{4, 1, {10, 20, 30, 101, 0, 0, 0, 102, 9, 9, 9, 0, 1, 2, 3, 40}};
    const ImageRgba m = icon_mask_from(sheet);
    // 101 x 2.5 = 252.5 is cut to 252, 102 x 2.5 reaches 255 exactly, and 40 x 2.5 = 100. The
    // colour of the sheet is dropped: red becomes 255 whatever it was.
    const std::uint8_t want[4] = {252, 255, 0, 100};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m.rgba[i * 4 + 3], want[i]) << i;
        EXPECT_EQ(m.rgba[i * 4], 255);
    }
}

TEST(UiThemeTextures, OutlinedIconGrowsTwoPixelsAndShadesPerCellRow) {
    ImageRgba mask;
    mask.width = 16;
    // 256 rows are two cell rows of 128, enough to see the shading start again.
    mask.height = 256;
    mask.rgba.assign(16 * 256 * 4, 0);
    auto set_alpha = [&](std::uint32_t x, std::uint32_t y) { mask.rgba[(y * 16 + x) * 4 + 3] = 255; };
    set_alpha(8, 60);  // an inner pixel
    set_alpha(0, 0);   // a corner pixel
    const ImageRgba out = outlined_icon_image(mask);
    auto alpha = [&](std::uint32_t x, std::uint32_t y) { return out.rgba[(y * 16 + x) * 4 + 3]; };
    int inner = 0, corner = 0;
    // Row 10 separates the two blobs: the corner one reaches down to row 2 and the inner one
    // starts at row 58.
    for (std::uint32_t y = 0; y < 256; ++y)
        for (std::uint32_t x = 0; x < 16; ++x)
            if (alpha(x, y)) (y < 10 ? corner : inner) += 1;
    // Two pixels in each direction make a full 5 x 5 square, x 6 to 10 and y 58 to 62, corners
    // included. At the image corner just 3 x 3 of it lies inside.
    EXPECT_EQ(inner, 25);
    EXPECT_EQ(corner, 9);  // clamped at the image border
    EXPECT_EQ(alpha(6, 58), 255);
    EXPECT_EQ(alpha(10, 62), 255);
    EXPECT_EQ(alpha(5, 60), 0);
    EXPECT_EQ(outlined_icon_grey(0), 255);
    // The grey runs from 255 at the top of a 128 row cell to 189 at its last row, then starts over
    // at row 128.
    EXPECT_EQ(outlined_icon_grey(127), 189);
    EXPECT_EQ(outlined_icon_grey(128), 255);
    EXPECT_EQ(outlined_icon_grey(255), 189);
    EXPECT_EQ(out.rgba[(0 * 16 + 0) * 4], 255);  // first row of a cell row
    // The shade follows the row in the image, not the distance from the icon's own top edge.
    EXPECT_EQ(out.rgba[(60 * 16 + 8) * 4], outlined_icon_grey(60));
}

TEST(UiThemeTextures, NinePatchCells) {
    const Vec2 tex{100.0f, 50.0f};
    struct Case {
        const char* what;
        Rect rect;
        Insets dest;
        bool fill;
        std::size_t cells;
        float x1, x2;  // first column's right edge, last column's left edge
    };
    // With 12 pixel borders, 100 wide gives column edges at 12 and 88. At 20 wide the borders
    // would need 24, so both shrink to 10 and meet; the centre column has no width and 3 rows x 2
    // columns = 6 cells remain.
    const Case cases[] = {
        {"roomy, filled", {{0, 0}, {100, 100}}, Insets::same(12), true, 9, 12.0f, 88.0f},
        {"roomy, hollow", {{0, 0}, {100, 100}}, Insets::same(12), false, 8, 12.0f, 88.0f},
        {"20 wide: borders scale to 10, centre column gone",
         {{0, 0}, {20, 100}},
         Insets::same(12),
         true,
         6,
         10.0f,
         10.0f},
        {"zero borders count as 1", {{0, 0}, {0.5f, 100}}, Insets::same(0), true, 1, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        const auto cells = nine_patch_cells(tex, c.rect, Insets{10, 5, 20, 10}, c.dest, c.fill);
        EXPECT_EQ(cells.size(), c.cells) << c.what;
        // A wrong count does not stop the loop, so this keeps front() and back() off an empty
        // list.
        if (cells.empty()) continue;
        EXPECT_FLOAT_EQ(cells.front().rect.max.x, c.x1) << c.what;
        EXPECT_FLOAT_EQ(cells.back().rect.min.x, c.x2) << c.what;
        // Columns of no width must be left out, not returned as empty cells.
        for (const auto& cell : cells) EXPECT_GT(cell.rect.width(), 0.0f) << c.what;
    }
    const auto cells = nine_patch_cells(tex, {{0, 0}, {100, 100}}, Insets{10, 5, 20, 10}, Insets::same(12), false);
    // Source borders are given as left, top, right, bottom in texture pixels: 10/100 and 5/50 are
    // both 0.1, and (100 - 20)/100 and (50 - 10)/50 are both 0.8. Cells run from the top left to
    // the bottom right.
    EXPECT_EQ(cells[0].uv, (Rect{{0.0f, 0.0f}, {0.1f, 0.1f}}));
    EXPECT_EQ(cells[7].uv, (Rect{{0.8f, 0.8f}, {1.0f, 1.0f}}));
    for (const auto& cell : cells) EXPECT_FALSE(cell.rect == (Rect{{12, 12}, {88, 88}}));
}

TEST(UiThemeTextures, CornerFlourishShapes) {
    // Each channel is scaled by 0.7: 219 gives 153, 192 gives 134 and 124 gives 87, with 179 as
    // 0.7 of 255. The input's own alpha plays no part, as the 40 in the next line shows.
    EXPECT_EQ(flourish_dim_colour(opaque(219, 192, 124)), premultiplied(153, 134, 87, 179));
    EXPECT_EQ(flourish_dim_colour(Color32{255, 255, 255, 40}), premultiplied(179, 179, 179, 179));
    testing::Frames f(false);
    f.frame([](Ui& ui) {
        Painter p = ui.painter();
        // The corner is at (100, 50), and the signs -1 and 1 send the arms left and down, each 18
        // long.
        paint_corner_flourish(p, opaque(219, 192, 124), 100.0f, 50.0f, -1.0f, 1.0f, 18.0f);
    });
    std::vector<LineShape> lines;
    int curls = 0, diamonds = 0;
    // Shapes are kept because Frames turns recording on. Sorting them by type makes the checks
    // independent of how lines, curl and diamond are interleaved.
    for (const auto& [layer, s] : f.ctx.recorded_shapes()) {
        if (auto* l = std::get_if<LineShape>(&s)) lines.push_back(*l);
        if (auto* c = std::get_if<CubicBezierShape>(&s)) {
            ++curls;
            EXPECT_FALSE(c->closed);
            EXPECT_TRUE(c->fill.is_transparent());
        }
        if (auto* d = std::get_if<PathShape>(&s)) {
            ++diamonds;
            EXPECT_EQ(d->points[0], (Vec2{97.0f, 49.0f}));
            EXPECT_EQ(d->fill, opaque(219, 192, 124));
        }
    }
    // Must be an ASSERT, since the lines are indexed up to 3 below.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(curls, 1);
    EXPECT_EQ(diamonds, 1);
    // The outer bracket sits 3 inside the corner, at (100 - 3, 50 + 3), and its horizontal arm
    // ends at 100 - 18 = 82.
    EXPECT_EQ(lines[0].a, (Vec2{97.0f, 53.0f}));
    EXPECT_EQ(lines[0].b, (Vec2{82.0f, 53.0f}));
    EXPECT_FLOAT_EQ(lines[0].stroke.width, 1.8f);
    // The inner bracket runs from 8 to 0.7 x 18 = 12.6 along each edge.
    EXPECT_EQ(lines[2].a, (Vec2{92.0f, 58.0f}));
    // The inner arms end at 87.4 across and 62.6 down.
    EXPECT_FLOAT_EQ(lines[2].b.x, 100.0f - 12.6f);
    EXPECT_FLOAT_EQ(lines[3].b.y, 50.0f + 12.6f);
    EXPECT_EQ(lines[2].stroke.color, premultiplied(153, 134, 87, 179));
}

}  // namespace
}  // namespace velqa::ui

/*
 * Paints backgrounds and containers by stacking translucent shapes through the caller's painter,
 * so the order of calls within a function is the order of the layers. Most functions branch on the
 * active theme: light surfaces use glass and veils, dark ones use marble and a carved frame when
 * the atlas textures are available and plain fills and strokes otherwise. Glass panels also depend
 * on the backdrop record last published on the same thread.
 */
#include "velqa-ui/panels.hpp"

#include <algorithm>
#include <cmath>

#include "velqa-ui/palette.hpp"

namespace velqa::ui {
namespace {

// Stays in force until the next publish, so none must be published once the texture can no longer
// be drawn.
thread_local std::optional<GlassBackdrop> t_backdrop;

const Color32 kShadowOuter = premultiplied(24, 61, 52, 3);
const Color32 kShadowInner = premultiplied(24, 61, 52, 5);

}  // namespace

void publish_glass_backdrop(std::optional<GlassBackdrop> backdrop) { t_backdrop = backdrop; }
std::optional<GlassBackdrop> glass_backdrop() { return t_backdrop; }

// The negated test sends NaN, as well as zero and negative radii, to square corners. The cap comes
// before the narrowing cast: 300 becomes 255 instead of wrapping to 44.
CornerRadius radius_of(float r) {
    if (!(r > 0.0f)) return {};
    return CornerRadius::same(std::uint8_t(std::min(std::lround(r), 255L)));
}

// The shadows go first so the panel covers their middle. Their radii grow with their rectangles,
// which keeps the corners concentric: a panel of radius 22 gets shadows of radius 30 and 26.
void paint_glass_panel(Painter& p, Rect rect, std::optional<Color32> outline, float r) {
    p.rect_filled(rect.expand(8.0f).translate({0.0f, 4.8f}), radius_of(r + 8.0f), kShadowOuter);
    p.rect_filled(rect.expand(4.0f).translate({0.0f, 2.4f}), radius_of(r + 4.0f), kShadowInner);
    const CornerRadius radius = radius_of(r);
    const auto backdrop = glass_backdrop();
    // The size test keeps the divisions in u and v away from zero.
    if (backdrop && is_liquid_light() && backdrop->screen.width() > 1.0f && backdrop->screen.height() > 1.0f) {
        const Rect& s = backdrop->screen;
        // Maps the panel's place on the screen to the same place in the texture: on a screen from
        // 0 to 1000, a panel from 100 to 300 samples u 0.1 to 0.3. Clamping keeps a panel that
        // overhangs the screen inside the texture.
        auto u = [&](float x) { return std::clamp((x - s.min.x) / s.width(), 0.0f, 1.0f); };
        auto v = [&](float y) { return std::clamp((y - s.min.y) / s.height(), 0.0f, 1.0f); };
        p.image(backdrop->texture, rect, Rect{{u(rect.min.x), v(rect.min.y)}, {u(rect.max.x), v(rect.max.y)}},
                opaque(255, 255, 255), radius);
        p.rect_filled(rect, radius, premultiplied(250, 253, 251, 150));
    } else {
        p.rect_filled(rect, radius, palette_ink_medium());
    }
    p.rect_stroke(rect, radius, {1.0f, white_alpha(230)});
    if (outline) p.rect_stroke(rect, radius, {2.0f, *outline});
}

void paint_card_panel(Painter& p, Rect rect, bool emphasised) {
    if (is_liquid_light()) {
        paint_glass_panel(p, rect, std::nullopt, 22.0f);
        if (emphasised) p.rect_filled(rect, CornerRadius::same(22), premultiplied(250, 252, 250, 168));
        return;
    }
    if (auto atlases = theme_atlas_textures()) {
        // The marble is drawn with alpha below 255, so this opaque base keeps the screen behind
        // from showing through.
        p.rect_filled(rect, CornerRadius::same(4), opaque(6, 16, 12));
        paint_texture_cover(p, (*atlases)[kAtlasMarble], rect, emphasised ? 246 : 232);
    } else {
        p.rect_filled(rect, CornerRadius::same(4), emphasised ? palette_ink_strong() : palette_ink_medium());
    }
    paint_theme_frame_panel(p, rect.shrink(1.0f));
}

float theme_frame_border(Rect rect) { return std::clamp(std::min(rect.width(), rect.height()) * 0.045f, 12.0f, 17.0f); }
float theme_frame_flourish(Rect rect) {
    return std::clamp(std::min(rect.width(), rect.height()) * 0.06f, 18.0f, 26.0f);
}

void paint_theme_frame_panel(Painter& p, Rect rect) {
    if (is_liquid_light()) return;
    if (auto atlases = theme_atlas_textures()) {
        paint_atlas_image(p, (*atlases)[kAtlasFramePanel], rect, Insets::same(72.0f),
                          Insets::same(theme_frame_border(rect)), false, opaque(255, 255, 255));
        return;
    }
    // Fallback without the atlas: two nested strokes and a drawn ornament in each corner.
    p.rect_stroke(rect, CornerRadius::same(4), {1.6f, opaque(168, 140, 82)});
    p.rect_stroke(rect.shrink(5.0f), CornerRadius::same(3), {1.0f, palette_accent_veil_soft()});
    const Color32 gold = opaque(219, 192, 124);
    const float L = theme_frame_flourish(rect);
    // The signs point from each corner into the rectangle: 1 from a min edge, -1 from a max edge.
    paint_corner_flourish(p, gold, rect.min.x, rect.min.y, 1.0f, 1.0f, L);
    paint_corner_flourish(p, gold, rect.max.x, rect.min.y, -1.0f, 1.0f, L);
    paint_corner_flourish(p, gold, rect.min.x, rect.max.y, 1.0f, -1.0f, L);
    paint_corner_flourish(p, gold, rect.max.x, rect.max.y, -1.0f, -1.0f, L);
}

void paint_list_panel(Painter& p, Rect outer, Rect hole) {
    // Top and bottom strips span the full width, the side strips only the hole's height. They must
    // not overlap, since the translucent fill would show twice there. The hole has to lie within
    // outer, or a strip gets its min past its max.
    const Rect strips[4] = {
        {{outer.min.x, outer.min.y}, {outer.max.x, hole.min.y}},
        {{outer.min.x, hole.max.y}, {outer.max.x, outer.max.y}},
        {{outer.min.x, hole.min.y}, {hole.min.x, hole.max.y}},
        {{hole.max.x, hole.min.y}, {outer.max.x, hole.max.y}},
    };
    if (is_liquid_light()) {
        for (const Rect& s : strips) p.rect_filled(s, {}, palette_ink_strong());
        p.rect_stroke(outer, CornerRadius::same(22), {1.0f, white_alpha(230)});
        return;
    }
    const auto atlases = theme_atlas_textures();
    for (const Rect& s : strips) {
        p.rect_filled(s, {}, palette_ink_strong());
        if (atlases) {
            // The cover is fitted to outer and clipped to the strip, so the marble runs on
            // unbroken from one strip to the next.
            Painter clipped = p.with_clip_rect(s);
            paint_texture_cover(clipped, (*atlases)[kAtlasMarble], outer, 238);
        }
    }
    paint_theme_frame_panel(p, outer.shrink(1.0f));
}

std::uint8_t backdrop_veil_alpha(float veil) {
    // clamp passes NaN through, and casting NaN to an integer is undefined.
    if (std::isnan(veil)) return 0;
    return std::uint8_t(std::clamp(veil, 0.0f, 1.0f) * 255.0f);
}

// Scales the image until it covers both sides, then slides the visible window towards focus
// without leaving the image. Size 400x200 with a 1000x1000 image gives s 0.4 and a window of 1 by
// 0.5; focus y 0.2 would start at -0.05 and is held at 0. Capping ex and ey at 1 keeps the clamps'
// upper bounds from going negative. Both image sides must be nonzero.
Rect backdrop_cover_uv(Vec2 size, Vec2 image, Vec2 focus) {
    const float s = std::max(size.x / image.x, size.y / image.y);
    const float ex = std::min(size.x / (image.x * s), 1.0f), ey = std::min(size.y / (image.y * s), 1.0f);
    const float ux = std::clamp(focus.x - ex / 2.0f, 0.0f, 1.0f - ex);
    const float uy = std::clamp(focus.y - ey / 2.0f, 0.0f, 1.0f - ey);
    return {{ux, uy}, {ux + ex, uy + ey}};
}

void paint_screen_backdrop(const ThemeTextures& t, Painter& p, Rect rect, Vec2 focus, float veil) {
    const bool light = is_liquid_light();
    // The light theme falls back to the common scene image when it has none of its own.
    const ThemeTexture* image = light ? (t.scene_light ? &t.scene_light : &t.scene) : &t.scene;
    if (!*image) {
        p.rect_filled(rect, {}, light ? opaque(245, 247, 244) : opaque(11, 20, 17));
        return;
    }
    const float w = rect.width(), h = rect.height();
    // Rejects empty, negative, infinite and NaN sides before they reach the division in the cover
    // fit.
    if (!(std::isnormal(w) && w > 0.0f && std::isnormal(h) && h > 0.0f)) return;
    p.image(image->id(), rect, backdrop_cover_uv({w, h}, image->size(), focus), opaque(255, 255, 255));
    const std::uint8_t a = backdrop_veil_alpha(veil);
    p.rect_filled(rect, {}, light ? premultiplied(245, 247, 244, a) : premultiplied(7, 16, 13, a));
}

void paint_card_shadow(Painter& p, Rect rect) {
    const Rect bottom{{rect.min.x, rect.max.y - 0.45f * rect.height()}, rect.max};
    if (is_liquid_light()) {
        rect_gradient_mesh(p, bottom, kTransparent, premultiplied(245, 247, 244, 216));
        return;
    }
    // In the dark theme two fades overlap at the lower left: one over the bottom 45 percent, one
    // over the left 45 percent.
    rect_gradient_mesh(p, bottom, kTransparent, premultiplied(11, 20, 17, 242));
    const Rect left{rect.min, {std::min(rect.min.x + 0.45f * rect.width(), rect.max.x), rect.max.y}};
    rect_gradient_mesh_alt(p, left, premultiplied(11, 20, 17, 216), kTransparent);
}

// Like the cover fit above but anchored at the texture's top-left, so the right or bottom is
// cropped. A 512x256 texture in a 300x300 rectangle has s 1.171875 and shows u 0 to 0.5, v 0 to 1.
void paint_texture_cover(Painter& p, const ThemeTexture& texture, Rect rect, std::uint8_t alpha) {
    if (!texture) return;
    const float w = rect.width(), h = rect.height(), W = float(texture.width), H = float(texture.height);
    const float s = std::max(w / W, h / H);
    if (!(s > 0.0f)) return;
    p.image(texture.id(), rect, Rect{{0.0f, 0.0f}, {std::min(w / (W * s), 1.0f), std::min(h / (H * s), 1.0f)}},
            white_alpha(alpha));
}

namespace {
// Corners are named by x, then y. The two triangles share the edge from top right to bottom left;
// as callers vary the colour along one axis only, that diagonal does not show.
void gradient(Painter& p, Rect r, Color32 c00, Color32 c10, Color32 c01, Color32 c11) {
    MeshShape m;
    m.vertices = {{r.min, {}, c00}, {{r.max.x, r.min.y}, {}, c10}, {{r.min.x, r.max.y}, {}, c01}, {r.max, {}, c11}};
    m.indices = {0, 1, 2, 2, 1, 3};
    p.add(std::move(m));
}
}  // namespace

void rect_gradient_mesh(Painter& p, Rect r, Color32 top, Color32 bottom) { gradient(p, r, top, top, bottom, bottom); }
void rect_gradient_mesh_alt(Painter& p, Rect r, Color32 left, Color32 right) {
    gradient(p, r, left, right, left, right);
}

}  // namespace velqa::ui

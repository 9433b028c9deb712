// Backgrounds and containers every screen paints: the backdrop image under a veil, the
// readability fade, glass panels, cards, the carved frame of jade-dark, a panel surround
// with a hole, and two gradient rectangles. They only paint (no layout, no input), with the
// painter of the current layer, in the look of the active theme.
//
// Glass panels read the glass backdrop: a per-thread record the shell publishes before the
// interface of each frame (none when the surface has no blurred texture this frame).
#pragma once
#include <optional>

#include "velqa-ui/painter.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::ui {

struct GlassBackdrop {
    TextureId texture = 0;
    Rect screen;  // the screen rectangle the texture covers, in points
};
void publish_glass_backdrop(std::optional<GlassBackdrop> backdrop);
std::optional<GlassBackdrop> glass_backdrop();

// A float radius rounded to the nearest point (halves away from zero), within 0..255.
CornerRadius radius_of(float r);

void paint_glass_panel(Painter& painter, Rect rect, std::optional<Color32> outline, float radius);
void paint_card_panel(Painter& painter, Rect rect, bool emphasised);
void paint_theme_frame_panel(Painter& painter, Rect rect);
void paint_list_panel(Painter& painter, Rect outer, Rect hole);
void paint_screen_backdrop(const ThemeTextures& textures, Painter& painter, Rect rect, Vec2 focus, float veil);
void paint_card_shadow(Painter& painter, Rect rect);
void paint_texture_cover(Painter& painter, const ThemeTexture& texture, Rect rect, std::uint8_t alpha);
void rect_gradient_mesh(Painter& painter, Rect rect, Color32 top, Color32 bottom);
void rect_gradient_mesh_alt(Painter& painter, Rect rect, Color32 left, Color32 right);

// Layout arithmetic of the carved frame: the atlas border (min side x 0.045 within 12..17)
// and the fallback flourish length (min side x 0.06 within 18..26).
float theme_frame_border(Rect rect);
float theme_frame_flourish(Rect rect);
// The veil's alpha: truncate(clamp(v, 0, 1) x 255), NaN as 0.
std::uint8_t backdrop_veil_alpha(float veil);
// The cover fit of an image of `image` pixels into `rect` around `focus`.
Rect backdrop_cover_uv(Vec2 rect_size, Vec2 image, Vec2 focus);

}  // namespace velqa::ui

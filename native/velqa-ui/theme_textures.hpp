// The themes' built-in images as interface textures: illustrations, the outlined icon sheet,
// the navigation icons (liquid-light only) and the six frame atlases, decoded from the
// built-in art (theme_art.hpp) and registered once per toolkit context. Also the two
// ornament painters: the nine-patch painter of the frame atlases and the vector corner
// flourish drawn where no atlas is loaded.
//
// Ownership: `ThemeTextures` belongs to the caller; the frame atlases live in a per-thread
// cache. Both are keyed by the context serial, so a replaced context makes the next call
// drop the old handles and load everything again. Handles of a context that has already
// been destroyed are abandoned rather than released (their manager is gone).
// Interface thread only.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velqa-ui/context.hpp"

namespace velqa::ui {

// A registered texture with its pixel size (painters need it for cuts and cover fits).
struct ThemeTexture {
    TextureHandle handle;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TextureId id() const { return handle.id(); }
    explicit operator bool() const { return bool(handle); }
    Vec2 size() const { return {float(width), float(height)}; }
};

struct NavIcon {
    std::string_view name;  // static: an entry of nav_icon_table()
    ThemeTexture texture;
};

struct ThemeTextures {
    ThemeTexture icons;         // "theme-a-icons"
    ThemeTexture emblem;        // "theme-a-emblem"
    ThemeTexture book;          // "theme-a-book"
    ThemeTexture brush;         // "theme-a-brush"
    ThemeTexture scene;         // "theme-a-scene"
    ThemeTexture scene_light;   // "theme-a-scene-light", liquid-light only
    ThemeTexture emblem_light;  // "theme-a-emblem-light", liquid-light only
    std::vector<NavIcon> nav_icons;
    std::uint64_t context_serial = 0;
    std::weak_ptr<const int> context_alive;  // expired once the owning context is gone

    ThemeTextures() = default;
    ThemeTextures(const ThemeTextures&) = default;
    ThemeTextures& operator=(const ThemeTextures&) = default;
    ThemeTextures(ThemeTextures&&) = default;
    ThemeTextures& operator=(ThemeTextures&&) = default;
    ~ThemeTextures();  // safe after the context is gone
};

// "a-frame-panel", "a-frame-primary", "a-frame-red", "a-frame-tile", "a-marble", "a-crest".
using ThemeAtlases = std::array<ThemeTexture, 6>;
inline constexpr std::size_t kAtlasFramePanel = 0;
inline constexpr std::size_t kAtlasFramePrimary = 1;
inline constexpr std::size_t kAtlasFrameRed = 2;
inline constexpr std::size_t kAtlasFrameTile = 3;
inline constexpr std::size_t kAtlasMarble = 4;
inline constexpr std::size_t kAtlasCrest = 5;

// The 29 navigation icons in load order (texture names are "nav-" + name).
std::span<const std::string_view> nav_icon_table();

// Once per frame before themed chrome is drawn; failures leave slots empty and are retried.
void load_theme_atlases(ThemeTextures& textures, Context& ctx);
// Illustrations and, in liquid-light, the navigation icons (the first step of the above).
void load_embedded_icons(ThemeTextures& textures, Context& ctx);
// The serial of `ctx` (made on first use from a process-wide counter starting at 1); also
// becomes this thread's current_ui_serial().
std::uint64_t icon_texture_cache(Context& ctx);
std::uint64_t current_ui_serial();
// Clones of the six atlases when this thread's cache holds a set loaded for the current
// serial; none before loading, after a failed load or for another context.
std::optional<ThemeAtlases> theme_atlas_textures();
// A token that lives exactly as long as `ctx` (kept in its per-id storage).
std::weak_ptr<const int> context_lifetime(Context& ctx);
// Drops every handle of `t` (abandoning them when their context is gone) and empties it.
void drop_theme_textures(ThemeTextures& t);
// Releases `handle`, or abandons it when the context it belongs to is gone.
void drop_texture(ThemeTexture& texture, const std::weak_ptr<const int>& alive);

// The icon sheet as a white mask: alpha min(floor(5a/2), 255); an 8x5 transparent image
// when the sheet does not decode.
ImageRgba load_footer_icon_mask();
ImageRgba icon_mask_from(const ImageRgba& sheet);
// The mask grown by 2 pixels (5x5 maximum clamped at the edges) and shaded per 128-pixel
// cell row from grey 255 to 189. Stored unmultiplied: (grey, grey, grey, alpha).
ImageRgba outlined_icon_image(const ImageRgba& mask);
std::uint8_t outlined_icon_grey(std::uint32_t y);

// Decodes PNG or WebP bytes to RGBA8; none when they do not decode.
std::optional<ImageRgba> decode_theme_image(std::span<const std::uint8_t> bytes);
ThemeTexture load_embedded_texture(Context& ctx, std::string_view name, std::span<const std::uint8_t> bytes);
void load_texture_if_absent(Context& ctx, ThemeTexture& slot, std::string_view name,
                            std::span<const std::uint8_t> bytes);
ThemeTexture register_theme_image(Context& ctx, std::string_view name, ImageRgba image);

struct Insets {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    static constexpr Insets same(float v) { return {v, v, v, v}; }
};

struct NinePatchCell {
    Rect rect;
    Rect uv;
};
// The cells paint_atlas_image draws, row by row and left to right; empty cells are left out.
std::vector<NinePatchCell> nine_patch_cells(Vec2 texture_size, Rect rect, Insets source, Insets dest, bool fill_center);
void paint_atlas_image(Painter& painter, const ThemeTexture& texture, Rect rect, Insets source, Insets dest,
                       bool fill_center, Color32 tint);

// RGB times 0.7 (rounded, capped) at alpha 179.
Color32 flourish_dim_colour(Color32 colour);
// The ornament of one corner; (dir_x, dir_y) are +1 or -1, pointing into the rectangle.
void paint_corner_flourish(Painter& painter, Color32 colour, float corner_x, float corner_y, float dir_x, float dir_y,
                           float length);

// The first icon of that name, or null.
const NavIcon* find_nav_icon(std::span<const NavIcon> icons, std::string_view name);
// `texture` scaled uniformly to fit a box of `box` centred at `centre`; nothing when empty.
void paint_icon_fit(Painter& painter, const ThemeTexture& texture, Vec2 centre, Vec2 box, Color32 tint);

}  // namespace velqa::ui

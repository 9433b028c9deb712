// Cover pictures of the learning home: the built-in hero and book pictures and the covers the
// service names by URL, made into interface textures inside LearnHubState.
//
// Covers are decoded only when a widget asked for them in the frame before and their bytes
// are in the listing's cover store; once per URL (a failure is remembered); shrunk or
// enlarged to fit 384 x 384; at most 32 held. The bytes come from the network, so the
// decoder refuses before any pixel: more than 4 MiB of bytes, a header over 4096 a side or
// over 16 megapixels (4096 x 4096). Main thread, inside a frame.
#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "velqa-screens/learnui/learn_hub.hpp"
#include "velqa-ui/textures.hpp"

namespace velqa::render {

inline constexpr std::uint32_t kCoverFit = 384;
inline constexpr std::size_t kCoverTextureCap = 32;
inline constexpr std::size_t kFailedCoverCap = 128;
inline constexpr std::size_t kCoverMaxBytes = 4u << 20;
inline constexpr std::uint32_t kCoverMaxSide = 4096;
inline constexpr std::uint64_t kCoverMaxPixels = 16ull << 20;  // 4096 x 4096

struct PixelSize {
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};
// The size that fits 384 x 384 keeping the aspect: each side times min(384 / w, 384 / h),
// to the nearest integer and at least 1.
PixelSize cover_fit_size(PixelSize picture);

// PNG, JPEG, WebP or TIFF bytes (told from their content) decoded under the limits above
// and fitted into 384 x 384; the refusal in words otherwise.
std::expected<ImageRgba, std::string> decode_cover(std::span<const std::uint8_t> bytes);

// The texture upkeep, first thing in every frame of the learning home. A new texture cache
// or theme drops every picture and remakes the built-in ones (no cover that frame); else
// each URL of the cover store that was asked for in the frame before and is neither held
// nor failed is decoded and held. With 32 held, the held URL with the smallest byte order
// that was not asked for in the frame before goes; when every held one was asked for, the
// new one is not made this frame (its request stays, so it comes once one scrolls away).
void learn_hero_image(LearnHubState& hub, Context& ctx, const app::CoverCache* cover_store);

// The built-in pictures' bytes: the hero of the current theme and the book picture.
std::span<const std::uint8_t> learn_hero_picture(bool liquid_light);
std::span<const std::uint8_t> learn_book_picture();

// The part of a picture that covers a box without distortion: cropped equally on both
// sides of the axis along which it is relatively too long; `keep_right` crops the left
// only when it is too wide.
Rect cover_crop_uv(Vec2 picture, Vec2 box, bool keep_right = false);
// The largest size of `picture`'s aspect that fits within `box`.
Vec2 fit_within(Vec2 picture, Vec2 box);

// Paints `texture` over a rectangle the available width wide and `height` high, cropped to
// cover it, corners rounded by `radius`; the layout advances by the rectangle.
Rect paint_cover_fill(Ui& ui, const ThemeTexture& texture, float height, float radius);

}  // namespace velqa::render

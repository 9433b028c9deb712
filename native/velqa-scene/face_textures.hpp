// Piece faces: the character of each piece stamped in ivory onto procedural wood (the
// 256 x 256 "wood face") and laid over green cloth inside two gold rings (the 512 x 512
// "face"). Glyph images come from the assets directory, one per side and kind.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "velqa-scene/glb.hpp"
#include "velqa-image/image_codecs.hpp"

namespace velqa::scene {

inline constexpr char kFaceSides[] = "br";
inline constexpr char kFaceKinds[] = "kaehrcp";

// Material keys of the results: s and k are the letters' code points.
constexpr uint32_t wood_face_key(char side, char kind) { return 7100 + 16 * uint32_t(side) + uint32_t(kind); }
constexpr uint32_t face_key(char side, char kind) { return 5200 + 16 * uint32_t(side) + uint32_t(kind); }

// Deterministic wood grain, 256 x 256.
image::RgbaImage procedural_wood_texture();
// <assets>/zi3z-glyph-<side><kind>.webp as RGBA8; a file-read error "<path>: <codec error>".
std::expected<image::RgbaImage, GlbError> load_glyph_image(const std::filesystem::path& assets, char side, char kind);
// Triangle-filter resampling (support widening with the reduction); a same-size source is
// copied, an empty one gives zeros.
image::RgbaImage resize_rgba(const image::RgbaImage& image, uint32_t width, uint32_t height);
// "face {}{}: {}".
std::string face_error(char side, char kind, const GlbError& error);
// "wood face {}{}: {}".
std::string wood_face_error(char side, char kind, const GlbError& error);

// The glyph's alpha blends ivory into the wood at (22, 22), 211 x 211.
image::RgbaImage compose_wood_face(const image::RgbaImage& glyph);
// Two gold rings onto the cloth base (exactly 512 x 512), then the glyph over it.
image::RgbaImage compose_face(const image::RgbaImage& glyph, const image::RgbaImage& cloth);

}  // namespace velqa::scene

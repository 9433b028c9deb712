// The river inscription across the middle of the board: "S Ô N G   S Ở" on the left half
// and "C Õ I   H Á N" on the right, ivory letters in a transparent 1024 x 128 RGBA8 image
// (not premultiplied; alpha carries the coverage, the colour never varies).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velqa::scene {

inline constexpr uint32_t kRiverWidth = 1024;
inline constexpr uint32_t kRiverHeight = 128;

// Tried in order; the first that reads and parses is used.
inline constexpr std::array<std::string_view, 4> RIVER_FONT_PATHS{
    "/System/Library/Fonts/Supplemental/Georgia.ttf",
    "/System/Library/Fonts/Helvetica.ttc",
    "C:/Windows/Fonts/arial.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

struct RiverImage {
  uint32_t width = kRiverWidth;
  uint32_t height = kRiverHeight;
  std::vector<uint8_t> pixels;  // rows top to bottom, 4 bytes per pixel
};

// Nothing when no font of RIVER_FONT_PATHS can be read: the board then has no inscription.
std::optional<RiverImage> render_river_inscription();
// The same with another font list (tests).
std::optional<RiverImage> render_river_inscription_with(std::span<const std::string_view> font_paths);

}  // namespace velqa::scene

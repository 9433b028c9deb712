// PNG encoding of 8-bit images for the generators.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velqa::assetkit {

// Rows top to bottom, `channels` bytes a pixel (1 grey, 3 RGB, 4 RGBA, not premultiplied).
// Empty when libpng refuses the image.
std::vector<std::uint8_t> encode_png(std::span<const std::uint8_t> pixels, int width, int height, int channels);

}  // namespace velqa::assetkit

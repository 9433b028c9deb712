/*
 * Packed pixels become a PNG in memory through libpng's simplified API, in a sizing pass and then
 * a writing pass.
 */
#include "asset-kit/png.hpp"

#include <png.h>

#include <cstring>

namespace velqa::assetkit {

std::vector<std::uint8_t> encode_png(std::span<const std::uint8_t> pixels, int width, int height, int channels) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(width);
    img.height = png_uint_32(height);
    img.format = channels == 1 ? PNG_FORMAT_GRAY : channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    // libpng is never told the span's length, so a short one is turned away here.
    if (pixels.size() < std::size_t(width) * std::size_t(height) * std::size_t(channels)) return {};
    png_alloc_size_t size = 0;
    // A null buffer makes libpng report only the byte count.
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

}  // namespace velqa::assetkit

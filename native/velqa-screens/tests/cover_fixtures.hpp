// Cover pictures for the learning home's tests: small PNG, JPEG, WebP and TIFF files of a
// given size made in memory, and a learning listing to hold them.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scene_glb_fixtures.hpp"

namespace velqa::screens::testing {

inline std::vector<std::uint8_t> rgba_pattern(std::uint32_t w, std::uint32_t h) {
    // Widening w before the product keeps the multiplication out of 32 bits.
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        // The cast keeps the low byte, so the pattern wraps: the pixel at byte 4 starts with 28
        // and 52. Alpha stays 255, so the picture is opaque.
        px[i] = std::uint8_t(i * 7);
        px[i + 1] = std::uint8_t(i * 13);
        px[i + 2] = 180;
        px[i + 3] = 255;
    }
    return px;
}

inline std::vector<std::uint8_t> png_cover(std::uint32_t w, std::uint32_t h) {
    const auto px = rgba_pattern(w, h);
    return scene_fixtures::png_bytes(px.data(), w, h, PNG_FORMAT_RGBA);
}

inline std::vector<std::uint8_t> jpeg_cover(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = std::uint8_t(i * 5);
    return scene_fixtures::jpeg_bytes(rgb, int(w), int(h));
}

inline std::vector<std::uint8_t> webp_cover(std::uint32_t w, std::uint32_t h) {
    return scene_fixtures::webp_rgba_bytes(rgba_pattern(w, h), int(w), int(h));
}

// A baseline little-endian TIFF: 8-bit RGB, uncompressed, one strip.
inline std::vector<std::uint8_t> tiff_cover(std::uint32_t w, std::uint32_t h) {
    // Byte order mark "II" for little-endian, then the TIFF number 42.
    std::vector<std::uint8_t> out{'I', 'I', 42, 0};
    auto u16 = [&](std::uint16_t v) {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(std::uint8_t(v >> (8 * k)));
    };
    const std::uint32_t pixels = w * h * 3;
    const std::uint32_t bits_at = 8, data_at = 16;
    // The directory must start at an even offset. A 9 x 7 picture has 189 bytes of samples, so
    // they end at 205 and the directory goes to 206.
    const std::uint32_t ifd_at = data_at + pixels + (pixels & 1);
    u32(ifd_at);
    u16(8), u16(8), u16(8), u16(0);  // bits per sample, at 8
    // Header and bit depths already fill 16 bytes; the strip must start exactly at data_at, which
    // the directory names.
    out.resize(data_at, 0);
    for (std::uint32_t i = 0; i < pixels; ++i) out.push_back(std::uint8_t(i * 3));
    if (pixels & 1) out.push_back(0);
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    // TIFF wants the entries in ascending tag order. Three 16-bit depths do not fit the four-byte
    // value field, so tag 258 holds their offset instead.
    const Entry entries[] = {
        {256, 4, 1, w},      {257, 4, 1, h},         {258, 3, 3, bits_at}, {259, 3, 1, 1},
        {262, 3, 1, 2},      {273, 4, 1, data_at},   {277, 3, 1, 3},       {278, 4, 1, h},
        {279, 4, 1, pixels}, {284, 3, 1, 1},
    };
    u16(std::uint16_t(std::size(entries)));
    for (const Entry& e : entries) {
        u16(e.tag), u16(e.type), u32(e.count);
        // A single 16-bit value sits in the first two bytes of the field and zeros fill the rest,
        // which keeps the entry at 12 bytes.
        if (e.type == 3 && e.count == 1)
            u16(std::uint16_t(e.value)), u16(0);
        else
            u32(e.value);
    }
    // A zero offset ends the chain of directories.
    u32(0);
    return out;
}

}  // namespace velqa::screens::testing

// Interface colours: sRGB with premultiplied alpha, four bytes r, g, b, a.
// Palette colours are written unmultiplied, (r, g, b) at alpha a, and converted once
// through a 65,536-entry table built on first use; reading a colour never allocates.
#pragma once
#include <array>
#include <cstdint>

namespace velqa::ui {

struct Color32 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    constexpr bool operator==(const Color32&) const = default;
    constexpr bool is_transparent() const { return a == 0 && r == 0 && g == 0 && b == 0; }
};

inline constexpr Color32 kTransparent{0, 0, 0, 0};

// The table indexed by c + 256 * a, holding floor(c * (a / 255) + 0.5) in single precision.
const std::array<std::uint8_t, 65536>& premultiply_table();

// Unmultiplied (r, g, b) at alpha a to the toolkit colour.
Color32 premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
constexpr Color32 opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
inline Color32 white_alpha(std::uint8_t a) { return premultiplied(255, 255, 255, a); }

// "Colour x f": all four premultiplied channels times f, to the nearest integer.
Color32 gamma_multiply(Color32 c, float f);

// Packed as the toolkit's draw lists store it (little-endian r, g, b, a).
constexpr std::uint32_t pack(Color32 c) {
    return std::uint32_t(c.r) | (std::uint32_t(c.g) << 8) | (std::uint32_t(c.b) << 16) | (std::uint32_t(c.a) << 24);
}
constexpr Color32 unpack(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

}  // namespace velqa::ui

/*
 * Builds colours with premultiplied alpha and fades them. Converting looks each channel up in a
 * table of all 65536 channel and alpha pairs, while fading computes its products directly.
 */
#include "velqa-ui/colour.hpp"

#include <algorithm>
#include <cmath>

namespace velqa::ui {

const std::array<std::uint8_t, 65536>& premultiply_table() {
    // Built once under the static initialiser's lock, read lock-free afterwards.
    static const std::array<std::uint8_t, 65536> table = [] {
        std::array<std::uint8_t, 65536> t{};
        for (int a = 0; a < 256; ++a) {
            const float fa = float(a) / 255.0f;
            for (int c = 0; c < 256; ++c) {
                // Adding 0.5 before floor rounds to nearest: channel 200 at alpha 128 is 100.39
                // and is stored as 100.
                const float v = std::floor(float(c) * fa + 0.5f);
                t[std::size_t(c + 256 * a)] = std::uint8_t(v);
            }
        }
        return t;
    }();
    return table;
}

Color32 premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    if (a == 255) return {r, g, b, 255};
    if (a == 0) return kTransparent;
    const auto& t = premultiply_table();
    const std::size_t row = std::size_t(a) * 256;
    return {t[row + r], t[row + g], t[row + b], a};
}

Color32 gamma_multiply(Color32 c, float f) {
    // Written as a negated comparison so that NaN also ends up transparent.
    if (!(f > 0.0f)) return kTransparent;
    if (f >= 1.0f) return c;
    auto mul = [f](std::uint8_t v) { return std::uint8_t(std::min(255.0f, std::floor(float(v) * f + 0.5f))); };
    // Alpha is scaled with the colour channels, which keeps the result premultiplied.
    return {mul(c.r), mul(c.g), mul(c.b), mul(c.a)};
}

}  // namespace velqa::ui

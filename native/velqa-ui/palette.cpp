/*
 * Turns a per-thread theme byte into colours and a card frame. The colour tokens give a
 * straight-alpha light and dark value to one helper, which premultiplies both and returns the
 * active one, so a colour kept across a theme switch holds its old look.
 */
#include "velqa-ui/palette.hpp"

namespace velqa::ui {
namespace {

// Each thread starts in liquid-light and does not see a theme set on another thread.
thread_local std::uint8_t t_theme = 1;

struct Unmul {
    std::uint8_t r, g, b, a;
};

Color32 token(Unmul light, Unmul dark) {
    const Color32 l = premultiplied(light.r, light.g, light.b, light.a);
    const Color32 d = premultiplied(dark.r, dark.g, dark.b, dark.a);
    return t_theme != 0 ? l : d;
}

}  // namespace

std::uint8_t ui_theme() { return t_theme; }
void set_ui_theme(std::uint8_t value) { t_theme = value != 0 ? 1 : 0; }

Color32 palette_ink() { return token({255, 255, 255, 210}, {22, 41, 34, 240}); }
Color32 palette_ink_medium() { return token({255, 255, 255, 220}, {15, 29, 24, 230}); }
Color32 palette_ink_strong() { return token({250, 252, 250, 242}, {13, 25, 21, 244}); }
Color32 palette_accent_veil() { return token({24, 61, 52, 46}, {200, 169, 98, 112}); }
Color32 palette_accent_veil_soft() { return token({24, 61, 52, 24}, {200, 169, 98, 56}); }
Color32 palette_deep_accent() { return token({47, 143, 114, 56}, {74, 63, 28, 204}); }

// Only the light fill lets what lies behind it show through; the dark one is opaque.
FrameStyle palette_card_fill() {
    FrameStyle f;
    if (is_liquid_light()) {
        f.fill = premultiplied(250, 253, 251, 235);
        f.stroke = {1.0f, premultiplied(85, 124, 106, 70)};
    } else {
        f.fill = opaque(0, 37, 29);
        f.stroke = {1.0f, opaque(43, 81, 67)};
    }
    f.inner_margin = Margin::same(18.0f);
    f.corner_radius = CornerRadius::same(14);
    return f;
}

}  // namespace velqa::ui

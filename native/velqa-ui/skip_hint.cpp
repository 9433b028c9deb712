/*
 * Lays out the hint text, sizes a pill around it near the bottom of the area, and paints the pill
 * first so that the text lies on top.
 */
#include "velqa-ui/skip_hint.hpp"

#include <algorithm>
#include <cmath>

namespace velqa::ui {

Rect skip_hint_pill(Rect area, Vec2 text_size) {
    // Padding of 14 points at each side and 6 above and below.
    const Vec2 size = text_size + Vec2{28.0f, 12.0f};
    const Vec2 centre{(area.min.x + area.max.x) * 0.5f, area.max.y - 36.0f};
    return Rect::from_center_size(centre, size);
}

std::uint8_t skip_hint_radius(float pill_height) {
    return std::uint8_t(std::clamp(std::round(pill_height * 0.5f), 0.0f, 255.0f));
}

void paint_skip_hint(Painter& painter, Rect area) {
    const FontId font{14.0f, FontFamily::proportional()};
    Galley g = painter.layout(kSkipHintText, font, 0.0f, TextWrap::None);
    const Rect pill = skip_hint_pill(area, g.size);
    painter.rect_filled(pill, CornerRadius::same(skip_hint_radius(pill.height())), Color32{0, 0, 0, 96});
    // Uses the galley's size, so it must come before the move below.
    const Vec2 text_pos = pill.center() - g.size * 0.5f;
    painter.galley(text_pos, std::move(g), Color32{225, 225, 225, 225});
}

}  // namespace velqa::ui

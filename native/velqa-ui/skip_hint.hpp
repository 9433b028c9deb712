// The "tap to skip" pill shown over an intro sequence. Paint only: the caller decides
// when to show it and handles the tap.
#pragma once
#include <cstdint>

#include "velqa-ui/painter.hpp"

namespace velqa::ui {

inline constexpr const char* kSkipHintText = "Chạm để bỏ qua";

// The pill around text of `text_size`, centred at x = middle of the area, y = bottom - 36.
Rect skip_hint_pill(Rect area, Vec2 text_size);
// Half the pill height, rounded, at most 255.
std::uint8_t skip_hint_radius(float pill_height);

void paint_skip_hint(Painter& painter, Rect area);

}  // namespace velqa::ui

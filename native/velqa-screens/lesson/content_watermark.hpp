// The watermark of protected lesson content: its text painted faintly in one corner of the
// area that shows the content, the learner's name shortened in the middle when the line is
// too wide, and the interface kept repainting at the watermark's pace so the corner moves.
// Main thread, inside a frame.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "velqa-app/learn/content_watermark.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/painter.hpp"

namespace velqa::screens {

inline constexpr float kWatermarkTextSize = 13.0f;
inline constexpr ui::Color32 kWatermarkColour{46, 46, 46, 46};  // white at 18 %, premultiplied

// `text` as painted in an area `max_width` wide: when it holds " · " and the piece before it
// has more than one character, that piece loses middle characters (marked with "…") until
// `measure` of the whole line is at most 0.86 of the width or the piece is down to one
// character. The text after the separator is never shortened.
std::string shortened_watermark_text(std::string_view text, float max_width,
                                     const std::function<float(std::string_view)>& measure);

struct WatermarkPlacement {
    ui::Vec2 anchor;
    ui::Align2 align;
};
// Where the text sits in `area` for `corner` (0 top left, 1 top right, 2 bottom right,
// 3 bottom left; anything above 3 as bottom left), anchored by that same corner.
WatermarkPlacement watermark_placement(ui::Rect area, std::uint8_t corner);

// Paints `watermark` into `area` and asks for a repaint after its `refresh_ms`; an empty area
// paints nothing and asks for nothing. The caller decides whether there is a watermark.
void content_watermark_text(ui::Ui& ui, ui::Rect area, const app::ContentWatermark& watermark);

}  // namespace velqa::screens

// The learner-name watermark over a lesson video: its values checked at opening, the corner
// it occupies at an uptime, the delay until its next move, and where it sits in the video
// picture. The rotation depends only on the uptime and the frame, never on playback.
#pragma once

#include "velqa-account-host/player.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velqa::player {

// Corners: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
struct WatermarkFrame {
    std::int32_t corner = 0;
    std::uint64_t first_delay_ms = 0;
    std::uint64_t period_ms = 0;
    float opacity = 0;
    float font_pt = 0;
    float top = 0, left = 0, right = 0, bottom = 0;
    double origin = 0;  // uptime in seconds when the values were accepted
};

struct ValidatedWatermark {
    bool accepted = false;
    std::optional<std::string> text;  // none: no watermark
    WatermarkFrame frame;
};

// An empty text is accepted and shows nothing; otherwise every value must have its form.
// `uptime` becomes the frame's origin.
ValidatedWatermark validate_watermark(const accounthost::PlayerWatermark& values, double uptime);

// Seconds since boot on the monotonic clock (the watermark's uptime).
double system_uptime();

std::int32_t watermark_corner(const WatermarkFrame& frame, double uptime);
// Seconds from `uptime` until the corner next changes.
double watermark_delay(const WatermarkFrame& frame, double uptime);

struct WatermarkRect {
    float x = 0, y = 0, w = 0, h = 0;
};

struct WatermarkPlacement {
    bool shown = false;
    float font_pt = 0;
    WatermarkRect label;
};

// Width and height of a text in the semibold font at a size in points.
using MeasureText = std::function<std::pair<float, float>(std::string_view text, float font_pt)>;

// The label in `video` (y downwards): the font shrunk so the six-character code fits the room
// the margins leave (never above the frame's size), the label clipped to that room, placed in
// the corner of the clock. Hidden when the margins leave no room.
WatermarkPlacement place_watermark(const WatermarkFrame& frame, std::string_view text, WatermarkRect video,
                                   double uptime, const MeasureText& measure);

}  // namespace velqa::player

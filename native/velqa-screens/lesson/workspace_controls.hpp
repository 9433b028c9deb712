// The lesson workspace's own controls, painted directly: the rounded pill button with an
// optional icon of the 8 x 5 icon sheet, the seek slider, the playback bar built from them
// and the backdrop that covers the screen around the 3D board. Colours follow the active
// theme when drawn. Main thread, inside a frame.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-screens/common/actions.hpp"
#include "velqa-screens/lesson/lesson_workspace.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

inline constexpr ui::Color32 kWorkspaceAccent = ui::opaque(0, 112, 86);
inline constexpr ui::ThemePair kWorkspaceText{ui::opaque(24, 61, 52), ui::opaque(239, 230, 207)};
inline constexpr ui::ThemePair kWorkspaceMuted{ui::opaque(70, 98, 90), ui::opaque(180, 171, 144)};
inline constexpr ui::ThemePair kWorkspaceCard{ui::opaque(250, 250, 247), ui::opaque(11, 20, 17)};
inline constexpr std::uint8_t kNoIconCell = 255;

// Two-digit minutes (not capped at 59) and seconds: 4,500,000 ms is "75:00".
std::string lesson_clock_text(std::uint64_t ms);
// The rate after `rate`: 0.75, 1, 1.5, 2 in turn; any other rate goes to 1.5.
float next_playback_rate(float rate);
// The rate's label: its shortest decimal form and "×" ("1×", "1.5×", "0.75×").
std::string playback_rate_label(float rate);

struct PillColours {
    ui::Color32 fill, text, stroke;
};
PillColours pill_colours(bool selected, bool enabled, bool hovered);

// A rounded button with an optional icon cell; hover only when disabled. Listed as a button
// under `name`, or under `label` when `name` is empty (buttons with one label, or none, name
// themselves apart).
ui::Response workspace_pill_button(ui::Ui& ui, ui::TextureId atlas, ui::Rect rect, std::string_view label,
                                   std::uint8_t icon, bool selected, bool enabled, std::string_view name = {});
bool pill_button_clicked(ui::Ui& ui, ui::TextureId atlas, ui::Rect rect, std::string_view label, std::uint8_t icon,
                         bool selected, std::string_view name = {});

// The value the slider takes at pointer x over [left, left + width] for maximum `max`
// (0 read as 1): rounded to the nearest whole number, halves away from zero.
std::uint64_t seek_value_at(float pointer_x, float left, float width, std::uint64_t max);
// One keyboard step each way in a frame: Left first, then Right.
std::uint64_t seek_keyboard_value(std::uint64_t value, std::uint64_t max, bool left, bool right);

// A track with a filled part and a knob over `value` of `max`; clicks and drags set it, and
// with keyboard focus the arrows step it by a hundredth. True when the value changed.
// Listed as a slider under `name`.
bool seek_slider(ui::Ui& ui, ui::Rect rect, std::uint64_t& value, std::uint64_t max, std::string_view name);

// The seek row, the time, the five buttons and, for a video not shown full screen, the
// "Xem toàn màn hình" row. Returns the bottom of what it drew.
float lesson_playback_bar(LessonWorkspaceState& state, ui::Ui& ui, ui::TextureId atlas, const LessonWorkspaceView& view,
                          ui::Rect rect, std::vector<LessonPlayerAction>& actions);

// The rectangles the backdrop fills: the whole screen, or the four bands around the hole
// (shrunk by 2.6 % of its width on each side and 2.5 % of its height top and bottom when
// dimmed) so that the board beneath shows through it.
std::vector<ui::Rect> backdrop_bands(ui::Rect screen, std::optional<ui::Rect> hole, bool dimmed);
ui::Color32 workspace_backdrop_colour(bool dimmed);
void paint_workspace_backdrop(ui::Ui& ui, ui::Rect screen, std::optional<ui::Rect> hole, bool dimmed);

}  // namespace velqa::screens

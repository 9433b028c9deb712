// Where the review screen puts things: the margins left for the shell's chrome, the
// header and mode switch, and the narrow (below 900) and wide content, as pure functions
// of the screen rectangle, the theme and the mode. The board rectangle is what the shell's
// 3D board shows through.
#pragma once
#include "velqa-screens/review/review_view.hpp"
#include "velqa-ui/geometry.hpp"

namespace velqa::screens {

inline constexpr float kReviewNarrowBelow = 900.0f;

// The content rectangle inside the margins and the shell's chrome: in the wide layout the
// dark theme leaves a 72-point band on top and the light theme 196 (232 from 1280) on the
// left for the side rail.
ui::Rect review_content_rect(ui::Rect screen, bool liquid_light);

struct ReviewHeaderLayout {
    float height = 0.0f;  // H
    ui::Rect mode_switch;
    ui::Rect back;  // the "Trở về" button (narrow: the icon-only back button)
};
ReviewHeaderLayout review_header_layout(ui::Rect content, bool narrow);

struct ReviewNarrowLayout {
    float gap = 6.0f;
    ui::Rect tabs, graph, back_step, board, caption, playback, moments, forward_step, bottom_row;
    ui::Rect timeline;  // phase mode: the 2-point line left of the board
    ui::Rect prompt, controls;
};
// `top`: the content top T below the header and the status line.
ReviewNarrowLayout review_narrow_layout(ui::Rect content, float top, ReviewMode mode);

struct ReviewWideLayout {
    float side = 320.0f;  // S
    float left = 0.0f;    // L
    ui::Rect tabs, caption, board, playback, undo, reset_position;
    ui::Rect column, graph, moments, table_card, bottom;
    bool table_shown = false;
};
ReviewWideLayout review_wide_layout(ui::Rect content, float top, ReviewMode mode);

// The board rectangle as fractions of the screen, none when it is empty.
std::optional<std::array<float, 4>> review_board_fractions(ui::Rect board, ui::Rect screen);

}  // namespace velqa::screens

// The run view's arithmetic and texts: where the heading, the board and the card go, the
// feedback line, the texts by kind and the card's two buttons by state. Pure.
#pragma once
#include <string>
#include <string_view>

#include "velqa-screens/opening/opening_screen.hpp"

namespace velqa::screens {

struct RunViewLayout {
    ui::Vec2 heading;  // top left of the heading
    float text_width = 0.0f;
    ui::Rect board;
    ui::Rect card;
};
// Wide: the card clamp(0.3 W, 280, 360) wide on the right 18 in, the board left of it, both
// from 82 below the top to 18 above the bottom. Narrow: the board min(aspect x (W - 16),
// 0.52 x (bottom - (top + 108))) high, centred, 112 below the top; the card under it (6
// apart) down to the bottom, 10 in from each side.
RunViewLayout run_view_layout(const TrainerFrame& frame, float board_aspect);

struct FeedbackLine {
    std::string_view text;
    ui::ThemePair colour;
};
FeedbackLine feedback_line(std::uint8_t feedback);

std::string_view run_heading(bool is_test);
std::string_view run_description(bool is_test, bool wide);

struct RunButton {
    std::string_view label;
    app::TrainingCommand command;
};
struct RunButtons {
    RunButton left, right;
};
RunButtons run_buttons(std::uint8_t feedback, bool is_test);

// "{done} / {total} nước đã luyện · {attempts} lượt" and the bar's filled fraction (0 without moves).
std::string run_progress_text(const TrainingView& view);
float run_progress_fraction(const TrainingView& view);

// The leave-run question's content: "Ở lại", "Lưu và thoát", "Thoát không lưu".
void leave_run_dialog(ui::Ui& ui, OpeningCommands& commands);

}  // namespace velqa::screens

// The how-to-play page: six rule lessons, each with a one-tap exercise on a small board.
// The page emits no action; it changes only `help_lesson` and the try-it fields of
// HomeState, and leaves through switch_screen. The lessons, the exercises and the tap rule
// are plain data and functions so tests can check them without drawing.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velqa-core/rules.hpp"
#include "velqa-screens/home/home.hpp"

namespace velqa::screens {

struct HelpLesson {
    std::string_view title, text;
};

struct TryExercise {
    std::string_view fen, prompt, retry_hint, success;
    std::uint8_t piece_file, piece_rank;
    bool exact;
    std::uint8_t target_file, target_rank;
};

inline constexpr std::size_t kHelpLessonCount = 6;
const std::array<HelpLesson, kHelpLessonCount>& help_lessons();
const std::array<TryExercise, kHelpLessonCount>& try_exercises();

// The exercise piece's targets in its position (the exact target alone when it has one).
std::vector<core::Square> exercise_targets(std::size_t lesson);
// A tap on (file, rank): nothing on the piece's own square, else the try-it fields are set.
void help_tap(HomeState& state, std::uint8_t file, std::uint8_t rank);
// The pieces shown: after a right answer the piece stands on the tapped square.
std::vector<core::Piece> help_board_pieces(const HomeState& state);

// Where the try-it board lies for the home screen's content rectangle.
struct HelpBoard {
    ui::Rect board;
    float cell = 0;
};
HelpBoard help_board_geometry(ui::Rect content);

void help_page(ui::Ui& ui, HomeState& state, ui::Rect content);

}  // namespace velqa::screens

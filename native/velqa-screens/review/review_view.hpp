// What the game review screen reads and keeps: the view the shell builds every frame from
// the review workspace, the engine review's report, the screen's own state between frames
// and the output it hands back. The screen never changes the review; the workspace moves
// the cursor, runs the replay quiz and grades moves when the shell passes the inputs on.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velqa-app/study/game_review.hpp"
#include "velqa-app/study/review_view.hpp"
#include "velqa-app/study/review_workspace.hpp"

namespace velqa::screens {

enum class ReviewMode : std::uint8_t { Whole = 0, Phase = 1, Replay = 2 };

// The card of today's drill pass on the board (no game is reviewed then).
struct ReviewDrillCard {
    std::string title;
    std::optional<std::string> played;  // the move once played there
    bool mover_red = true;
    std::uint32_t move_number = 1;
};

// One frame's picture of the review workspace; absent while no review is open.
struct ReviewView {
    std::optional<ReviewDrillCard> drill;
    std::optional<std::uint32_t> line_view;  // half-moves of the shown suggested line
    std::string feedback_text;
    std::optional<std::string> chosen_move_text;
    std::optional<std::string> hint_text;
    std::shared_ptr<const app::ReviewGameLine> analysis;  // the game's moves
    std::uint32_t cursor = 0;                             // 0..number of moves
    std::uint32_t replay_index = 0;
    std::uint32_t replay_count = 0;
    std::uint32_t replay_seen = 0;
    std::uint32_t replay_skipped = 0;
    bool playing = false;
    bool replay_finished = false;
    bool move_ready = false;
    bool grading = false;
    bool graded = false;
    ReviewMode mode = ReviewMode::Whole;
    app::GamePhase phase = app::GamePhase::Opening;
};

// The engine review as the screen reads it. `analysis` is absent until the chain is done;
// it outlives the frame it is handed to.
struct GameReviewReport {
    bool running = false;
    std::uint32_t done = 0, total = 0;
    const app::ReviewAnalysis* analysis = nullptr;
    std::vector<std::string> notes;  // the notes of the viewed position
    bool older_engine() const { return analysis && analysis->stale; }
};

// Kept by the shell between frames; the screen writes it.
struct ReviewScreenState {
    std::optional<double> autoplay_last;
    std::optional<std::array<float, 4>> board_viewport;  // left, top, width, height as window fractions
    bool details_open = false;
};

// The number of moves of the view's game (0 without one).
std::uint32_t review_move_count(const ReviewView& view);
// The report's review of position `p`, when it has one.
const app::MoveReview* review_of_position(const GameReviewReport* report, std::uint32_t p);
// "Đỏ" / "Đen" for the side of move `i`; "Đỏ" when there is no such move.
const char* review_side_word(const ReviewView& view, std::uint32_t i);

}  // namespace velqa::screens

// A review card on the main board: the position before the move the learner has to find, in a
// practice game of its own (the learner's game comes back when the pass ends). The card's four
// buttons are, in order, retry, show the answer, give up (play on) and next card; grades go to
// the schedule on days that begin at 00:00 UTC+7. Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "velqa-app/study/drill.hpp"
#include "velqa-screens/common/actions.hpp"
#include "velqa-screens/learn/learn_view.hpp"

namespace velqa::engine {
struct EngineClient;
}

namespace velqa::shell {

struct App;
struct UiShell;

enum class ReviewAction : std::uint8_t { Retry, Reveal, GiveUp, Next };

// The card's buttons in their order: TryAnotherMove, ShowAnswer, PlayOn, NextCard.
std::optional<ReviewAction> review_action_of(screens::LearnAction::Kind kind);

// Ids of the lesson review's cards begin with this; every other card is a drill card.
inline constexpr std::string_view kLessonCardPrefix = "protected-review-v1:";

struct BoardReviewPass {
    std::optional<app::DrillExercise> card;
    std::optional<std::string> answer;  // the shown answer, as the learner reads it
    std::optional<std::array<std::uint8_t, 4>> answer_squares;  // and its squares, the board's hint
    std::optional<std::string> caption;  // the card game's title
    std::deque<std::string> card_queue;
    std::uint32_t card_total = 0;
    std::optional<app::RetryScoreRequest> score_request;  // a try waiting for the engine
};

// Puts `card` on the board; a card already there that was revealed is graded first. False
// (with the notice) when its position does not open; the previous board stays.
bool open_review_card(App& app, UiShell& shell, app::DrillExercise card);
void handle_review_action(App& app, UiShell& shell, ReviewAction action);
// Judges the learner's move on the card's board; a try that is no accepted answer goes to the
// engine, whose score (or failure) gives its verdict. Each frame.
void step_review_card(App& app);
// The machine answers on a card's board only once the learner plays on from the try.
bool review_card_holds_machine(const App& app);
// The engine's answer in flight is the score of a card's try.
bool review_card_awaits_engine(const engine::EngineClient& client);
// Records the card's pending grade: a drill card's in the schedule, a lesson card's through the
// study session (only while it is the card the worker presented). Returns it (0 none).
std::uint8_t grade_review_card(App& app, std::int64_t now_s);
// The card's shown answer as board squares: from file, rank, to file, rank.
std::optional<std::array<std::uint8_t, 4>> review_answer_squares(const App& app);
// Ends the pass: a pending grade is recorded and the learner's game comes back.
void close_review_pass(App& app, UiShell& shell);
// The card panel of the play screen while a card is on the board.
std::optional<screens::ReviewCardView> review_card_view(const App& app);

}  // namespace velqa::shell

// The shell's side of a review pass through the lesson review (the study session): the lessons
// still to open, the card the study worker presented last with its guard, and the flags that
// tie the learner's presses to the worker's answers. Main thread only; nothing here is saved.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "velqa-account-host/study/study_store.hpp"
#include "velqa-app/learn/protected_review.hpp"
#include "velqa-app/study/drill.hpp"
#include "velqa-content/session_guard.hpp"

namespace velqa::shell {

struct App;
struct UiShell;

struct LessonReviewSession {
    std::optional<accounthost::StudyContext> guard;  // of the last presented card
    std::optional<content::MediaSessionSnapshot> binding;
    std::optional<std::deque<std::string>> recipe_queue;  // recipe ids still to open in this pass
};

// The attempt the study worker presented last, while its card is on the board.
struct PresentedLessonCard {
    app::ReviewToken token;
    app::DrillExercise exercise;
    std::string item_id;
    bool learner_red = false;
};

struct LessonReviewState {
    std::optional<LessonReviewSession> session;
    bool queue_requested = false;      // the next recipe list fills the queue
    bool review_all = false;           // the lesson part follows the drill part
    bool next_card_requested = false;  // NextCard sent, its card not arrived
    bool lesson_skipped = false;       // a lesson of the queue failed to open
    bool grade_in_flight = false;      // the last lesson grade was not confirmed
    bool advance_after_grade = false;  // ask for the next card once the grade is confirmed
    bool keep_lesson_view = false;
    std::optional<PresentedLessonCard> presented_card;
    std::uint32_t card_number = 0;  // the workspace's counter
    // Filled by the review pass at start-up; unset, nothing happens (the generic line).
    std::function<void(App&, UiShell&)> open_next_due_recipe;
    std::function<void(App&, UiShell&)> request_next_review_card;
    std::function<std::optional<std::string>(std::uint8_t)> code_message;
};

}  // namespace velqa::shell

// What the shell keeps of a review of lesson content: the guard of the card on the board, the
// lessons still to open in a pass for everything due, the attempt the study session presented
// and whether its grade is still on its way. The study events change it; the review pass reads
// it. Main thread only; nothing here is saved.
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

// Open from the first presented card on: it stays while the card's guard holds and its
// media binding, if any, is active and before its deadline.
struct LessonReviewSession {
    accounthost::StudyContext guard;  // the last presented card's
    std::optional<content::MediaSessionSnapshot> binding;
};

// The attempt on the board, as the study session presented it.
struct PresentedLessonCard {
    app::ReviewToken token;
    app::DrillExercise exercise;
    std::string item_id;
    bool learner_red = false;
};

struct LessonReviewState {
    std::optional<LessonReviewSession> session;
    std::optional<std::deque<std::string>> recipe_queue;  // recipe ids still to open in this pass
    bool queue_requested = false;  // the next recipe list fills the queue
    bool review_all = false;
    bool next_card_requested = false;
    bool lesson_skipped = false;
    bool grade_in_flight = false;  // a grade failed on its way; "Thẻ tiếp theo" sends it again
    bool advance_after_grade = false;
    bool keep_lesson_view = false;  // leaving the record screen for a card keeps the lesson open
    std::optional<PresentedLessonCard> presented_card;
    std::uint32_t card_number = 0;  // of the recipe open now, from 1

    // The review pass's own steps; unset, they do nothing.
    std::function<void(App&, UiShell&)> open_next_due_recipe;
    std::function<void(App&, UiShell&)> request_next_review_card;
    // The learner's line for a study code; unset: the lesson actions' table (study_code_notice).
    std::function<std::optional<std::string>(std::uint8_t)> code_message;
};

}  // namespace velqa::shell

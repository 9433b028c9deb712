// What the lesson review tells the shell: the nine study events, in the order of the variant.
// The study worker makes most of them; the study session makes the recipe list, the pending
// grades and the lesson-not-listed event, and some of its own results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velqa-account-host/study/study_store.hpp"
#include "velqa-app/study/drill.hpp"
#include "velqa-app/study/srs.hpp"

namespace velqa::accounthost {

struct StudyRecipes {
    std::vector<RecipeInfo> recipes;
    friend bool operator==(const StudyRecipes&, const StudyRecipes&) = default;
};
// Every grade not yet applied (the journal's and those only in memory), in id order;
// `all_saved` once none lives only in memory.
struct PendingGrades {
    std::vector<std::string> ids;
    bool all_saved = true;
    friend bool operator==(const PendingGrades&, const PendingGrades&) = default;
};
struct CardsAdded {
    std::string item_id;
    std::string recipe_id;
    std::string message;
    bool learner_red = false;
    bool has_cards = false;
    friend bool operator==(const CardsAdded&, const CardsAdded&) = default;
};
struct CardPresented {
    std::string item_id;
    bool learner_red = false;
    app::DrillExercise exercise;
    app::ReviewToken token;
    StudyContext context;
    std::optional<content::MediaSessionSnapshot> binding;
};
struct GradeApplied {
    app::ReviewToken token;
    app::Schedule schedule;
    friend bool operator==(const GradeApplied&, const GradeApplied&) = default;
};
struct SessionComplete {
    std::string item_id;
    bool learner_red = false;
    friend bool operator==(const SessionComplete&, const SessionComplete&) = default;
};
struct LessonNotListed {
    std::string item_id;
    bool learner_red = false;
    friend bool operator==(const LessonNotListed&, const LessonNotListed&) = default;
};
// kind: 0 refresh, 1 add lesson, 2 open, 3 next card, 4 grade or commit; code: a StudyCode.
struct StudyCommandResult {
    bool grade_in_flight = false;
    std::uint8_t kind = 0;
    std::uint8_t code = 0;
    friend bool operator==(const StudyCommandResult&, const StudyCommandResult&) = default;
};
struct SessionEnded {
    std::uint8_t code = 0;
    friend bool operator==(const SessionEnded&, const SessionEnded&) = default;
};

using StudyEvent = std::variant<StudyRecipes, PendingGrades, CardsAdded, CardPresented, GradeApplied, SessionComplete,
                                LessonNotListed, StudyCommandResult, SessionEnded>;

}  // namespace velqa::accounthost

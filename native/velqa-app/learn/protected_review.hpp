// The lesson review store of one owner: the lesson editions added for review ("recipes"),
// one spaced-repetition card per main-line position, and the last grade applied to each
// card. Built to be verified, not trusted:
// - every name in it is a digest the reader recomputes (protected_review_ids.hpp);
// - a file that breaks any rule is refused whole, with the first failing rule's code;
// - grades come as tokens bound to one attempt at one card and apply at most once;
// - every operation given a context reads the host's clock on entry and again before it
//   returns or commits; changing operations work on copies and commit only after that.
//
// The store is a value: the account host loads `state.json` (under its lock), calls one
// operation and writes it back. Nothing here touches a file, logs or throws. The store,
// the prepared recipe and the context belong to the calling thread for the call.
//
// The file (`Wire`), compact, members in this order, maps in byte order of their keys:
//   {"version":1,"scope":S,"recipes":{id:recipe},"srs":{"cards":{key:card},"days":[..]},
//    "applied":{key:{"operation":hex,"grade":g,"base_reps":n}}}
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-app/learn/protected_review_ids.hpp"
#include "velqa-app/study/drill.hpp"
#include "velqa-app/study/srs.hpp"
#include "velqa-lesson/bundle.hpp"

namespace velqa::app {

// The host never writes more than this; the reader refuses more as Corrupt, unparsed.
inline constexpr std::size_t kProtectedReviewMaxFileBytes = 16'777'216;

struct Applied {
    std::string operation;  // 64 hex: the attempt id of the applied token
    std::uint8_t grade = 0;  // 1..3
    std::uint32_t base_reps = 0;  // the card's reps before that grade
    friend bool operator==(const Applied&, const Applied&) = default;
};

struct ProtectedReviewStore {
    std::string scope;  // the owner scope, 64 hex
    RecipeMap recipes;  // recipe id -> recipe
    SrsStore srs;       // card key -> card; the review days
    std::map<std::string, Applied> applied;  // card key -> last applied grade
    friend bool operator==(const ProtectedReviewStore&, const ProtectedReviewStore&) = default;
};

// One recipe made ready for review; built once per review session and reused.
struct PreparedRecipe {
    std::string scope;
    std::string recipe_id;
    Recipe recipe;
    std::map<std::string, DrillCard> cards;  // card key -> drill card whose id is the key
    friend bool operator==(const PreparedRecipe&, const PreparedRecipe&) = default;
};

// The host's clock: wall-clock milliseconds, or SessionInvalid once the host's study
// session is over, or ClockUnavailable.
using ReviewClock = std::function<std::expected<std::int64_t, ProtectedReviewError>()>;

struct ProtectedReviewContext {
    std::string scope;
    Edition edition;  // the edition the host is working on
    ReviewClock clock;
};

// One grading attempt at one card.
struct ReviewToken {
    std::string scope;
    std::string recipe;  // recipe id
    std::string card;    // card key
    std::uint32_t base_reps = 0;  // the card's reps when the attempt began
    std::string operation;        // 64 hex attempt id
    friend bool operator==(const ReviewToken&, const ReviewToken&) = default;
};

struct TokenCheck {
    enum class Kind : std::uint8_t { Pending, AlreadyApplied };
    Kind kind = Kind::Pending;
    std::optional<Schedule> schedule;  // AlreadyApplied: the card's current schedule
    friend bool operator==(const TokenCheck&, const TokenCheck&) = default;
};

struct AddedLesson {
    PreparedRecipe prepared;
    std::size_t cards = 0;         // cards of the recipe
    std::size_t newly_active = 0;  // of them, new or brought back from retirement
};

// A grade is 1, 2 or 3; anything else counts as no grade.
using ReviewGrade = std::optional<std::uint8_t>;

// The store of a missing file.
ProtectedReviewStore protected_review_empty_store(std::string_view scope);

bool card_schedule_is_sane(const Card& card);

std::expected<ProtectedReviewStore, ProtectedReviewError> deserialize_protected_review_store(
    std::string_view bytes, std::string_view expected_scope);
std::expected<std::string, ProtectedReviewError> serialize_protected_review_store(const ProtectedReviewStore& store);

// The context's scope and `edition` match, the clock answers and reads >= 0: its ms.
std::expected<std::int64_t, ProtectedReviewError> protected_review_context_now(const ProtectedReviewContext& context,
                                                                               std::string_view scope,
                                                                               const Edition& edition);
// The store and prepared recipe are the scope's and the stored recipe still is the
// prepared one (Mismatch), then the context check with its edition.
std::expected<std::int64_t, ProtectedReviewError> protected_review_session_now(const PreparedRecipe& prepared,
                                                                               const ProtectedReviewStore& store,
                                                                               std::string_view scope,
                                                                               const ProtectedReviewContext& context);

std::expected<PreparedRecipe, ProtectedReviewError> build_recipe_cards(std::string_view scope, const Recipe& recipe,
                                                                       const ProtectedReviewContext& context,
                                                                       const lesson::LessonBundle& bundle);
// Adds (or refreshes) the recipe of the context's edition and side; the store changes only
// on success.
std::expected<AddedLesson, ProtectedReviewError> protected_review_add_lesson(ProtectedReviewStore& store,
                                                                             std::string_view scope,
                                                                             const ProtectedReviewContext& context,
                                                                             const lesson::LessonBundle& bundle,
                                                                             bool learner_red);
std::expected<PreparedRecipe, ProtectedReviewError> protected_review_cards_of_recipe(
    const ProtectedReviewStore& store, std::string_view scope, std::string_view recipe_id,
    const ProtectedReviewContext& context, const lesson::LessonBundle& bundle);
// The card keys to review now: due ones, then new ones, each group shallowest first.
std::expected<std::vector<std::string>, ProtectedReviewError> protected_review_due_queue(
    const PreparedRecipe& prepared, const ProtectedReviewStore& store, std::string_view scope,
    const ProtectedReviewContext& context);
std::expected<DrillCard, ProtectedReviewError> protected_review_card_drill(const PreparedRecipe& prepared,
                                                                           const ProtectedReviewStore& store,
                                                                           std::string_view scope,
                                                                           const ProtectedReviewContext& context,
                                                                           std::string_view card_key);
std::expected<ReviewToken, ProtectedReviewError> protected_review_attempt_id(
    const PreparedRecipe& prepared, const ProtectedReviewStore& store, std::string_view scope,
    const ProtectedReviewContext& context, std::string_view card_key, const std::array<std::uint8_t, 16>& nonce);
// Reads no clock, changes nothing.
std::expected<TokenCheck, ProtectedReviewError> protected_review_check_token(const ProtectedReviewStore& store,
                                                                             std::string_view scope,
                                                                             const ReviewToken& token,
                                                                             ReviewGrade grade);
// Refuses (Corrupt) a grade that would leave the allowed ranges; changes nothing.
std::expected<void, ProtectedReviewError> protected_review_grade_precheck(const Card& card, std::uint8_t grade,
                                                                          std::int64_t now);
// Grades the token's card once; the same token again returns the schedule unchanged.
std::expected<Schedule, ProtectedReviewError> protected_review_apply_grade(const PreparedRecipe& prepared,
                                                                           ProtectedReviewStore& store,
                                                                           std::string_view scope,
                                                                           const ProtectedReviewContext& context,
                                                                           const ReviewToken& token, ReviewGrade grade,
                                                                           std::int64_t day);

}  // namespace velqa::app

// The pending-grade journal: a grade reaches state.json exactly once through crashes, two
// processes and repeats. It is first recorded in pending.json under its token id, then applied
// to the review state, and only then removed, once the store sees it applied. Whether it was
// applied is always read from the review state itself (or, when the card moved on since, from
// the versions kept in history/), never from a flag of its own.
//
// The study clock is the worker's: it refuses once the context stops holding or the lesson's
// media session ended, and never goes back within one clock.
//
// The operations take the scope lock themselves (`apply_pending_entry` three times in turn,
// never two at once) and may run on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <optional>
#include <utility>
#include <vector>

#include "velqa-account-host/study/study_store.hpp"
#include "velqa-app/study/srs.hpp"
#include "velqa-content/session_guard.hpp"
#include "velqa-lesson/bundle.hpp"

namespace velqa::accounthost {

// The prepared lesson edition a worker reviews: its edition, its lesson bundle, and the media
// session it is served under (none: no binding).
struct StudyContent {
    app::Edition edition;
    lesson::LessonBundle lesson;
    std::optional<content::MediaSessionSnapshot> binding;
    // Recipes of this lesson made ready once (building one reads the whole lesson), reused
    // while the store's recipe stays the one they were made from. Only the worker's thread
    // uses its content.
    mutable std::map<std::string, app::PreparedRecipe> prepared;
};
// The recipe ready for review, from the content's cache when the store still holds it as made.
std::expected<const app::PreparedRecipe*, app::ProtectedReviewError> prepared_recipe_of(
    const StudyContent& content, const app::ProtectedReviewStore& store, std::string_view recipe_id,
    const app::ProtectedReviewContext& review);

// Wall-clock milliseconds since the epoch (negative before it) and the monotonic clock.
struct StudyClocks {
    std::function<std::int64_t()> wall_ms;
    std::function<content::Instant()> monotonic;
};
StudyClocks system_study_clocks();

class StudyClock {
public:
    StudyClock(const StudyContext& context, const StudyContent* content, StudyClocks clocks = system_study_clocks())
        : context_(&context), content_(content), clocks_(std::move(clocks)) {}
    // SessionChanged once the context stops holding, SessionExpired once the binding ended;
    // else the later of the wall clock (0 before the epoch) and the last answer.
    StudyResult<std::int64_t> now();
    // The clock as the review store asks it: a guard or binding failure is SessionInvalid,
    // anything else ClockUnavailable.
    app::ReviewClock review_clock();
    const StudyClocks& clocks() const { return clocks_; }

private:
    const StudyContext* context_;
    const StudyContent* content_;
    StudyClocks clocks_;
    std::int64_t last_ = 0;
};

// The token and the card's schedule after its grade.
struct AppliedOutcome {
    app::ReviewToken token;
    app::Schedule schedule;
    friend bool operator==(const AppliedOutcome&, const AppliedOutcome&) = default;
};

// Under the caller's lock: the schedule when the grade is in the state, or in a kept state.
// Every problem counts as not applied.
std::optional<app::Schedule> find_applied_outcome(const std::filesystem::path& scope_dir, std::string_view scope,
                                                  const Journal& entry);

// Recorded (none), or Applied with the schedule (the entry removed), or a code.
StudyResult<std::optional<app::Schedule>> record_pending_grade(const StudyContext& context,
                                                               const std::filesystem::path& root,
                                                               const Journal& entry);

struct Reconciled {
    std::vector<AppliedOutcome> applied;                     // in key order
    std::vector<std::pair<std::string, Journal>> remaining;  // token id, entry; in key order
};
StudyResult<Reconciled> reconcile_pending(const std::filesystem::path& root, const StudyContext& context);

StudyResult<app::Schedule> apply_pending_entry(const StudyContext& context, const std::filesystem::path& root,
                                               const StudyContent& content, StudyClock& clock, const Journal& entry);

}  // namespace velqa::accounthost

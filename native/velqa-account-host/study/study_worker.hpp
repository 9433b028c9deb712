// The study worker, "tarsu-protected-study": all reading and writing of one owner's lesson
// review happens on it. The host talks to it through two bounded channels, commands in and
// events out; the worker keeps the running review (the open recipe, its queue of cards, the
// attempt on screen, the grade being committed) and owns the study clock.
//
// Cards are presented one at a time: a presented card needs its grade (or a new Open) before
// the next. A grade that fails to commit stays in flight and in pending.json; NextCard, Grade
// and Open answer Busy until a Commit succeeds.
//
// `StudyWorker` is the worker's state and its operations, run on one thread; `study_worker_main`
// is the thread body around it. The attempt counter is the only state shared between workers.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "velqa-account-host/study/study_events.hpp"
#include "velqa-account-host/study/study_journal.hpp"
#include "velqa-base/channel.hpp"
#include "velqa-base/wake_slot.hpp"

namespace velqa::accounthost {

struct OpenAfter {
    std::string item_id;
    bool learner_red = false;
    friend bool operator==(const OpenAfter&, const OpenAfter&) = default;
};

// Start requests and commands.
struct StudyRefresh {
    std::optional<OpenAfter> open_after;  // start request only
};
struct StudyAddLesson {
    lesson::LessonBundle lesson;
    bool learner_red = false;
};
struct StudyOpen {
    std::string item_id;
    bool learner_red = false;
    std::optional<std::string> recipe_filter;
};
struct StudyNextCard {};
struct StudyGrade {
    app::ReviewToken token;
    std::uint8_t grade = 0;
    std::int64_t day = 0;
};
struct StudyCommit {};
struct StudyWake {};
struct StudyStop {};

using StudyStartRequest = std::variant<StudyRefresh, StudyAddLesson, StudyOpen>;
using StudyCommand = std::variant<StudyRefresh, StudyOpen, StudyNextCard, StudyGrade, StudyCommit, StudyWake, StudyStop>;

// The kind number a result reports: 0 refresh, 1 add lesson, 2 open, 3 next card, 4 grade or
// commit; none for Wake and Stop.
std::optional<std::uint8_t> study_command_kind(const StudyCommand& command);
std::uint8_t study_start_kind(const StudyStartRequest& request);

// Items of the event channel.
struct StudyPendingList {
    std::vector<std::pair<std::string, RecipeInfo>> entries;  // token id, recipe; in id order
};
struct StudyRecipeList {
    std::vector<RecipeInfo> recipes;
    std::optional<OpenAfter> open_after;
};
using StudyWorkerItem = std::variant<StudyPendingList, StudyRecipeList, StudyEvent>;

using StudyCommandChannel = base::Channel<StudyCommand>;
using StudyEventChannel = base::Channel<StudyWorkerItem>;

struct StudyWorkerStart {
    StudyContext context;
    std::filesystem::path root;
    std::optional<StudyContent> content;
    StudyStartRequest request;
    std::shared_ptr<StudyCommandChannel> commands;
    std::shared_ptr<StudyEventChannel> events;
    std::shared_ptr<base::WakeSlot> repaint;  // may be null
    StudyClocks clocks = system_study_clocks();
};

// The recipes of the store with their due counts: due cards, then the first ten unscheduled
// ones across the store, counted per recipe; sorted by item id, black first, newer revision
// first, then id. SessionChanged when the store is another scope's.
StudyResult<std::vector<RecipeInfo>> list_recipes(const app::ProtectedReviewStore& store, const StudyContext& context,
                                                  std::int64_t now_seconds);

class StudyWorker {
public:
    explicit StudyWorker(StudyWorkerStart start);
    StudyWorker(const StudyWorker&) = delete;
    StudyWorker& operator=(const StudyWorker&) = delete;

    // The start request; a failure has been reported with one CommandResult.
    StudyCode start();
    // One command; a failure other than Wake/Stop has been reported with a CommandResult.
    void handle(const StudyCommand& command);
    // The loop until Stop, a closed channel, a failed guard or SessionEnded.
    void run();

    bool stopped() const { return stop_; }
    bool grade_in_flight() const { return in_flight_.has_value(); }

    // The operations (no CommandResult of their own).
    StudyCode refresh(const std::optional<OpenAfter>& open_after);
    StudyCode add_lesson(const StudyAddLesson& request);
    StudyCode open(const StudyOpen& request);
    StudyCode next_card();
    StudyCode grade(const StudyGrade& command);
    StudyCode commit();

private:
    struct OpenRecipe {
        RecipeInfo info;
        app::PreparedRecipe prepared;
        std::string item_id;
        std::deque<std::string> queue;
        std::optional<app::ReviewToken> on_screen;
    };

    void post(StudyWorkerItem item);
    void post_event(StudyEvent event) { post(StudyWorkerItem(std::move(event))); }
    void report(std::uint8_t kind, StudyCode code);
    StudyResult<LoadedReview> load_locked();
    app::ProtectedReviewContext review_context();
    std::int64_t now_seconds();

    StudyWorkerStart s_;
    StudyClock clock_;
    std::optional<OpenRecipe> open_;
    bool learner_red_ = false;
    bool ready_ = false;
    std::optional<Journal> in_flight_;
    std::optional<StudyOpen> deferred_;
    bool stop_ = false;
};

// The thread body.
void study_worker_main(StudyWorkerStart start);

// The process's attempt counter (tests set it near its end).
std::atomic<std::uint64_t>& study_attempt_counter();

}  // namespace velqa::accounthost

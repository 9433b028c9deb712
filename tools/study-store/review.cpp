// study-store review ROOT BUNDLE.json [--black] [--grades 321] [--quit-after-grade]: the lesson review as the
// program runs it, without its screens: a learner signed in on a state root, the study session
// of the account host with its real worker and receipt flush, and the lesson's media
// preparation served from the bundle file. The lesson is added for a side, opened, and each
// presented card graded in turn; the program then exits as the window does (receipts written).
// With --quit-after-grade it exits right after handing in the last grade, before the worker
// confirms it: the grade is then kept in pending.json and applied by the next run's open.
#include "review.hpp"

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "velqa-account-host/study/study_host.hpp"

namespace study_store_tool {

namespace fs = std::filesystem;
using namespace velqa;
using namespace velqa::accounthost;

namespace {

// Fixed, so that runs on the same state root act as the same account owner and a later run meets
// what an earlier one left there.
constexpr const char* kReviewUser = "01HZY3K4ZQ7M8N9P0R1S2T3V4W";

// The host together with what is needed to wait for it. `m` guards `wakes` alone; `seen` is
// touched by the thread that calls until(), without a lock. The repaint callback set in run_review
// holds a reference to this object, so it must stay where it is while the host can call back.
struct Pass {
    AccountHost host;
    std::mutex m;
    std::condition_variable cv;
    // A count instead of a flag: until() compares two readings, so a wake-up that comes while it
    // is polling still shows as a difference.
    std::uint64_t wakes = 0;
    // Events in the order they were polled. Pointers from last() point into this vector, so a
    // later push_back or clear makes them dangle.
    std::vector<StudyEvent> seen;

    // One pass of the host's study poll after each wake-up, until `done` or a minute without one.
    template <class P>
    bool until(P&& done) {
        for (;;) {
            // Read before the poll, on purpose. If `before` is 4 and a wake-up arrives during the
            // poll, `wakes` becomes 5 and the wait below returns at once; read after the poll,
            // that wake-up would be lost and its event left lying for up to a minute.
            std::uint64_t before;
            {
                std::lock_guard lock(m);
                before = wakes;
            }
            for (StudyEvent& e : host.steps.poll_study_session(host)) {
                // Reported before the move, which may leave `e` without its contents.
                report(e);
                seen.push_back(std::move(e));
            }
            // Tested after the poll and outside the lock, so the predicate can read `seen` freely.
            // An event still in `seen` from an earlier call also satisfies it, hence the clear()
            // calls in run_review.
            if (done()) return true;
            std::unique_lock lock(m);
            // The minute starts again with each wake-up, so a busy host can keep this going
            // longer. The predicate also covers spurious wake-ups of the condition variable.
            if (!cv.wait_for(lock, std::chrono::minutes(1), [&] { return wakes != before; })) return false;
        }
    }
    template <class T>
    const T* last() const {
        // Goes backwards, so the newest event of the type is found when several are held.
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (const auto* t = std::get_if<T>(&*it)) return t;
        return nullptr;
    }
    // Prints one event as it is polled. A kind without a branch here prints nothing but is still
    // kept in `seen`.
    static void report(const StudyEvent& e) {
        if (const auto* r = std::get_if<StudyRecipes>(&e)) {
            std::printf("recipes: %zu\n", r->recipes.size());
            for (const RecipeInfo& i : r->recipes)
                std::printf("  %s item %s %s, %llu due\n", i.id.c_str(), i.edition.item_id.c_str(),
                            i.learner_red ? "red" : "black", static_cast<unsigned long long>(i.due_count));
        } else if (const auto* p = std::get_if<PendingGrades>(&e)) {
            std::printf("pending grades: %zu%s\n", p->ids.size(), p->all_saved ? "" : " (not all saved yet)");
        } else if (const auto* a = std::get_if<CardsAdded>(&e)) {
            std::printf("cards added: %s\n", a->message.c_str());
        } else if (const auto* c = std::get_if<CardPresented>(&e)) {
            std::printf("card: %s (%s to move, %zu moves from the start)\n", c->exercise.card.title.c_str(),
                        c->exercise.side_to_move == core::Side::Red ? "red" : "black", c->exercise.card.path.size());
        } else if (const auto* g = std::get_if<GradeApplied>(&e)) {
            std::printf("grade applied: reps %u, due %lld\n", g->schedule.reps, static_cast<long long>(g->schedule.due));
        } else if (const auto* d = std::get_if<SessionComplete>(&e)) {
            std::printf("no card left for item %s\n", d->item_id.c_str());
        } else if (const auto* n = std::get_if<LessonNotListed>(&e)) {
            std::printf("not listed: %s\n", n->item_id.c_str());
        } else if (const auto* r2 = std::get_if<StudyCommandResult>(&e)) {
            std::printf("result: kind %u code %u%s\n", unsigned(r2->kind), unsigned(r2->code),
                        r2->grade_in_flight ? " (grade in flight)" : "");
        } else if (const auto* s = std::get_if<SessionEnded>(&e)) {
            std::printf("session ended: %u\n", unsigned(s->code));
        }
    }
};

}  // namespace

// Returns 2 for a bundle that does not parse, and 1 when refresh, prepare or open is refused or a
// wait times out. Other ways out of the grading loop, a refused grade among them, go through the
// exit step and return 0.
int run_review(const fs::path& root, const fs::path& bundle_file, bool red, const std::vector<int>& grades,
               bool quit_after_grade) {
    std::ifstream in(bundle_file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Kept whole because the prepare callback hands over the same bytes that were parsed here.
    const std::string bundle_bytes = text.str();
    auto bundle = lesson::parse_lesson_bundle(bundle_bytes);
    if (!bundle) {
        std::fprintf(stderr, "study-store: %s\n", bundle.error().text().c_str());
        return 2;
    }
    // Apart from the video hash, which comes from the bundle, the values are constants, so two
    // runs with one bundle name the same edition.
    const app::Edition edition{"01HZY3K4ZQ7M8N9P0R1S2T3V4A", "01HZY3K4ZQ7M8N9P0R1S2T3V4B", 1, std::string(64, 'c'),
                               {"01HZY3K4ZQ7M8N9P0R1S2T3V4C", 1}, {"01HZY3K4ZQ7M8N9P0R1S2T3V4D", 1},
                               bundle->video_sha256};
    Pass pass;
    pass.host.store_dir = root;
    pass.host.service_id = "tarsu-dev";
    pass.host.owner_known = true;
    pass.host.owner_id = kReviewUser;
    pass.host.service.signed_in->store(true);
    // The count changes under the mutex, so a wake-up cannot fall between the waiter's test of the
    // predicate and its sleep.
    pass.host.service.repaint->install(std::make_shared<const std::function<void()>>([&pass] {
        std::lock_guard lock(pass.m);
        ++pass.wakes;
        pass.cv.notify_all();
    }));
    // Captures `edition` and `bundle_bytes` by reference. Both are declared before `pass`, so they
    // outlive the host on each return path; moving them below it would break that.
    install_study_session(pass.host, [&](const StudyPrepareRequest& r, const base::JobToken&)
                                         -> std::expected<PreparedStudyLesson, StudyPrepareError> {
        if (!(r.edition == edition)) return std::unexpected(StudyPrepareError{9, 3});
        return PreparedStudyLesson{edition, bundle_bytes, std::nullopt};
    });
    // Tells whether the host took the command, no more. The outcome arrives later as an event,
    // which is why the calls are paired with until().
    auto step = [](const char* what, StudyCode c) {
        std::printf("%s: %s\n", what, c == StudyCode::Ok ? "ok" : std::to_string(int(c)).c_str());
        return c == StudyCode::Ok;
    };
    // A StudyCommandResult ends the wait too, so a reported failure does not cost the full minute.
    if (!step("refresh", host_refresh_study(pass.host)) ||
        !pass.until([&] { return pass.last<StudyRecipes>() || pass.last<StudyCommandResult>(); }))
        return 1;
    if (!step("prepare", host_start_study_prepare(pass.host, edition, StudyAddLesson{*bundle, red})) ||
        !pass.until([&] { return pass.last<CardsAdded>() || pass.last<StudyCommandResult>(); }))
        return 1;
    if (!step("open", host_open_study(pass.host, edition.item_id, red))) return 1;
    for (std::size_t i = 0; i < grades.size(); ++i) {
        const int grade = grades[i];
        // A result left from the step before would satisfy the predicate at once. On the first
        // round this cannot drop the opened card, since events enter `seen` inside until() and it
        // has not run since the open.
        pass.seen.clear();
        if (!pass.until([&] {
                return pass.last<CardPresented>() || pass.last<SessionComplete>() || pass.last<StudyCommandResult>();
            }))
            return 1;
        const CardPresented* card = pass.last<CardPresented>();
        // The lesson is complete or a command result came instead. Breaking, not returning, still
        // leads through the exit step.
        if (!card) break;
        // Copied, because the clear() further down destroys the event `card` points into.
        const app::ReviewToken token = card->token;
        const std::int64_t day = learner_day(pass.host.clocks.wall_ms());
        if (!step(("grade " + std::to_string(grade)).c_str(),
                  host_submit_study_grade(pass.host, token, std::uint8_t(grade), day)))
            break;
        // Leaves before polling for the answer. With grades 3, 2, 1 this happens at i = 2, after
        // the third was handed in.
        if (quit_after_grade && i + 1 == grades.size()) break;
        pass.seen.clear();
        if (!pass.until([&] { return pass.last<GradeApplied>() || pass.last<StudyCommandResult>(); })) return 1;
        if (!pass.last<GradeApplied>()) break;
        // The card is not awaited here; the next round's until() picks it up. After the last grade
        // nothing waits for it.
        if (pass.host.study->commands) (void)post_study_command(*pass.host.study, StudyNextCard{});
    }
    // Counted before the exit step runs, from the first scope, or 0 when there is none.
    const std::size_t receipts = pass.host.study->scopes.empty() ? 0 : pass.host.study->scopes.begin()->second.receipts.size();
    host_finish_study_at_exit(pass.host);
    std::printf("closed (%zu grade%s not confirmed by the worker written at exit)\n", receipts, receipts == 1 ? "" : "s");
    std::fflush(stdout);
    return 0;
}

}  // namespace study_store_tool

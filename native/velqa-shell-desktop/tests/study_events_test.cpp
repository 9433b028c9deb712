// The study session's events on screen, taken from a real study worker over a scratch study
// root, and the ready lesson boards written into a real learning index.
#include "velqa-shell-desktop/study/study_events.hpp"

#include <gtest/gtest.h>

#include "../../velqa-account-host/tests/study_fixtures.hpp"
#include "velqa-account-host/host.hpp"
#include "velqa-app/learn/learn_notes.hpp"
#include "velqa-lesson/bundle.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-shell-desktop/lesson/lesson_actions.hpp"
#include "velqa-shell-desktop/startup/app.hpp"

namespace study_events_test {

using namespace velqa;
using namespace velqa::shell;
using study_fixtures::WorkerRig;
using accounthost::CardPresented;
using accounthost::GradeApplied;
using accounthost::StudyCode;
using accounthost::StudyCommandResult;

// The program's side as the events see it: what was put on the board, asked for and ended.
struct Screen {
    // The callbacks below capture this, so a Screen has to stay where it was built; a copy would
    // still count into the first one.
    App app;
    UiShell shell;
    std::vector<std::string> presented;  // card ids
    int next_requests = 0, next_recipes = 0, finished = 0;
    StudyEventCalls calls;
    Screen() {
        calls.record_shown = [] { return false; };
        calls.present_card = [this](app::DrillExercise e) {
            presented.push_back(e.card.id);
            // True tells the handler that the card's position opened. A test that needs a refusal
            // swaps in a callback returning false.
            return true;
        };
        calls.finish = [this] { ++finished; };
        // Both requests are just counted here. No next card or recipe arrives by itself, so a test
        // reads the counters and sends the following event by hand.
        app.lesson_review.request_next_review_card = [this](App&, UiShell&) { ++next_requests; };
        app.lesson_review.open_next_due_recipe = [this](App&, UiShell&) { ++next_recipes; };
    }
    void handle(accounthost::StudyEvent e) { handle_study_event(app, shell, calls, std::move(e)); }
};

// A worker with the lesson added for Red and its first card presented.
struct PresentedRig {
    // The rig is declared before the worker because the worker is made from it; members are
    // destroyed in reverse order, so the worker goes first.
    WorkerRig rig;
    std::unique_ptr<accounthost::StudyWorker> worker = rig.worker(accounthost::StudyRefresh{});
    CardPresented card;
    PresentedRig() {
        // EXPECT rather than ASSERT: GoogleTest's ASSERT macros return from the function, which a
        // constructor does not allow. After a failure the card stays default-built and the test
        // runs on.
        EXPECT_EQ(worker->add_lesson({rig.lesson, true}), StudyCode::Ok);
        EXPECT_EQ(worker->open({rig.edition.item_id, true, std::nullopt}), StudyCode::Ok);
        auto shown = WorkerRig::events_of<CardPresented>(rig.drain());
        EXPECT_EQ(shown.size(), 1u);
        if (!shown.empty()) card = shown.back();
    }
    // The grade's confirmation, as the worker sends it.
    GradeApplied grade(const app::ReviewToken& token) {
        // Grades through the real worker, so the confirmation carries the worker's own data for
        // this token. As the function returns a value it cannot use ASSERT, and a missing event
        // yields an empty GradeApplied.
        EXPECT_EQ(worker->grade({token, 3, 20'000}), StudyCode::Ok);
        auto applied = WorkerRig::events_of<GradeApplied>(rig.drain());
        EXPECT_EQ(applied.size(), 1u);
        return applied.empty() ? GradeApplied{} : applied.back();
    }
    CardPresented next() {
        // Asks the worker for one more card and expects exactly one event back. The test that uses
        // it grades the current card first.
        EXPECT_EQ(worker->next_card(), StudyCode::Ok);
        auto shown = WorkerRig::events_of<CardPresented>(rig.drain());
        EXPECT_EQ(shown.size(), 1u);
        return shown.empty() ? CardPresented{} : shown.back();
    }
};

TEST(StudyEvents, APresentedCardGoesOnTheBoardOnlyWhileItsGuardHolds) {
    PresentedRig w;
    Screen s;
    s.app.lesson.notice = "Đang kiểm tra lịch ôn…";
    s.app.lesson_review.next_card_requested = true;

    // The account moved on after the card was sent: nothing on screen changes.
    CardPresented stale = w.card;
    // The guard reads its generation through a pointer, so raising the counter outdates the card
    // that was already sent. The request flag set above must survive this: a dropped card does not
    // answer it.
    w.rig.context.guard.generation->fetch_add(1);
    s.handle(stale);
    EXPECT_TRUE(s.presented.empty());
    EXPECT_FALSE(s.app.lesson_review.presented_card);
    EXPECT_FALSE(s.app.lesson_review.session);
    EXPECT_TRUE(s.app.lesson_review.next_card_requested);
    EXPECT_EQ(s.app.lesson.notice, "Đang kiểm tra lịch ôn…");

    // A fresh worker's card is shown and becomes the attempt on the board, once its position
    // opened.
    PresentedRig fresh;
    // The working callback is kept aside while one that refuses takes its place. A refusal must
    // leave no attempt behind, and the very same card can then be handled again with success.
    auto present = s.calls.present_card;
    s.calls.present_card = [](app::DrillExercise) { return false; };
    s.handle(fresh.card);
    EXPECT_FALSE(s.app.lesson_review.presented_card);
    s.calls.present_card = present;
    s.handle(fresh.card);
    // One entry, not two: the refusing callback recorded nothing.
    ASSERT_EQ(s.presented, std::vector<std::string>{fresh.card.exercise.card.id});
    ASSERT_TRUE(s.app.lesson_review.presented_card);
    EXPECT_EQ(s.app.lesson_review.presented_card->token, fresh.card.token);
    EXPECT_TRUE(s.app.lesson_review.session);
    EXPECT_FALSE(s.app.lesson_review.next_card_requested);
    EXPECT_EQ(s.app.lesson_review.card_number, 1u);
    EXPECT_EQ(s.app.lesson.scene_held, 0);  // no lesson board open

    // The next card of the same recipe counts on; a lapsed media binding drops one.
    (void)fresh.grade(fresh.card.token);
    CardPresented second = fresh.next();
    CardPresented lapsed = second;
    auto media = std::make_shared<content::MediaSessionShared>();
    // The binding ties the card to a media session that ends at 5 s sharp. The token is still that
    // of the second card, so the same attempt can be offered twice with different clocks.
    lapsed.binding = content::MediaSessionSnapshot{media, content::Instant{5, 0}};
    s.calls.now = [] { return content::Instant{5, 0}; };  // at the deadline: too late
    s.handle(lapsed);
    EXPECT_EQ(s.presented.size(), 1u);
    // One nanosecond before the deadline is still in time, so the limit itself is excluded. The
    // card number then goes from 1 to 2, not to 3, because the dropped try was not counted.
    s.calls.now = [] { return content::Instant{4, 999'999'999}; };
    s.handle(lapsed);
    EXPECT_EQ(s.presented.size(), 2u);
    EXPECT_EQ(s.app.lesson_review.card_number, 2u);
    EXPECT_EQ(s.app.lesson_review.presented_card->token, second.token);

    // The open review lapses with its binding, even without an event.
    media->active.store(false);
    // The clock still stands before the deadline, so it is the cleared active flag, shared with
    // the binding through the pointer, that ends the review. It also calls finish once.
    end_lapsed_lesson_review(s.app, s.calls);
    EXPECT_FALSE(s.app.lesson_review.session);
    EXPECT_EQ(s.finished, 1);
}

// The program lends the window's pages to the shell per call: the poll hands its events over
// inside that loan, so the card's page switch reaches the page the window shows.
TEST(StudyEvents, ThePollHandlesItsEventsWithTheWindowsPages) {
    PresentedRig w;
    Screen s;
    bool lent = false;
    std::vector<bool> lent_when_presented;
    // The flag is true just while run() executes. A handler that put the card on the board before
    // or after the loan would therefore record false.
    s.calls.with_pages = [&](const std::function<void()>& run) {
        lent = true;
        run();
        lent = false;
    };
    s.calls.present_card = [&](app::DrillExercise) {
        lent_when_presented.push_back(lent);
        return true;
    };
    poll_study_events(s.app, s.shell, s.calls);  // nothing queued: no loan needed
    // The event is queued on the app's host, where the poll picks it up, instead of being passed
    // to the handler directly as in the other tests.
    s.app.host.study_events.push_back(w.card);
    poll_study_events(s.app, s.shell, s.calls);
    // Comparing the whole vector checks two things at once: the card was presented exactly once,
    // and the pages were lent at that moment.
    EXPECT_EQ(lent_when_presented, std::vector<bool>{true});
    EXPECT_TRUE(s.app.host.study_events.empty());
}

TEST(StudyEvents, OnlyTheConfirmationOfTheAttemptOnTheBoardCounts) {
    PresentedRig w;
    Screen s;
    s.handle(w.card);
    // Both flags are set by hand, as if the user had graded the card and wanted to go on. The
    // confirmation must clear the first and act on the second.
    s.app.lesson_review.grade_in_flight = true;
    s.app.lesson_review.advance_after_grade = true;

    // Another attempt's confirmation (a second worker's card of the same lesson).
    PresentedRig other;
    // The lesson is the same but the token is not. Matching by lesson would end the wait for a
    // grade that has not been confirmed yet.
    s.handle(other.grade(other.card.token));
    EXPECT_TRUE(s.app.lesson_review.grade_in_flight);
    EXPECT_EQ(s.next_requests, 0);

    // This token equals the one of the presented card, so the grade is settled and, with
    // advance_after_grade set, one next card is asked for.
    s.handle(w.grade(w.card.token));
    EXPECT_FALSE(s.app.lesson_review.grade_in_flight);
    EXPECT_EQ(s.next_requests, 1);
}

TEST(StudyEvents, CommandResultsBecomeOneLine) {
    // Dereferenced without a check, so both codes must have a text of their own.
    const std::string io = *study_code_notice(StudyCode::Io), busy = *study_code_notice(StudyCode::Busy);
    // Each row holds the event, the state of the pass before it, and what must be on screen after
    // it. In the event the first value says whether a grade is in flight and the last is the code:
    // 17 gives Io's text, 18 gives Busy's.
    struct Case {
        const char* name;
        StudyCommandResult result;
        bool queue_requested, with_queue;
        std::optional<std::string> notice;
        bool skipped;
        int next_recipes;
    };
    // Rows three and four differ in the flag and the code. Without a grade in flight the lesson is
    // skipped, the old line stays and the next recipe is opened; with one in flight the pass stops
    // there, and the line asks for a retry.
    const std::vector<Case> cases{
        {"session changed clears", {false, 3, 13}, false, false, std::nullopt, false, 0},
        {"failed grade asks for a retry", {true, 4, 17}, false, false, io + std::string(kRetryGradeSuffix), false, 0},
        {"a pass's lesson that did not open is skipped", {false, 2, 21}, false, true, "cũ", true, 1},
        {"an open with a grade in flight is no skip", {true, 2, 18}, false, true,
         busy + std::string(kRetryGradeSuffix), false, 0},
        {"while the recipes were asked for", {false, 0, 17}, true, true, io, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        set_lesson_notice(s.app, "cũ");
        // Starting from true makes the check at the end meaningful: a new text has to reset it, or
        // the window would take the line as already shown.
        s.app.lesson.notice_shown = true;  // the window shows it
        // The window's own line starts with the same text, so that clearing the lesson's notice
        // can be seen to clear this one as well.
        s.app.notice = "cũ";
        s.app.lesson_review.next_card_requested = true;
        s.app.lesson_review.queue_requested = c.queue_requested;
        // A queue that is present means a pass over several recipes is under way; without one the
        // event belongs to the review of a single lesson.
        if (c.with_queue) s.app.lesson_review.recipe_queue = std::deque<std::string>{"r2"};
        s.handle(c.result);
        EXPECT_EQ(s.app.lesson.notice, c.notice);
        EXPECT_EQ(s.app.lesson_review.lesson_skipped, c.skipped);
        EXPECT_EQ(s.next_recipes, c.next_recipes);
        // When the pass goes on to its next recipe these two flags are left unchecked. Otherwise
        // the wait for a card is over, and the grade flag follows the event.
        if (c.next_recipes == 0) {
            EXPECT_FALSE(s.app.lesson_review.next_card_requested);
            EXPECT_EQ(s.app.lesson_review.grade_in_flight, c.result.grade_in_flight);
        }
        // A failure while the recipes were awaited withdraws the request and drops the queue too,
        // even the one that still held "r2".
        if (c.queue_requested) {
            EXPECT_FALSE(s.app.lesson_review.recipe_queue);
            EXPECT_FALSE(s.app.lesson_review.queue_requested);
        }
        if (!c.notice) {
            EXPECT_FALSE(s.app.notice) << "the window's line goes with it";
        } else if (*c.notice != "cũ") {
            EXPECT_FALSE(s.app.lesson.notice_shown) << "a new line is shown even over the old one";
        }
    }
}

TEST(StudyEvents, PendingGradesWarnOnlyWhenSomeLiveOnlyInMemory) {
    // The warning needs both a grade in the list and a false flag. An empty list with false stays
    // quiet, as does one grade with true; two grades with false show the line.
    for (const auto& [grades, shown] : std::vector<std::pair<accounthost::PendingGrades, bool>>{
             {{{}, false}, false}, {{{"a"}, true}, false}, {{{"a", "b"}, false}, true}}) {
        Screen s;
        s.handle(grades);
        EXPECT_EQ(s.app.lesson.notice, shown ? std::optional(std::string(kPendingGradesNotice)) : std::nullopt);
    }
}

TEST(StudyEvents, RecipesFillTheQueueOfARequestedPassAndTheEndsFinishOrGoOn) {
    Screen s;
    accounthost::StudyRecipes recipes;
    // The first element is spelled out as a pair so that the braced ones after it take its type.
    // Recipe b has nothing due and must be left out, which makes the queue a, c in the order
    // received.
    for (auto [id, due] : {std::pair{"a", 2}, {"b", 0}, {"c", 1}}) {
        accounthost::RecipeInfo r;
        r.id = id;
        r.due_count = std::uint64_t(due);
        recipes.recipes.push_back(r);
    }
    s.handle(recipes);  // nobody asked
    EXPECT_FALSE(s.app.lesson_review.recipe_queue);
    s.app.lesson_review.queue_requested = true;
    s.handle(recipes);
    EXPECT_EQ(s.app.lesson_review.recipe_queue, (std::deque<std::string>{"a", "c"}));
    EXPECT_EQ(s.next_recipes, 1);

    // Inside a pass neither a lesson that is not listed nor a completed session ends the review.
    // Each moves on to the next recipe, taking the counter from 1 to 3 while finished stays 0.
    s.handle(accounthost::LessonNotListed{});
    EXPECT_TRUE(s.app.lesson_review.lesson_skipped);
    s.handle(accounthost::SessionComplete{});
    EXPECT_EQ(s.next_recipes, 3);
    EXPECT_EQ(s.finished, 0);

    // An ended session drops the queue. From here on the same two events are read as belonging to
    // a single lesson, so completion now finishes and shows a line.
    s.handle(accounthost::SessionEnded{std::uint8_t(StudyCode::Io)});
    EXPECT_FALSE(s.app.lesson_review.recipe_queue);
    EXPECT_EQ(s.finished, 1);
    EXPECT_EQ(s.app.lesson.notice, study_code_notice(StudyCode::Io));

    s.handle(accounthost::SessionComplete{});  // a single lesson's review
    EXPECT_EQ(s.finished, 2);
    EXPECT_EQ(s.app.lesson.notice, std::string(kLessonReviewDone));
    s.handle(accounthost::LessonNotListed{});
    EXPECT_EQ(s.app.lesson.notice, std::string(kLessonNotListedNotice));

    // The two events differ in their last flag alone. With true the offer names the lesson "bai";
    // with false an offer is still made, but without a lesson key.
    s.handle(accounthost::CardsAdded{"bai", "r", "Đã thêm 4 thẻ", true, true});
    ASSERT_TRUE(s.app.lesson.review_offer);
    EXPECT_EQ(s.app.lesson.review_offer->lesson_key, "bai");
    s.handle(accounthost::CardsAdded{"bai", "r", "Đã thêm 4 thẻ", true, false});
    EXPECT_EQ(s.app.lesson.review_offer->lesson_key, std::nullopt);
}

// --- the lesson index ---------------------------------------------------------------------

const std::string view_item_id = "01HZY3K4ZQ7M8N9P0R1S2T3V4B";

// The item id has to be the one the tests look for later: it comes back as the lesson id of the
// video references, and it is the key under which the catalog holds the lesson.
app::LessonBoardReady ready_board(const lesson::LessonBundle& bundle) {
    app::LessonBoardReady r;
    r.item_id = view_item_id;
    r.title = "Bài 1";
    r.board.bundle = bundle;
    return r;
}

TEST(StudyEvents, AReadyBoardIsIndexedOnce) {
    study_fixtures::ScratchRoot dir;
    const lesson::LessonBundle bundle = study_fixtures::test_lesson();
    const auto positions = lesson::collect_timeline_positions(bundle);
    ASSERT_FALSE(positions.empty());
    app::LearnContext learn;
    const app::LearnLibraries libs{dir.path, nullptr, {}};
    app::StoreView view;
    view.boards_ready.push_back(ready_board(bundle));
    // The result counts the boards taken from the view, and the list is emptied with them. That is
    // why a second call finds nothing and returns 0.
    EXPECT_EQ(index_ready_lesson_boards(learn, libs, view), 1u);
    EXPECT_TRUE(view.boards_ready.empty());
    EXPECT_EQ(index_ready_lesson_boards(learn, libs, view), 0u);
    const auto refs = app::learn_index_references(learn, positions.front().fen);
    ASSERT_FALSE(refs.empty());
    std::size_t videos = 0;
    // video() gives null for references of another kind, so it is tested before use; each match
    // adds one to the sum.
    for (const app::PositionRef& r : refs) videos += r.video() && r.video()->lesson_id == view_item_id;
    EXPECT_GE(videos, 1u);

    // The same board again replaces its notes.
    view.boards_ready.push_back(ready_board(bundle));
    EXPECT_EQ(index_ready_lesson_boards(learn, libs, view), 1u);
    // An equal number of references shows replacement. Had the notes been appended, the position
    // would now list the lesson twice.
    EXPECT_EQ(app::learn_index_references(learn, positions.front().fen).size(), refs.size());
}

// A lesson the saved catalog no longer holds loses its segments, once per request.
TEST(StudyEvents, APruneRequestDropsTheSegmentsOfLessonsThatLeftTheCatalog) {
    study_fixtures::ScratchRoot dir;
    const lesson::LessonBundle bundle = study_fixtures::test_lesson();
    const std::string fen = lesson::collect_timeline_positions(bundle).front().fen;
    app::LearnContext learn;
    const app::LearnLibraries libs{dir.path, nullptr, {}};
    app::StoreView view;
    view.boards_ready.push_back(ready_board(bundle));
    ASSERT_EQ(index_ready_lesson_boards(learn, libs, view), 1u);
    // Looks the position up anew on each call, so it reports what the index holds at that moment.
    // Counting every video is enough, as a single lesson was indexed.
    const auto videos = [&] {
        std::size_t n = 0;
        for (const app::PositionRef& r : app::learn_index_references(learn, fen)) n += r.video() != nullptr;
        return n;
    };
    ASSERT_GE(videos(), 1u);

    bool request = false;
    EXPECT_FALSE(prune_left_lesson_segments(learn, request, view)) << "no request, no pass";
    EXPECT_GE(videos(), 1u);
    // The lesson is put into the catalog before the first requested pass. The pass still runs and
    // clears the request, but has no segments to remove.
    view.items[view_item_id].item_id = view_item_id;
    request = true;
    EXPECT_TRUE(prune_left_lesson_segments(learn, request, view));
    EXPECT_FALSE(request);
    EXPECT_GE(videos(), 1u) << "still in the catalog";
    view.items.clear();
    // The request has to be raised again, since the previous pass took it back. With the catalog
    // now empty, the lesson's segments go.
    request = true;
    EXPECT_TRUE(prune_left_lesson_segments(learn, request, view));
    EXPECT_EQ(videos(), 0u);
}

TEST(StudyEvents, AnIndexThatDoesNotOpenIsLoggedOnce) {
    study_fixtures::ScratchRoot dir;
    // A directory under the index's file name makes opening it fail, without relying on file
    // permissions.
    std::filesystem::create_directories(dir.path / "learn-index.tsb");  // not a file
    app::LearnContext learn;
    const app::LearnLibraries libs{dir.path, nullptr, {}};
    app::StoreView view;
    const lesson::LessonBundle bundle = study_fixtures::test_lesson();
    ::testing::internal::CaptureStderr();
    view.boards_ready = {ready_board(bundle), ready_board(bundle)};
    // Two boards are counted although the index could not be opened, so the result says how many
    // were handled, not how many were written.
    EXPECT_EQ(index_ready_lesson_boards(learn, libs, view), 2u);
    view.boards_ready = {ready_board(bundle)};
    EXPECT_EQ(index_ready_lesson_boards(learn, libs, view), 1u);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Three boards over two calls leave one line. Comparing all of the captured text also rules
    // out any other output on stderr.
    EXPECT_EQ(err, "[learn] chỉ mục đoạn video: Đường chỉ mục học liệu không phải tệp thường. Nguồn được giữ nguyên.\n");
}

}  // namespace study_events_test

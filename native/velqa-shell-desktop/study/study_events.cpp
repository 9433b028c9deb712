/*
 * Applies the study worker's events to the lesson review state and the screen. Each poll takes the
 * queued events, ends a review whose guard has lapsed, then passes the events in order to one
 * visitor, and finally indexes the lesson boards that became ready. The visitor reaches the pass
 * through hooks in the review state and the screen through the caller's callbacks, and an unset
 * one is skipped. Whether a recipe queue is present, even an empty one, decides if the end of a
 * lesson continues a pass or finishes the review.
 */
#include "velqa-shell-desktop/study/study_events.hpp"

#include <utility>
#include <variant>

#include "velqa-account-host/host.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/lesson/lesson_actions.hpp"
#include "velqa-shell-desktop/lesson/lesson_host.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/study/review_card.hpp"
#include "velqa-shell-desktop/study/study_wiring.hpp"

namespace velqa::shell {
namespace {

using namespace accounthost;

void run_review_hook(const std::function<void(App&, UiShell&)>& f, App& app, UiShell& shell) {
    if (f) f(app, shell);
}

// A review without a queue ends: the session and the card's attempt go with the learner's
// game coming back.
void finish_lesson_review(App& app, const StudyEventCalls& calls) {
    app.lesson_review.session.reset();
    app.lesson_review.presented_card.reset();
    if (calls.finish) calls.finish();
}

// The review pass's table when it gave one, else the lesson actions'.
std::optional<std::string> study_event_notice(const LessonReviewState& r, std::uint8_t code) {
    return r.code_message ? r.code_message(code) : study_code_notice(StudyCode(code));
}

void study_notice_from_code(App& app, std::uint8_t code) {
    set_lesson_notice(app, study_event_notice(app.lesson_review, code));
}

struct StudyEventVisitor {
    App& app;
    UiShell& shell;
    const StudyEventCalls& calls;
    // Bound from app, so app has to stay declared above it.
    LessonReviewState& r = app.lesson_review;

    void operator()(StudyRecipes& e) {
        // Recipe lists also arrive without a pass having asked for them; those must not start one.
        if (!r.queue_requested) return;
        r.queue_requested = false;
        // Due counts of 3, 0 and 2 leave two ids. If none is due the queue stays empty, and the
        // hook then ends the pass with its closing line.
        r.recipe_queue.emplace();
        for (const RecipeInfo& recipe : e.recipes)
            if (recipe.due_count != 0) r.recipe_queue->push_back(recipe.id);
        run_review_hook(r.open_next_due_recipe, app, shell);
    }
    void operator()(PendingGrades& e) {
        if (!e.ids.empty() && !e.all_saved) set_lesson_notice(app, std::string(kPendingGradesNotice));
    }
    void operator()(CardsAdded& e) {
        app.lesson.review_offer = LessonReviewOffer{
            e.message, e.has_cards ? std::optional(e.item_id) : std::nullopt, e.learner_red};
    }
    void operator()(CardPresented& e) {
        // A card whose session or media binding ended while it was queued is dropped before it
        // changes anything.
        if (!lesson_review_guard_holds(e.context, e.binding, calls.now ? calls.now() : content::monotonic_now())) return;
        // Compares with the card shown before, so it must run before presented_card is replaced
        // below. Cards from recipes A, A, B are numbered 1, 2, 1.
        if (!r.presented_card || r.presented_card->token.recipe != e.token.recipe)
            r.card_number = 1;
        else
            ++r.card_number;
        if (calls.record_shown && calls.record_shown() && calls.leave_record_for_card) {
            // Raised only around the call: leave_record_for_card reads it to decide whether the
            // lesson view is kept.
            r.keep_lesson_view = app.lesson.lesson_active;
            calls.leave_record_for_card();
            r.keep_lesson_view = false;
        }
        // The board gets a copy of the exercise, because the original is moved into presented_card
        // afterwards.
        const bool on_board = calls.present_card && calls.present_card(e.exercise);
        app.lesson.scene_held = app.lesson.board && on_board ? 1 : 0;
        // A card whose position did not open is no attempt on the board (its notice says why).
        if (on_board) r.presented_card = PresentedLessonCard{e.token, std::move(e.exercise), e.item_id, e.learner_red};
        // Kept even when the card did not reach the board, so the lapse check can still end this
        // review.
        r.session = LessonReviewSession{std::move(e.context), std::move(e.binding)};
        r.advance_after_grade = false;
        r.grade_in_flight = false;
        r.next_card_requested = false;
    }
    void operator()(GradeApplied& e) {
        // A confirmation for an earlier card must not release or advance the current one.
        if (!r.presented_card || !(r.presented_card->token == e.token)) return;
        r.grade_in_flight = false;
        if (r.advance_after_grade) run_review_hook(r.request_next_review_card, app, shell);
    }
    void operator()(SessionComplete&) {
        if (r.recipe_queue) return run_review_hook(r.open_next_due_recipe, app, shell);
        finish_lesson_review(app, calls);
        set_lesson_notice(app, std::string(kLessonReviewDone));
    }
    void operator()(LessonNotListed&) {
        if (r.recipe_queue) {
            r.lesson_skipped = true;
            return run_review_hook(r.open_next_due_recipe, app, shell);
        }
        set_lesson_notice(app, std::string(kLessonNotListedNotice));
    }
    void operator()(StudyCommandResult& e) {
        // This answers the refresh a pass was waiting for, so the pass is dropped before it opened
        // a lesson and the code's line is shown.
        if (r.queue_requested) {
            r.recipe_queue.reset();
            r.queue_requested = false;
        } else if (e.kind == 2 && !e.grade_in_flight && r.recipe_queue) {
            // A lesson of the pass that did not open: the pass goes on without it.
            r.lesson_skipped = true;
            return run_review_hook(r.open_next_due_recipe, app, shell);
        }
        r.next_card_requested = false;
        // Tells the next-card request whether to retry the held grade; the suffix below names that
        // same button, and is added only when the code has a line at all.
        r.grade_in_flight = e.grade_in_flight;
        std::optional<std::string> text = study_event_notice(r, e.code);
        if (text && e.grade_in_flight) *text += kRetryGradeSuffix;
        set_lesson_notice(app, std::move(text));
    }
    void operator()(SessionEnded& e) {
        // The pass state goes first, then the review is finished, and the code's line is set last
        // so that it stands after the screen change.
        r.recipe_queue.reset();
        r.queue_requested = false;
        r.review_all = false;
        finish_lesson_review(app, calls);
        study_notice_from_code(app, e.code);
    }
};

}  // namespace

void set_lesson_notice(App& app, std::optional<std::string> text) {
    LessonShellState& l = app.lesson;
    // The window's line is cleared only while it still holds this lesson notice; a line set by
    // something else since then stays.
    if (!text && l.notice_shown && app.notice == l.notice) app.notice.reset();
    l.notice = std::move(text);
    l.notice_shown = false;
}

// Without a media binding the study context alone decides. With one, its state must be active and
// the deadline still ahead: for a deadline at 10 s, 9.9 s holds and exactly 10 s does not.
bool lesson_review_guard_holds(const StudyContext& guard, const std::optional<content::MediaSessionSnapshot>& binding,
                               content::Instant now) {
    if (!study_context_current(guard) || !guard.running || !guard.running->load(std::memory_order_acquire))
        return false;
    if (!binding) return true;
    if (!binding->state || !binding->state->active.load(std::memory_order_acquire)) return false;
    return !binding->deadline || now < *binding->deadline;
}

void handle_study_event(App& app, UiShell& shell, const StudyEventCalls& calls, StudyEvent event) {
    std::visit(StudyEventVisitor{app, shell, calls}, event);
}

void end_lapsed_lesson_review(App& app, const StudyEventCalls& calls) {
    LessonReviewState& r = app.lesson_review;
    if (!r.session) return;
    const content::Instant now = calls.now ? calls.now() : content::monotonic_now();
    if (lesson_review_guard_holds(r.session->guard, r.session->binding, now)) return;
    r.recipe_queue.reset();
    r.queue_requested = false;
    r.review_all = false;
    finish_lesson_review(app, calls);
}

std::size_t index_ready_lesson_boards(app::LearnContext& learn, const app::LearnLibraries& libraries,
                                      app::StoreView& view) {
    // Emptying the list up front means no board is indexed twice. The result counts the boards
    // taken, whether or not indexing them succeeded.
    std::vector<app::LessonBoardReady> ready = std::exchange(view.boards_ready, {});
    for (app::LessonBoardReady& board : ready) {
        app::LessonIndexJob job{board.item_id, {}, board.title, std::move(board.board.bundle)};
        // A lesson missing from the catalog is indexed with an empty parent id.
        if (const store::CatalogItem* item = app::find_catalog_item(view, board.item_id))
            job.parent_id = item->parent_id.value_or("");
        app::index_lesson_segments(learn, libraries, job);
    }
    return ready.size();
}

bool prune_left_lesson_segments(app::LearnContext& learn, bool& request, const app::StoreView& view) {
    // The request is cleared as it is read, so one request leads to one pruning.
    if (!std::exchange(request, false)) return false;
    app::prune_lesson_segments(learn, view);
    return true;
}

void poll_study_events(App& app, UiShell& shell, const StudyEventCalls& calls) {
    // Events queued while these are being handled wait for the next poll, and the loop never walks
    // a list that is growing.
    std::vector<StudyEvent> events = std::exchange(app.host.study_events, {});
    const auto handle = [&] {
        // Runs before the events, so a lapsed review is already closed when a new card arrives.
        end_lapsed_lesson_review(app, calls);
        for (StudyEvent& e : events) handle_study_event(app, shell, calls, std::move(e));
    };
    // The pages are borrowed only when there is something to handle or a review that may lapse.
    // The handler refers to locals of this function, so with_pages has to run it before returning.
    if (calls.with_pages && (!events.empty() || app.lesson_review.session))
        calls.with_pages(handle);
    else
        handle();
    if (!app.host.store_view.boards_ready.empty())
        (void)index_ready_lesson_boards(app.learn, app::learn_libraries(app.library), app.host.store_view);
}

// The callbacks hold references to app and shell, so both must outlive the result.
StudyEventCalls program_study_event_calls(App& app, UiShell& shell) {
    StudyEventCalls c;
    c.record_shown = [&app] { return bool(app.record_wiring && app.record_wiring->view.state); };
    c.leave_record_for_card = [&app, &shell] {
        LessonShellState& l = app.lesson;
        // The workspace waits beside the lesson board until the card is left.
        if (app.lesson_review.keep_lesson_view && app.root && app.root->record && app.root->record->workspace) {
            l.saved_view = std::move(*app.root->record->workspace);
            app.root->record->workspace.reset();
        }
        // The retain flag holds only while the activity is left; the earlier value comes back
        // afterwards, so later departures behave as before.
        const bool retain = std::exchange(shell.activity.retain, app.lesson_review.keep_lesson_view);
        if (shell.services.leave_activity) shell.services.leave_activity(app, shell);
        shell.activity.retain = retain;
        sync_lesson_player(app, shell);
    };
    c.present_card = [&app, &shell](app::DrillExercise card) {
        return open_review_card(app, shell, std::move(card));
    };
    // Copied at this moment: calls made before the study wiring exists handle events without the
    // pages.
    if (app.study_wiring) c.with_pages = app.study_wiring->around_pages;
    c.finish = [&app, &shell] {
        // Only a pass on the board leaves for the learning page; a session that ends without
        // one (a sign-out from the settings) leaves the person where they are.
        const bool on_board = shell.review_session_open || (app.study_wiring && app.study_wiring->board_pass);
        close_review_pass(app, shell);
        if (on_board) screens::switch_screen(shell.home, screens::Screen::Learn);
    };
    return c;
}

}  // namespace velqa::shell

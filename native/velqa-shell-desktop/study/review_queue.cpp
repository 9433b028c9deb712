/*
 * Builds and advances review passes over drill cards and lessons. A drill pass lives in the study
 * wiring as a shared pass object beside a copy of the deck it was built from, and the lesson part
 * lives in the lesson review state as a queue of recipe ids. The pass for everything due tries its
 * drill cards first and, when none opens, asks the account host to refresh the study session; the
 * recipes event then fills the queue, and lessons open from it one by one. Passes for one lesson
 * or a given card list first clear that queue, so a finished card cannot continue an older pass.
 */
#include "velqa-shell-desktop/study/review_queue.hpp"

#include <cstdio>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "velqa-account-host/host.hpp"
#include "velqa-account-host/study/study_host.hpp"
#include "velqa-account-host/study/study_session.hpp"
#include "velqa-app/learn/lesson_cards.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/learn/lesson_window_player.hpp"
#include "velqa-shell-desktop/lesson/lesson_actions.hpp"
#include "velqa-shell-desktop/lesson/lesson_host.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/study/review_card.hpp"
#include "velqa-shell-desktop/study/review_forward.hpp"
#include "velqa-shell-desktop/study/review_host.hpp"
#include "velqa-shell-desktop/study/study_wiring.hpp"

namespace velqa::shell {
namespace {

using accounthost::StudyCode;

// A code without a message assigns none, which clears the notice that stands there.
void show_code(App& app, StudyCode code) { app.notice = study_code_message(std::uint8_t(code)); }

// Opens one lesson of the queue through the study worker: Ok when it was asked to open.
StudyCode open_recipe(accounthost::AccountHost& h, const std::string& recipe_id, std::deque<std::string>& queue) {
    if (!h.study) return StudyCode::NotFound;
    accounthost::StudySession& s = *h.study;
    const accounthost::StudyClient client = accounthost::study_client_of(h);
    // The queue's recipes belong to the owner the session was opened for. A missing owner on
    // either side counts as changed, so an id is not opened for somebody else.
    const auto owner = accounthost::study_owner(client);
    if (!owner || !s.owner || *s.owner != *owner) return StudyCode::SessionChanged;
    if (s.grade_in_flight) {
        // The lesson opens once the grade is settled: it stays first in the queue.
        const StudyCode c = accounthost::retry_study_commit(s, client);
        // The caller has already popped this id, so it goes back to the front or the lesson would
        // be lost once the grade is settled. When the retry itself fails, the id stays out and the
        // caller goes on to the next one.
        if (c == StudyCode::Ok) queue.push_front(recipe_id);
        return c;
    }
    // Points into the session's recipe list, so that list must stay unchanged until the open
    // command is handed over.
    const accounthost::RecipeInfo* recipe = nullptr;
    for (const accounthost::RecipeInfo& r : s.recipes)
        if (r.id == recipe_id) {
            recipe = &r;
            break;
        }
    if (!recipe) return StudyCode::WrongState;
    accounthost::StudyOpen open{recipe->edition.item_id, recipe->learner_red, recipe_id};
    // A worker already running this edition takes the command directly. Otherwise the edition has
    // to be prepared first, which needs a store directory; the command travels with the
    // preparation.
    if (accounthost::host_study_worker_matches(h, recipe->edition))
        return accounthost::post_study_command(s, std::move(open));
    if (h.store_dir.empty()) return StudyCode::WrongState;
    return accounthost::host_start_study_prepare(h, recipe->edition, std::move(open));
}

// The pass leaves the board for the learning page.
void leave_review_board(App& app, UiShell& shell) {
    close_review_pass(app, shell);
    screens::switch_screen(shell.home, screens::Screen::Learn);
}

}  // namespace

std::optional<std::string> study_code_message(std::uint8_t code) {
    // Codes outside the listed ones, such as NotFound or WrongState, share the general failure
    // line.
    switch (StudyCode(code)) {
        case StudyCode::Ok:
        case StudyCode::SessionChanged: return std::nullopt;
        case StudyCode::SignInRequired:
        case StudyCode::Io:
        case StudyCode::Busy:
        case StudyCode::Conflict:
        case StudyCode::InvalidData: return study_code_notice(StudyCode(code));
        default: return std::string(kReviewPassFailedLine);
    }
}

std::deque<std::string> review_queue_cards(const app::SrsStore& srs, const app::DrillDeck& deck,
                                           const app::StoreView& catalog, std::int64_t now_s) {
    static const std::set<std::string, std::less<>> kNone;
    // A clock before the epoch counts as 0.
    return app::drill_review_queue(srs, deck, std::max<std::int64_t>(now_s, 0), [&](std::string_view id) {
        return parse_lesson_ref(deck, catalog, kNone, id).first;
    });
}

bool lesson_reviewed_by_study(const app::StoreView& catalog, std::string_view item_id) {
    // An id missing from the catalog gives false, so its review goes through the drill cards.
    const auto it = catalog.items.find(item_id);
    // A scene lesson (a scene reference that is not null) is reviewed from the learner's cards.
    return it != catalog.items.end() && it->second.kind == "lesson" && (!it->second.scene || it->second.scene->is_null());
}

void start_lesson_review_check(App& app, UiShell& shell, std::uint32_t drill_cards) {
    (void)shell;
    accounthost::AccountHost& h = app.host;
    LessonReviewState& r = app.lesson_review;
    r.review_all = false;
    const bool has_lessons = accounthost::account_ready(h) && h.owner_id && h.steps.refresh_study_session;
    if (!has_lessons) {
        // Without an account the lesson part would only answer that signing in is needed.
        app.notice = drill_cards ? fmt::format("Đã hoàn thành phiên ôn {} thẻ. Lịch ôn đã được cập nhật.", drill_cards)
                                 : std::string(kNothingDueLine);
        return;
    }
    r.lesson_skipped = false;
    // The empty queue and the request flag are set before the refresh is asked for: the recipes
    // event is ignored unless the flag is up. If the refresh is refused, both are taken back,
    // since a queue left standing would make a later session end look like part of a pass.
    r.recipe_queue.emplace();
    r.queue_requested = true;
    if (!h.study || h.study->recipes.empty()) app.notice = "Đang kiểm tra lịch ôn…";
    const std::uint8_t code = h.steps.refresh_study_session(h, *h.owner_id);
    if (code != accounthost::kStudyOk) {
        r.recipe_queue.reset();
        r.queue_requested = false;
        show_code(app, StudyCode(code));
    }
}

void open_next_due_recipe(App& app, UiShell& shell) {
    LessonReviewState& r = app.lesson_review;
    publish_study_prepare_context(app);
    // Given the queue A, B where A does not open and B does, this returns with an empty but still
    // present queue and lesson_skipped set. When B ends, the event handler calls here again, the
    // loop has nothing to do and the pass closes with the skipped line.
    while (r.recipe_queue && !r.recipe_queue->empty()) {
        std::deque<std::string>& queue = *r.recipe_queue;
        // Taken out before opening, because open_recipe may put the same id back at the front.
        const std::string id = std::move(queue.front());
        queue.pop_front();
        if (open_recipe(app.host, id, queue) == StudyCode::Ok) return;
        r.lesson_skipped = true;
    }
    r.recipe_queue.reset();
    r.queue_requested = false;
    leave_review_board(app, shell);
    app.notice = std::string(r.lesson_skipped ? kLessonSkippedLine : kNothingDueLine);
}

void review_lesson_now(App& app, UiShell& shell, const std::string& item_id, bool learner_red) {
    // Ends the bookkeeping of a pass for everything due; with the queue gone, the end of this
    // lesson finishes the review instead of opening another lesson.
    LessonReviewState& r = app.lesson_review;
    r.review_all = false;
    r.recipe_queue.reset();
    r.queue_requested = false;
    if (lesson_reviewed_by_study(app.host.store_view, item_id)) {
        // The card arrives from the study worker.
        publish_study_prepare_context(app);
        const StudyCode code = accounthost::host_open_study(app.host, item_id, learner_red);
        if (code != StudyCode::Ok) show_code(app, code);
        return;
    }
    if (!app.win || !app.schedule) return;
    const app::DrillDeck& deck = study_files(app, *app.win).deck.deck;
    review_cards_now(app, shell,
                     app::lesson_due_cards(deck, app.schedule->store, item_id, learner_red,
                                           std::max<std::int64_t>(app::srs_now_seconds(), 0)),
                     kNoLessonCardDueLine);
}

void review_cards_now(App& app, UiShell& shell, std::vector<std::string> card_ids, std::string_view none_line) {
    LessonReviewState& r = app.lesson_review;
    r.review_all = false;
    r.recipe_queue.reset();
    r.queue_requested = false;
    StudyWiring* sw = app.study_wiring.get();
    if (!sw || !app.win || !app.schedule) return;
    ReviewStudyFiles& files = study_files(app, *app.win);
    // The pass works on its own copy of the deck, shared with the wiring, so later changes to the
    // stored deck do not alter the cards it looks up.
    auto deck = std::make_shared<const app::DrillDeck>(files.deck.deck);
    const std::size_t total = card_ids.size();
    std::deque<std::string> queue(std::make_move_iterator(card_ids.begin()), std::make_move_iterator(card_ids.end()));
    // The first card is looked up before the open lesson or the running pass is touched, so a list
    // without a usable card leaves both in place and only sets the notice.
    auto first = app::next_queued_drill(queue, *deck);
    if (!first) {
        app.notice = std::string(none_line);
        return;
    }
    if (app.lesson.lesson_active && shell.services.leave_activity) {
        shell.services.leave_activity(app, shell);
        sync_lesson_player(app, shell);
    }
    // The old pass is closed while it is still the one in the wiring; the new one replaces it
    // afterwards.
    if (sw->board_pass) close_review_pass(app, shell);
    auto pass = std::make_shared<BoardReviewPass>();
    pass->card_queue = std::move(queue);
    pass->card_total = std::uint32_t(total);
    // Pass and deck go into the wiring before the card is opened, and both come out again if it
    // does not open, so no pass stays behind without a card.
    sw->board_pass = pass;
    sw->board_deck = deck;
    if (!open_review_card(app, shell, std::move(*first))) {
        sw->board_pass.reset();
        sw->board_deck.reset();
        return;
    }
    std::fprintf(stdout, "[learn] ôn ngay %zu thẻ (%zu thẻ còn lại)\n", total, pass->card_queue.size());
    std::fflush(stdout);
}

void request_next_review_card(App& app, UiShell&) {
    LessonReviewState& r = app.lesson_review;
    // A repeated press does nothing while a request is out. The flag is raised only once the
    // command was accepted, and a presented card or a command result lowers it.
    if (r.next_card_requested) return;
    accounthost::AccountHost& h = app.host;
    if (!h.study) return show_code(app, StudyCode::NotFound);
    accounthost::StudySession& s = *h.study;
    const accounthost::StudyClient client = accounthost::study_client_of(h);
    StudyCode code = StudyCode::Ok;
    if (!s.grade_in_flight) {
        code = accounthost::study_session_check(s, client);
        if (code == StudyCode::Ok) code = accounthost::post_study_command(s, accounthost::StudyNextCard{});
        if (code == StudyCode::Ok) {
            r.next_card_requested = true;
            return;
        }
    } else {
        // The session still holds a grade, but the review state does not report it as waiting for
        // a retry, so there is nothing to send again.
        if (!r.grade_in_flight) return;
        // Lowered before the retry so a second press does not send the grade twice, and raised
        // again when the retry is refused so the learner can try once more.
        r.grade_in_flight = false;
        code = accounthost::retry_study_commit(s, client);
        if (code == StudyCode::Ok) return;
        r.grade_in_flight = true;
    }
    show_code(app, code);
}

void build_review_queue(App& app, UiShell& shell) {
    StudyWiring* sw = app.study_wiring.get();
    if (!sw || !app.win || !app.schedule) return;
    ReviewStudyFiles& files = study_files(app, *app.win);
    if (sw->board_pass) close_review_pass(app, shell);
    app.lesson_review.review_all = true;
    auto deck = std::make_shared<const app::DrillDeck>(files.deck.deck);
    auto pass = std::make_shared<BoardReviewPass>();
    pass->card_queue = review_queue_cards(files.srs->store, *deck, app.host.store_view, app::srs_now_seconds());
    // Counted before the loop takes cards out, so the total stays that of the whole pass: with 3
    // cards of which the first does not open, it is still 3.
    pass->card_total = std::uint32_t(pass->card_queue.size());
    std::fprintf(stdout, "[learn] ôn hôm nay: %u thẻ\n", unsigned(pass->card_total));
    std::fflush(stdout);
    sw->board_pass = pass;
    sw->board_deck = deck;
    // Each lookup uses up queue entries, so a card that does not open is passed over and the loop
    // ends with the queue. On success the pass stays in the wiring for the cards that follow.
    while (auto first = app::next_queued_drill(pass->card_queue, *deck))
        if (open_review_card(app, shell, std::move(*first))) return;
    // Nothing to take from the drills (or none opened): the lesson part.
    sw->board_pass.reset();
    sw->board_deck.reset();
    // The count of 0 gives a person without a ready account the line that nothing is due, not the
    // one for a completed pass.
    start_lesson_review_check(app, shell, 0);
}

}  // namespace velqa::shell

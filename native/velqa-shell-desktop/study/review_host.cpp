/*
 * Connects the review session to the window, in both directions. While drawing, the session is
 * turned into a view, a report and a message for the review screen, and what the user did there is
 * left in the root's outputs; the output handler later applies it to the session, the schedule and
 * the deck. The study files live on the window and are shared by that handler, the count of due
 * cards and the list of the person's own material. The installer must run first, since without the
 * screen function it sets nothing is drawn.
 */
#include "velqa-shell-desktop/study/review_host.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "velqa-app/study/drill.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-engine/client.hpp"
#include "velqa-screens/review/review_screen.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/platform/window_rules.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/study/review_board.hpp"
#include "velqa-shell-desktop/study/review_card.hpp"
#include "velqa-shell-desktop/study/review_forward.hpp"
#include "velqa-shell-desktop/study/review_queue.hpp"
#include "velqa-shell-desktop/study/study_wiring.hpp"

namespace velqa::shell {
namespace {

constexpr std::string_view kChooseMove = "Chọn quân rồi chọn điểm đến trên bàn cờ.";

// Null when there is no study wiring or no review in it; callers have to check.
app::ReviewSession* session_of(const App& app) {
    const StudyWiring* w = app.study_wiring.get();
    return w && w->review ? w->review.get() : nullptr;
}

// Applying an output can end the session, so nothing taken from it may be used after the board
// call until it has been looked up again.
void apply_review_output(App& app, const app::ReviewScreenOutput& output) {
    StudyWiring* sw = app.study_wiring.get();
    if (!sw || !sw->shell) return;
    UiShell& shell = *sw->shell;
    if (!sw->review) {
        if (output.close) handle_ui_action(app, shell, screens::UiAction::plain(screens::UiKind::CloseGameReview));
        return;
    }
    // With no window to keep the files, a default deck is paired with the application's schedule
    // for this one call.
    ReviewStudyFiles fallback;
    fallback.srs = app.schedule;
    ReviewStudyFiles& files = app.win ? study_files(app, *app.win) : fallback;
    const DrillFiles drill{files.srs->store, files.srs->state, files.deck.deck, files.deck.state, app.data_dir};
    ReviewBoardCalls calls;
    const app::ReviewSession& review = *sw->review;
    calls.pick_square = [&app, &review](double x, double y) -> std::optional<std::array<int, 2>> {
        // A named empty list keeps both arms of the conditional lvalues, so the workspace's pieces
        // are not copied on each pick.
        static const std::vector<core::Piece> kNone;
        return cursor_board_square(app, x, y, review.workspace ? review.workspace->world.pieces : kNone);
    };
    calls.dispatch = [&app, &shell](const screens::UiAction& action) { handle_ui_action(app, shell, action); };
    std::optional<std::string> error;
    const float ppp = app.win ? app.win->pixels_per_point : 1.0f;
    (void)apply_review_board_output(*sw->review, drill, output, ppp, calls, &error);
    // The calls above can dispatch actions that close the review, so the session is tested again
    // before its workspace is read.
    if (!sw->review) return;
    if (error) app.notice = *error;
    // A finished drill pass leaves the board once its grades are written.
    if (sw->review->workspace && sw->review->workspace->drill_pass() && sw->review->workspace->sequence_done) {
        // Read before the reset destroys the workspace. A total of 0 is announced as 1.
        const std::uint32_t total = std::max<std::uint32_t>(sw->review->workspace->drill_total, 1);
        shell.review_view_open = false;
        sw->review.reset();
        // A failed write keeps its own notice instead of being covered by the message that the
        // pass is done.
        if (!error) app.notice = fmt::format("Đã hoàn thành phiên ôn {} thẻ. Lịch ôn đã được cập nhật.", total);
    }
}

}  // namespace

ReviewStudyFiles& study_files(const App& app, WindowState& w) {
    if (!w.review_study_files) {
        auto files = std::make_shared<ReviewStudyFiles>();
        files->deck = app::load_drill_deck(app.data_dir);
        // The same schedule object the application holds, not a second copy, so a grade stored
        // through either is seen by both.
        files->srs = app.schedule;
        files->profile = app::load_profile(app.data_dir);
        w.review_study_files = std::move(files);
    }
    return *w.review_study_files;
}

// Picks one line by priority: the prompt when there is no exercise, then the workspace's notice,
// then the reinforcement text, then the exercise panel's headline.
std::string practice_coach_line(const app::ReviewWorkspace& ws) {
    if (!ws.exercise) return std::string(kChooseMove);
    if (ws.notice) return *ws.notice;
    const app::DrillExercise& e = *ws.exercise;
    // Shown just until the first wrong try or the first change of status; from then on the panel's
    // text takes over.
    if (e.status == app::ExerciseStatus::Waiting && ws.played_ok && !e.had_wrong)
        return "Củng cố: nước bạn đã đi ở thế này là nước được nhận. Đi lại để ghi nhớ.";
    const app::ExercisePanel panel = app::retry_panel_text(e);
    // A missing or blank headline falls through to the prompt, so the coach line is not left
    // empty.
    if (!panel.headline.empty() && !panel.headline.front().empty()) return panel.headline.front();
    return std::string(kChooseMove);
}

std::optional<screens::ReviewView> review_view_of(const app::ReviewSession& s) {
    if (!s.workspace) return std::nullopt;
    const app::ReviewWorkspace& ws = *s.workspace;
    screens::ReviewView v;
    if (ws.drill_pass() && ws.exercise) {
        const app::DrillCard& card = ws.exercise->card;
        // Two entries of the path make one move number: 6 or 7 entries give 4, and 8 give 5.
        v.drill = screens::ReviewDrillCard{card.title, card.played, ws.exercise->side_to_move == core::Side::Red,
                                           std::uint32_t(card.path.size() / 2 + 1)};
    }
    if (ws.view == 1) v.line_view = ws.step;
    v.feedback_text = practice_coach_line(ws);
    if (ws.chosen_move) v.chosen_move_text = core::format_move_vietnamese(ws.world.pieces, *ws.chosen_move);
    // An exercise's answer is worded from the exercise's own position, since the pieces on the
    // board may have moved on; without an exercise the text is passed as it is.
    if (ws.answer)
        v.hint_text = ws.exercise ? app::move_display_text(ws.exercise->pieces, ws.exercise->side_to_move, *ws.answer)
                                  : *ws.answer;
    v.analysis = ws.line;
    v.cursor = ws.ply;
    v.replay_index = std::uint32_t(ws.retry_index);
    // A drill pass counts its cards, a replay of the game counts the plies to retry.
    v.replay_count = ws.drill_pass() ? ws.drill_total : std::uint32_t(ws.retry_plies.size());
    v.replay_seen = ws.passed;
    v.replay_skipped = ws.skipped;
    v.playing = ws.autoplay;
    v.replay_finished = ws.sequence_done;
    v.move_ready = ws.chosen_move.has_value();
    using St = app::ExerciseStatus;
    // An exercise has one status at a time, so this and `graded` are not both true.
    v.grading = ws.exercise && ws.exercise->status == St::Scoring;
    v.graded = ws.exercise && (ws.exercise->status == St::Correct || ws.exercise->status == St::Judged ||
                               ws.exercise->status == St::PlayOn);
    // Values above 2 are held at 2 before the cast, so a mode of 5 is shown as 2.
    v.mode = screens::ReviewMode(std::min<std::uint8_t>(ws.mode, 2));
    v.phase = ws.phase;
    return v;
}

// A run and an earlier analysis can be reported together. The report points into the session, so
// it must not outlive the session's analysis.
std::optional<screens::GameReviewReport> review_report_of(const app::ReviewSession& s, std::vector<std::string> notes) {
    if (!s.review.run && !s.analysis) return std::nullopt;
    screens::GameReviewReport r;
    if (s.review.run) {
        r.running = true;
        r.total = std::uint32_t(s.review.run->needed.size());
        // Counts needed plies that have an answer, not all answers, so `done` cannot pass `total`:
        // 12 answered out of 40 needed reads 12 of 40.
        for (std::uint64_t ply : s.review.run->needed) r.done += s.review.run->answers.contains(ply) ? 1 : 0;
    }
    if (s.analysis) r.analysis = &*s.analysis;
    r.notes = std::move(notes);
    return r;
}

// The board's own status comes first; the review's status is passed on when it is an error, and
// other status text is held back.
std::optional<std::string> review_message(const app::ReviewSession& s) {
    if (s.board_status) return s.board_status;
    if (s.review.status && s.review.status_is_error) return s.review.status;
    return std::nullopt;
}

bool review_view_open(const App& app) {
    const StudyWiring* w = app.study_wiring.get();
    return w && w->shell && w->shell->review_view_open;
}

void close_review_view(App& app) {
    StudyWiring* w = app.study_wiring.get();
    if (w && w->shell) w->shell->review_view_open = false;
}

bool drill_pass_open(const App& app) {
    const app::ReviewSession* s = session_of(app);
    return review_view_open(app) && s && s->workspace && s->workspace->drill_pass();
}

std::optional<scene::BoardViewport> review_board_viewport(const App& app) {
    // The rectangle is kept in the review screen's state, so it is handed out just while the
    // review is open and its page is the current route.
    if (!review_view_open(app) || !app.root || root_route(app) != RootRoute::PracticeReview) return std::nullopt;
    const auto& vp = app.root->review_screen.board_viewport;
    if (!vp) return std::nullopt;
    return scene::BoardViewport{(*vp)[0], (*vp)[1], (*vp)[2], (*vp)[3]};
}

std::optional<world::PieceScene> review_scene(const App& app) {
    if (!review_view_open(app)) return std::nullopt;
    const app::ReviewSession* s = session_of(app);
    return s ? app::review_board_scene(*s) : std::nullopt;
}

std::uint64_t drill_pass_size(const App& app, std::int64_t now_s) {
    if (!app.win || !app.schedule) return 0;
    // Read here too, so the home counts what the pass takes before the first press.
    ReviewStudyFiles& files = study_files(app, *app.win);
    ReviewStudyFiles::PassCount key{now_s, app.host.store_view_generation, app.schedule->store.cards.size(),
                                    files.deck.deck.cards.size(), 0};
    if (files.pass_count) {
        // The cached count is copied into the key so that the comparison turns on the other four
        // fields. With 7 cached for second 100, a call in second 100 with the same catalog and
        // card counts returns 7; one in second 101 differs and counts again.
        key.count = files.pass_count->count;
        if (*files.pass_count == key) return key.count;
    }
    key.count = review_queue_cards(app.schedule->store, files.deck.deck, app.host.store_view, now_s).size();
    files.pass_count = key;
    return key.count;
}

std::shared_ptr<const app::OwnStudy> own_study_of(const App& app, std::int64_t now_s) {
    if (!app.win || !app.schedule) return nullptr;
    // Made only while "Học liệu của tôi" is shown: it walks every card of the schedule.
    const screens::HomeState& home = app.win->home;
    if (home.screen != screens::Screen::Learn || !home.learn_hub.tab.is<screens::LearnTab::Owned>()) return nullptr;
    ReviewStudyFiles& files = study_files(app, *app.win);
    const auto key = std::tuple{now_s, app.schedule->store.cards.size(), files.deck.deck.cards.size(),
                                files.profile.profile.games.size()};
    // Handed out as a shared pointer, so a caller still holding an older list keeps it intact when
    // a new one replaces it here.
    if (files.own_study && files.own_study_key == key) return files.own_study;
    files.own_study = std::make_shared<const app::OwnStudy>(
        app::own_study(files.deck.deck, app.schedule->store, files.profile.profile, now_s));
    files.own_study_key = key;
    return files.own_study;
}

// Draws and collects, but changes nothing in the session: the view and report are built from it
// and the report points into it while the screen runs.
void practice_review_host(ui::Ui& ui, App& app, ui::Rect, RootOutputs& out) {
    RootState& root = root_of(app);
    if (!root.screens.review_analysis_screen) return;
    ui::load_theme_atlases(root.review_atlases, ui.ctx());
    const app::ReviewSession* s = session_of(app);
    std::optional<screens::ReviewView> view;
    std::optional<screens::GameReviewReport> report;
    std::optional<std::string> message;
    if (s) {
        view = review_view_of(*s);
        std::vector<std::string> notes;
        if (auto lines = review_position_lines(app)) notes = std::move(*lines);
        report = review_report_of(*s, std::move(notes));
        message = review_message(*s);
    }
    // The screen is called even without a session; null pointers then stand for the missing report
    // and view.
    app::ReviewScreenOutput output = root.screens.review_analysis_screen(
        root.review_screen, ui, root.review_atlases, report ? &*report : nullptr, view ? &*view : nullptr, message);
    // An empty output is dropped, leaving whatever the outputs already held.
    if (!output.empty()) out.review_output = std::move(output);
}

void install_review_screen(App& app, UiShell& shell) {
    RootState& root = root_of(app);
    shell.services.open_review_card = [](App& a, UiShell& s, const screens::LearnAction& button) {
        // Buttons that match none of the four review actions are ignored.
        if (const auto action = review_action_of(button.kind)) handle_review_action(a, s, *action);
    };
    shell.services.close_review_session = close_review_pass;
    shell.services.review_jump = [](App& a, UiShell& s, std::uint32_t index) {
        app::ReviewSession* review = session_of(a);
        if (!review || !review->analysis || index >= review->analysis->turning_points.size()) return;
        const std::uint32_t ply = review->analysis->turning_points[index].ply;
        // Steps back to the position before the turning point's move: ply 15 goes to 14. Ply 0
        // stays at 0, since the unsigned subtraction would wrap round.
        app::review_board_input(*review, {app::ReviewInputKind::GoToPly, ply > 0 ? ply - 1 : 0});
        // Sent after the jump, so the retry begins with the cursor already at the chosen position.
        app::review_board_input(*review, {app::ReviewInputKind::RetrySequence, 0});
        s.review_view_open = true;
    };
    shell.services.review_reset = [](App& a, UiShell&) {
        // Runs before the session check, so a pending engine request is cancelled even when no
        // review is there.
        if (a.engine) engine::engine_cancel_pending(*a.engine);
        app::ReviewSession* review = session_of(a);
        if (!review) return;
        if (review->workspace) {
            // A half-made choice belongs to the board before the reset, so it is cleared before
            // the refresh.
            review->workspace->chosen_move.reset();
            review->workspace->chosen_piece.reset();
        }
        app::review_board_refresh(*review);
    };
    LessonReviewState& lesson = app.lesson_review;
    lesson.open_next_due_recipe = open_next_due_recipe;
    lesson.request_next_review_card = request_next_review_card;
    lesson.code_message = study_code_message;
    root.handlers.review_lesson_now = [](App& a, const std::string& key, std::uint8_t red) {
        StudyWiring* w = a.study_wiring.get();
        if (!w || !w->shell) return;
        // The card's switch to the board must reach the window's pages, not the shell's copy.
        const auto run = [&] { review_lesson_now(a, *w->shell, key, red != 0); };
        // `run` holds references to this call's locals, so the wrapper has to call it before
        // returning and must not keep it for later.
        if (w->around_pages)
            w->around_pages(run);
        else
            run();
    };
    root.screens.review_analysis_screen = screens::review_analysis_screen;
    root.handlers.review_output = apply_review_output;
}

}  // namespace velqa::shell

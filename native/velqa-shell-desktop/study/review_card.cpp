/*
 * Runs drill cards on the play board as practice games. Opening a card builds a session from its
 * FEN and path and swaps it in; repeated calls to step_review_card then read the learner's move
 * from that game and, when it is not an accepted answer, have the engine score it. Button actions
 * move the exercise between its states, and grade_review_card hands the resulting grade to the
 * account host for lesson cards or to the local schedule for others. The state is shared through
 * the BoardReviewPass in the study wiring, and closing the pass brings the learner's own game
 * back.
 */
#include "velqa-shell-desktop/study/review_card.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "velqa-account-host/study/study_host.hpp"
#include "velqa-app/library/library_services.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-engine/client.hpp"
#include "velqa-record/record.hpp"
#include "velqa-record/session.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/study/learning_files.hpp"
#include "velqa-shell-desktop/study/review_queue.hpp"
#include "velqa-shell-desktop/study/study_wiring.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::shell {
namespace {

using St = app::ExerciseStatus;

// The card's own request: the review screen's answers are told apart from it.
constexpr std::uint8_t kCardScoreKind = 0x80 | std::uint8_t(engine::SearchPurpose::Review);

// Null both before the study wiring exists and while no pass is open, so callers test this one
// pointer.
BoardReviewPass* board_pass(const App& app) {
    const StudyWiring* w = app.study_wiring.get();
    return w ? w->board_pass.get() : nullptr;
}

// A practice game of its own: the learner plays the card's side against level 20, no clock.
std::expected<record::Session, std::string> card_session(const App& app, const app::DrillCard& card) {
    auto fen = core::parse_fen_position(card.root_fen);
    if (!fen) return std::unexpected("FEN gốc không hợp lệ: " + core::fen_error_text(fen.error()));
    // The path is read move by move for the side to move: the game alone would take a move of
    // the wrong side, and the board could not be built from it.
    std::vector<core::Piece> pieces = fen->pieces;
    // The side flips after each path move: if the FEN has Red to move, the second move must parse
    // as Black's. Any move that does not parse ends the build with its text in the error.
    core::Side side = fen->side_to_move;
    for (const std::string& uci : card.path) {
        auto mv = core::parse_uci_move(pieces, side, uci);
        if (!mv) return std::unexpected(fmt::format("nước {}: {}", uci, mv.error()));
        core::apply_move_in_place(pieces, *mv);
        side = core::opponent(side);
    }
    // Starts from the learner's own settings and overrides what a card needs. The start FEN is
    // cleared because the card's root position is set on the finished session below.
    record::SessionSettings s = app.settings;
    s.vs_ai = true;
    s.human_red = card.mover_red;
    s.learning_mode = false;
    s.level = 20;
    s.clock_minutes = 0;
    s.start_fen.reset();
    record::Session session = record::new_session(s);
    if (auto ok = record::session_reset_to_fen(session, card.root_fen); !ok) return std::unexpected(ok.error());
    session.settings.vs_ai = true;
    session.record.meta.title = card.title.empty() ? std::string("Ôn tập") : "Ôn tập · " + card.title;
    for (const std::string& uci : card.path)
        if (auto ok = record::session_play_move(session, uci, std::nullopt); !ok)
            return std::unexpected(fmt::format("nước {}: {}", uci, ok.error()));
    return session;
}

// Cancels the running search first, since its reply would belong to the position being replaced.
// The world is swapped only after the new one was built; on failure the reason goes to the notice
// and the caller gets false.
bool put_on_board(App& app, UiShell& shell, record::Session session, bool remember) {
    if (app.engine) engine::engine_cancel_pending(*app.engine);
    auto built = open_practice_board_at_node(app, shell, std::move(session), remember);
    if (!built) {
        app.notice = "Không thử lại được: " + built.error();
        return false;
    }
    (void)swap_world(app, std::move(*built));
    // The card's path is the game's already: the frame must not record it again.
    if (app.win) {
        // If moves_played holds five moves after the swap, recorded_plies becomes 5, so recording
        // resumes with the sixth.
        app.win->recorded_plies = app.world.moves_played.size();
        app.win->finished_saved = false;
    }
    return true;
}

// Rebuilds the game from the card instead of undoing moves, which also discards whatever was
// played after the path. The practice game is not remembered, so it cannot take the place of the
// learner's kept game.
void rewind_to_card_position(App& app, UiShell& shell) {
    BoardReviewPass* pass = board_pass(app);
    if (!pass || !pass->card) return;
    auto session = card_session(app, pass->card->card);
    if (!session) {
        app.notice = "Không lùi được về thế của thẻ: " + session.error();
        return;
    }
    (void)put_on_board(app, shell, std::move(*session), false);
}

// A revealed or abandoned card is graded 1 when nothing fixed its grade.
void fix_leaving_grade(app::DrillExercise& e) {
    // Only a revealed card is forced to grade 1 here; a grade that was already fixed stands. The
    // value returned by finish_exercise_grade is not needed, because grade_review_card reads the
    // grade from the exercise itself.
    if (e.revealed && !e.graded) {
        e.graded = true;
        e.grade = 1;
    }
    (void)app::finish_exercise_grade(e);
}

// Without a kept copy there is no game to put back and only the return state is cleared. With one,
// the world is built from the copy before the copy is moved into app.game, and the card's pending
// search is cancelled so that its reply cannot reach the restored game.
void restore_learners_game(App& app, UiShell& shell) {
    ActivityReturn& ret = shell.activity_return;
    if (ret.game_copy) {
        auto built = shell.services.replay ? shell.services.replay(ret.game_copy->session)
                                           : world::world_from_session_replay(ret.game_copy->session);
        if (built) {
            if (app.engine) engine::engine_cancel_pending(*app.engine);
            app.game = std::move(*ret.game_copy);
            (void)swap_world(app, std::move(*built));
            if (app.win) app.win->recorded_plies = app.world.moves_played.size();
        } else {
            app.notice = "Không mở lại được ván của bạn: " + built.error();
        }
    }
    ret = {};
}

}  // namespace

std::optional<ReviewAction> review_action_of(screens::LearnAction::Kind kind) {
    using K = screens::LearnAction::Kind;
    switch (kind) {
        case K::TryAnotherMove: return ReviewAction::Retry;
        case K::ShowAnswer: return ReviewAction::Reveal;
        case K::PlayOn: return ReviewAction::GiveUp;
        case K::NextCard: return ReviewAction::Next;
        // Watching a segment is no card action, so it falls through to the empty result.
        case K::WatchSegment: break;
    }
    return std::nullopt;
}

// Returns the grade that was handed in, or 0 when there was none to hand in or it was not
// accepted. Taking the grade off the card is what keeps a second call, for example Next after
// GiveUp, from submitting it twice.
std::uint8_t grade_review_card(App& app, std::int64_t now_s) {
    BoardReviewPass* pass = board_pass(app);
    if (!pass || !pass->card || pass->card->grade == 0) return 0;
    const std::string& id = pass->card->card.id;
    const bool lesson_card = id.starts_with(kLessonCardPrefix);
    // Tested before the grade is taken, so an ordinary card keeps its grade while no schedule is
    // loaded.
    if (!lesson_card && !app.schedule) return 0;
    const std::uint8_t grade = std::exchange(pass->card->grade, 0);
    const std::int64_t t = std::max<std::int64_t>(now_s, 0);
    if (lesson_card) {
        LessonReviewState& r = app.lesson_review;
        // The token belongs to the presented card, so a grade for a card with another id is not
        // submitted with it.
        if (!r.presented_card || r.presented_card->exercise.card.id != id) return 0;
        const auto code = accounthost::host_submit_study_grade(app.host, r.presented_card->token, grade,
                                                               app::srs_day_number(t));
        // Set when the host did not take the grade. The Next action reads it together with a
        // non-zero grade to hold the card in place.
        r.grade_in_flight = code != accounthost::StudyCode::Ok;
        if (r.grade_in_flight) {
            // Kept on the card: the next press of next card hands it in again.
            pass->card->grade = grade;
            app.notice = study_code_message(std::uint8_t(code));
            return 0;
        }
        return grade;
    }
    (void)app::srs_grade_card(app.schedule->store, id, grade, t, app::srs_day_number(t));
    save_learn_drills(app);
    return grade;
}

std::optional<std::array<std::uint8_t, 4>> review_answer_squares(const App& app) {
    const BoardReviewPass* pass = board_pass(app);
    // Shown until the learner has played again.
    return pass && pass->card && pass->card->status == St::Waiting ? pass->answer_squares : std::nullopt;
}

// The new card's session is built before the old card is touched, so a card with a bad FEN or path
// leaves the current one open and ungraded. The old card is graded while it is still in the pass,
// and the new one is stored only once its board is up.
bool open_review_card(App& app, UiShell& shell, app::DrillExercise card) {
    StudyWiring* w = app.study_wiring.get();
    if (!w) return false;
    if (!w->board_pass) w->board_pass = std::make_shared<BoardReviewPass>();
    BoardReviewPass& pass = *w->board_pass;
    auto session = card_session(app, card.card);
    if (!session) {
        app.notice = "Không mở được thế của thẻ: " + session.error();
        return false;
    }
    if (pass.card) {
        fix_leaving_grade(*pass.card);
        (void)grade_review_card(app, app::srs_now_seconds());
    }
    // The title is copied now because the session is moved into put_on_board next.
    std::string caption = session->record.meta.title;
    // The learner's own game is kept once, when the first card of a pass replaces it.
    if (!put_on_board(app, shell, std::move(*session), !shell.activity_return.game_copy)) return false;
    pass.card = std::move(card);
    pass.answer.reset();
    pass.answer_squares.reset();
    pass.caption = std::move(caption);
    shell.review_session_open = true;
    show_play_screen_now(shell);
    return true;
}

// Retry and GiveUp count only in the Judged state and are ignored otherwise; Reveal and Next work
// in any state. Nothing happens without a card.
void handle_review_action(App& app, UiShell& shell, ReviewAction action) {
    BoardReviewPass* pass = board_pass(app);
    if (!pass || !pass->card) return;
    app::DrillExercise& e = *pass->card;
    switch (action) {
        case ReviewAction::Retry:
            if (e.status != St::Judged) return;
            e.status = St::Waiting;
            pass->answer.reset();
            pass->answer_squares.reset();
            // Without the rewind, the rejected move would still be in the game's path, and
            // step_review_card would judge it again as soon as the status is Waiting.
            rewind_to_card_position(app, shell);
            return;
        case ReviewAction::Reveal: {
            // The revealed mark is not cleared by a later Retry, so a card left ungraded after
            // this still gets grade 1. Going back to Waiting also withdraws a try that was being
            // scored.
            e.revealed = true;
            e.status = St::Waiting;
            rewind_to_card_position(app, shell);
            const auto answer = app::preferred_answer(e.card);
            pass->answer = answer ? std::optional(app::move_display_text(e.pieces, e.side_to_move, answer->uci))
                                  : std::nullopt;
            pass->answer_squares.reset();
            // The parsed move names its piece by id, so the starting square is looked up among the
            // card's pieces. A piece on file 7, rank 2 going to file 4, rank 2 gives {7, 2, 4, 2}.
            if (answer)
                if (const auto mv = core::parse_uci_move(e.pieces, e.side_to_move, answer->uci))
                    for (const core::Piece& p : e.pieces)
                        if (p.id == mv->piece_id) pass->answer_squares = std::array<std::uint8_t, 4>{p.file, p.rank, mv->to_file, mv->to_rank};
            return;
        }
        case ReviewAction::GiveUp:
            if (e.status != St::Judged) return;
            if (!e.graded) {
                e.graded = true;
                e.grade = 1;
            }
            // PlayOn makes review_card_holds_machine return false. The grade is handed in at once,
            // while the card stays in the pass so that Next is still available.
            e.status = St::PlayOn;
            (void)grade_review_card(app, app::srs_now_seconds());
            return;
        case ReviewAction::Next: {
            fix_leaving_grade(e);
            (void)grade_review_card(app, app::srs_now_seconds());
            LessonReviewState& r = app.lesson_review;
            if (r.presented_card) {
                // A refused grade stays on the card with its line; the next press tries again.
                if (r.grade_in_flight && e.grade != 0) return;
                // The card stays until the worker presents the next one, once the grade is in.
                r.advance_after_grade = true;
                // Lesson cards do not use the local queue, so this path ends here with the card
                // still in the pass.
                request_next_review_card(app, shell);
                return;
            }
            // The reference e points into this card and must not be used after the reset. With the
            // card gone, neither open_review_card nor close_review_pass below can grade it again.
            pass->card.reset();
            pass->answer.reset();
            pass->answer_squares.reset();
            pass->caption.reset();
            const StudyWiring* w = app.study_wiring.get();
            const auto deck = w ? w->board_deck : nullptr;
            // A queued card that cannot be opened is passed over and the next one is tried; the
            // pass ends only when the queue gives no more.
            if (deck)
                while (auto next = app::next_queued_drill(pass->card_queue, *deck))
                    if (open_review_card(app, shell, std::move(*next))) return;
            // Read before close_review_pass, which frees the pass that this pointer refers to. A
            // total of 0 is reported as 1.
            const std::uint32_t total = std::max<std::uint32_t>(pass->card_total, 1);
            const bool all = r.review_all;
            close_review_pass(app, shell);
            screens::switch_screen(shell.home, screens::Screen::Learn);
            if (all)
                start_lesson_review_check(app, shell, total);
            else
                app.notice = fmt::format("Đã hoàn thành phiên ôn {} thẻ. Lịch ôn đã được cập nhật.", total);
            return;
        }
    }
}

// Advances the card by one step without waiting for the engine: a Waiting card has its game path
// checked, and a Scoring card either sends its request or polls for the reply. If the reply is not
// there yet, the function returns and a later call polls again.
void step_review_card(App& app) {
    BoardReviewPass* pass = board_pass(app);
    engine::EngineClient* client = app.engine ? &*app.engine : nullptr;
    const bool scoring = pass && pass->card && pass->card->status == St::Scoring;
    // A card left while its try was being scored: the answer has no card to go to.
    if (!scoring && client && client->pending_kind == kCardScoreKind) engine::engine_cancel_pending(*client);
    if (!pass || !pass->card) return;
    app::DrillExercise& e = *pass->card;
    if (e.status == St::Waiting) {
        const record::Session& s = app.game.session;
        auto verdict = app::retry_check_move(e, record::node_path_uci_moves(s.record, s.current));
        // A move that is not accepted stands on the board while the engine scores it.
        if (auto* request = std::get_if<app::RetryScoreRequest>(&verdict)) pass->score_request = std::move(*request);
    }
    // Read afresh, because the check above may just have moved the card from Waiting to Scoring.
    if (e.status != St::Scoring) return;
    // With no engine the try is recorded with an empty score, so the card does not wait for a
    // reply that cannot come.
    if (!client) {
        pass->score_request.reset();
        app::record_review_score(e, {});
        return;
    }
    if (client->pending_kind == kCardScoreKind) {
        auto reply = engine::engine_poll_reply(*client);
        if (!reply) return;
        // Clearing the pending kind frees the engine for other requests, and taking the lines
        // leaves none behind for the next search.
        client->pending_kind = engine::PENDING_NONE;
        // A failed search comes back without lines: the try is unscored.
        app::record_review_score(e, app::review_score_of(app::EngineReply{std::move(*reply),
                                                                          std::exchange(client->lines, {})}));
        return;
    }
    // The engine is shared, so the request stays in the pass until the client is idle and no other
    // reply is pending.
    if (!pass->score_request || client->busy || client->pending_kind != engine::PENDING_NONE) return;
    // While a card is Scoring, status_text holds the tried move in coordinate form.
    const auto mv = core::parse_uci_move(e.pieces, e.side_to_move, e.status_text);
    if (!mv) {
        pass->score_request.reset();
        app::record_review_score(e, {});
        return;
    }
    // The move is applied to a copy because Retry and Reveal still need the card's own position.
    // The position sent has the opponent to move: after a Red try, Black is to move in the FEN.
    std::vector<core::Piece> after = e.pieces;
    core::apply_move_in_place(after, *mv);
    app::RetryScoreRequest request = std::move(*pass->score_request);
    pass->score_request.reset();
    engine::engine_send_request(*client, core::write_fen(after, core::opponent(e.side_to_move)),
                                engine::PositionHistory{std::move(request.fen), std::move(request.moves)},
                                engine::SearchPurpose::Review);
    // Set after the request is sent, so that later steps and review_card_awaits_engine recognise
    // the reply as the card's.
    client->pending_kind = kCardScoreKind;
}

bool review_card_awaits_engine(const engine::EngineClient& client) { return client.pending_kind == kCardScoreKind; }

// A correctly answered card still counts as holding; only the PlayOn state or the absence of a
// card gives false.
bool review_card_holds_machine(const App& app) {
    const BoardReviewPass* pass = board_pass(app);
    return pass && pass->card && pass->card->status != St::PlayOn;
}

void close_review_pass(App& app, UiShell& shell) {
    StudyWiring* w = app.study_wiring.get();
    if (!w || !w->board_pass) return;
    if (w->board_pass->card) {
        // Grading comes before the resets below, because it needs both the card in the pass and,
        // for a lesson card, the token in presented_card.
        fix_leaving_grade(*w->board_pass->card);
        (void)grade_review_card(app, app::srs_now_seconds());
    }
    w->board_pass.reset();
    w->board_deck.reset();
    LessonReviewState& r = app.lesson_review;
    r.presented_card.reset();
    r.advance_after_grade = false;
    r.next_card_requested = false;
    shell.review_session_open = false;
    // Comes last, once the pass is gone, so the restored game is not taken for a card's board.
    restore_learners_game(app, shell);
}

std::optional<screens::ReviewCardView> review_card_view(const App& app) {
    const BoardReviewPass* pass = board_pass(app);
    if (!pass || !pass->card) return std::nullopt;
    const app::DrillExercise& e = *pass->card;
    using K = screens::LearnAction::Kind;
    const auto buttons = [](std::initializer_list<K> kinds) {
        std::vector<screens::LearnAction> out;
        for (K k : kinds) out.push_back(screens::LearnAction{k});
        return out;
    };
    screens::ReviewCardView v;
    v.title = e.card.title.empty() ? std::string("Tìm nước đi tốt nhất") : e.card.title;
    if (e.card.id.starts_with(kLessonCardPrefix)) {
        // Lesson cards are counted within their lesson: the worker says how many are left.
        v.card_number = std::max<std::uint32_t>(app.lesson_review.card_number, 1);
        // If the third card is showing and two remain, the count is 5.
        v.card_count = v.card_number + e.remaining;
    } else {
        v.card_count = std::max<std::size_t>(pass->card_total, 1);
        // Capping the remainder at the count keeps the unsigned subtraction from wrapping: 10
        // cards with 4 remaining give number 6, and a remainder of 12 is taken as 10 and gives 0.
        v.card_number = std::min<std::size_t>(v.card_count - std::min<std::size_t>(e.remaining, v.card_count), v.card_count);
    }
    v.red_to_move = e.side_to_move == core::Side::Red;
    v.awaiting_move = e.status == St::Waiting;
    switch (e.status) {
        case St::Waiting:
            // The answer text is set by Reveal, which also put the board back, so the learner is
            // asked to play that move. NextCard is then enough even for a lesson card, since
            // leaving a revealed card fixes its grade.
            if (pass->answer) v.feedback.push_back("Nước được nhận: " + *pass->answer + ". Hãy đi lại nước này.");
            // A lesson card goes on only once graded (the worker presents the next one after
            // the grade), so it offers no skip.
            if (e.revealed)
                v.actions = buttons({K::NextCard});
            else if (e.card.id.starts_with(kLessonCardPrefix))
                v.actions = buttons({K::ShowAnswer});
            else
                v.actions = buttons({K::ShowAnswer, K::NextCard});
            break;
        case St::Scoring:
            // "Engine Tarsu B đang chấm …", then the verdict, as the exercise panel words them.
            v.feedback = app::retry_panel_text(e).headline;
            v.actions = buttons({K::ShowAnswer, K::NextCard});
            break;
        case St::Judged:
            v.feedback = app::retry_panel_text(e).headline;
            v.actions = buttons({K::TryAnotherMove, K::ShowAnswer, K::PlayOn, K::NextCard});
            break;
        case St::Correct:
            v.feedback.push_back("Đúng rồi: nước được nhận (" + e.status_text + ").");
            v.actions = buttons({K::NextCard});
            break;
        case St::PlayOn:
            v.feedback.push_back("Đánh tiếp với máy từ nước của bạn.");
            v.actions = buttons({K::NextCard});
            break;
    }
    return v;
}

}  // namespace velqa::shell

/*
 * Moves the game review forward by at most one step per call: take in a finished reply, send one
 * position to the engine, or turn a complete set of answers into the analysis. The client's
 * pending kind ties the steps together; it is set right after a send and cleared before the reply
 * is handed on. A try waiting in the workspace goes ahead of the running chain. A failure in the
 * chain drops the run and leaves its message in the review's status.
 */
#include "velqa-shell-desktop/study/review_forward.hpp"

#include <utility>
#include <variant>

#include "velqa-app/study/game_review.hpp"
#include "velqa-app/study/review_view.hpp"
#include "velqa-app/study/review_workspace.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-engine/client.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/study/learning_files.hpp"
#include "velqa-shell-desktop/study/review_host.hpp"
#include "velqa-shell-desktop/study/study_wiring.hpp"
#include "velqa-shell-desktop/platform/window.hpp"

namespace velqa::shell {
namespace {

constexpr auto kReviewKind = std::uint8_t(engine::SearchPurpose::Review);

// The position after the first `moves` of the game, as the review's own line has it.
std::optional<std::string> position_after(const app::ReviewState& review, const app::NeedEval& need) {
    // Entry n holds the position after n moves, so a line of three entries serves 0, 1 or 2 moves.
    // A longer request is replayed from its root below.
    if (review.line && need.moves.size() < review.line->fens.size()) return review.line->fens[need.moves.size()];
    auto root = core::parse_fen_position(need.root_fen);
    if (!root) return std::nullopt;
    std::vector<core::Piece> pieces = root->pieces;
    core::Side side = root->side_to_move;
    for (const std::string& m : need.moves) {
        // Each move is read against the pieces as the earlier moves left them, so it must be
        // applied before the next one is parsed. One unreadable move gives no position rather than
        // a half-played one.
        auto mv = core::parse_uci_move(pieces, side, m);
        if (!mv) return std::nullopt;
        core::apply_move_in_place(pieces, *mv);
        side = core::opponent(side);
    }
    return core::write_fen(pieces, side);
}

void review_fail(app::ReviewState& review, std::string message) {
    review.status = std::move(message);
    review.status_is_error = true;
    // Without a run later calls stop early, so the failed step is not tried again every frame.
    review.run.reset();
}

}  // namespace

void forward_review_to_engine(App& app) {
    StudyWiring* sw = app.study_wiring.get();
    if (!sw || !sw->review || !app.engine) return;
    app::ReviewSession& screen = *sw->review;
    app::ReviewState& review = screen.review;
    engine::EngineClient& e = *app.engine;

    if (e.pending_kind == kReviewKind) {
        auto reply = engine::engine_poll_reply(e);
        if (!reply) return;
        e.pending_kind = engine::PENDING_NONE;
        // The exchange leaves the client's lines empty, so the next reply does not carry this
        // one's.
        app::review_screen_on_engine_eval(screen, app::EngineReply{std::move(*reply), std::exchange(e.lines, {})});
        return;  // the next request goes out next frame
    }
    if (e.busy || e.pending_kind != engine::PENDING_NONE) return;
    // A replay-quiz move that is no accepted answer is scored before anything else.
    if (screen.workspace && screen.workspace->pending_request) {
        // Taken out and cleared before the send, so the next frame does not submit the same try
        // again.
        app::RetryScoreRequest request = std::move(*screen.workspace->pending_request);
        screen.workspace->pending_request.reset();
        // The empty review state has no line of its own, which forces a replay from the request's
        // position. With the real review, a one-move try would get the game's position after one
        // move instead.
        const auto fen = position_after(app::ReviewState{}, app::NeedEval{request.fen, request.moves, true, 0});
        if (!fen) return;
        engine::engine_send_request(e, *fen, engine::PositionHistory{request.fen, request.moves},
                                    engine::SearchPurpose::Review);
        e.pending_kind = kReviewKind;
        // Notes which workspace generation the try came from; a chain request notes its ply
        // instead.
        review.pending_verdict = screen.workspace->generation;
        return;
    }
    if (!review.run) return;

    auto sources = app::review_book_sources(app.library.active);
    if (!sources) return review_fail(review, sources.error());
    const auto books = app::review_book_context({&app.library.active, std::move(*sources), {}});
    const auto trees = app::review_tree_positions(review.tree_index);
    app::ReviewStep step = app::review_request_next_eval(*review.run, trees, books);

    if (auto* need = std::get_if<app::NeedEval>(&step)) {
        const auto fen = position_after(review, *need);
        if (!fen) return review_fail(review, "Không dựng được thế cần chấm");
        engine::engine_send_request(e, *fen, engine::PositionHistory{need->root_fen, need->moves},
                                    engine::SearchPurpose::Review);
        e.pending_kind = kReviewKind;
        review.awaited_ply = need->ply;
        return;
    }
    if (auto* failed = std::get_if<app::ChainFailed>(&step)) return review_fail(review, failed->message);

    const app::ReviewRun& run = *review.run;
    // Stays empty when the user's side is unknown, which is different from false, the user playing
    // the other side.
    const std::optional<bool> human_red = review.outcome.user_side
                                              ? std::optional(*review.outcome.user_side == core::Side::Red)
                                              : std::nullopt;
    // Requests and failures have returned by now, so the finished chain is the alternative left to
    // take.
    const app::ReviewChainResult chain = app::map_review_chain(std::get<app::ChainDone>(step).result, run.answers);
    app::ReviewAnalysis analysis = app::review_move_explanations(chain, run.root_fen, run.moves, human_red);
    app::complete_review_analysis(analysis, run.answers, run.root_fen, run.moves, human_red, run.answers_stale);
    // `run` refers into this object, so the reset has to follow its last use.
    review.run.reset();

    WindowState* w = app.win.get();
    // Without a window there are no study files to update, but the session still gets its
    // analysis.
    if (w) {
        ReviewStudyFiles& f = study_files(app, *w);
        app::add_reviewed_game(f.deck.deck, f.srs->store, f.profile.profile, review, analysis, app::srs_now_seconds());
        save_learn_drills(app, f);
    }
    // Moved last, because adding the game to the study files still reads it.
    screen.analysis = std::move(analysis);
}

}  // namespace velqa::shell

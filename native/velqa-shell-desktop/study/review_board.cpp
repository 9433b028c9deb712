/*
 * Applies one batch of review-screen output to the review session, then collects finished drill
 * grades and stores them. A click is turned into a square selection before the listed inputs run,
 * and reset and close follow them. Grades are gathered last, so cards finished by these same
 * inputs are included.
 */
#include "velqa-shell-desktop/study/review_board.hpp"

namespace velqa::shell {

std::vector<app::PendingGrade> apply_review_board_output(app::ReviewSession& screen, DrillFiles files, const ReviewBoardOutput& output,
                                                         float pixels_per_point, const ReviewBoardCalls& calls,
                                                         std::optional<std::string>* error) {
    using app::ReviewInputKind;
    if (output.click && calls.pick_square) {
        // Clicks arrive in points while pick_square takes pixels: at 2 pixels per point, a click
        // at (100, 50) is looked up at (200, 100).
        const double x = double((*output.click)[0]) * pixels_per_point;
        const double y = double((*output.click)[1]) * pixels_per_point;
        if (const auto square = calls.pick_square(x, y))
            app::review_board_input(
                screen, {ReviewInputKind::SelectSquare, 0, std::uint8_t((*square)[0]), std::uint8_t((*square)[1])});
    }
    for (const app::ReviewInput& input : output.inputs) app::review_board_input(screen, input);
    // Rescoring and leaving are the dispatcher's, like every other way to them.
    if (output.reset && calls.dispatch) calls.dispatch(screens::UiAction::plain(screens::UiKind::ReviewReset));
    if (output.close) {
        app::review_board_input(screen, {ReviewInputKind::SetMode, 0});
        if (calls.dispatch) calls.dispatch(screens::UiAction::plain(screens::UiKind::CloseGameReview));
    }

    // Finished cards: the queue oldest first, then the current exercise once.
    std::vector<app::PendingGrade> graded;
    if (screen.workspace) {
        app::ReviewWorkspace& ws = *screen.workspace;
        while (!ws.pending_grades.empty()) {
            graded.push_back(std::move(ws.pending_grades.front()));
            ws.pending_grades.pop_front();
        }
        if (ws.exercise) {
            if (auto current = app::finish_exercise_grade(*ws.exercise)) {
                graded.push_back(std::move(*current));
                // The exercise keeps its graded mark but gives up the grade, which now lives in
                // the returned list.
                ws.exercise->grade = 0;
                ws.exercise->graded = true;
            }
        }
    }
    // A grade whose card is not in the deck is dropped here, so it is neither scheduled nor
    // returned to the caller.
    std::erase_if(graded, [&](const app::PendingGrade& g) { return !files.deck.cards.contains(g.card_id); });
    if (!graded.empty()) {
        // A missing clock or a negative time counts as 0, so the day number is never computed from
        // a negative time.
        const std::int64_t now = std::max<std::int64_t>(calls.now_seconds ? calls.now_seconds() : 0, 0);
        for (const app::PendingGrade& g : graded)
            (void)app::srs_grade_card(files.srs, g.card_id, g.grade, now, app::srs_day_number(now));
        // The deck is written only after the schedule was written. The first failure is the one
        // reported, and the grades are returned either way.
        auto saved = app::save_srs_store(files.srs, files.srs_state, files.data_dir);
        if (saved) saved = app::save_drill_deck(files.deck, files.deck_state, files.data_dir);
        if (!saved && error) *error = saved.error();
    }
    if (!output.empty() && calls.request_redraw) calls.request_redraw();
    return graded;
}

}  // namespace velqa::shell

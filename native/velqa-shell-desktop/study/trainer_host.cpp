// The opening trainer: what the root prepares for its screen, and the trainer's
// battle-settings dialog.
#include <algorithm>
#include <utility>

#include "velqa-base/text.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/study/study_wiring.hpp"

namespace velqa::shell {

// Copies what the screen shows of a running training into a view, so drawing does not reach into
// the trainer. Without wiring or a run there is no header.
std::optional<screens::TrainingView> build_trainer_header(const App& app) {
    if (!app.study_wiring) return std::nullopt;
    const StudyWiring& w = *app.study_wiring;
    const app::OpeningTrainer& t = w.trainer;
    if (!t.run) return std::nullopt;
    const app::TrainingRun& run = *t.run;
    screens::TrainingView v;
    // If the run's tree is no longer in the catalog, the title and description keep their defaults
    // and the rest of the header is still filled.
    for (const app::OpeningTree& tree : app.opening_store.catalog.trees)
        if (tree.id == run.tree_id) {
            v.tree_title = app::opening_tree_name(tree);
            v.tree_description = tree.description;
            break;
        }
    v.message = t.status_text;
    const app::RankView rank = app::learner_rank_title(t.progress, run.tree_id);
    v.rank_title = rank.title;
    v.streak = rank.streak;
    // Keeps the displayed level within 1 to 10: a stored 0 shows as 1 and a 14 shows as 10.
    v.level = std::clamp<std::uint8_t>(rank.level, 1, 10);
    v.streak_goal = 5;
    v.done_moves = run.completed.size();
    v.total_moves = run.moves.size();
    v.attempts = run.attempts;
    v.is_test = run.mode == app::TrainingMode::Test;
    v.human_red = run.learner_red;
    v.exit_confirm_open = w.screen.exit_confirm_open;
    v.feedback = training_feedback(t.status);
    return v;
}

// Leaves 240 units of the window outside the body, within fixed bounds. A height of 700 gives 460,
// 300 gives 160 instead of 60, and 900 gives 560 instead of 660.
float battle_height_limit(float window_height) { return std::clamp(window_height - 240.0f, 160.0f, 560.0f); }

// Hints are consumed only while a tree is open. Otherwise they stay with the engine, and a later
// frame can still take them.
void take_engine_lines(App& app, screens::OpeningScreenState& st) {
    if (!app.engine || !app.engine->hints || !app.opening_store.open) return;
    // The exchange empties the engine's slot, so one batch is turned into suggestions once and not
    // again on each frame.
    const std::vector<engine::HintLine> lines = *std::exchange(app.engine->hints, std::nullopt);
    std::vector<app::EngineHint> hints;
    for (const engine::HintLine& h : lines) hints.push_back({h.move_text, h.cp, h.mate});
    app::OpeningWorkspace& ws = app.opening_store;
    ws.engine_suggestions = app::engine_branch_suggestions(ws, hints);
    // The engine's best move, as the coordinate text the add-branch dialog sends.
    ws.engine_suggestion.reset();
    // The reset before this matters when no suggestion came out of the hints: the dialog then has
    // no move to offer, instead of one from the previous batch.
    if (!ws.engine_suggestions.empty()) ws.engine_suggestion = ws.engine_suggestions.front().uci;
    st.engine_line_marks.clear();
}

// Everything the screen reads is refreshed before it draws. Commands from the screen and from the
// battle dialog collect in one list and are handed out at the end; apply_opening_commands is what
// carries them out.
void opening_trainer_host(ui::Ui& ui, App& app, const RootInputs& in, RootOutputs& out) {
    RootState& root = root_of(app);
    screens::OpeningScreenState& st = root.opening;
    take_engine_lines(app, st);
    st.training = build_trainer_header(app);
    st.top_inset = in.top_inset;
    // The books the battle settings list are those the last "open" listed.
    if (app.study_wiring) st.book_names = app.study_wiring->screen.source_lines;
    const bool busy = app.engine && app.engine->busy;
    std::vector<app::OpeningTreeCommand> commands;
    // The book cache fills as the screen asks; nothing else of the store changes in the frame.
    const screens::TrainerBookLookup books = [&app](std::string_view fen) {
        return app::book_moves_cached(app.opening_store, fen);
    };
    if (root.screens.opening_trainer_screen)
        commands = root.screens.opening_trainer_screen(ui, st, app.opening_store, busy, books);
    if (st.battle_dialog_open) {
        // The dialog edits a copy of the battle settings, made only if there is none, so
        // unfinished edits survive from frame to frame and the catalog is not changed here.
        if (!st.battle_edit) st.battle_edit = app.opening_store.catalog.battle;
        const ui::Vec2 screen = ui.ctx().screen_size();
        const float limit = battle_height_limit(screen.y);
        const bool sheet = screen.x < 900.0f;
        bool close = false;
        constexpr std::string_view kTitle = "Cây dùng khi đấu máy";
        // The body captures commands and close by reference: its commands join those of the
        // screen, and close is acted on once the dialog call has returned.
        ui::modal_dialog(ui.ctx(), kTitle, "opening-battle-settings", sheet, [&](ui::Ui& body) {
            if (root.screens.battle_settings_body)
                root.screens.battle_settings_body(body, !sheet, limit, st, app.opening_store, commands, close);
        });
        // The copy stays; the trees pages replace it when they open the dialog again.
        if (close) st.battle_dialog_open = false;
    }
    out.opening_commands = std::move(commands);
}

// Gives a viewport only while the trainer is the current route and its screen has marked the board
// visible, so a rectangle left from an earlier frame is not used elsewhere.
std::optional<scene::BoardViewport> opening_board_viewport(const App& app) {
    if (!app.root || root_route(app) != RootRoute::OpeningTrainer) return std::nullopt;
    const screens::OpeningScreenState& st = app.root->opening;
    if (st.board_visible != 1) return std::nullopt;
    const auto& v = st.board_viewport;
    return scene::BoardViewport{v[0], v[1], v[2], v[3]};
}

// An unknown route name gives nullopt, which a caller cannot tell from no navigation at all.
std::optional<screens::UiAction> route_navigation(std::string_view route) {
    using screens::UiAction;
    using screens::UiKind;
    if (route == "home") return UiAction::plain(UiKind::GoHome);
    if (route == "library") return UiAction::plain(UiKind::OpenLibrary);
    if (route == "learn") return UiAction::show_screen(screens::Screen::Learn);
    if (route == "settings") return UiAction::plain(UiKind::OpenSettings);
    if (route == "editor") return UiAction::plain(UiKind::ComposeRecord);
    return std::nullopt;
}

// Runs the commands in order and stops at the first refusal. With A accepted and B refused, C is
// not tried and A stays applied. The returned action is the navigation to make afterwards.
std::optional<screens::UiAction> apply_opening_commands(App& app,
                                                        const std::vector<app::OpeningTreeCommand>& commands) {
    RootState& root = root_of(app);
    const auto handler = root.handlers.opening_command;  // a command may replace the slots
    bool all = true;
    for (const app::OpeningTreeCommand& c : commands) {
        // A missing handler ends the loop without counting as a refusal, so a requested route is
        // still followed.
        if (!handler) break;
        if (!handler(app, c)) {
            all = false;
            break;
        }
        // The add-branch dialog's typed move stays for a correction when refused; once the
        // tree took it, the next opening starts empty rather than offering it again.
        if (const auto* play = std::get_if<app::PlayMove>(&c);
            play && play->text == base::trim_white_space(root_of(app).opening.move_input))
            root_of(app).opening.move_input.clear();
    }
    // The request is cleared even when a command was refused, so the route is dropped and cannot
    // fire on a later frame after an unrelated command.
    const std::optional<std::string> route = std::exchange(root.opening.requested_route, std::nullopt);
    if (!all || !route) return std::nullopt;
    return route_navigation(*route);
}

}  // namespace velqa::shell

// The practice board with its review panel and the opening trainer: what the root
// prepares for their screens, the trainer's battle-settings dialog and how the trainer's
// commands are applied.
#include <algorithm>
#include <utility>

#include "velqa-core/notation.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/study/study_wiring.hpp"

namespace velqa::shell {

std::string practice_coach_line(const PracticeState& p) {
    if (p.prompt) return *p.prompt;
    if (p.retry && p.retry->first_status && p.reinforce)
        return "Củng cố: nước bạn đã đi ở thế này là nước được nhận. Đi lại để ghi nhớ.";
    if (p.retry && p.retry->panel_lines && !p.retry->panel_lines->empty()) return p.retry->panel_lines->front();
    return "Chọn quân rồi chọn điểm đến trên bàn cờ.";
}

std::optional<PracticeCoach> practice_coach(const std::optional<PracticeState>& practice) {
    if (!practice) return std::nullopt;
    const PracticeState& p = *practice;
    PracticeCoach c;
    c.state_tag = p.state_tag;
    c.state_value = p.state_value;
    c.coach_line = practice_coach_line(p);
    if (p.show_hint && p.hint_move) c.hint_text = core::format_move_vietnamese(p.hint_pieces, *p.hint_move);
    c.board = p.board;
    std::copy(std::begin(p.flags), std::end(p.flags), c.flags);
    std::copy(std::begin(p.values), std::end(p.values), c.values);
    c.small_value = p.small_value;
    c.copied_text = p.copied_text;
    c.accepted = p.retry && p.retry->first_status ? p.show_hint : false;
    return c;
}

void practice_review_host(render::Ui& ui, App& app, render::Rect area, RootOutputs& out) {
    RootState& root = root_of(app);
    std::optional<PositionReferences> refs;
    if (root.screens.position_references) refs = root.screens.position_references(app);
    const std::optional<PracticeCoach> coach = practice_coach(root.practice);
    std::uint64_t value = 0;
    if (root.practice)
        value = root.practice->review_value_first.value_or(root.practice->review_value_second.value_or(0));
    if (root.screens.review_analysis_screen)
        out.review_result = root.screens.review_analysis_screen(ui, app, area, refs, coach, value);
}

std::optional<render::TrainingView> build_trainer_header(const App& app) {
    if (!app.study_wiring) return std::nullopt;
    const StudyWiring& w = *app.study_wiring;
    const app::OpeningTrainer& t = w.trainer;
    if (!t.run) return std::nullopt;
    const app::TrainingRun& run = *t.run;
    render::TrainingView v;
    for (const app::OpeningTree& tree : app.opening_store.catalog.trees)
        if (tree.id == run.tree_id) {
            v.tree_title = tree.description;
            v.tree_description = tree.record.meta.title;
            break;
        }
    v.message = t.status_text;
    const app::RankView rank = app::learner_rank_title(t.progress, run.tree_id);
    v.rank_title = rank.title;
    v.streak = rank.streak;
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

float battle_height_limit(float window_height) { return std::clamp(window_height - 240.0f, 160.0f, 560.0f); }

void opening_trainer_host(render::Ui& ui, App& app, const RootInputs& in, RootOutputs& out) {
    RootState& root = root_of(app);
    render::OpeningScreenState& st = root.opening;
    st.training = build_trainer_header(app);
    st.top_inset = in.top_inset;
    const bool busy = app.engine && app.engine->busy;
    std::vector<app::OpeningTreeCommand> commands;
    // The book cache fills as the screen asks; nothing else of the store changes in the frame.
    const render::TrainerBookLookup books = [&app](std::string_view fen) {
        return app::book_moves_cached(app.opening_store, fen);
    };
    if (root.screens.opening_trainer_screen)
        commands = root.screens.opening_trainer_screen(ui, st, app.opening_store, busy, books);
    if (st.battle_dialog_open) {
        if (!st.battle_edit) st.battle_edit = app.opening_store.catalog.battle;
        const render::Vec2 screen = ui.ctx().screen_size();
        const float limit = battle_height_limit(screen.y);
        const bool sheet = screen.x < 900.0f;
        bool close = false;
        constexpr std::string_view kTitle = "Cây dùng khi đấu máy";
        render::modal_dialog(ui.ctx(), kTitle, "opening-battle-settings", sheet, [&](render::Ui& body) {
            if (root.screens.battle_settings_body)
                root.screens.battle_settings_body(body, !sheet, limit, st, app.opening_store, commands, close);
        });
        // The copy stays; the trees pages replace it when they open the dialog again.
        if (close) st.battle_dialog_open = false;
    }
    out.opening_commands = std::move(commands);
}

std::optional<render::BoardViewport> opening_board_viewport(const App& app) {
    if (!app.root || root_route(app) != RootRoute::OpeningTrainer) return std::nullopt;
    const render::OpeningScreenState& st = app.root->opening;
    if (st.board_visible != 1) return std::nullopt;
    const auto& v = st.board_viewport;
    return render::BoardViewport{v[0], v[1], v[2], v[3]};
}

std::optional<render::UiAction> route_navigation(std::string_view route) {
    using render::UiAction;
    using render::UiKind;
    if (route == "home") return UiAction::plain(UiKind::GoHome);
    if (route == "library") return UiAction::plain(UiKind::OpenLibrary);
    if (route == "learn") return UiAction::show_screen(render::Screen::Learn);
    if (route == "settings") return UiAction::plain(UiKind::OpenSettings);
    if (route == "editor") return UiAction::plain(UiKind::ComposeRecord);
    return std::nullopt;
}

std::optional<render::UiAction> apply_opening_commands(App& app, const std::vector<app::OpeningTreeCommand>& commands) {
    RootState& root = root_of(app);
    const auto handler = root.handlers.opening_command;  // a command may replace the slots
    bool all = true;
    for (const app::OpeningTreeCommand& c : commands) {
        if (!handler) break;
        if (!handler(app, c)) {
            all = false;
            break;
        }
    }
    const std::optional<std::string> route = std::exchange(root.opening.requested_route, std::nullopt);
    if (!all || !route) return std::nullopt;
    return route_navigation(*route);
}

}  // namespace velqa::shell

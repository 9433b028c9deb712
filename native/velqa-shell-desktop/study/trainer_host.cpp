// The practice board with its review panel and the opening trainer: what the root
// prepares for their screens, and the trainer's battle-settings dialog.
#include <algorithm>

#include "velqa-core/notation.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"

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

std::optional<OpeningTrainerHeader> build_trainer_header(App& app, const RootState& root) {
    const TrainerState& t = root.trainer;
    if (!t.selected_tree) return std::nullopt;
    const std::string& id = *t.selected_tree;
    OpeningTrainerHeader h;
    for (const TreeCatalogEntry& e : t.catalog)
        if (e.id == id) {
            h.tree_name = e.name;
            h.tree_description = e.description;
            break;
        }
    h.trainer_text = t.text;
    RankTitle rank;  // the first rank when the tree has no record
    if (root.screens.learner_rank_title) rank = root.screens.learner_rank_title(app, id);
    h.rank_title = rank.title;
    std::copy(std::begin(t.values), std::end(t.values), h.values);
    h.progress = rank.count;
    h.progress_target = 5;
    h.test_mode = t.mode == 1;
    h.byte_a = t.byte_a;
    if (t.mode != 2)
        if (auto it = root.progress.find(id); it != root.progress.end())
            h.has_progress = t.mode == 0 ? it->second.practice : it->second.test;
    h.byte_b = t.byte_b;
    h.byte_c = t.byte_c;
    h.rank_level = std::clamp<std::uint8_t>(rank.level, 1, 10);
    return h;
}

float battle_height_limit(float window_height) { return std::clamp(window_height - 240.0f, 160.0f, 560.0f); }

void opening_trainer_host(render::Ui& ui, App& app, render::Rect area, RootOutputs& out) {
    RootState& root = root_of(app);
    root.trainer_header = build_trainer_header(app, root);
    std::vector<OpeningAction> actions;
    if (root.screens.opening_trainer_screen)
        actions = root.screens.opening_trainer_screen(ui, app, area, root.trainer, root.trainer_byte);
    if (root.battle_settings_open) {
        if (!root.battle_settings) root.battle_settings = BattleSettings{root.trainer.catalog, root.trainer.selection};
        const render::Vec2 screen = ui.ctx().screen_size();
        const float limit = battle_height_limit(screen.y);
        const bool sheet = screen.x < 900.0f;
        bool close = false;
        constexpr std::string_view kTitle = "Cây dùng khi đấu máy";
        render::modal_dialog(ui.ctx(), kTitle, "opening-battle-settings", sheet, [&](render::Ui& body) {
            if (root.screens.battle_settings_body)
                root.screens.battle_settings_body(body, kTitle, render::wide_layout(), limit, *root.battle_settings,
                                                  root.trainer, actions, close);
        });
        if (close) root.battle_settings_open = false;
    }
    out.opening_actions = std::move(actions);
}

}  // namespace velqa::shell

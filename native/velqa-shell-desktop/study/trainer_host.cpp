// The opening trainer: what the root prepares for its screen, and the trainer's
// battle-settings dialog.
#include <algorithm>

#include "velqa-core/notation.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"

namespace velqa::shell {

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

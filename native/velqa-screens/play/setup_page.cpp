// The new-game page: the form over a copy of the settings, the start and back buttons, and
// the question before a saved game with moves is replaced.
#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/home/pages.hpp"
#include "velqa-screens/play/new_game_form.hpp"
#include "velqa-ui/panels.hpp"

namespace velqa::screens {

using ui::paint_card_panel;
using ui::Painter;
using ui::Rect;
using ui::Sense;
using ui::Stroke;
using ui::Ui;
using ui::Vec2;

float setup_panel_width(float w) { return std::clamp(0.4f * w, 440.0f, 580.0f); }

void setup_page(Ui& ui, HomeState& state, const HomeView& view, Rect content, std::vector<UiAction>& actions) {
    home_escape_back(state, ui);
    record::SessionSettings settings = state.setup_settings.value_or(view.settings);
    if (!state.setup_settings && (settings.level < 1 || settings.level > 20)) settings.level = 5;
    const float L = content.min.x, W = content.width(), top = content.min.y + band_top();
    const float P = setup_panel_width(W);
    paint_left_veil(true, ui, content, P + 40.0f);
    page_rail(ui, state, content, 1, actions);
    if (chevron_link_button(ui, state.textures, {L + 24.0f, top + 6.0f}, {"Trang chủ", "Ván cờ mới"}, true))
        switch_screen(state, Screen::Menu);

    const Rect panel{{L + 16.0f, top + 44.0f}, {L + 16.0f + P, content.max.y - 16.0f}};
    Painter p = ui.painter();
    paint_card_panel(p, panel, false);
    const float xi = panel.min.x + 26.0f, yi = panel.min.y + 26.0f, xr = panel.max.x - 26.0f, yb = panel.max.y - 26.0f;

    // The form scrolls inside its area; the buttons below it stay. Where the form goes on
    // below the area (the dark theme's band leaves a 1280 x 800 window one row short), a
    // chevron in the gap above the buttons says so and scrolls to the form's end.
    const Rect more = Rect::from_center_size({(xi + xr) / 2.0f, yb - 69.0f}, {48.0f, 22.0f});
    const bool more_clicked = ui.interact(more, ui.id_of("##setup-more"), Sense::clicks()).clicked;
    float hidden_below = 0.0f;
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({xi, yi});
    const float form_h = std::max(1.0f, (yb - 82.0f) - yi);
    ImGui::BeginChild(ui.id_of("##setup-form"), {xr - xi, form_h}, false, ImGuiWindowFlags_NoBackground);
    {
        if (more_clicked) ImGui::SetScrollY(ImGui::GetScrollMaxY());
        Ui form(ui.ctx());
        const Vec2 at = form.cursor();
        const float fw = form.available_width();  // less the scroll bar when the form overflows
        const float used = new_game_form(form, {at, {at.x + fw, at.y + 10000.0f}}, settings, state.textures, actions);
        form.allocate_exact_size({fw, used + 8.0f});
        // From this frame's height: a still screen draws no second frame to catch up.
        hidden_below = used + 8.0f - form_h - ImGui::GetScrollY();
    }
    ImGui::EndChild();
    ImGui::SetCursorScreenPos(saved);
    if (hidden_below > 0.5f) {
        const Stroke st{2.0f, home_gold.pick()};
        const Vec2 c = more.center();
        p.line_segment({c.x - 9.0f, c.y - 4.0f}, {c.x, c.y + 4.0f}, st);
        p.line_segment({c.x, c.y + 4.0f}, {c.x + 9.0f, c.y - 4.0f}, st);
    }

    const float split = xi + 0.62f * (xr - xi);
    const Rect start{{xi, yb - 56.0f}, {split, yb}};
    const Rect back{{split + 14.0f, yb - 56.0f}, {xr, yb}};
    if (round_glyph_button(ui, state.textures, start, "Bắt đầu ván mới", kNoIcon, 0, true).clicked) {
        if (view.saved_game && view.saved_game_moves != 0)
            state.replace_pending = settings;
        else
            actions.push_back(UiAction::new_game(settings));
    }
    const bool go_back = round_glyph_button(ui, state.textures, back, "Trở về", kNoIcon, 1, true).clicked;
    // A switch clears the copy; only a page that stays keeps it.
    state.setup_settings = settings;
    if (go_back) switch_screen(state, Screen::Menu);

    if (const auto* waiting = std::get_if<record::SessionSettings>(&state.replace_pending)) {
        const record::SessionSettings chosen = *waiting;
        const std::string text = fmt::format("Ván đang lưu ({} nước) sẽ bị thay bằng ván mới. Không thể khôi phục.",
                                             view.saved_game_moves);
        switch (confirm_dialog(state, ui, state.screen_rect, "Thay ván đang lưu?", text, "Bắt đầu ván mới")) {
            case 0: state.replace_pending = std::monostate{}; break;
            case 1:
                state.replace_pending = std::monostate{};
                actions.push_back(UiAction::new_game(chosen));
                break;
            default: break;
        }
    }
    bottom_toast(ui, content, view);
}

}  // namespace velqa::screens

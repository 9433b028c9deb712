/*
 * Places the home screen's appearance and settings cards, and connects shared dialog widgets to
 * this program's state and actions. Each page paints its card, hands the inner area to a widget,
 * and turns the outcome into queued UiActions or direct changes to HomeState. Settings themselves
 * are never altered here: an edit passes through setting_change_of and leaves as an action. Screen
 * switches and open-dialog flags, by contrast, take effect on the state at once.
 */
#include "velqa-screens/settings/settings_page.hpp"

#include <algorithm>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/home/pages.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::EngineSearch;
using ui::FontId;
using ui::modal_dialog;
using ui::paint_card_panel;
using ui::Painter;
using ui::Rect;
using ui::settings_dialog;
using ui::SettingsEdit;
using ui::SettingsEditKind;
using ui::SettingsSlots;
using ui::Ui;
using ui::unpack_engine_search;

void appearance_page(Ui& ui, HomeState& state, const HomeView& view, Rect content, std::vector<UiAction>& actions) {
    Painter p = ui.painter();
    // Starts 40 points below band_top() and keeps 16 points from the other three edges of the
    // content.
    const Rect card{{content.min.x + 16.0f, content.min.y + band_top() + 40.0f},
                    {content.max.x - 16.0f, content.max.y - 16.0f}};
    paint_card_panel(p, card, true);
    p.text({card.min.x + 24.0f, card.min.y + 44.0f}, Align2::left_center(), "Bàn cờ và quân cờ", heading_font(30.0f),
           home_heading.pick());
    p.text({card.min.x + 24.0f, card.min.y + 76.0f}, Align2::left_center(),
           "Bàn và quân được chọn độc lập; áp dụng ngay và được lưu cho lần mở sau.", FontId{14.0f}, home_muted.pick());
    // The picker ends 82 points above the card's bottom. The button's top edge is 26 + 44 = 70
    // above it, so 12 points stay free between them.
    appearance_picker(ui, {{card.min.x + 24.0f, card.min.y + 96.0f}, {card.max.x - 24.0f, card.max.y - 82.0f}},
                      view.board_style_index, view.piece_style_index, state.picker_state, appearance_page_colours(),
                      actions);
    const Rect done = Rect::from_min_size({card.max.x - 24.0f - 160.0f, card.max.y - 26.0f - 44.0f}, {160.0f, 44.0f});
    // Leaving is only a screen switch; there is nothing to save, because choices were queued as
    // they were clicked.
    if (round_glyph_button(ui, state.textures, done, "Xong", kNoIcon, 2, true).clicked)
        switch_screen(state, Screen::Menu);
}

void settings_page(Ui& ui, HomeState& state, const HomeView& view, Rect content, std::vector<UiAction>& actions) {
    Painter p = ui.painter();
    // Keeps 16 points free on each side and stops growing at 860. Content 1000 wide gives an 860
    // card with 70 on each side; content 600 wide gives 568.
    const float w = std::min(content.width() - 32.0f, 860.0f);
    const float left = content.center().x - w / 2.0f;
    const Rect card{{left, content.min.y + band_top() + 40.0f}, {left + w, content.max.y - 16.0f}};
    paint_card_panel(p, card, true);
    p.text({card.min.x + 28.0f, card.min.y + 46.0f}, Align2::left_center(), "Cài đặt", heading_font(30.0f),
           home_heading.pick());
    // The slots carry state both ways: these three fields are loaded before the dialog is drawn
    // and copied back after it. A field left out of either half would lose its value between
    // frames.
    SettingsSlots slots;
    slots.outside_network = state.network_dialog_open;
    slots.account_focus = state.account_focus;
    slots.delete_confirm_open = state.delete_confirm_open;
    const Rect body{{card.min.x + 28.0f, card.min.y + 76.0f}, {card.max.x - 28.0f, card.max.y - 28.0f}};
    settings_dialog(ui, body, view.settings, view.settings_page, slots);
    state.network_dialog_open = slots.outside_network;
    state.account_focus = slots.account_focus;
    state.delete_confirm_open = slots.delete_confirm_open;
    // The remaining slots are outputs of this frame. Each is tested separately, so one frame can
    // yield several actions.
    if (slots.board_and_pieces) switch_screen(state, Screen::Appearance);
    if (slots.edit)
        if (auto change = setting_change_of(*slots.edit)) actions.push_back(UiAction::change_setting(*change));
    // The optional is tested for presence, not for its value, so a choice of false is still sent.
    if (slots.theme_choice) actions.push_back(UiAction::flag(UiKind::SetTheme, *slots.theme_choice));
    if (slots.link) actions.push_back(UiAction::open_link(*slots.link));
    if (slots.account_action) actions.push_back(UiAction::account(*slots.account_action));
}

// Maps each kind of edit to the shell's kind and picks the fields that matter for it. A new
// SettingsEditKind falls to the default and is dropped until it gets a case here.
std::optional<SettingChange> setting_change_of(const SettingsEdit& edit) {
    using K = SettingChange::Kind;
    // On/off settings arrive as a number, and anything but zero counts as on.
    const bool on = edit.value() != 0;
    switch (edit.kind()) {
        case SettingsEditKind::EngineAutomatic:
        // Both engine kinds share one path, because the packed word itself says whether the limits
        // are custom and also carries hash size, time, threads and depth.
        case SettingsEditKind::EngineCustom: {
            const EngineSearch e = unpack_engine_search(edit.word);
            return SettingChange{K::SearchLimits, false, 0, {e.custom != 0, e.hash_mb, e.time_s, e.threads, e.depth}};
        }
        case SettingsEditKind::Animations: return SettingChange{K::Animations, on};
        case SettingsEditKind::LaunchIntro: return SettingChange{K::LaunchIntro, on};
        case SettingsEditKind::AutoQuality: return SettingChange{K::AutoQuality, on};
        case SettingsEditKind::Sound: return SettingChange{K::Sound, on};
        case SettingsEditKind::Music: return SettingChange{K::Music, on};
        // The amount goes in the third field; the on/off field is unused for volume and stays
        // false.
        case SettingsEditKind::Volume: return SettingChange{K::Volume, false, edit.value()};
        case SettingsEditKind::AutoSaveFinished: return SettingChange{K::AutoSaveFinished, on};
        default: return std::nullopt;
    }
}

void network_dialog(Ui& ui, HomeState& state, const HomeView& view, std::vector<UiAction>& actions) {
    // Declared outside the callback so that the result survives it. If the body is not run, it
    // stays empty and nothing below happens.
    NetworkDialogResult out;
    // The shared frame sizes every centred dialog alike (min(W - 32, 560)).
    modal_dialog(ui.ctx(), "Mạng NNUE ngoài (tự tải)", "user-network", false,
                 [&](Ui& body) { out = network_dialog_body(body, "Mạng NNUE ngoài (tự tải)", view.network); });
    // Commands are queued in the order the body recorded them, so a consent change goes ahead of a
    // file choice made in the same frame.
    for (std::uint8_t c : out.commands) actions.push_back(UiAction::byte(UiKind::ExternalNetwork, c));
    if (out.link) actions.push_back(UiAction::open_link(*out.link));
    // Clears the flag that settings_page passes to the settings dialog and reads back from it.
    if (out.close) state.network_dialog_open = false;
}

}  // namespace velqa::screens

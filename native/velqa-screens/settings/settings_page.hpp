// The settings page and the board-and-pieces page of the home screen, the outside-network
// dialog the settings page opens, and how a settings edit becomes the shell's setting change.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-screens/home/home.hpp"

namespace velqa::screens {

// A settings body edit as the shell's setting change (none for an empty edit).
std::optional<SettingChange> setting_change_of(const ui::SettingsEdit& edit);

// The pages' cards below the breadcrumb of `content`, appending their actions.
void appearance_page(ui::Ui& ui, HomeState& state, const HomeView& view, ui::Rect content,
                     std::vector<UiAction>& actions);
void settings_page(ui::Ui& ui, HomeState& state, const HomeView& view, ui::Rect content,
                   std::vector<UiAction>& actions);

// The outside-network dialog over the settings page while `network_dialog_open`.
void network_dialog(ui::Ui& ui, HomeState& state, const HomeView& view, std::vector<UiAction>& actions);

// The outside-network dialog's body: command bytes in click order, a link, a close request.
struct NetworkDialogResult {
    std::vector<std::uint8_t> commands;
    std::optional<std::string> link;
    bool close = false;
};
NetworkDialogResult network_dialog_body(ui::Ui& ui, std::string_view title, const OutsideNetworkView& network);
std::optional<std::string> network_help_text(ui::Ui& ui);

// The addresses behind the outside-network dialog's two link buttons (build settings).
std::string_view network_release_link();
std::string_view network_home_link();

}  // namespace velqa::screens

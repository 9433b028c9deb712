// The settings page and the board-and-pieces page of the home screen, the outside-network
// dialog the settings page opens, and how a settings edit becomes the shell's setting change.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-screens/home/home.hpp"

namespace velqa::render {

// A settings body edit as the shell's setting change (none for an empty edit).
std::optional<SettingChange> setting_change_of(const SettingsEdit& edit);

// The pages' cards below the breadcrumb of `content`, appending their actions.
void appearance_page(Ui& ui, HomeState& state, const HomeView& view, Rect content, std::vector<UiAction>& actions);
void settings_page(Ui& ui, HomeState& state, const HomeView& view, Rect content, std::vector<UiAction>& actions);

// The outside-network dialog over the settings page while `network_dialog_open`.
void network_dialog(Ui& ui, HomeState& state, const HomeView& view, std::vector<UiAction>& actions);

// The outside-network dialog's body: command bytes in click order, a link, a close request.
struct NetworkDialogResult {
    std::vector<std::uint8_t> commands;
    std::optional<std::string> link;
    bool close = false;
};
NetworkDialogResult network_dialog_body(Ui& ui, std::string_view title, const OutsideNetworkView& network);
std::optional<std::string> network_help_text(Ui& ui);

// The addresses behind the outside-network dialog's two link buttons (build settings).
std::string_view network_release_link();
std::string_view network_home_link();

}  // namespace velqa::render

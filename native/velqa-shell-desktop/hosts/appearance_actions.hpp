// The dispatcher's half that changes how the game looks and how the program is set up:
// camera presets, board and piece styles, the interface theme with ui-preferences.json,
// and single settings changes from the settings page. Every change applies at once to
// the running program (scene, engine, sound); styles and settings reach settings.json
// through the debounced writer, the theme is written at once by atomic replace.
//
// Without a window or a 3D scene the settings and notices still change; only the scene
// part is skipped. Main thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "velqa-record/session_settings.hpp"
#include "velqa-screens/common/actions.hpp"
#include "velqa-shell-desktop/startup/app.hpp"

namespace velqa::scene {
struct Scene3d;
enum class ViewPreset : std::uint8_t;
}

namespace velqa::shell {

struct UiShell;

inline constexpr std::string_view kPrefsWriteFailed =
    "Không lưu được lựa chọn giao diện ({}). Vẫn dùng trong phiên này.";

// The current style index from the flags, by their priority order (1 when no flag is set).
std::uint32_t board_style_index(const record::SessionSettings& s);
std::uint32_t piece_style_index(const record::SessionSettings& s);
// Sets the flags of style n; an index past the table changes nothing.
void set_board_style(record::SessionSettings& s, std::uint32_t n);
void set_piece_style(record::SessionSettings& s, std::uint32_t n);

// The pretty-printed preferences object: the kept members, "schema", then "theme", in key order.
std::string ui_preferences_bytes(const UiPrefs& prefs, bool light);

// Copies the settings' style flags to the 3D scene and loads the sets they need (after the
// scene is made and after every style change); nothing without a scene.
void apply_scene_styles(App& app);
void apply_scene_styles(scene::Scene3d& scene, const record::SessionSettings& settings);

// "Overview", "Topview" or "Closeup" (every byte past 2).
std::string_view preset_name(scene::ViewPreset preset);

// True when `action` is one of SetViewPreset, CycleViewPreset, NextBoardStyle,
// NextPieceStyle, SetBoardStyle, SetPieceStyle, SetTheme, ChangeSetting (then carried out).
bool handle_appearance_action(App& app, UiShell& shell, const screens::UiAction& action);

}  // namespace velqa::shell

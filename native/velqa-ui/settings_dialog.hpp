// The program's settings page: one scrolling list of sections (appearance, graphics,
// sound, engine, application, information, account and data). It never changes a setting
// itself: each control writes what the user asked for into a slot of `SettingsSlots`, and
// the caller (the home screen) turns filled slots into actions for the shell after the
// frame. The page is drawn from the settings as they are, so a change shows one frame after
// the shell applied it.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velqa-ui/account_view.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/engine_tuning.hpp"

namespace velqa::record {
struct SessionSettings;
}

namespace velqa::ui {

// Byte 6 of a SettingsEdit.
enum class SettingsEditKind : std::uint8_t {
    EngineAutomatic = 0,
    EngineCustom = 1,  // the whole word is an EngineSearchWord
    Animations = 2,
    LaunchIntro = 3,
    AutoQuality = 4,
    Sound = 5,
    Music = 6,
    Volume = 7,
    AutoSaveFinished = 8,
    None = 255,
};

// One change of the session settings as a 64-bit word read as eight bytes: byte 6 the kind,
// byte 0 the new value; for kinds 2-8 every other byte is 0.
struct SettingsEdit {
    std::uint64_t word = std::uint64_t(SettingsEditKind::None) << 48;
    static SettingsEdit of(SettingsEditKind kind, std::uint8_t value) { return {(std::uint64_t(kind) << 48) | value}; }
    static SettingsEdit engine(EngineSearchWord w) { return {w}; }
    SettingsEditKind kind() const { return SettingsEditKind(std::uint8_t(word >> 48)); }
    std::uint8_t value() const { return std::uint8_t(word); }
    bool operator==(const SettingsEdit&) const = default;
};

// What the shell hands the page besides the settings.
struct SettingsShellView {
    std::string engine_label;  // the outside-network record's label, as engine control words it
    AccountView account;
    MachineLimits machine;
    AccountSectionFn account_section;  // none: nothing under the account heading
};

// The page's outputs. The caller empties the per-frame slots before each frame; the last
// three are fields of its own state.
struct SettingsSlots {
    std::optional<bool> theme_choice;  // true "liquid-light", false "jade-dark"
    bool board_and_pieces = false;     // "Bàn cờ & quân cờ" clicked
    std::optional<SettingsEdit> edit;  // the last edit drawn this frame
    std::optional<std::string> link;   // a web page to open
    std::optional<AccountAction> account_action;
    bool outside_network = false;      // set here, cleared by the caller when acted on
    bool account_focus = false;        // set by the caller, cleared here after scrolling
    bool delete_confirm_open = false;  // the account section's, kept by the caller
};

// The site's page addresses: the build's site address followed by each page's path.
struct InformationLink {
    std::string_view title;
    std::string url;
};
std::array<InformationLink, 5> information_links();
// The address with every leading "https://" removed.
std::string_view link_subtitle(std::string_view url);

// Theme card size at content width `w`: width clamp((w - 26) / 2, 96, 420), height
// 0.36 width + 106.
Vec2 theme_card_size(float content_width);
// The volume under the pointer at `x` on a track: 0..100, halves away from zero.
std::uint8_t volume_at(float x, float track_left, float track_width);

void settings_dialog(Ui& ui, Rect content, const record::SessionSettings& settings, const SettingsShellView& view,
                     SettingsSlots& slots);
void settings_dialog_content(Ui& ui, const record::SessionSettings& settings, const SettingsShellView& view,
                             SettingsSlots& slots);

// Rows, each a full-width row of the current vertical layout. `label` names the row in the
// labelled-widget list.
void settings_section_heading(Ui& ui, std::string_view text);
Response settings_row_frame(Ui& ui, float height, std::string_view label = {});
bool settings_nav_row(Ui& ui, std::string_view title, std::string_view subtitle);
std::optional<bool> settings_toggle_row(Ui& ui, std::string_view title, std::string_view subtitle, bool value);
void settings_value_row(Ui& ui, std::string_view label, std::string_view value);

}  // namespace velqa::ui

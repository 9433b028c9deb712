// Small rules applied around the interface: how much of the window a screen's side panel
// covers (so the 3D board can be shifted out from under it), the board's rectangle on the
// play screen, the catalog section that holds an item, opening the opening trainer's
// battle settings, forgetting a sheet's opening marker (the board's line pattern as short
// pieces is the scene's, board_outline.hpp). Pure functions or small changes of state owned
// by the caller.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velqa-scene/board_outline.hpp"
#include "velqa-scene/camera.hpp"

namespace velqa::ui {

class Context;

// Screen values the rules know: 0 home menu, 1 learn, 2 play, 5 help.
inline constexpr std::uint8_t kScreenMenu = 0, kScreenLearn = 1, kScreenPlay = 2, kScreenHelp = 5;

// Fraction of the window width `w` (points) under the screen's side panel: positive for a
// panel on the left, negative on the right; none for screens without one or w <= 0.
// Reads the active theme (the navigation dock adds its width in liquid-light).
std::optional<float> side_panel_width_fraction(std::uint8_t screen, float w);
// The board's rectangle on the play screen, as fractions of the window (origin top left);
// none on other screens or when the window leaves no room for it.
std::optional<scene::BoardViewport> play_board_viewport(std::uint8_t screen, float w, float h);

// The catalog view the shell builds: two lists of groups of items.
struct CatalogItem {
    std::string id;
};
struct CatalogGroup {
    std::string title;
    std::vector<CatalogItem> items;
};
struct CatalogView {
    std::vector<CatalogGroup> first, second;
};
struct CatalogSection {
    std::string title;
    bool operator==(const CatalogSection&) const = default;
};
// The catalog screen's selection; only the section variant matters here.
using CatalogSelection = std::variant<std::monostate, CatalogSection>;

// Selects the section holding the first item with exactly this id (first list, then the
// second); `source` becomes 2 when the second list has a group of that title, else 1.
// Nothing changes without a match or when that section is already selected.
void find_group_title_by_item_id(CatalogSelection& selection, std::uint8_t& source, std::string_view id,
                                 const CatalogView& view);

// The battle-settings working copy of the opening trainer host.
struct BattleSettingsCopy {
    std::optional<std::vector<std::string>> tree_ids;
    std::uint16_t selection = 0;
    bool dialog_open = false;
};
// Replaces the copy's tree list and selection from the trainer's and opens the dialog.
void open_battle_settings(BattleSettingsCopy& copy, const std::vector<std::string>& trainer_trees,
                          std::array<std::uint8_t, 2> trainer_selection);

// Removes the opening marker a sheet keeps under ("sheet-opened", name), so its next opening
// animates afresh; true when the marker was there.
bool take_sheet_opened_flag(Context& ctx, std::string_view sheet_name);

}  // namespace velqa::ui

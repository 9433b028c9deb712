// The floating glass dock of liquid-light at the bottom of the shelf and the opening trainer:
// a bar of five destinations, a sheet with larger tiles and the record editor row, or hidden
// behind a small pill. Clicks and per-frame drags move it between the three forms with
// eased 0.38 s animations. The form lives in the context's per-id storage (never on disk),
// so a new context starts with the bar in place.
#pragma once
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "velqa-ui/context.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::ui {

struct DockItem {
    std::string_view key;
    std::string_view caption;
    std::string_view icon;
};
// Positions 0-4: the bar's buttons and the sheet's tiles; 5: the sheet's editor row.
extern const std::array<DockItem, 6> DOCK_ITEMS;

// 1 + 1.9 x^3 + 0.9 x^2 with x = clamp(p, 0, 1) - 1: 0 at 0, 1 at 1, about 1.03 on the way.
float ease_back_out(float p);
inline constexpr float kDockAnimationSeconds = 0.38f;

// Draws the dock in `area` and returns the key of the item clicked this frame, if any.
std::optional<std::string_view> navigation_dock(Ui& ui, std::span<const NavIcon> nav_icons, Rect area,
                                                std::string_view active_key);

// The stored form (for callers that must know whether the sheet covers the screen).
bool dock_expanded(Context& ctx);
bool dock_hidden(Context& ctx);
// Puts the dock into a form (galleries); before the first frame it shows at once.
void set_dock_form(Context& ctx, bool expanded, bool hidden);

// Resting geometry: the bar's rectangle for bar progress b, the sheet's top for progress t.
Rect dock_bar_rect(Rect area, float b);
float dock_sheet_top(Rect area, float t);
std::uint8_t dock_veil_alpha(float t);

}  // namespace velqa::ui

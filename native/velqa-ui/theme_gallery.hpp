// The themed chrome's developer galleries ("panels", "panels-plain" without the frame
// atlases, "dialog", "dialog-plain", "dialog-sheet", "dock-bar", "dock-sheet", "dock-hidden", "footer",
// "theme-art"; over ui-shot's 3D board: "board-panels", "board-dock"), reached through
// draw_gallery.
#pragma once
#include <string_view>

#include "velqa-ui/context.hpp"

namespace velqa::ui {

// Draws gallery `name` for one frame; false for a name that is not one of these.
bool draw_theme_gallery(Context& ctx, std::string_view name);

}  // namespace velqa::ui

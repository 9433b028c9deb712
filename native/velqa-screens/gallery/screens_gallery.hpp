// Developer galleries of the home screen for tools/ui-shot: "home-menu", "home-setup",
// "home-confirm" (the replace question over the setup page), "home-failure" (the 3D
// failure card), "home-loading", "home-network" (the outside-network dialog over the
// settings page) and "home-record-info", reached through draw_gallery.
#pragma once
#include <string_view>

#include "velqa-ui/context.hpp"

namespace velqa::screens {

bool draw_screens_gallery(ui::Context& ctx, std::string_view name);

}  // namespace velqa::screens

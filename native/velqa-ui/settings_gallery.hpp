// Developer galleries of the settings page: the page at its top, scrolled to the middle
// and to its end, and the level-20 dialog automatic and custom.
#pragma once
#include <string_view>

#include "velqa-ui/context.hpp"

namespace velqa::ui {

// "settings-top", "settings-middle", "settings-end", "settings-level20",
// "settings-level20-custom"; false for any other name.
bool draw_settings_gallery(Context& ctx, std::string_view name);

}  // namespace velqa::ui

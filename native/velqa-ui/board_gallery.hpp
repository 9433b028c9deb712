// The gallery drawn over the 3D board: the start position under a glass panel that
// samples the blurred backdrop ("board-glass").
#pragma once
#include <string_view>

#include "velqa-ui/context.hpp"

namespace velqa::ui {

bool draw_board_gallery(Context& ctx, std::string_view name);

}  // namespace velqa::ui

// The arrows laid on the 3D board for one frame: the engine's hint in the own game, the
// opening tree's child moves outside training, the record screen's child moves. Main thread.
#pragma once

#include <vector>

#include "velqa-scene/frame.hpp"

namespace velqa::shell {

struct App;

inline constexpr velqa::world::MarkColour kHintArrowColour = {0.95f, 0.78f, 0.30f};

std::vector<scene::SceneArrow> frame_board_arrows(const App& app);

}  // namespace velqa::shell

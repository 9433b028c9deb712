// The explore page's free videos: a card per video with its picture, title, summary (wide
// only) and "Xem video", which asks the shell to play it. Main thread, inside the hub's frame.
#pragma once
#include <vector>

#include "velqa-screens/learn/learn_hub.hpp"

namespace velqa::screens {

// A free video card is wide above this available width.
inline constexpr float kFreeVideoWideAbove = 520.0f;

void free_videos_section(LearnHubState& hub, ui::Ui& ui, const std::vector<app::CatalogFreeVideo>& videos,
                         std::vector<StoreAction>& actions);
void free_video_card(ui::Ui& ui, const app::CatalogFreeVideo& video, LearnHubState& hub,
                     std::vector<StoreAction>& actions);

}  // namespace velqa::screens

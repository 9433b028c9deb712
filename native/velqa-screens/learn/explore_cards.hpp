// Pieces of the explore page's featured layout: the three feature tiles, and the about and
// contents cards of the catalog's only entry. Main thread, inside the hub's frame.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "velqa-screens/learn/learn_hub.hpp"

namespace velqa::screens {

// The tile icon that is drawn, not taken from the atlas.
inline constexpr std::uint8_t kMiniBoardIcon = 27;
// The mini board's lines inside a square: 9 vertical at eighths of the width inset 3 left
// and right, 10 horizontal at ninths of the height inset 2 top and bottom.
struct MiniBoardLines {
    std::vector<std::pair<ui::Vec2, ui::Vec2>> vertical, horizontal;
};
MiniBoardLines mini_board_lines(ui::Rect square);

void feature_tiles(LearnHubState& hub, ui::Ui& ui);
void course_about_card(ui::Ui& ui, const app::CatalogListing& listing, const app::CatalogCourseEntry& entry);
void course_contents_card(ui::Ui& ui, const app::CatalogCourseEntry& entry, LearnHubState& hub);
void explore_detail_columns(ui::Ui& ui, const app::CatalogListing& listing, const app::CatalogCourseEntry& entry,
                            LearnHubState& hub);

}  // namespace velqa::screens

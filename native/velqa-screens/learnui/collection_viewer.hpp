// The collection viewer of a record pack (the PaidPack tab): the pack's games and one open
// game, read through the listing's pack session. Main thread, inside the hub's frame.
#pragma once
#include <string>
#include <vector>

#include "velqa-screens/learnui/learn_hub.hpp"

namespace velqa::render {

void collection_viewer(LearnHubState& hub, Ui& ui, const std::string& pack_id, const app::CatalogListing& listing,
                       bool narrow, std::vector<StoreAction>& actions);

}  // namespace velqa::render

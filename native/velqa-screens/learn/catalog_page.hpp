// The catalog browse page of the learning home: the "Cửa hàng" tab, and the whole page of the
// Explore tab in the store view. Main thread, inside the hub's frame.
#pragma once
#include <vector>

#include "velqa-screens/learn/learn_hub.hpp"

namespace velqa::screens {

void catalog_browse_page(LearnHubState& hub, ui::Ui& ui, const app::CatalogListing& listing, bool narrow,
                         std::vector<StoreAction>& actions);

}  // namespace velqa::screens

#include "velqa-screens/learnui/collection_viewer.hpp"

#include "velqa-screens/learn_widgets.hpp"
#include "velqa-ui/controls.hpp"

namespace velqa::render {

// Until the viewer is built its place offers the way back only.
void collection_viewer(LearnHubState& hub, Ui& ui, const std::string&, const app::CatalogListing&, bool,
                       std::vector<StoreAction>& actions) {
    if (paint_accent_chip(ui, "‹ Của tôi", false)) {
        hub.tab = LearnTab::Owned{};
        actions.push_back(StoreAction::ClosePack{});
    }
}

}  // namespace velqa::render

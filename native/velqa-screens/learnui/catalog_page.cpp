#include "velqa-screens/learnui/catalog_page.hpp"

#include "velqa-screens/learn_widgets.hpp"

namespace velqa::render {

// Until the catalog page is built its place shows its title only.
void catalog_browse_page(LearnHubState&, Ui& ui, const app::CatalogListing&, bool narrow,
                         std::vector<StoreAction>&) {
    learn_heading(ui, "Cửa hàng", narrow ? 26.0f : 32.0f);
}

}  // namespace velqa::render

#include "velqa-screens/learn/catalog_page.hpp"

#include "velqa-screens/learn/catalog_browse.hpp"

namespace velqa::screens {

using ui::Ui;

// The page asks for nothing of the shell: it writes the hub's kind, its per-kind records,
// the covers in view and the tab of an opened entry.
void catalog_browse_page(LearnHubState& hub, Ui& ui, const app::CatalogListing& listing, bool narrow,
                         std::vector<StoreAction>&) {
    CatalogPageHub page{&hub.catalog.kinds, &hub.catalog.kind, &hub.hero_texture, &hub.atlases.icons, {}};
    page.cards.cover_textures = &hub.cover_textures;
    page.cards.book_texture = &hub.book_texture;
    page.cards.requested_covers = &hub.requested_covers;
    catalog_browse_page(ui, page, listing, narrow);
    if (page.cards.open) {
        if (page.cards.open->pack)
            hub.tab = LearnTab::Pack{std::move(page.cards.open->id)};
        else
            hub.tab = LearnTab::Course{std::move(page.cards.open->id)};
    }
}

}  // namespace velqa::screens

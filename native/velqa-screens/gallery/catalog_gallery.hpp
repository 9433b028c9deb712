// Developer galleries of the catalog page for tools/ui-shot, over a listing the caller gives
// (ui-shot seeds one with tools/catalog-gen): "catalog-browse" (the page at the window's
// width: the sidebar when wide, the stacked header below 840), "catalog-popup" (the search
// suggestions open), "catalog-list" (the list view), "catalog-empty" (no results) and
// "catalog-sheet" (the narrow layout with its filter sheet open).
#pragma once
#include <string_view>

#include "velqa-app/learn/learn_listing.hpp"
#include "velqa-ui/context.hpp"

namespace velqa::screens {

bool is_catalog_gallery(std::string_view name);
// Draws gallery `name` for one frame; false for a name that is not the catalog's.
bool draw_catalog_gallery(ui::Context& ctx, std::string_view name, const app::CatalogListing& listing);

}  // namespace velqa::screens

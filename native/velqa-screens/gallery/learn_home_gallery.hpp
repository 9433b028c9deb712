// Developer galleries of the learning home for tools/ui-shot, over a listing the caller
// seeds (ui-shot uses tools/catalog-gen): "learn-home-<case>" with the cases loading,
// failure, saved, empty, review, owned, course, course-narrow, pack, explore, featured,
// single, content, blank, videos. Covers are drawn from built-in pictures put in the cover
// store. The hub is narrow below 720 points of width.
#pragma once
#include <string_view>

#include "velqa-app/learn/learn_listing.hpp"
#include "velqa-ui/context.hpp"

namespace velqa::screens {

// The seeded listing dressed for the gallery: some rows made the user's own, covers in
// the store, the store view off so the pages themselves show.
app::CatalogListing learn_gallery_listing(app::CatalogListing seeded);

bool draw_learn_home_gallery(ui::Context& ctx, std::string_view name, const app::CatalogListing& seeded);

}  // namespace velqa::screens

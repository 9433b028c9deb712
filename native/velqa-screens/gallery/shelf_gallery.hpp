// Developer gallery of the shelf widgets ("shelf-widgets", tools/ui-shot): the 36 icons at
// 24 and 12 points with their names, the text button in each state, the two card looks,
// a section header, collection, entry and folder rows, a continue-reading card, the empty
// notice and a page of search results, over a small in-memory library.
#pragma once
#include <string_view>

#include "velqa-ui/context.hpp"

namespace velqa::screens {

// Galleries whose names start "shelf-widgets"; false for any other name.
bool draw_shelf_gallery(ui::Context& ctx, std::string_view name);

}  // namespace velqa::screens

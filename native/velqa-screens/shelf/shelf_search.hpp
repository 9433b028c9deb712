// The shelf search: the folders, collections and entries matching the text typed into the
// shelf's search field. Computed at most once per pause in typing: nothing runs until 0.2 s
// after the last key, the last results stay on screen meanwhile, and an unchanged query,
// scope, tab class and library revision answer from the cache in ShelfState.
#pragma once

#include "velqa-screens/shelf/shelf_state.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace velqa::screens {

inline constexpr double kShelfSearchPause = 0.2;
inline constexpr std::size_t kShelfSearchPageEntries = 50;

// Tab class of the search and listings: 0 own shelf, 1 shared, 2 both (recent, bookmarks).
std::uint8_t shelf_tab_class(ShelfTab tab);

// The collections the shelf shows inside folder `scope` (0: the whole shelf) for the tab
// class: the loose-game groups first (own shelf only), then the collections of the subtree.
std::vector<app::ShelfItem> shelf_collections_in(const ShelfState& state, tsb::TsbLibrary& lib, std::uint32_t scope,
                                                 std::uint8_t tab_class);

// None: the screen shows its normal content. `now` is interface time in seconds.
std::optional<ShelfSearchResults> build_shelf_search_results(ShelfState& state, tsb::TsbLibrary& lib, double now);

}  // namespace velqa::screens

// The shelf search's results in place of a folder's content: a count line, the matching
// folders, collections and entries in three sections, "Xem thêm (N còn lại)" while entries
// remain unloaded, and a card when nothing matched. The only field written here besides
// what the rows write: "Xem thêm" raises `search_pages` and drops `search_results`, so the
// search runs again with one page more. Main thread, inside a frame.
#pragma once

#include "velqa-screens/shelf/shelf_state.hpp"
#include "velqa-ui/context.hpp"

#include <cstdint>
#include <string>

namespace velqa::screens {

// Folders + collections + every matching entry, loaded or not.
std::uint64_t shelf_result_count(const ShelfSearchResults& results);
// Entries matching but not yet loaded.
std::uint64_t shelf_results_remaining(const ShelfSearchResults& results);
// Nothing to list: no folder, no collection, no loaded entry (whatever the total).
bool shelf_results_empty(const ShelfSearchResults& results);

void shelf_search_results(ShelfState& state, ui::Ui& ui, const ShelfLibrary& lib, const ShelfSearchResults& results,
                          float left, float width);
}  // namespace velqa::screens

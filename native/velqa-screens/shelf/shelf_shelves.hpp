// The shelf pieces both library layouts draw alike: a folder's tile (a click enters the
// folder, its actions button opens the folder's actions instead), the order of collections
// on the shelf, the card shown when a folder holds nothing, and the "Gần đây" (recent) and
// "Đánh dấu" (bookmarks) shelves. They change ShelfState directly and read the library only
// through library management's read-only calls. Main thread, inside a frame.
#pragma once

#include "velqa-app/library/shelf.hpp"
#include "velqa-screens/shelf/shelf_state.hpp"
#include "velqa-screens/shelf/shelf_widgets.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace velqa::screens {

// ShelfState::sort: 0 by title, 1 by last change, 2 by number of entries.
enum class ShelfSort : std::uint8_t { ByTitle = 0, ByUpdated = 1, ByCount = 2 };
std::string_view shelf_sort_label(std::uint8_t sort);

// A stable sort: by folded title ascending, by last change newest first (no time last), or
// by number of entries largest first; any other value leaves the order.
std::vector<app::ShelfItem> sort_shelf_items(std::uint8_t sort, std::vector<app::ShelfItem> items);

struct ShelfFolderTileLayout {
    ui::Rect picture;
    ui::Rect name;
    ui::Rect count;
    ui::Rect actions;
};
ShelfFolderTileLayout shelf_folder_tile_layout(ui::Rect tile);
// A folder's tile: "Thao tác thư mục {}" opens Actions "d:{id}"; a click elsewhere enters
// the folder (first page, "Xem tất cả" off).
void shelf_folder_tile(ShelfState& state, ui::Ui& ui, ui::Rect rect, std::uint32_t id, std::string_view name,
                       std::size_t count);

struct EmptyShelfTexts {
    std::string_view title;
    std::string_view hint;
};
EmptyShelfTexts empty_shelf_texts(const ShelfState& state, bool import_running);
// 220 points of height: a card with the folder picture, a title and a hint.
void empty_shelf_notice(ShelfState& state, ui::Ui& ui, bool import_running, float x, float w);

// The recent shelf: reads the reading state when absent, then a continue-reading card per
// collection still in the library, most recently read first.
void recent_shelf_view(ShelfState& state, ui::Ui& ui, const ShelfLibrary& lib, float x, float w);

// The bookmark list as entries: the reading state loaded when absent, bookmarks whose record
// left the library skipped.
std::vector<ShelfEntryRef> shelf_bookmark_entries(ShelfState& state, const ShelfLibrary& lib);
// The bookmark shelf over `entries` (from shelf_bookmark_entries), in rect's width.
void bookmark_shelf_view(ShelfState& state, ui::Ui& ui, const ShelfLibrary& lib, ui::Rect rect,
                         const std::vector<ShelfEntryRef>& entries);

}  // namespace velqa::screens

// The middle column of the wide library home: where the user is on the shelf, the search
// row, the toolbar, and the search results, the recent or bookmark shelf, or the current
// folder's tiles and a paged list or grid of its collections with a page footer.
//
// The body keeps nothing between frames: page, view, sort, scope and selection live in
// ShelfState. Only one page of collections is laid out, so a folder of thousands costs one
// sort and one page of drawing per frame. The layout arithmetic is in the pure functions
// below (points, relative to the rectangle given), tested without a toolkit.
#pragma once

#include "velqa-screens/shelf/shelf_state.hpp"
#include "velqa-ui/geometry.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::ui {
class Ui;
}

namespace velqa::screens {

// The toolbar: below a content width of 700 the sort and view controls take a second row.
struct ShelfToolbarLayout {
    bool two_rows = false;
    ui::Rect new_folder, import, sort, list_button, grid_button;
    float content_top = 0.0f;
};
// `x0`, `top` the content origin (card left + 18, card top + 14), `width` the content width.
ShelfToolbarLayout shelf_toolbar_layout(float x0, float top, float width);
// "Sắp xếp:  {label}" from 190 points wide, else the label alone.
std::string shelf_sort_text(std::uint8_t sort, float control_width);

struct ShelfPaging {
    std::size_t per_page = 1;
    std::size_t pages = 1;
    std::size_t page = 0;             // clamped to pages - 1
    std::size_t first = 0, last = 0;  // the page's collections [first, last)
};
// `height` the list area (from the collection area's top to 56 above the content bottom).
ShelfPaging shelf_body_paging(std::size_t count, float height, float width, bool grid, std::size_t page);
// The page buttons shown: at most five, around the current page.
struct ShelfPagerButtons {
    std::size_t first = 0;
    std::size_t count = 0;
};
ShelfPagerButtons shelf_pager_buttons(std::size_t pages, std::size_t page);

// The offset of the interface's days from UTC: the shelf counts "Hôm nay", "Hôm qua" and
// its dates in Vietnamese days, as the names of the user's games do.
inline constexpr std::int64_t kShelfDayOffsetMs = 25'200'000;
// "—" without a time, "Hôm nay", "Hôm qua", else "dd/mm/yyyy"; `now_ms` the wall clock.
std::string shelf_update_date_text(std::int64_t updated_ms, std::int64_t now_ms);
// The civil date "dd/mm/yyyy" of a day counted from 1970-01-01.
std::string shelf_civil_date(std::int64_t days);

// Whether a new folder may be made where the shelf is: never on the recent and bookmark
// tabs, nor inside a collection (a collection holds no subfolders).
bool shelf_can_make_folder(const ShelfState& state, tsb::TsbLibrary& lib);

void shelf_body(ShelfState& state, ui::Ui& ui, const ShelfLibrary& lib, ui::Rect rect,
                const std::optional<ShelfSearchResults>& results, bool import_running,
                std::vector<ShelfCommand>& commands);

}  // namespace velqa::screens

// The scrolling body of the shelf in narrow windows (no collection open, narrower than 900
// points): search results, the recent or bookmark shelf, or, on the own and shared tabs, a
// breadcrumb of the current folder, its subfolders as tiles, its collections as cover cards
// (liquid-light) or rows (jade-dark), the continue-reading card and the empty notice.
// The caller draws the header, search and tabs, runs this inside its "shelf-mobile" scroll
// area and ends with the footer. Rows outside the visible clip rectangle are skipped.
#pragma once

#include "velqa-screens/shelf/shelf_state.hpp"
#include "velqa-ui/colour.hpp"
#include "velqa-ui/fonts.hpp"
#include "velqa-ui/geometry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::ui {
class Ui;
}

namespace velqa::screens {

struct Crumb {
    std::int32_t id = 0;  // -1 the root, -2 the elided middle, 0 the shelf's top, else a folder
    std::string text;
    friend bool operator==(const Crumb&, const Crumb&) = default;
};
// From five crumbs on: the first, "…", the last two.
std::vector<Crumb> shelf_crumbs(ShelfTab tab, const std::vector<std::pair<std::string, std::uint32_t>>& path);
// The crumbs of the current folder in `row`, each but the last a link up to its folder (the
// root and the shelf's top to the top level).
void shelf_breadcrumb(ui::Ui& ui, ShelfState& state, const app::ShelfListing& listing, ui::Rect row, ui::FontId font,
                      ui::Color32 link, ui::Color32 current, ui::Color32 separator);
// A crumb's width at `x`: its text width, at most the row's right minus x minus 30, at
// least 20.
float shelf_crumb_width(float text_width, float x, float row_right);

// The cover picture of a collection card by its title's topic; "tap-cua-toi" (with the
// title on a plate) when no topic matches.
std::string_view shelf_cover_name(std::string_view title);
bool shelf_cover_has_plate(std::string_view title);

void shelf_folder_browser(ui::Ui& ui, ShelfState& state, const ShelfLibrary& lib, const app::ShelfListing& listing,
                          const std::optional<ShelfSearchResults>& results, float left, float width,
                          bool import_running);

}  // namespace velqa::screens

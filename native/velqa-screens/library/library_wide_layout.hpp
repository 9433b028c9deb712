// Layout arithmetic of the library's wide pages (the manager page and the opening-book page),
// as plain functions of the screen size and the theme so that the breakpoints are tested
// without a toolkit. All sizes are in points; rectangles are absolute screen rectangles.
#pragma once

#include "velqa-screens/library/library_screen.hpp"
#include "velqa-ui/geometry.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velqa::screens {

// What the shell's navigation keeps: in liquid-light a left rail of 196 points (232 from 1280
// wide) once the window is 700 wide; in jade-dark a top bar of 72 points.
ui::Rect wide_page_rect(ui::Vec2 screen, bool liquid_light);
// The window beside the page (the rail's strip on its left, or the band above it): a page's
// opaque backdrop hides whatever else lies under it.
ui::Rect wide_page_outside(ui::Vec2 screen, bool liquid_light);
// The Background layer the wide pages paint what lies under them into (the ground, their
// backdrop and panels, the navigation beside them): the window keeps its picture.
ui::LayerId wide_page_under_layer();

// The manager page inside the page rectangle (left L, top T, right R, bottom B).
struct ManagerGeometry {
    ui::Rect page;
    ui::Rect header;           // T .. T + 142
    ui::Rect toolbar;          // T + 142 .. T + 192, from L + 14
    ui::Rect filter;           // 250 wide from L + 14, T + 204 .. B - 14
    ui::Rect table;            // 12 right of the filter panel to 12 left of the information panel
    ui::Rect info;             // clamp(0.27 (R - L - 28), 300, 400) wide, ending 14 left of R
    float rows_top = 0.0f;     // first row's top inside the table
    float rows_bottom = 0.0f;  // B - 138: no row of the first screenful ends below it
};
ManagerGeometry manager_geometry(ui::Rect page);

inline constexpr float kTableRowHeight = 58.0f;
inline constexpr float kFilterRowHeight = 44.0f;
inline constexpr float kFilterRowPitch = 48.0f;

// The table's inner width (its width less 36) and the x of column `i` ("Tên ván", "Đỏ",
// "Xanh", "Kết quả", "Nước", "Nguồn"); the result column is never under 72 points.
float table_inner_width(const ui::Rect& table);
float table_column_x(const ui::Rect& table, std::size_t column);
// The page-size selector shows once the inner width exceeds 640 points.
bool shows_page_size_selector(const ui::Rect& table);
// "{}/{}" with page + 1 and the page count (0 counts as 1).
std::string table_pager_text(std::uint64_t page, std::uint64_t page_count);
std::uint64_t previous_page(std::uint64_t page);
std::uint64_t next_page(std::uint64_t page, std::uint64_t page_count);
// The filter panel's tag area: 10 points without tags, else 70 + 40 x min(tags, 4).
float tag_area_height(std::size_t tags);

// The 3D board preview in the information panel: s/1.1 wide and s high, centred, its bottom
// at b = B - 152 (less 120 for a suspected duplicate); none on an empty page or below 150.
std::optional<ui::Rect> board_preview_rect(const ManagerGeometry& g, bool suspected, bool page_empty);
// As fractions of the screen (left, top, width, height).
BoardPreviewRect board_preview_fractions(const ui::Rect& rect, ui::Vec2 screen);

// The opening-book page inside the same page rectangle.
struct BookPageGeometry {
    ui::Rect page;
    ui::Rect back;         // "‹", 36 x 32 at the top left
    ui::Rect books;        // the book panel, 142 below the top to 14 above the bottom
    ui::Rect info;         // 32 % of the width within 320..460, 14 right of the book panel
    ui::Rect import_auto;  // the two buttons, 60 high, halves 12 apart
    ui::Rect import_kind;
    ui::Rect search;           // 300 x 40, 22 from the panel's right edge
    ui::Rect header;           // the table header, 46 high
    float rows_top = 0.0f;     // 4 below the header
    float rows_bottom = 0.0f;  // the panel's inner bottom (14 above its bottom edge)
    ui::Rect kind_list;        // the card of kinds: as wide as its button, 320 high
    ui::Rect preview_box;      // 316 below the info panel's top to 120 above its bottom, at least 140
};
BookPageGeometry book_page_geometry(ui::Rect page);

inline constexpr float kBookRowHeight = 68.0f;
inline constexpr float kBookRowPitch = 70.0f;
// The preview box lists at most (height - 36) / 30 rows, the fraction dropped.
std::size_t preview_rows_fitting(const ui::Rect& box, std::size_t rows);

}  // namespace velqa::screens

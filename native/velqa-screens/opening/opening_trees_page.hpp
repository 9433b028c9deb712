// The trees pages' arithmetic and filter: the wide page's panels, board window and rows, the
// search over tree names and the selection repair. Pure; tested without a toolkit.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-screens/opening/opening_screen.hpp"

namespace velqa::screens {

struct TreesPageGeometry {
    ui::Rect list;   // the list card L
    ui::Rect info;   // the information column I
    ui::Rect board;  // the board window B inside I
};
// From the trainer's content rectangle R: panels from R.top + 150 to R.bottom - 14 inside 14
// margins, I clamp(0.34 x inner width, 340, 480) wide on the right, L left of it 14 apart, B
// min(w - 48, 0.45 x panel height / 1.1) wide and 1.1 times as high, centred in I, 24 above
// its bottom.
TreesPageGeometry trees_page_geometry(ui::Rect r);

// Row `i` of the list card: 150 high every 162 from L.top + 92, 20 in from each side.
ui::Rect trees_page_row(ui::Rect list, std::size_t i);
// How many of `listed` rows fit: a row is drawn while its bottom is at most L.bottom - 70.
std::size_t trees_page_rows_fitting(ui::Rect list, std::size_t listed);
// A row at least 780 wide has "Ôn hôm nay" above and "Chỉnh cây" below.
inline bool trees_row_is_wide(ui::Rect row) { return row.width() >= 780.0f; }
// A row's "Chỉnh cây": in the lower band of a wide row; in a narrower one under "Luyện", as a
// square with its icon alone where the labelled button would cover the side text, which ends
// at `side_right` ("Học phía Đỏ" / "Học phía Đen" on the badge's line).
struct TreesEditButton {
    ui::Rect rect;
    bool labelled = true;
};
TreesEditButton trees_row_edit_button(ui::Rect row, float side_right);

// The indexes of the trees listed for `search`, newest change first (the store keeps a tree
// that changes at its end): every tree for a search of only white space, else those whose
// folded name (case and marks) holds the folded search.
std::vector<std::size_t> filter_trees(const std::vector<app::OpeningTree>& trees, std::string_view search);
// The selection kept while it names a listed tree, else the first listed tree (none when
// nothing is listed): the information column never shows a tree the list hides.
std::optional<std::string> repaired_selection(const std::vector<app::OpeningTree>& trees,
                                              const std::vector<std::size_t>& listed,
                                              const std::optional<std::string>& selected);
// The first listed row shown after `notches` of the wheel (up positive) from `first`, with
// `fitting` rows in sight of `listed`: whole rows, never past the last screenful.
std::size_t trees_first_row(std::size_t first, float notches, std::size_t listed, std::size_t fitting);

// The trees page's colours (liquid-light, jade-dark).
inline constexpr ui::ThemePair trees_accent{ui::opaque(35, 115, 91), ui::opaque(219, 192, 124)};
inline constexpr ui::ThemePair trees_title{ui::opaque(24, 61, 52), ui::opaque(239, 230, 207)};
inline constexpr ui::ThemePair trees_heading{ui::opaque(29, 106, 84), ui::opaque(240, 217, 156)};
inline constexpr ui::ThemePair trees_muted{ui::opaque(70, 98, 90), ui::opaque(180, 171, 144)};
inline constexpr ui::ThemePair trees_preview_fill{ui::opaque(244, 248, 245), ui::opaque(13, 30, 24)};
inline constexpr ui::Color32 trees_switch_off = ui::opaque(74, 80, 76);

}  // namespace velqa::screens

// Layout arithmetic of the catalog page, as plain functions of widths and counts: the
// header's arrangement and tab widths, the hero banner, the sidebar's presence, the result
// columns and rows, the card's cells, the filter sheet and the suggestion popup, and the
// cut of a card's summary. No toolkit.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-ui/geometry.hpp"

namespace velqa::screens {

inline constexpr float kCatalogRowHeight = 44.0f;
inline constexpr float kCatalogTabMaxWidth = 134.0f;
inline constexpr float kCatalogTabGap = 12.0f;
inline constexpr float kCatalogSidebarWidth = 210.0f;
inline constexpr float kCatalogSidebarGap = 14.0f;
inline constexpr float kFacetScrollHeight = 160.0f;
inline constexpr std::size_t kFacetScrollFrom = 7;
inline constexpr std::size_t kSuggestionLimit = 4;
inline constexpr std::size_t kCardSummaryChars = 120;

// One 44-high row (search cell and tabs) when not narrow and at least 840 wide.
bool catalog_header_one_row(bool narrow, float width);
// The search field's width in the header.
float catalog_search_width(bool one_row, float width);
// 134 in the one-row header; stacked, the row shared among `tabs` with 12 between, at most 134.
float catalog_tab_width(bool one_row, float width, std::size_t tabs);
// 10.5 below 105 wide, else 12 narrow and 14 otherwise.
float catalog_tab_text_size(float tab_width, bool narrow);

struct CatalogBanner {
    float height = 0.0f;
    float title_size = 0.0f;
    bool paragraph = false;
    ui::Rect text;  // the text block inside the banner
};
// 136 below 360 wide, 112 below 640, 224 from 640; `banner` is the banner's rectangle
// once the height is known (the text block is placed in it).
CatalogBanner catalog_banner(ui::Rect banner);
float catalog_banner_height(float width);

// Facets beside the results when not narrow, some facet values exist and wider than 760.
bool catalog_shows_sidebar(bool narrow, bool has_facets, float width);

// One column in the list view and in the narrow layout; else 3 from 780 wide, 2 from 500.
std::size_t catalog_columns(bool list_view, bool narrow, float width);
// How many cards each row holds, for `shown` cards in rows of `columns`.
std::vector<std::size_t> catalog_row_sizes(std::size_t shown, std::size_t columns);

// 226 in a column narrower than 260, else 218.
float catalog_card_height(float column_width);
struct CatalogCardCells {
    ui::Rect cover;
    ui::Rect text;  // the text column
};
CatalogCardCells catalog_card_cells(ui::Rect card);

// The narrow sheet: the window's width less 56, kept in 220..480; its values scroll above
// max(0.52 x the window's height, 120).
float catalog_sheet_width(float window_width);
float catalog_sheet_scroll_height(float window_height);
// The suggestion popup is the field's width less 16, at least 100.
float catalog_popup_width(float field_width);

// The first `limit` characters of `text`, never cutting a letter from its combining marks.
std::string catalog_cut_text(std::string_view text, std::size_t limit);

}  // namespace velqa::screens

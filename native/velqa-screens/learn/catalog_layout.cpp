/*
 * Computes the page's sizes and breakpoints as pure functions that keep no state, so the drawing
 * code can call them in any order. catalog_banner takes its height from catalog_banner_height,
 * which the caller also uses to allocate the banner, so the two agree. Most of the results are in
 * the units of the widths passed in.
 */
#include "velqa-screens/learn/catalog_layout.hpp"

#include <algorithm>

#include "velqa-base/utf8.hpp"

namespace velqa::screens {

using ui::Rect;

bool catalog_header_one_row(bool narrow, float width) { return !narrow && width >= 840.0f; }

float catalog_search_width(bool one_row, float width) { return one_row ? width * 0.48f : width; }

float catalog_tab_width(bool one_row, float width, std::size_t tabs) {
    if (one_row) return kCatalogTabMaxWidth;
    const float n = float(tabs);
    // Three tabs in 360 get (360 - 24) / 3 = 112 each. With no tabs the two max calls avoid a
    // negative gap and a division by zero.
    const float shared = (width - kCatalogTabGap * std::max(n - 1.0f, 0.0f)) / std::max(n, 1.0f);
    return std::min(shared, kCatalogTabMaxWidth);
}

float catalog_tab_text_size(float tab_width, bool narrow) {
    if (tab_width < 105.0f) return 10.5f;
    return narrow ? 12.0f : 14.0f;
}

float catalog_banner_height(float width) {
    if (width < 360.0f) return 136.0f;
    return width < 640.0f ? 112.0f : 224.0f;
}

CatalogBanner catalog_banner(Rect b) {
    const float w = b.width();
    const bool wide = w >= 640.0f;
    CatalogBanner out;
    out.height = catalog_banner_height(w);
    out.title_size = wide ? 32.0f : 19.0f;
    out.paragraph = wide;
    // A banner 1000 wide has its text from x 14 to 590 and y 30 to 216; one 600 wide from x 14 to
    // 462 and y 10 to 104.
    out.text = {{b.min.x + 14.0f, b.min.y + (wide ? 30.0f : 10.0f)},
                {b.min.x + w * (wide ? 0.59f : 0.77f), b.min.y + out.height - 8.0f}};
    return out;
}

bool catalog_shows_sidebar(bool narrow, bool has_facets, float width) {
    return !narrow && has_facets && width > 760.0f;
}

std::size_t catalog_columns(bool list_view, bool narrow, float width) {
    if (list_view || narrow) return 1;
    if (width >= 780.0f) return 3;
    return width >= 500.0f ? 2 : 1;
}

std::vector<std::size_t> catalog_row_sizes(std::size_t shown, std::size_t columns) {
    std::vector<std::size_t> rows;
    // Zero columns would take nothing off `left` and the loop would not end. Seven cards in three
    // columns give 3, 3, 1; no cards give no rows.
    columns = std::max<std::size_t>(columns, 1);
    for (std::size_t left = shown; left > 0; left -= std::min(left, columns)) rows.push_back(std::min(left, columns));
    return rows;
}

float catalog_card_height(float column_width) { return column_width < 260.0f ? 226.0f : 218.0f; }

CatalogCardCells catalog_card_cells(Rect card) {
    // A card 200 wide gets a cover of 86; from about 275 wide the cover stays at 118 and the text
    // takes the rest.
    const float cover_w = std::min(0.43f * card.width(), 118.0f);
    CatalogCardCells c;
    c.cover = Rect::from_min_size({card.min.x + 9.0f, card.min.y + 12.0f}, {cover_w, card.height() - 24.0f});
    c.text = {{c.cover.max.x + 10.0f, card.min.y + 14.0f}, {card.max.x - 10.0f, card.max.y - 12.0f}};
    return c;
}

float catalog_sheet_width(float window_width) { return std::clamp(window_width - 56.0f, 220.0f, 480.0f); }

float catalog_sheet_scroll_height(float window_height) { return std::max(0.52f * window_height, 120.0f); }

float catalog_popup_width(float field_width) { return std::max(field_width - 16.0f, 100.0f); }

std::string catalog_cut_text(std::string_view text, std::size_t limit) {
    std::size_t count = 0, i = 0, end = 0;
    while (i < text.size()) {
        std::size_t next = i;
        const char32_t c = base::next_char(text, next);
        // A combining mark belongs to the letter before it.
        const bool mark = (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
                          (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
        if (!mark) {
            // The limit is tested when the next letter begins, not when the last one is counted,
            // so marks following the last kept letter are still taken. With limit 1, an e, a
            // combining acute and an a give the e with its acute.
            if (count == limit) break;
            ++count;
        }
        i = next;
        end = i;
    }
    return std::string(text.substr(0, end));
}

}  // namespace velqa::screens

/*
 * Draws a finished search as one vertical list inside the current frame, from a count line down to
 * a button for more entries. The results come in already computed; the small counting helpers turn
 * their totals into the count line, the empty test and the number left to load. Rows are drawn by
 * the shared row functions, which change the state themselves when clicked. The button for more
 * changes only the paging state, so a longer list appears after a later search run.
 */
#include "velqa-screens/shelf/shelf_results.hpp"

#include <fmt/format.h>

#include "velqa-screens/shelf/shelf_rows.hpp"
#include "velqa-screens/shelf/shelf_shelves.hpp"

namespace velqa::screens {

using ui::FontId;
using ui::Painter;
using ui::Rect;
using ui::Ui;

// Adds the full match total, not the loaded entries: 2 folders, 3 collections and 120 matches with
// 50 loaded give 125.
std::uint64_t shelf_result_count(const ShelfSearchResults& r) {
    return std::uint64_t(r.folders.size()) + std::uint64_t(r.items.size()) + r.total_entries;
}

// The subtraction is unsigned, so the comparison keeps a total below the loaded count from
// wrapping round; 120 matches with 50 loaded leave 70.
std::uint64_t shelf_results_remaining(const ShelfSearchResults& r) {
    const std::uint64_t loaded = r.entries.size();
    return r.total_entries > loaded ? r.total_entries - loaded : 0;
}

bool shelf_results_empty(const ShelfSearchResults& r) {
    return r.folders.empty() && r.items.empty() && r.entries.empty();
}

void shelf_search_results(ShelfState& state, Ui& ui, const ShelfLibrary& lib, const ShelfSearchResults& results,
                          float left, float width) {
    const ShelfColours c = shelf_colours();
    const float right = left + width;
    // Takes vertical space from the layout but replaces its x range with left..right. Bands are
    // taller than what is drawn in them, which makes the gaps: 82 for a 72-high row leaves 10.
    auto band = [&](float height) {
        const Rect r = ui.allocate_exact_size({width, height});
        return Rect{{left, r.min.y}, {right, r.max.y}};
    };
    {
        const Rect line = band(34.0f);
        Painter p = ui.painter();
        paint_shelf_text(p, line, fmt::format("{} kết quả", shelf_result_count(results)), FontId{15.0f}, c.soft,
                         kShelfLeftCentre);
    }
    if (shelf_results_empty(results)) {
        const Rect row = band(100.0f);
        const Rect card{row.min, {right, row.min.y + 90.0f}};
        Painter p = ui.painter();
        paint_shelf_card(p, card, 12.0f);
        paint_shelf_text(p, card, "Không tìm thấy. Thử từ khóa khác (không cần dấu).", FontId{15.0f}, c.soft,
                         kShelfCentre);
        return;
    }
    if (!results.folders.empty()) {
        shelf_section_header(ui, ShelfIcon::Folder, "Thư mục", std::nullopt, left, width);
        for (const app::SubshelfEntry& f : results.folders) {
            const Rect row = band(82.0f);
            shelf_folder_tile(state, ui, {row.min, {right, row.min.y + 72.0f}}, f.id, f.name, std::size_t(f.count));
        }
    }
    if (!results.items.empty()) {
        shelf_section_header(ui, ShelfIcon::Book, "Tập kỳ phổ", std::nullopt, left, width);
        for (const app::ShelfItem& item : results.items) {
            const Rect row = band(82.0f);
            shelf_set_row(state, ui, lib, {row.min, {right, row.min.y + kShelfSetRowHeight}}, item);
        }
    }
    if (!results.entries.empty()) {
        shelf_section_header(ui, ShelfIcon::File, "Bài / ván", std::nullopt, left, width);
        for (const ShelfEntryRef& entry : results.entries) {
            const Rect row = band(72.0f);
            shelf_entry_row(state, ui, lib, {row.min, {right, row.min.y + kShelfEntryRowHeight}}, entry);
        }
    }
    if (const std::uint64_t remaining = shelf_results_remaining(results); remaining > 0) {
        const Rect row = band(60.0f);
        if (shelf_button(ui, {{left, row.min.y + 6.0f}, {right, row.min.y + 52.0f}},
                         fmt::format("Xem thêm ({} còn lại)", remaining), std::nullopt, false, true)) {
            // The cache comparison in build_shelf_search_results does not look at search_pages, so
            // raising it alone would keep returning the old list; the reset is what forces a new
            // run.
            state.search_pages += 1;
            state.search_results.reset();
        }
    }
}

}  // namespace velqa::screens

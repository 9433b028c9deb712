/*
 * Turns the open collection and its filter text into a flat list of rows, works out which rows a
 * scroll position shows, and applies clicks on them. The scroll and range functions count
 * positions in that list, while a row's own index names a chapter or an entry, so toc_row_of_entry
 * has to translate before toc_scroll_to_entry can be used. Folding and the last search live in
 * ShelfState, so a click shows in the rows of the next toc_row_list call.
 */
#include "velqa-screens/shelf/shelf_toc.hpp"

#include "velqa-app/library/library.hpp"
#include "velqa-app/library/shelf.hpp"
#include "velqa-base/text.hpp"
#include "velqa-screens/shelf/shelf_viewer.hpp"

#include <algorithm>
#include <cmath>

namespace velqa::screens {

// The returned function holds references to both arguments and must not outlive them. It yields no
// matches while the active library has no storage.
TocSearch library_toc_search(ShelfState& state, const ShelfLibrary& lib) {
    return [&state, &lib](std::string_view query) -> std::vector<std::uint64_t> {
        if (!lib.library.active.container.storage) return {};
        return app::search_item_games(lib.library.active, state.collection_cache, state.open_key, query);
    };
}

std::vector<TocRow> toc_row_list(ShelfState& state, const TocSearch& search) {
    std::vector<TocRow> rows;
    const std::string query(base::trim_white_space(state.toc_search_text));
    if (!query.empty()) {
        // An absent cache searches too: the first query of an entry must not show nothing.
        if (!state.toc_cache || state.toc_cache->query != query)
            state.toc_cache = TocCache{query, search ? search(query) : std::vector<std::uint64_t>{}};
        rows.reserve(state.toc_cache->matches.size());
        for (std::uint64_t m : state.toc_cache->matches) rows.push_back({TocRow::Kind::Entry, m});
        return rows;
    }
    const std::uint64_t count = state.game_keys.size();
    if (state.sections.empty()) {
        rows.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) rows.push_back({TocRow::Kind::Entry, i});
        return rows;
    }
    for (std::uint64_t c = 0; c < state.sections.size(); ++c) {
        rows.push_back({TocRow::Kind::Chapter, c});
        if (state.collapsed_chapters.contains(c)) continue;
        const app::SectionRange& s = state.sections[c];
        // A section reaching past the last entry is cut: with 10 entries, start 8 and count 5 give
        // rows for 8 and 9 only.
        const std::uint64_t end = std::min(count, s.start + s.count);
        for (std::uint64_t i = s.start; i < end; ++i) rows.push_back({TocRow::Kind::Entry, i});
    }
    return rows;
}

std::string_view toc_cover_name(std::string_view title) {
    const std::string t = base::lower_case(base::trim_white_space(title));
    if (t == "pháo đầu") return "phao-dau";
    if (t == "bình phong mã") return "binh-phong-ma";
    if (t == "tàn cuộc thực dụng") return "tan-cuoc";
    if (t == "danh cuộc chọn lọc") return "danh-cuoc";
    if (t == "khai cuộc căn bản") return "khai-cuoc";
    return "tap-cua-toi";
}

TocRowRange toc_visible_rows(float top, float bottom, float pitch, std::size_t count) {
    // Written as a negation so that a NaN pitch also ends here, before the divisions.
    if (!(pitch > 0.0f) || count == 0) return {};
    auto first = std::size_t(std::max(0.0f, std::floor(top / pitch)));
    auto end = std::size_t(std::max(0.0f, std::ceil(bottom / pitch))) + 1;
    // With 10 rows of pitch 60 and a range of 540 to 720, first is 9 and end 13; the span of 4
    // becomes rows 6 to 9.
    if (end > count) {
        const std::size_t span = end - std::min(first, end);
        end = count;
        first = count > span ? count - span : 0;
    }
    return {std::min(first, end), end};
}

float toc_scroll_to_entry(std::size_t row, float pitch, float visible_height) {
    return std::max(float(row) * pitch - visible_height / 3.0f, 0.0f);
}

std::optional<std::size_t> toc_row_of_entry(const std::vector<TocRow>& rows, std::uint64_t entry) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == TocRow::Kind::Entry && rows[i].index == entry) return i;
    // Also the result for an entry hidden by a folded chapter or by the filter.
    return std::nullopt;
}

void apply_toc_click(ShelfState& state, const ShelfLibrary& lib, const TocClick& click,
                     std::vector<ShelfCommand>& commands) {
    switch (click.kind) {
        case TocClick::Kind::Continue: state.toc_open = false; return;
        case TocClick::Kind::Chapter:
            // erase returns 0 when the chapter was not folded, so this one line toggles it.
            if (!state.collapsed_chapters.erase(click.index)) state.collapsed_chapters.insert(click.index);
            return;
        case TocClick::Kind::Entry:
            // Choosing the entry already open only closes the contents, without reopening it.
            if (click.index != state.index) shelf_reopen_entry(state, lib, std::size_t(click.index), commands);
            state.toc_open = false;
            return;
    }
}

}  // namespace velqa::screens

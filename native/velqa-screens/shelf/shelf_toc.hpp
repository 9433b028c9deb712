// The table of contents of the open collection: its chapters with their entries (folded
// chapters hide theirs), or, while a filter is typed, the matching entries alone. Only the
// rows inside the visible part of the list are laid out, and their titles are fetched for
// that range only, so a collection of thousands of entries costs a few dozen rows a frame.
// The library search runs again only when the query changes.
#pragma once

#include "velqa-screens/shelf/shelf_state.hpp"
#include "velqa-ui/geometry.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace velqa::ui {
class Ui;
}

namespace velqa::screens {

struct TocRow {
    enum class Kind : std::uint8_t { Chapter, Entry };
    Kind kind = Kind::Entry;
    std::uint64_t index = 0;  // the chapter's index in `sections`, or the entry's in `game_keys`
    friend bool operator==(const TocRow&, const TocRow&) = default;
};

inline constexpr float kTocRowHeight = 58.0f;

// Positions of the open collection's entries matching a query (the library search).
using TocSearch = std::function<std::vector<std::uint64_t>(std::string_view query)>;
TocSearch library_toc_search(ShelfState& state, const ShelfLibrary& lib);

// The rows of this frame. A non-empty trimmed filter lists the matches (searching when the
// cache is absent or holds another query) without chapter rows.
std::vector<TocRow> toc_row_list(ShelfState& state, const TocSearch& search);
// The cover image of the panel header by the collection's title.
std::string_view toc_cover_name(std::string_view title);
// The rows [first, end) to lay out for the visible range [top, bottom] of the list: first =
// floor(top / pitch), end = ceil(bottom / pitch) + 1; past the last row the range keeps its
// length and ends there.
struct TocRowRange {
    std::size_t first = 0, end = 0;
    friend bool operator==(const TocRowRange&, const TocRowRange&) = default;
};
TocRowRange toc_visible_rows(float top, float bottom, float pitch, std::size_t row_count);
// The one scroll to the entry being read: a third of the visible height above its row, the
// rows `pitch` apart (their height and the item gap).
float toc_scroll_to_entry(std::size_t row, float pitch, float visible_height);
std::optional<std::size_t> toc_row_of_entry(const std::vector<TocRow>& rows, std::uint64_t entry);

// What a click in the panel does.
struct TocClick {
    enum class Kind : std::uint8_t { Continue, Chapter, Entry };
    Kind kind = Kind::Continue;
    std::uint64_t index = 0;
};
void apply_toc_click(ShelfState& state, const ShelfLibrary& lib, const TocClick& click,
                     std::vector<ShelfCommand>& commands);

void shelf_toc_panel(ShelfState& state, ui::Ui& ui, const ShelfLibrary& lib, ui::Rect rect,
                     std::vector<ShelfCommand>& commands);

}  // namespace velqa::screens

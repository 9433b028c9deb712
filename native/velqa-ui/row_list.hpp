// A list of rows of one fixed height that lays out only the rows in view: the list takes
// its whole height (rows x pitch less the spacing after the last) and the caller draws the
// rows the visible band meets. Main thread, inside a frame.
#pragma once
#include <cstddef>
#include <functional>

#include "velqa-ui/context.hpp"

namespace velqa::ui {

// Rows first..last - 1 of `count` rows `pitch` apart that the band [top, bottom] of the list
// meets: first = floor(top / pitch), last = ceil(bottom / pitch) + 1; past the last row the
// range keeps its length and ends at the last row.
struct RowRange {
    std::size_t first = 0, last = 0;
    bool operator==(const RowRange&) const = default;
};
RowRange visible_row_range(float top, float bottom, float pitch, std::size_t count);
// The list's height: max(count x pitch - spacing, 0).
float fixed_rows_height(std::size_t count, float pitch, float spacing);

// Allocates the whole list in `ui` and calls `row` for each row in view with its index and
// rectangle (`row_height` high, the available width); rows are `row_height + spacing` apart.
void fixed_height_rows(Ui& ui, float row_height, float spacing, std::size_t count,
                       const std::function<void(Ui&, std::size_t, Rect)>& row);

}  // namespace velqa::ui

/*
 * Lays out a list of equally high rows and calls back only for those near the visible band, so the
 * cost follows the window and not the row count.
 */
#include "velqa-ui/row_list.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace velqa::ui {

RowRange visible_row_range(float top, float bottom, float pitch, std::size_t count) {
    if (!(pitch > 0.0f) || count == 0) return {};
    auto first = std::size_t(std::max(0.0f, std::floor(top / pitch)));
    auto last = std::size_t(std::max(0.0f, std::ceil(bottom / pitch))) + 1;
    // Past the end, the range slides back and keeps its length: with 100 rows, 97 to 102 becomes
    // 95 to 100.
    if (last > count) {
        const std::size_t span = last - std::min(first, last);
        last = count;
        first = count > span ? count - span : 0;
    }
    first = std::min(first, last);
    return {first, last};
}

float fixed_rows_height(std::size_t count, float pitch, float spacing) {
    // No spacing follows the last row: three rows at pitch 24 with spacing 4 take 68. The maximum
    // keeps an empty list from going negative.
    return std::max(float(count) * pitch - spacing, 0.0f);
}

void fixed_height_rows(Ui& ui, float row_height, float spacing, std::size_t count,
                       const std::function<void(Ui&, std::size_t, Rect)>& row) {
    const float pitch = row_height + spacing;
    const float width = ui.available_width();
    // Takes the space of all rows, drawn or not, so the layout does not depend on which are
    // visible.
    const Rect list = ui.allocate_exact_size({width, fixed_rows_height(count, pitch, spacing)});
    // The band of the list inside the window's clip rectangle.
    const ImVec2 clip_min = ImGui::GetWindowDrawList()->GetClipRectMin();
    const ImVec2 clip_max = ImGui::GetWindowDrawList()->GetClipRectMax();
    const RowRange range = visible_row_range(clip_min.y - list.min.y, clip_max.y - list.min.y, pitch, count);
    const ImVec2 after = ImGui::GetCursorScreenPos();
    for (std::size_t i = range.first; i < range.last; ++i) {
        const Rect r = Rect::from_min_size({list.min.x, list.min.y + float(i) * pitch}, {width, row_height});
        ImGui::SetCursorScreenPos({r.min.x, r.min.y});
        ui.scope([&](Ui& inner) { row(inner, i, r); });
    }
    // The rows drew over the space already taken: the layout goes on after the list.
    ImGui::SetCursorScreenPos(after);
}

}  // namespace velqa::ui

// The manager page's game table: search and position fields, the header with its page check
// box, the rows in a scroll area whose first screenful ends at B - 138, and the footer with
// the selection count, the pager, the page size and "Tối ưu kho".
#include "velqa-screens/library/library_wide_parts.hpp"

#include "velqa-screens/common/widgets.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/palette.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::FontId;
using ui::Galley;
using ui::page_size_row;
using ui::Painter;
using ui::Rect;
using ui::Response;
using ui::scroll_area;
using ui::Sense;
using ui::text_size;
using ui::TextWrap;
using ui::theme_gold;
using ui::Ui;
using ui::WidgetRole;

namespace {

constexpr std::array<std::string_view, 6> kColumnTitles{"Tên ván", "Đỏ", "Xanh", "Kết quả", "Nước", "Nguồn"};

// Text cut to `width` on one line with a trailing "…".
void table_cell_text(Painter& p, float x, float cy, float width, std::string_view text, float size, Color32 colour) {
    // A column squeezed to 4 or less, or to a negative width, draws nothing; the callers pass
    // differences of column positions without checking them.
    if (width <= 4.0f || text.empty()) return;
    const Galley g = p.layout(text, FontId{size}, width, TextWrap::Truncate);
    p.galley({x, cy - g.size.y / 2.0f}, g, colour);
}

void table_header(LibraryScreenState& state, Ui& ui, const LibraryView& view, const Rect& t, float cy) {
    // all_of is true for an empty range, so an empty page is ruled out first; otherwise the box
    // would show ticked with no rows.
    const bool all = !view.rows.empty() && std::all_of(view.rows.begin(), view.rows.end(), [&](const GameRow& r) {
        return state.selected.contains(r.key);
    });
    const Rect box = Rect::from_center_size({t.min.x + 29.0f, cy}, {22.0f, 22.0f});
    if (wide_check_box(ui, box, all, "Chọn cả trang")) {
        // Only the keys of this page change, so games ticked on other pages stay selected. With 3
        // of 10 rows ticked, all is false and the click ticks the other 7; a second click then
        // clears all 10.
        for (const GameRow& r : view.rows) {
            if (all)
                state.selected.erase(r.key);
            else
                state.selected.insert(r.key);
        }
    }
    Painter p = ui.painter();
    // A narrow table cuts a title at the next column rather than running into it.
    for (std::size_t i = 0; i < kColumnTitles.size(); ++i) {
        const float end = i + 1 < kColumnTitles.size() ? table_column_x(t, i + 1) - 4.0f : t.max.x - 18.0f;
        table_cell_text(p, table_column_x(t, i), cy, end - table_column_x(t, i), kColumnTitles[i], 15.0f, wide_muted());
    }
}

void table_row(LibraryScreenState& state, Ui& ui, const GameRow& row, const Rect& t, Rect r) {
    const Rect box = Rect::from_center_size({t.min.x + 29.0f, r.center().y}, {22.0f, 22.0f});
    bool ticked = state.selected.contains(row.key);
    // The row's key after ## makes the label unique when two games share a title; in ImGui's label
    // convention the part from ## on is not shown.
    if (wide_check_box(ui, box, ticked, fmt::format("Chọn {}##pick-{}", row_title(row), row.key))) {
        if (ticked)
            state.selected.erase(row.key);
        else
            state.selected.insert(row.key);
        // Flipped to match the set just changed, so the background below follows the click in this
        // same frame.
        ticked = !ticked;
    }
    // The row senses clicks right of its check box, so the two never overlap.
    const Rect body{{box.max.x + 4.0f, r.min.y}, r.max};
    const std::string label = fmt::format("{}##row-{}", row_title(row), row.key);
    // Read before the click is handled, so a newly clicked row gets its focus highlight in the
    // next frame.
    const bool focused = state.focused_game == row.key;
    const Response resp = ui.interact(body, ui.id_of(label), Sense::clicks(), label, WidgetRole::Selectable, focused);
    if (resp.clicked) state.focused_game = row.key;
    Painter p = ui.painter();
    wide_row_background(p, r.shrink(2.0f), focused || ticked, resp.hovered);
    const float cy = r.center().y;
    const auto col = [&](std::size_t i) { return table_column_x(t, i); };
    table_cell_text(p, col(0), cy, col(1) - col(0) - 10.0f, row_title(row), 15.0f, wide_ink());
    table_cell_text(p, col(1), cy, col(2) - col(1) - 10.0f, row.red, 14.0f, wide_ink());
    table_cell_text(p, col(2), cy, col(3) - col(2) - 10.0f, row.black, 14.0f, wide_ink());
    table_cell_text(p, col(3), cy, col(4) - col(3) - 8.0f, result_text(row.result), 14.0f, wide_muted());
    table_cell_text(p, col(4), cy, col(5) - col(4) - 8.0f, fmt::format("{}", row.plies), 14.0f, wide_muted());
    float badge_x = col(5);
    if (row.has_source) badge_x = wide_badge(p, col(5), cy, "Nguồn", wide_accent()).max.x + 6.0f;
    if (row.suspected) {
        // The duplicate badge sits against the right edge unless the source badge reaches that
        // far. With t.max.x at 1000 and w at 90 it would start at 892; if the source badge ends at
        // 900, badge_x is 906 and wins.
        const float w = text_size(p.ctx().fonts(), "Nghi trùng", FontId{13.0f}).x + 18.0f;
        wide_badge(p, std::max(badge_x, t.max.x - 18.0f - w), cy, "Nghi trùng", theme_gold.pick());
    }
}

void table_rows(LibraryScreenState& state, Ui& ui, const LibraryView& view, const LibraryFilter& filter,
                const ManagerGeometry& g) {
    const Rect& t = g.table;
    // Should rows_bottom lie above rows_top, the max gives a rectangle of zero height, which the
    // height check below turns into an early return.
    const Rect area{{t.min.x + 6.0f, g.rows_top}, {t.max.x - 6.0f, std::max(g.rows_top, g.rows_bottom)}};
    if (view.rows.empty()) {
        Painter p = ui.painter();
        const Rect content{{t.min.x, g.rows_top}, {t.max.x, std::max(g.rows_top + 60.0f, g.rows_bottom)}};
        wide_text(p, content.center(), Align2::center_center(),
                  filter.scope.kind == 2 ? "Không có ván nghi trùng" : "Không có ván nào", 17.0f, wide_muted());
        return;
    }
    if (area.height() < 1.0f) return;
    // Every row of the page can be reached: the rows scroll inside the room the first
    // screenful has (whole rows ending at B - 138).
    wide_region(ui, "table-rows", area, [&](Ui& region) {
        // No gap between rows, so n rows take exactly n * kTableRowHeight. The pop after the
        // scroll area must match this push, so nothing may return in between.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, 0.0f});
        scroll_area(region, "library-table-rows", area.height(), std::nullopt, [&](Ui& list) {
            for (const GameRow& row : view.rows) {
                // The row's place comes from the list, while its columns are measured from t, so
                // the cells line up with the header even when the list is narrower than the table.
                const Rect r = list.allocate_exact_size({std::max(1.0f, list.available_width()), kTableRowHeight});
                table_row(state, list, row, t, r);
            }
        });
        ImGui::PopStyleVar();
    });
}

void table_footer(LibraryScreenState& state, Ui& ui, const LibraryView& view, LibraryFilter& filter,
                  Commands& commands, const ManagerGeometry& g) {
    const Rect& t = g.table;
    const float B = g.page.max.y;
    const float line1 = B - 104.0f, line2 = B - 54.0f;
    Painter p = ui.painter();
    wide_text(p, {t.min.x + 18.0f, line1}, Align2::left_center(),
              fmt::format("Đã chọn {} ván   |   Tổng {} ván", state.selected.size(), view.total), 14.0f, wide_ink());

    // right is where the next control, counted from the right, must end. With t.max.x at 1000 it
    // starts at 982; a shown page size selector takes 732 to 982 and moves it to 716, so the next
    // button spans 680 to 716.
    float right = t.max.x - 18.0f;
    if (shows_page_size_selector(t)) {
        const Rect size_area{{right - 250.0f, line1 - 20.0f}, {right, line1 + 20.0f}};
        wide_region(ui, "page-size", size_area, [&](Ui& r) {
            r.horizontal([&](Ui& row) {
                row.label("Hiển thị", FontId{14.0f}, wide_muted());
                int size = int(filter.page_size);
                // A page index only has meaning for one page size, so a real change goes back to
                // page 0. A value of 0 or less is ignored, which also keeps the cast to unsigned
                // from wrapping.
                if (page_size_row(row, size).changed && size > 0 && std::uint64_t(size) != filter.page_size) {
                    filter.page_size = std::uint64_t(size);
                    filter.page = 0;
                }
                row.label("ván/trang", FontId{14.0f}, wide_muted());
            });
        });
        right = size_area.min.x - 16.0f;
    }
    const Rect next = Rect::from_min_size({right - 36.0f, line1 - 16.0f}, {36.0f, 32.0f});
    const std::string pages = table_pager_text(filter.page, view.page_count);
    // The arrows make room for the text: 40 of text gives 56, so with next starting at 680 the
    // previous button spans 588 to 624 and the text is centred at 652. The minimum of 48 keeps
    // them apart for short texts.
    const float text_w = std::max(48.0f, text_size(p.ctx().fonts(), pages, FontId{14.0f}).x + 16.0f);
    const Rect previous = Rect::from_min_size({next.min.x - text_w - 36.0f, line1 - 16.0f}, {36.0f, 32.0f});
    // The rows were already drawn from the old page; the new index takes effect when
    // library_view_build runs again, which also clamps it to the last page.
    if (round_glyph_button(ui, state.atlases, previous, "‹", kNoIcon, 1, true).clicked)
        filter.page = previous_page(filter.page);
    wide_text(p, {(previous.max.x + next.min.x) / 2.0f, line1}, Align2::center_center(), pages, 14.0f, wide_ink());
    if (round_glyph_button(ui, state.atlases, next, "›", kNoIcon, 1, true).clicked)
        filter.page = next_page(filter.page, view.page_count);

    const Rect optimise = Rect::from_min_size({t.min.x + 18.0f, line2 - 20.0f}, {130.0f, 40.0f});
    if (round_glyph_button(ui, state.atlases, optimise, "Tối ưu kho", kNoIcon, 1, true).clicked)
        commands.push_back(LibraryCommand::OptimizeLibrary{});
    const float text_x = optimise.max.x + 14.0f;
    const Galley hint = p.layout("Phân tích và gợi ý sắp xếp, nghi trùng trong thư viện.", FontId{13.0f},
                                 std::max(40.0f, t.max.x - 18.0f - text_x), TextWrap::Wrap);
    p.galley({text_x, line2 - hint.size.y / 2.0f}, hint, wide_muted());
}

}  // namespace

void manager_table(LibraryScreenState& state, Ui& ui, const LibraryView& view, LibraryFilter& filter,
                   Commands& commands, const ManagerGeometry& g) {
    const Rect& t = g.table;
    const float search_w = std::min(0.55f * table_inner_width(t), 480.0f);
    const Rect search = Rect::from_min_size({t.min.x + 18.0f, t.min.y + 16.0f}, {std::max(search_w, 1.0f), 44.0f});
    wide_region(ui, "table-search", search,
                [&](Ui& r) { (void)themed_text_field(r, filter.text, "Tìm ván, kỳ thủ, tag…"); });
    // The position search beside it: the games of the scope that reach this FEN.
    const Rect position{{search.max.x + 12.0f, search.min.y}, {t.max.x - 18.0f, search.max.y}};
    if (position.width() >= 100.0f)
        wide_region(ui, "table-position", position,
                    [&](Ui& r) { (void)themed_text_field(r, filter.position, "Thế cờ (FEN)"); });
    table_header(state, ui, view, t, t.min.y + 86.0f);
    // Settled before the rows are drawn, since table_row compares each key with focused_game and
    // may replace it on a click.
    state.focused_game = settled_focus(state.focused_game, view);
    table_rows(state, ui, view, filter, g);
    table_footer(state, ui, view, filter, commands, g);
}

}  // namespace velqa::screens

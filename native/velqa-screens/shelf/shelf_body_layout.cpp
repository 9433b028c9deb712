// The shelf body's arithmetic: toolbar placement, pages, page buttons and update dates.
#include "velqa-screens/shelf/shelf_body.hpp"

#include "velqa-screens/shelf/shelf_dialogs.hpp"
#include "velqa-screens/shelf/shelf_shelves.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velqa::screens {

// Places the controls from both ends: the import buttons from `x0`, the sort and view controls
// from the right edge `r`. The content starts 16 points under the last row, at `t1` + 64 for one
// row and `t1` + 120 for two.
ShelfToolbarLayout shelf_toolbar_layout(float x0, float top, float width) {
    ShelfToolbarLayout t;
    const float r = x0 + width;
    const float t1 = top + 136.0f;
    t.new_folder = {{x0, t1}, {x0 + 176.0f, t1 + 48.0f}};
    t.import = {{x0 + 190.0f, t1}, {x0 + 402.0f, t1 + 48.0f}};
    t.two_rows = width < 700.0f;
    const float row = t.two_rows ? t1 + 56.0f : t1;
    if (t.two_rows) {
        t.sort = {{x0, row}, {x0 + 204.0f, row + 48.0f}};
    } else {
        // 542 is the 402 points up to the import button's end, the 128 right of the sort control
        // and a 12 point gap. A width of 700 gives 158, and 746 or more gives the full 204.
        const float s = std::clamp(width - 542.0f, 120.0f, 204.0f);
        t.sort = {{r - 128.0f - s, row}, {r - 128.0f, row + 48.0f}};
    }
    t.list_button = {{r - 104.0f, row}, {r - 54.0f, row + 48.0f}};
    t.grid_button = {{r - 50.0f, row}, {r, row + 48.0f}};
    t.content_top = t1 + (t.two_rows ? 120.0f : 64.0f);
    return t;
}

std::string shelf_sort_text(std::uint8_t sort, float control_width) {
    if (control_width >= 190.0f) return fmt::format("Sắp xếp:  {}", shelf_sort_label(sort));
    return std::string(shelf_sort_label(sort));
}

ShelfPaging shelf_body_paging(std::size_t n, float height, float width, bool grid, std::size_t page) {
    auto floor_at_least = [](float v, std::size_t lo) {
        // Comparing before the cast keeps a negative quotient from a tiny area out of the unsigned
        // conversion, and a result of at least 1 makes the division by `per_page` valid.
        const float f = std::floor(v);
        return f < float(lo) ? lo : std::size_t(f);
    };
    ShelfPaging p;
    if (grid)
        p.per_page = floor_at_least(height / 150.0f, 1) * floor_at_least(width / 220.0f, 1);
    else
        p.per_page = floor_at_least((height - 48.0f) / 72.0f, 3);
    // Rounds up: 20 collections at 6 per page make 4 pages, and a stale page 9 becomes 3 with the
    // range [18, 20). An empty folder has one page with the range [0, 0).
    p.pages = std::max<std::size_t>(1, (n + p.per_page - 1) / p.per_page);
    p.page = std::min(page, p.pages - 1);
    p.first = std::min(n, p.page * p.per_page);
    p.last = std::min(n, (p.page + 1) * p.per_page);
    return p;
}

ShelfPagerButtons shelf_pager_buttons(std::size_t pages, std::size_t page) {
    ShelfPagerButtons b;
    b.count = std::min<std::size_t>(pages, 5);
    const std::size_t around = page >= 2 ? page - 2 : 0;
    // Near the end the window slides back to stay full: page 11 of 12 starts at 7, not 9.
    b.first = std::min(around, pages - b.count);
    return b;
}

std::string shelf_civil_date(std::int64_t days) {
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
    return fmt::format("{:02}/{:02}/{}", unsigned(ymd.day()), unsigned(ymd.month()), int(ymd.year()));
}

std::string shelf_update_date_text(std::int64_t updated_ms, std::int64_t now_ms) {
    constexpr std::int64_t kDay = 86'400'000;
    if (updated_ms < 1) return "—";
    now_ms = std::max<std::int64_t>(now_ms, 0);
    // Days begin at midnight in Vietnam, 7 hours before midnight UTC.
    const std::int64_t local_now = now_ms + kShelfDayOffsetMs;
    // The UTC instant of the last local midnight. A time later than now also counts as today.
    const std::int64_t today = now_ms - local_now % kDay;
    if (updated_ms >= today) return "Hôm nay";
    if (updated_ms >= today - kDay) return "Hôm qua";
    return shelf_civil_date((updated_ms + kShelfDayOffsetMs) / kDay);
}

bool shelf_can_make_folder(const ShelfState& state, tsb::TsbLibrary& lib) {
    if (state.tab == ShelfTab::Recent || state.tab == ShelfTab::Bookmarks) return false;
    return shelf_folder_accepts_subfolders(lib, state.folder);
}

}  // namespace velqa::screens

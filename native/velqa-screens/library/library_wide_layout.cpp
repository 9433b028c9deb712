/*
 * Works out where the wide pages' panels go, as rectangles computed from plain numbers with no
 * stored state. wide_page_rect turns the screen size and theme into a page rectangle, and
 * manager_geometry and book_page_geometry cut such a rectangle into panels. The table and preview
 * helpers then work from those panels, so a shift in the page carries through to them.
 */
#include "velqa-screens/library/library_wide_layout.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace velqa::screens {

using ui::LayerId;
using ui::make_id;
using ui::Order;
using ui::Rect;
using ui::Vec2;

namespace {

constexpr std::array<float, 6> kColumnFractions{0.055f, 0.34f, 0.5f, 0.66f, 0.78f, 0.88f};
constexpr float kResultColumnMin = 72.0f;
constexpr float kMargin = 14.0f;
constexpr float kBookPad = 22.0f;

}  // namespace

Rect wide_page_rect(Vec2 screen, bool liquid_light) {
    float left = 0.0f, top = 0.0f;
    if (liquid_light) {
        if (screen.x >= 700.0f) left = screen.x >= 1280.0f ? 232.0f : 196.0f;
    } else {
        top = 72.0f;
    }
    // On a screen shorter than the 72-point bar, the bottom edge is held at the top edge, so the
    // page has zero height instead of a negative one.
    return {{left, top}, {screen.x, std::max(screen.y, top)}};
}

Rect wide_page_outside(Vec2 screen, bool liquid_light) {
    const Rect page = wide_page_rect(screen, liquid_light);
    // A left edge above zero occurs only with the rail. In liquid-light under 700 wide both
    // offsets are 0, so the result is a band of zero height.
    return page.min.x > 0.0f ? Rect{{0.0f, 0.0f}, {page.min.x, screen.y}} : Rect{{0.0f, 0.0f}, {screen.x, page.min.y}};
}

LayerId wide_page_under_layer() { return {Order::Background, make_id("wide-page", "under")}; }

ManagerGeometry manager_geometry(Rect page) {
    const float L = page.min.x, T = page.min.y, R = page.max.x, B = page.max.y;
    ManagerGeometry g;
    g.page = page;
    g.header = {{L, T}, {R, T + 142.0f}};
    g.toolbar = {{L + kMargin, T + 142.0f}, {R - kMargin, T + 192.0f}};
    const float body_top = T + 204.0f, body_bottom = B - kMargin;
    g.filter = {{L + kMargin, body_top}, {L + kMargin + 250.0f, body_bottom}};
    // A page 1400 wide gives 0.27 x 1372 = 370 points; one 1000 wide gives 262, raised to 300.
    const float info_w = std::clamp(0.27f * (R - L - 28.0f), 300.0f, 400.0f);
    g.info = {{R - kMargin - info_w, body_top}, {R - kMargin, body_bottom}};
    // On pages up to 602 wide the side panels leave no room, and the maximum makes the table zero
    // wide instead of inverted.
    g.table = {{g.filter.max.x + 12.0f, body_top}, {std::max(g.filter.max.x + 12.0f, g.info.min.x - 12.0f), body_bottom}};
    // Search field (16 + 40), the header row (12 + 40), then the rows 4 below it.
    g.rows_top = body_top + 112.0f;
    g.rows_bottom = B - 138.0f;
    return g;
}

float table_inner_width(const Rect& table) { return table.width() - 36.0f; }

float table_column_x(const Rect& table, std::size_t column) {
    const float inner = table_inner_width(table);
    float x = kColumnFractions.at(column) * inner;
    // A narrow table gives the result column the room its title and "Đen thắng" need, taken
    // from the players' columns, whose names are cut anyway.
    const float short_by = std::max(0.0f, kResultColumnMin - (kColumnFractions[4] - kColumnFractions[3]) * inner);
    // With an inner width of 500 the result column would get 0.12 x 500 = 60 points, 12 short. Its
    // left edge moves from 330 to 318 and column 2 from 250 to 244, so columns 1 and 2 each lose
    // 6.
    if (column == 3) x -= short_by;
    if (column == 2) x -= short_by / 2.0f;
    return table.min.x + 18.0f + x;
}

bool shows_page_size_selector(const Rect& table) { return table_inner_width(table) > 640.0f; }

std::string table_pager_text(std::uint64_t page, std::uint64_t page_count) {
    return fmt::format("{}/{}", page + 1, std::max<std::uint64_t>(page_count, 1));
}

std::uint64_t previous_page(std::uint64_t page) { return page == 0 ? 0 : page - 1; }

std::uint64_t next_page(std::uint64_t page, std::uint64_t page_count) {
    const std::uint64_t last = page_count == 0 ? 0 : page_count - 1;
    // A page already past the end stays where it is: page 7 of 3 gives min(8, max(2, 7)) = 7, so
    // "next" doesn't jump backwards.
    return std::min(page + 1, std::max(last, page));
}

float tag_area_height(std::size_t tags) {
    return tags == 0 ? 10.0f : 70.0f + 40.0f * float(std::min<std::size_t>(tags, 4));
}

std::optional<Rect> board_preview_rect(const ManagerGeometry& g, bool suspected, bool page_empty) {
    if (page_empty) return std::nullopt;
    float b = g.page.max.y - 152.0f;
    if (suspected) b -= 120.0f;
    // The height is the smaller of the room below the panel's first 190 points and 1.1 times its
    // width less 60. A 300-point panel allows at most 264 high by 240 wide.
    const float s = std::min(b - (g.page.min.y + 204.0f + 190.0f), 1.1f * (g.info.width() - 60.0f));
    if (!(s >= 150.0f)) return std::nullopt;
    const float w = s / 1.1f;
    const float cx = g.info.center().x;
    return Rect{{cx - w / 2.0f, b - s}, {cx + w / 2.0f, b}};
}

BoardPreviewRect board_preview_fractions(const Rect& r, Vec2 screen) {
    if (screen.x <= 0.0f || screen.y <= 0.0f) return {};
    return {r.min.x / screen.x, r.min.y / screen.y, r.width() / screen.x, r.height() / screen.y};
}

BookPageGeometry book_page_geometry(Rect page) {
    const float L = page.min.x, T = page.min.y, R = page.max.x, B = page.max.y;
    BookPageGeometry g;
    g.page = page;
    g.back = Rect::from_min_size({L + kMargin, T + 12.0f}, {36.0f, 32.0f});
    const float content_w = R - L - 2.0f * kMargin;
    const float info_w = std::clamp(0.32f * content_w, 320.0f, 460.0f);
    // Keeps the panels from inverting on a page too short for the 142-point top.
    const float top = T + 142.0f, bottom = std::max(top, B - kMargin);
    g.info = {{R - kMargin - info_w, top}, {R - kMargin, bottom}};
    g.books = {{L + kMargin, top}, {std::max(L + kMargin, g.info.min.x - kMargin), bottom}};
    const float inner_l = g.books.min.x + kBookPad, inner_r = g.books.max.x - kBookPad;
    // A 600-point panel has 556 inside its padding, so each button gets (556 - 12) / 2 = 272.
    const float half = std::max(0.0f, (inner_r - inner_l - 12.0f) / 2.0f);
    g.import_auto = Rect::from_min_size({inner_l, top + kBookPad}, {half, 60.0f});
    g.import_kind = Rect::from_min_size({inner_l + half + 12.0f, top + kBookPad}, {half, 60.0f});
    const float search_top = g.import_auto.max.y + 14.0f;
    g.search = Rect::from_min_size({g.books.max.x - kBookPad - 300.0f, search_top}, {300.0f, 40.0f});
    g.header = {{inner_l, search_top + 54.0f}, {inner_r, search_top + 100.0f}};
    g.rows_top = g.header.max.y + 4.0f;
    g.rows_bottom = g.books.max.y - 14.0f;
    g.kind_list = Rect::from_min_size({g.import_kind.min.x, g.import_kind.max.y + 8.0f}, {half, 320.0f});
    const float box_top = g.info.min.y + 316.0f;
    const float box_bottom = std::max(g.info.max.y - 120.0f, box_top + 140.0f);
    g.preview_box = {{g.info.min.x + kBookPad, box_top}, {g.info.max.x - kBookPad, box_bottom}};
    return g;
}

std::size_t preview_rows_fitting(const Rect& box, std::size_t rows) {
    const float room = (box.height() - 36.0f) / 30.0f;
    // A box 140 high has room for 104 / 30 = 3.46, so 3 rows. The test for zero comes first
    // because converting a negative float to an unsigned integer is undefined.
    return room <= 0.0f ? 0 : std::min(rows, std::size_t(room));
}

}  // namespace velqa::screens

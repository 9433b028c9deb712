// The collection view's layout arithmetic and the entry facts its header decides on.
#include "velqa-screens/shelf/shelf_collection.hpp"

#include "velqa-record/record.hpp"

#include <algorithm>
#include <cmath>

namespace velqa::screens {

using ui::Rect;

namespace {

constexpr float kLargeBoard = 440.0f;

}  // namespace

bool collection_layout_is_wide(float width, bool wide_flag) { return wide_flag && width >= kWideCollectionWidth; }

// An open contents column takes 15% of the width, held between 170 and 210: a width of 1200 gives
// 180. Closed, it keeps a strip 44 wide, so the board column never reaches the view's edge.
float toc_column_width(float width, bool open) { return open ? std::clamp(0.15f * width, 170.0f, 210.0f) : 44.0f; }

float side_panel_width(float width, bool open) { return open ? std::clamp(0.21f * width, 240.0f, 300.0f) : 44.0f; }

float effective_board_aspect(float aspect) { return aspect > 0.5f ? aspect : 1.14f; }

// At 1200 wide with both columns open, the contents span x 12 to 192, the side panel 936 to 1188
// (21% is 252) and the board column 204 to 924, all relative to the left edge.
WideColumns wide_columns(Rect r, bool toc_open, bool panel_open) {
    const float w = r.width();
    WideColumns c;
    c.header = Rect{r.min, {r.max.x, r.min.y + 64.0f}};
    const float top = c.header.max.y + 4.0f, bottom = r.max.y - 12.0f;
    const float toc_w = toc_column_width(w, toc_open), side_w = side_panel_width(w, panel_open);
    c.toc = Rect{{r.min.x + 12.0f, top}, {r.min.x + 12.0f + toc_w, bottom}};
    c.side = Rect{{r.max.x - 12.0f - side_w, top}, {r.max.x - 12.0f, bottom}};
    // When the side columns leave no room, the right edge stops at the left one, so the board
    // column gets width 0 rather than a negative width.
    c.board = Rect{{c.toc.max.x + 12.0f, top}, {std::max(c.toc.max.x + 12.0f, c.side.min.x - 12.0f), bottom}};
    return c;
}

WideBoard wide_board_layout(Rect column, float aspect) {
    const float a = effective_board_aspect(aspect);
    const float top = column.min.y + 60.0f;
    // `below` is the height kept free under the board; what remains, divided by the aspect, caps
    // the width along with the column itself.
    auto width_with = [&](float below) {
        return std::max(0.0f, std::min(column.width(), (column.max.y - below - top) / a));
    };
    // A column 600 wide and 610 high at aspect 1.14 first fits 433, under 440, so it is fitted
    // again with 84 below and gets about 409. The second fit can only shrink the board, so `large`
    // never flips back.
    float w = width_with(56.0f);
    // A small board puts its rows under one another, which needs more room below it.
    if (w < kLargeBoard) w = width_with(84.0f);
    WideBoard b;
    const float left = column.min.x + (column.width() - w) / 2.0f;
    b.board = Rect::from_min_size({left, top}, {w, a * w});
    b.large = w >= kLargeBoard;
    const float bottom = b.board.max.y;
    b.controls_centre = {b.large ? left + 122.0f : b.board.center().x, bottom + 30.0f};
    b.step_box = b.large ? Rect::from_min_size({left + 256.0f, bottom + 18.0f}, {88.0f, 24.0f})
                         : Rect::from_min_size({left, bottom + 54.0f}, {88.0f, 24.0f});
    const float bar_left = left + (b.large ? 348.0f : 96.0f);
    const float bar_right = std::max(b.board.max.x, bar_left + 40.0f);
    // The band's middle lies level with the step box's middle: 30 below a large board, 66 below a
    // small one. Change these offsets together with `step_box`.
    const float band_top = bottom + (b.large ? 21.0f : 57.0f);
    b.bar_band = Rect{{bar_left, band_top}, {bar_right, band_top + 18.0f}};
    return b;
}

Rect narrow_board_rect(Rect r, float aspect, bool review_row, bool read_mode) {
    const float a = effective_board_aspect(aspect);
    const float top = r.min.y + 138.0f;
    // The floor of 160 is on the available height; a narrow rectangle can still limit the board to
    // less.
    const float bottom = std::max(r.max.y - 12.0f - (review_row ? 258.0f : 214.0f), top + 160.0f);
    float w = std::max(0.0f, std::min(r.width() - 12.0f, (bottom - top) / a));
    if (read_mode) w /= 2.0f;
    const float centre = (r.min.x + 6.0f + r.max.x - 6.0f) / 2.0f;
    return Rect::from_min_size({centre - w / 2.0f, top}, {w, a * w});
}

// `s` holds edges (left, top, right, bottom), while the result holds a position and a size.
std::array<float, 4> board_viewport_fractions(Rect b, const std::array<float, 4>& s) {
    const float sw = s[2] - s[0], sh = s[3] - s[1];
    // The negated tests also catch NaN; a screen without area yields the full viewport instead of
    // a division by zero.
    if (!(sw > 0.0f) || !(sh > 0.0f)) return {0.0f, 0.0f, 1.0f, 1.0f};
    return {(b.min.x - s[0]) / sw, (b.min.y - s[1]) / sh, b.width() / sw, b.height() / sh};
}

std::uint64_t progress_target_ply(float x, float bar_left, float bar_length, std::uint64_t last_ply) {
    const float f = bar_length > 0.0f ? std::clamp((x - bar_left) / bar_length, 0.0f, 1.0f) : 0.0f;
    // On a bar 200 long starting at 100, x = 175 gives f = 0.375; with last ply 20 that is 7.5,
    // which becomes 8.
    return std::uint64_t(std::floor(double(f) * double(last_ply) + 0.5));
}

bool offers_review(const ShelfState& state) {
    if (!state.open_game) return false;
    const record::CanonicalRecord& rec = state.open_game->record;
    const auto& tags = rec.meta.tags;
    return std::find(tags.begin(), tags.end(), "Của tôi") != tags.end() && !rec.root.children.empty();
}

std::string collection_location(const ShelfState& state, std::string_view separator) {
    if (state.open_item.path.empty()) return "Thư viện";
    std::string out;
    for (const std::string& p : state.open_item.path) {
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

std::size_t open_chapter_number(const ShelfState& state) {
    std::size_t n = 0;
    // The scan keeps the last match, so it relies on sections sorted by start: with starts 2 and
    // 5, index 6 gives 2 and index 1 gives 0.
    for (std::size_t i = 0; i < state.sections.size(); ++i)
        if (state.sections[i].start <= state.index) n = i + 1;
    return n;
}

}  // namespace velqa::screens

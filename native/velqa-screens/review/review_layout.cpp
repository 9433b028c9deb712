/*
 * Places the parts of the review screen by arithmetic alone: nothing is drawn and no state is
 * kept, so equal inputs give equal rectangles. The header sits at the top of the content
 * rectangle, and the narrow or wide function fills the space from the given `top` down.
 * Fixed-height rows are measured from both ends, and the board takes the height left between them.
 * A rectangle that a mode does not use keeps its default value.
 */
#include "velqa-screens/review/review_layout.hpp"

#include <algorithm>

#include "velqa-screens/home/pages.hpp"

namespace velqa::screens {

using ui::Rect;

Rect review_content_rect(Rect s, bool liquid_light) {
    const float w = s.width();
    if (w < kReviewNarrowBelow) {
        // The shell's navigation stays on screen from 700 wide: the rail (light) or the
        // top band (dark) gets its room, as the trainer leaves it.
        const float rail = nav_rail_width(w);
        // At most one of the two offsets is non-zero. A rail width of 0 means there is no
        // navigation to clear, so the dark theme drops its band as well.
        const float left = liquid_light ? rail : 0.0f, top = !liquid_light && rail > 0.0f ? 72.0f : 0.0f;
        return {{s.min.x + 12.0f + left, s.min.y + 8.0f + top}, {s.max.x - 12.0f, s.max.y - 8.0f}};
    }
    float left = 20.0f, top = 12.0f;
    // A light screen 1280 wide gets left = 20 + 232 = 252 and a content width of 1280 - 252 - 20 =
    // 1008.
    if (liquid_light)
        left += w >= 1280.0f ? 232.0f : 196.0f;
    else
        top += 72.0f;
    return {{s.min.x + left, s.min.y + top}, {s.max.x - 20.0f, s.max.y - 12.0f}};
}

ReviewHeaderLayout review_header_layout(Rect c, bool narrow) {
    const float x0 = c.min.x, y0 = c.min.y, wc = c.width();
    ReviewHeaderLayout h;
    if (narrow) {
        h.height = 102.0f;
        h.back = Rect::from_min_size({x0 + 5.0f, y0 + 5.0f}, {42.0f, 42.0f});
        h.mode_switch = Rect::from_min_size({x0, y0 + 60.0f}, {wc, 34.0f});
        return h;
    }
    h.back = Rect::from_min_size({x0 + wc - 116.0f, y0 + 16.0f}, {116.0f, 36.0f});
    // From 960 the switch shares the row with the back button and ends 12 before it (128 - 116).
    // At 960 it is 326.4 wide and starts at 505.6. Below that it moves to a second row, which
    // makes the header 94 high instead of 64.
    if (wc >= 960.0f) {
        const float ws = std::clamp(0.34f * wc, 300.0f, 420.0f);
        h.mode_switch = Rect::from_min_size({x0 + wc - 128.0f - ws, y0 + 16.0f}, {ws, 34.0f});
        h.height = 64.0f;
    } else {
        h.mode_switch = Rect::from_min_size({x0, y0 + 60.0f}, {std::min(wc, 600.0f), 34.0f});
        h.height = 94.0f;
    }
    return h;
}

ReviewNarrowLayout review_narrow_layout(Rect c, float top, ReviewMode mode) {
    ReviewNarrowLayout l;
    const float x0 = c.min.x, wc = c.width(), b = c.max.y;
    const float a = b - top;
    // The height left below `top`, not the screen height, selects the tighter sizes.
    const bool small = a < 520.0f;
    const float g = small ? 6.0f : 10.0f;
    l.gap = g;
    l.bottom_row = Rect::from_min_size({x0, b - 46.0f}, {wc, 46.0f});
    float t = top;
    if (mode == ReviewMode::Replay) {
        const float prompt = small ? 72.0f : 92.0f;
        const float q = small ? 152.0f : 184.0f;
        l.prompt = Rect::from_min_size({x0, t}, {wc, prompt});
        const float board_top = t + prompt;
        // The board gets what the fixed rows leave. With 600 of height that is 600 - 10 - 46 - 92
        // - 184 - 10 = 258. The floor of 1 keeps the size positive.
        const float h = std::max(b - g - 46.0f - t - prompt - q - g, 1.0f);
        l.board = Rect::from_min_size({x0, board_top}, {wc, h});
        l.controls = Rect::from_min_size({x0, l.board.max.y + g}, {wc, q});
        return l;
    }
    const bool phase = mode == ReviewMode::Phase;
    if (phase) {
        l.tabs = Rect::from_min_size({x0, t}, {wc, 34.0f});
        t += 42.0f;
    }
    const float graph = small ? 80.0f : (phase ? 92.0f : 142.0f);
    l.graph = Rect::from_min_size({x0, t}, {wc, graph});
    const float p = small ? 88.0f : 108.0f;
    const float indent = phase ? 14.0f : 0.0f;
    // Room for one step button: 26 high plus a gap of 4. It is taken once above the board and once
    // below the moments, so the height formula subtracts it twice, the first time through
    // `board_top`.
    const float band = phase ? 30.0f : 0.0f;
    if (phase) l.back_step = Rect::from_min_size({x0 + 14.0f, t + graph + g}, {wc - 14.0f, 26.0f});
    const float board_top = t + graph + g + band;
    // 66 is the caption's 24 plus the playback row's 42. In whole-game mode with 600 of height
    // this gives 600 - 10 - 46 - 152 - 108 - 66 - 30 = 188. Change a row height here and in its
    // rectangle together.
    const float h = std::max(b - g - 46.0f - board_top - p - 66.0f - 3.0f * g - band, 90.0f);
    l.board = Rect::from_min_size({x0 + indent, board_top}, {wc - indent, h});
    l.caption = Rect::from_min_size({x0 + indent, l.board.max.y + 2.0f}, {wc - indent, 24.0f});
    l.playback = Rect::from_min_size({x0, l.board.max.y + 24.0f + g}, {wc, 42.0f});
    l.moments = Rect::from_min_size({x0, b - 46.0f - g - p - band}, {wc, p});
    if (phase) {
        l.forward_step = Rect::from_min_size({x0 + 14.0f, b - 46.0f - g - 26.0f}, {wc - 14.0f, 26.0f});
        l.timeline = {{x0 + 3.0f, t + graph + g}, {x0 + 5.0f, l.board.max.y + 24.0f}};
    }
    return l;
}

ReviewWideLayout review_wide_layout(Rect c, float top, ReviewMode mode) {
    ReviewWideLayout l;
    const float x0 = c.min.x, wc = c.width(), b = c.max.y;
    l.side = std::clamp(0.32f * wc, 320.0f, 440.0f);
    l.left = wc - l.side - 18.0f;
    const float cx = x0 + l.left + 18.0f;
    float t = top;
    if (mode == ReviewMode::Phase) {
        l.tabs = Rect::from_min_size({x0, t}, {std::min(wc, 670.0f), 36.0f});
        t += 46.0f;
    }
    l.caption = Rect::from_min_size({x0, t}, {l.left, 24.0f});
    // 92 is the 28 above the board plus 64 below it. The row under the board uses 56 of those 64
    // in each mode (12 + 44 or 8 + 48).
    l.board = Rect::from_min_size({x0, t + 28.0f}, {l.left, std::max(b - t - 92.0f, 1.0f)});
    l.column = {{cx, t}, {cx + l.side, b}};
    if (mode == ReviewMode::Replay) {
        l.undo = Rect::from_min_size({x0, l.board.max.y + 12.0f}, {132.0f, 44.0f});
        l.reset_position = Rect::from_min_size({x0 + 144.0f, l.board.max.y + 12.0f}, {140.0f, 44.0f});
        return l;
    }
    l.playback = Rect::from_min_size({x0, l.board.max.y + 8.0f}, {l.left, 48.0f});
    const float graph = std::clamp(0.29f * (b - t), 130.0f, 210.0f);
    l.graph = Rect::from_min_size({cx, t}, {l.side, graph});
    l.bottom = Rect::from_min_size({cx, b - 48.0f}, {l.side, 48.0f});
    if (mode == ReviewMode::Whole) {
        l.moments = Rect::from_min_size({cx, l.graph.max.y + 12.0f}, {l.side, 138.0f});
        const float card_top = l.moments.max.y + 12.0f;
        // The table needs at least 60 of height between the moments and the bottom row. With 600
        // below `top` the graph is 174 high, the card starts at 336 and ends at 540, so it is
        // shown.
        l.table_shown = b - 60.0f - card_top >= 60.0f;
        if (l.table_shown) l.table_card = {{cx, card_top}, {cx + l.side, b - 60.0f}};
    } else {
        const float card_top = l.graph.max.y + 12.0f;
        l.table_shown = b - 60.0f > card_top;
        if (l.table_shown) l.table_card = {{cx, card_top}, {cx + l.side, b - 60.0f}};
    }
    return l;
}

std::optional<std::array<float, 4>> review_board_fractions(Rect board, Rect screen) {
    const Rect r = board.intersect(screen);
    // The negated comparisons also reject NaN sizes, which `<= 0` would let through to the
    // divisions.
    if (!(r.width() > 0.0f) || !(r.height() > 0.0f) || !(screen.width() > 0.0f) || !(screen.height() > 0.0f))
        return std::nullopt;
    // Position and size of the visible part only. A board from x 300 to 900 on a screen 1200 wide
    // starts at 0.25 and is 0.5 wide.
    return std::array<float, 4>{(r.min.x - screen.min.x) / screen.width(), (r.min.y - screen.min.y) / screen.height(),
                                r.width() / screen.width(), r.height() / screen.height()};
}

}  // namespace velqa::screens

/*
 * Works out the tree editor's rectangles by plain arithmetic, top down: the header band first,
 * then the page below it, then one of three page plans (expanded, wide with the board, narrow with
 * the board). The heading, diagram and zoom buttons are derived last from whichever graph panel
 * the plan chose. Nothing is stored between calls, so equal arguments give equal layouts. Optional
 * rectangles stay empty where a plan has no such part, so a caller must test them before use.
 */
#include "velqa-screens/opening/opening_editor_layout.hpp"

#include <algorithm>

#include "velqa-screens/opening/opening_lists.hpp"

namespace velqa::screens {

using ui::Rect;

namespace {

constexpr float kButton = 44.0f;

Rect square_at(float left, float top) { return Rect::from_min_size({left, top}, {kButton, kButton}); }

}  // namespace

// The button offset centres a 44 high button in the band: 5 + 44 + 5 = 54 wide, 1 + 44 + 1 = 46
// narrow. Narrow buttons are packed without gaps leftwards from the right edge, so the title's
// room ends 6 before the engine button.
EditorHeader editor_header(Rect c, bool wide) {
    EditorHeader h;
    const float height = wide ? 54.0f : 46.0f;
    h.band = {c.min, {c.max.x, c.min.y + height}};
    const float top = c.min.y + (wide ? 5.0f : 1.0f);
    const float right = c.max.x;
    h.back = square_at(c.min.x, top);
    if (wide) {
        // Beside "Về thư viện": 306 left of the right edge it would lie over the "Kiểm tra" slot.
        h.info = square_at(h.back.max.x + 4.0f, top);
        h.save = Rect::from_min_size({right - 120.0f, top}, {112.0f, kButton});
        h.practice = Rect::from_min_size({h.save.min.x - 136.0f, top}, {112.0f, kButton});
        h.test = Rect::from_min_size({h.save.min.x - 272.0f, top}, {112.0f, kButton});
        h.title_left = h.info.max.x + 10.0f;
        h.title_right = run_menu_rects(h.practice, h.test).random.min.x - 10.0f;
    } else {
        h.info = square_at(right - 44.0f, top);
        h.save = square_at(right - 88.0f, top);
        h.toggle = square_at(right - 132.0f, top);
        h.engine = square_at(right - 176.0f, top);
        h.title_left = h.back.max.x + 8.0f;
        h.title_right = h.engine.min.x - 6.0f;
    }
    return h;
}

namespace {
constexpr float kSearchBand = 42.0f;
}  // namespace

EditorLayout editor_layout(Rect c, bool wide, bool expanded, float aspect) {
    // Written as a negated comparison so that a NaN aspect also falls back to 1.14; the narrow
    // plan divides by it.
    if (!(aspect > 0.5f)) aspect = 1.14f;
    EditorLayout l;
    l.header = editor_header(c, wide);
    l.page = {{c.min.x, l.header.band.max.y + (wide ? 10.0f : 4.0f)}, c.max};
    const Rect page = l.page;
    const float w = c.width();
    const float ph = page.height();
    if (expanded) {
        Rect body = page;
        if (wide) {
            body.max.y = page.max.y - 56.0f;
            const float list_w = std::clamp(0.28f * w, 260.0f, 380.0f);
            l.tree_list = Rect{page.min, {page.min.x + list_w, body.max.y - 8.0f}};
            body.min.x = l.tree_list->max.x + 16.0f;
            // Three buttons and two gaps of 8 come to 32 less than the width: at w = 1200 each is
            // 384 wide and the row ends at 1168.
            const float third = w / 3.0f - 16.0f;
            std::array<Rect, 3> bar;
            for (int i = 0; i < 3; ++i)
                bar[std::size_t(i)] =
                    Rect::from_min_size({page.min.x + float(i) * (third + 8.0f), page.max.y - 56.0f + 6.0f}, {third, kButton});
            l.bottom_toolbar = bar;
            body.max.y -= 8.0f;
        }
        l.graph_panel = body;
    } else if (wide) {
        // `g` is the least width kept for the right column, not its final width. With w = 1200 and
        // a page 700 high, g = 420 and the board could be 764 wide, but the height limits it to
        // 700 / 1.1 = 636, so the column takes the remaining 548. Below a width of about 583 the
        // 0.48 share overrides the minimum of 280.
        const float g = std::min(std::clamp(0.36f * w, 280.0f, 420.0f), 0.48f * w);
        const float s = std::max(0.0f, std::min(w - g - 16.0f, ph / 1.1f));
        l.board = Rect::from_min_size(page.min, {s, 1.1f * s});
        const float col = page.min.x + s + 16.0f;
        l.next_moves = Rect{{col, page.min.y}, {page.max.x, page.min.y + 76.0f}};
        const float notes_top = page.max.y - 84.0f;
        l.notes = Rect{{col, notes_top + 12.0f}, page.max};
        l.graph_panel = Rect{{col, l.next_moves->max.y + 8.0f}, {page.max.x, notes_top}};
        const float inner = page.max.x - col - 24.0f;
        const float bw = (inner - 16.0f) / 3.0f;
        std::array<Rect, 3> row;
        for (int i = 0; i < 3; ++i)
            row[std::size_t(i)] = Rect::from_min_size({col + 12.0f + float(i) * (bw + 8.0f), notes_top - 58.0f}, {bw, kButton});
        l.action_row = row;
    } else {
        // Between the board and the graph the band the graph's move search floats in (42 above
        // the diagram): over the board it would cover the board's corner.
        const float t = std::min(w * aspect, std::max(ph - 150.0f - kSearchBand, 140.0f));
        // The width follows from the chosen height, so the aspect holds when height is the limit:
        // a 390 by 500 page at 1.14 gives t = 308 and a board 270 wide, centred with about 60 on
        // each side.
        const float bw = std::min(t / aspect, w);
        l.board = Rect::from_min_size({c.min.x + (w - bw) * 0.5f, page.min.y}, {bw, t});
        l.graph_panel = Rect{{page.min.x, l.board->max.y + 6.0f + kSearchBand}, page.max};
    }
    l.graph_heading = wide || expanded;
    // The path shares the heading's row (after the title, before the zoom percentage): the
    // band under it is where the move search floats over the diagram.
    if (l.graph_heading)
        l.path_line = Rect{{l.graph_panel.min.x + 14.0f, l.graph_panel.min.y + 14.0f},
                           {l.graph_panel.max.x - 118.0f, l.graph_panel.min.y + 34.0f}};
    Rect g = l.graph_panel.shrink(10.0f);
    if (l.graph_heading) g.min.y += 78.0f;
    // Room for the action row, which starts 58 above the panel's bottom; with the shrink of 10 the
    // diagram ends 12 above it.
    if (wide && !expanded) g.max.y -= 60.0f;
    // A panel too short for these deductions gives a diagram of zero height instead of an inverted
    // rectangle.
    g.max.y = std::max(g.max.y, g.min.y);
    l.graph = g;
    if (wide && !expanded) l.expand_toggle = square_at(l.graph_panel.max.x - 54.0f, l.graph_panel.min.y + 6.0f);
    if (wide || expanded) {
        std::array<Rect, 3> z;
        for (int i = 0; i < 3; ++i) z[std::size_t(i)] = square_at(g.max.x - kButton, l.graph_panel.min.y + 54.0f + 48.0f * float(i));
        l.zoom_buttons = z;
    }
    return l;
}

// Counts by asking `tree_list_row` itself, so the count and the drawn rows cannot disagree. In a
// panel 400 high row n ends at 136 + 44n, which must not pass 392, so 6 rows fit; under 144 high
// none does.
std::size_t tree_list_rows_fitting(Rect panel) {
    std::size_t n = 0;
    while (tree_list_row(panel, n).max.y <= panel.max.y - 8.0f) ++n;
    return n;
}

Rect tree_list_row(Rect panel, std::size_t i) {
    return Rect::from_min_size({panel.min.x + 10.0f, panel.min.y + 96.0f + 44.0f * float(i)}, {panel.width() - 20.0f, 40.0f});
}

}  // namespace velqa::screens

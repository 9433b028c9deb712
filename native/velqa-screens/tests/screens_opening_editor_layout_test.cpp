/*
 * Checks the geometry of the opening editor by calling the layout functions directly on content
 * rectangles, with nothing drawn. editor_header places the controls of the top bar and
 * run_menu_rects derives the run buttons from two of them, while editor_layout divides the page
 * below into board, graph panel and the optional parts that the wide and expanded flags switch.
 * The expected distances are written out here by hand, so a margin changed in the layout has to be
 * changed in these tests too. Values that pass through a ratio such as 1.1 or 0.36 are compared
 * with EXPECT_FLOAT_EQ, which allows for rounding.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velqa-screens/opening/opening_editor_layout.hpp"
#include "velqa-screens/opening/opening_graph.hpp"
#include "velqa-screens/opening/opening_lists.hpp"

namespace velqa::screens {

using ui::Rect;
using ui::Vec2;

namespace {

bool editor_rects_overlap(Rect a, Rect b) { return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y; }

// The content rectangle the trainer hands the editor for a window: 16 in on every side
// (wide), after the navigation rail of liquid-light.
Rect wide_content(float window_width, float rail) { return {{rail + 16.0f, 16.0f}, {window_width - 16.0f, 784.0f}}; }

TEST(ScreensOpeningEditorLayout, WideHeaderControlsNeverIntersect) {
    struct Case {
        float window, rail;
    };
    // Rail 232 takes its width from the content: a 1280 window leaves 1280 - 232 - 32 = 1016,
    // still more than the 868 of the 900 window without a rail, which is the tightest case.
    for (const Case c : {Case{900, 0}, Case{1280, 0}, Case{1280, 232}, Case{1920, 0}, Case{1920, 232}}) {
        const EditorHeader h = editor_header(wide_content(c.window, c.rail), true);
        // The header's practice and test rectangles are the input here; the list below holds the
        // four rectangles that come back, since those are what must not collide.
        const auto run = run_menu_rects(h.practice, h.test);
        const std::vector<std::pair<std::string, Rect>> controls = {
            {"Về thư viện", h.back}, {"Thông tin cây", h.info}, {"Lưu", h.save},          {"Luyện tập", run.practice},
            {"Kiểm tra", run.test},  {"Ôn hôm nay", run.today}, {"Ôn ngẫu nhiên", run.random},
        };
        // Starting j at i + 1 visits each of the 21 pairs once and never compares a control with
        // itself, which would count as an overlap.
        for (std::size_t i = 0; i < controls.size(); ++i)
            for (std::size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(editor_rects_overlap(controls[i].second, controls[j].second))
                    << c.window << "/" << c.rail << ": " << controls[i].first << " and " << controls[j].first;
        EXPECT_LT(h.title_left, h.title_right) << c.window << ": room for the title";
        for (const auto& [name, r] : controls) {
            // The bounds are inclusive: a control may touch the band's edge but not cross it.
            EXPECT_GE(r.min.x, h.band.min.x) << name;
            EXPECT_LE(r.max.x, h.band.max.x) << name;
            EXPECT_LE(r.max.y, h.band.max.y) << name;
        }
    }
    // Where the button would stand 306 left of the right edge it would lie over "Kiểm tra".
    const EditorHeader h = editor_header(wide_content(1280, 0), true);
    const float right = h.band.max.x;
    // Expects an overlap, which also shows that the helper can report one. The trial button spans
    // right - 306 to right - 262 on the save button's row, and h.test starts at right - 392 and
    // reaches past right - 306.
    EXPECT_TRUE(editor_rects_overlap(Rect::from_min_size({right - 306.0f, h.save.min.y}, {44, 44}), h.test));
    EXPECT_EQ(h.save, Rect::from_min_size({right - 120.0f, 21.0f}, {112, 44}));
    EXPECT_EQ(h.practice.min.x, h.save.min.x - 136.0f);
    EXPECT_EQ(h.test.min.x, h.save.min.x - 272.0f);
    EXPECT_EQ(h.band.height(), 54.0f);
}

TEST(ScreensOpeningEditorLayout, NarrowHeaderFromTheRightEdge) {
    const Rect c{{8, 8}, {608, 900}};
    const EditorHeader h = editor_header(c, false);
    EXPECT_EQ(h.band.height(), 46.0f);
    // Offsets grow by the button width of 44, so the four stand flush: with the right edge at 608
    // they start at 564, 520, 476 and 432.
    const std::pair<Rect, float> cases[] = {{h.info, 44}, {h.save, 88}, {h.toggle, 132}, {h.engine, 176}};
    for (const auto& [r, from_right] : cases) {
        EXPECT_EQ(r.min.x, 608.0f - from_right);
        EXPECT_EQ(r.size(), (Vec2{44, 44}));
    }
    // A 44 high button in the 46 high band has 2 to spare; the back button starts 1 below the
    // content's top of 8.
    EXPECT_EQ(h.back.min, (Vec2{8, 9}));
}

TEST(ScreensOpeningEditorLayout, ControlsOfEachLayout) {
    struct Case {
        const char* name;
        bool wide, expanded;
        bool board, zoom, bottom_toolbar, action_row_and_notes, tree_list, heading;
    };
    // The flags after wide and expanded say which optional parts must exist. The heading goes with
    // the zoom buttons: the plain narrow layout is the one without either.
    const Case cases[] = {
        {"wide", true, false, true, true, false, true, false, true},
        {"wide expanded", true, true, false, true, true, false, true, true},
        {"narrow", false, false, true, false, false, false, false, false},
        {"narrow expanded", false, true, false, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        const Rect content = c.wide ? Rect{{16, 16}, {1264, 784}} : Rect{{8, 8}, {592, 812}};
        const EditorLayout l = editor_layout(content, c.wide, c.expanded, 1.14f);
        EXPECT_EQ(l.board.has_value(), c.board) << c.name;
        EXPECT_EQ(l.zoom_buttons.has_value(), c.zoom) << c.name;
        EXPECT_EQ(l.bottom_toolbar.has_value(), c.bottom_toolbar) << c.name;
        // One flag covers three parts: the action row and notes are tested as a pair here, the
        // next moves by the line after.
        EXPECT_EQ(l.action_row.has_value() && l.notes.has_value(), c.action_row_and_notes) << c.name;
        EXPECT_EQ(l.next_moves.has_value(), c.action_row_and_notes) << c.name;
        EXPECT_EQ(l.tree_list.has_value(), c.tree_list) << c.name;
        EXPECT_EQ(l.graph_heading, c.heading) << c.name;
        // The page starts a little under the header: 64 is the wide band's 54 plus 10, and 50 is
        // the narrow band's 46 plus 4.
        EXPECT_EQ(l.page.min.y, content.min.y + (c.wide ? 64.0f : 50.0f)) << c.name;
        // The diagram: the panel less 10, less 78 under a heading, less 60 over an action row.
        const Rect p = l.graph_panel;
        EXPECT_EQ(l.graph.min.y, p.min.y + 10.0f + (c.heading ? 78.0f : 0.0f)) << c.name;
        EXPECT_EQ(l.graph.max.y, p.max.y - 10.0f - (c.action_row_and_notes ? 60.0f : 0.0f)) << c.name;
        if (l.zoom_buttons)
            for (int i = 0; i < 3; ++i) {
                // The buttons start 54, 102 and 150 below the panel's top. Each layout with zoom
                // buttons has a heading, so its diagram starts at 88 and the first button begins
                // 34 above it, level with the heading block.
                EXPECT_EQ((*l.zoom_buttons)[std::size_t(i)].min.y, p.min.y + 54.0f + 48.0f * float(i)) << c.name;
                EXPECT_EQ((*l.zoom_buttons)[std::size_t(i)].max.x, l.graph.max.x) << c.name;
            }
        if (l.board) {
            EXPECT_FALSE(editor_rects_overlap(*l.board, l.graph_panel)) << c.name;
        }
        // The position path is read in the heading block, not under the move search that
        // floats in the band above the diagram, nor under the heading's buttons.
        EXPECT_EQ(l.path_line.has_value(), c.heading) << c.name;
        if (l.path_line) {
            // The search field is placed from the diagram's rectangle, not the panel's, so moving
            // the diagram moves the field as well.
            const GraphSearchPlacement search = graph_search_placement(l.graph);
            EXPECT_FALSE(editor_rects_overlap(*l.path_line, Rect::from_min_size(search.pos, {search.width, 40.0f})))
                << c.name;
            // Both corners inside are enough, as the panel is itself an upright rectangle.
            EXPECT_TRUE(l.graph_panel.contains(l.path_line->min) && l.graph_panel.contains(l.path_line->max)) << c.name;
            // Either part may be absent, so just the buttons that exist are collected.
            std::vector<Rect> buttons;
            if (l.expand_toggle) buttons.push_back(*l.expand_toggle);
            if (l.zoom_buttons) buttons.insert(buttons.end(), l.zoom_buttons->begin(), l.zoom_buttons->end());
            for (const Rect& b : buttons) EXPECT_FALSE(editor_rects_overlap(*l.path_line, b)) << c.name;
        }
    }
}

TEST(ScreensOpeningEditorLayout, WideColumnsAndBoard) {
    struct Case {
        Rect content;
        float board_side, column_left;
    };
    // Width 1248: graph column 420, board min(1248 - 436, page 704 / 1.1 = 640).
    // Width 900 (page 1200 high): 0.36 x 900 = 324, board 900 - 340 = 560.
    const Case cases[] = {
        {{{16, 16}, {1264, 784}}, 640.0f, 672.0f},
        {{{0, 0}, {900, 1264}}, 560.0f, 576.0f},
    };
    for (const Case& c : cases) {
        const EditorLayout l = editor_layout(c.content, true, false, 1.14f);
        ASSERT_TRUE(l.board);
        EXPECT_FLOAT_EQ(l.board->width(), c.board_side);
        EXPECT_FLOAT_EQ(l.board->height(), 1.1f * c.board_side);
        EXPECT_EQ(l.board->min, l.page.min);
        EXPECT_FLOAT_EQ(l.next_moves->min.x, c.column_left);
        EXPECT_EQ(l.next_moves->height(), 76.0f);
        EXPECT_EQ(l.notes->max, l.page.max);
        // The notes are 72 high: with the page ending at 784 they start at 712, and the action row
        // above starts at 642.
        EXPECT_EQ(l.notes->min.y, l.page.max.y - 84.0f + 12.0f);
        const auto& row = *l.action_row;
        EXPECT_EQ(row[0].min.y, l.page.max.y - 84.0f - 58.0f);
        EXPECT_FLOAT_EQ(row[0].min.x, c.column_left + 12.0f);
        EXPECT_FLOAT_EQ(row[2].max.x, l.page.max.x - 12.0f);
        EXPECT_FLOAT_EQ(row[0].width(), row[1].width());
    }
    // Wide expanded: the tree list clamp(0.28 W, 260, 380), the toolbar in thirds less 16.
    for (const auto& [w, list] : {std::pair{900.0f, 260.0f}, std::pair{1248.0f, 349.44f}, std::pair{1888.0f, 380.0f}}) {
        const EditorLayout l = editor_layout({{0, 0}, {w, 800}}, true, true, 1.14f);
        EXPECT_FLOAT_EQ(l.tree_list->width(), list) << w;
        const auto& bar = *l.bottom_toolbar;
        EXPECT_FLOAT_EQ(bar[0].width(), w / 3.0f - 16.0f) << w;
        EXPECT_FLOAT_EQ(bar[1].min.x - bar[0].max.x, 8.0f) << w;
        // The bottom 56 of the page belong to the toolbar: with the page ending at 800 it may not
        // start above 744, and the graph panel may not reach below that.
        EXPECT_GE(bar[0].min.y, l.page.max.y - 56.0f) << w;
        EXPECT_LE(l.graph_panel.max.y, l.page.max.y - 56.0f) << w;
    }
}

TEST(ScreensOpeningEditorLayout, NarrowBoardByAspect) {
    struct Case {
        float aspect;
        float height, width;
    };
    // Content 600 wide, page 900 - 50 = 850 high: t = min(600 x aspect, max(850 - 150 - 42, 140)); the
    // 42 between board and graph hold the graph's move search, which floats 42 above the diagram.
    const Case cases[] = {
        {1.14f, 658.0f, 658.0f / 1.14f},
        {0.0f, 658.0f, 658.0f / 1.14f},  // taken as 1.14
        {0.5f, 658.0f, 658.0f / 1.14f},  // taken as 1.14
        {1.5f, 658.0f, 658.0f / 1.5f},
        {0.8f, 480.0f, 600.0f},  // a wide board: the content's width
    };
    for (const Case& c : cases) {
        const EditorLayout l = editor_layout({{0, 0}, {600, 900}}, false, false, c.aspect);
        EXPECT_FLOAT_EQ(l.board->height(), c.height) << c.aspect;
        EXPECT_FLOAT_EQ(l.board->width(), c.width) << c.aspect;
        EXPECT_FLOAT_EQ(l.board->center().x, 300.0f) << c.aspect;
        // The panel starts 48 under the board and the diagram 10 further down, so the search
        // field, 42 above the diagram, begins 16 below the board.
        EXPECT_FLOAT_EQ(l.graph_panel.min.y, l.board->max.y + 48.0f) << c.aspect;
        EXPECT_GE(graph_search_placement(l.graph).pos.y, l.board->max.y) << "the search field clears the board";
    }
    // A short page keeps a board at least 140 high.
    EXPECT_FLOAT_EQ(editor_layout({{0, 0}, {600, 300}}, false, false, 1.14f).board->height(), 140.0f);
}

TEST(ScreensOpeningEditorLayout, TreeListRowsThatFit) {
    // Rows 40 high, 4 apart from 96 below the top; a row must end by the bottom less 8.
    struct Case {
        float height;
        std::size_t rows;
    };
    // The cases sit on both sides of each step: one row needs 96 + 40 + 8 = 144 and a second 44
    // more, 188. At 500 the ninth row ends at 488, within the limit of 492, and a tenth would end
    // at 532.
    for (const Case c : {Case{143, 0}, Case{144, 1}, Case{187, 1}, Case{188, 2}, Case{500, 9}}) {
        const Rect panel = Rect::from_min_size({0, 0}, {300, c.height});
        EXPECT_EQ(tree_list_rows_fitting(panel), c.rows) << c.height;
    }
}

}  // namespace
}  // namespace velqa::screens

// Layout arithmetic of the opening tree editor: where the header's controls, the board, the
// tree list, the graph panel, its zoom buttons, the toolbars and the notes go, for the wide
// and narrow layouts with the graph expanded or sharing the page with the board. Pure.
#pragma once
#include <array>
#include <optional>

#include "velqa-ui/geometry.hpp"

namespace velqa::screens {

struct EditorHeader {
    ui::Rect band;
    ui::Rect back;  // "Về thư viện"
    ui::Rect info;  // "Thông tin cây"
    ui::Rect save;  // "Lưu"
    // Wide: the run menu's practice and test slots; the title runs from `title_left` to
    // `title_right` (the leftmost run button).
    ui::Rect practice, test;
    // Narrow: the expand toggle and the engine button (or spinner).
    ui::Rect toggle, engine;
    float title_left = 0.0f, title_right = 0.0f;
};

struct EditorLayout {
    EditorHeader header;
    ui::Rect page;
    std::optional<ui::Rect> board;
    std::optional<ui::Rect> tree_list;  // wide, expanded
    ui::Rect graph_panel;
    ui::Rect graph;                    // the diagram inside the panel
    bool graph_heading = false;        // the heading block (title, zoom, path) above the diagram
    std::optional<ui::Rect> path_line;  // the position path's room in the heading block
    std::optional<ui::Rect> expand_toggle;                // wide, not expanded: in the graph panel's heading
    std::optional<std::array<ui::Rect, 3>> zoom_buttons;  // "+", "−", "◎"
    std::optional<std::array<ui::Rect, 3>> bottom_toolbar;
    std::optional<ui::Rect> next_moves;  // wide, not expanded
    std::optional<std::array<ui::Rect, 3>> action_row;
    std::optional<ui::Rect> notes;  // the notes panel
};

EditorHeader editor_header(ui::Rect content, bool wide);
// `board_aspect` is the board's height to width; 0.5 or less is taken as 1.14.
EditorLayout editor_layout(ui::Rect content, bool wide, bool expanded, float board_aspect);

// The tree list's rows: 40 high, 4 apart, from 96 below the panel's top, as many as fit above
// the panel's bottom less 8.
std::size_t tree_list_rows_fitting(ui::Rect panel);
ui::Rect tree_list_row(ui::Rect panel, std::size_t i);

}  // namespace velqa::screens

// Layout arithmetic of the opening tree editor: where the header's controls, the board, the
// tree list, the graph panel, its zoom buttons, the toolbars and the notes go, for the wide
// and narrow layouts with the graph expanded or sharing the page with the board. Pure.
#pragma once
#include <array>
#include <optional>

#include "velqa-ui/geometry.hpp"

namespace velqa::render {

struct EditorHeader {
    Rect band;
    Rect back;              // "Về thư viện"
    Rect info;              // "Thông tin cây"
    Rect save;              // "Lưu"
    // Wide: the run menu's practice and test slots; the title runs from `title_left` to
    // `title_right` (the leftmost run button).
    Rect practice, test;
    // Narrow: the expand toggle and the engine button (or spinner).
    Rect toggle, engine;
    float title_left = 0.0f, title_right = 0.0f;
};

struct EditorLayout {
    EditorHeader header;
    Rect page;
    std::optional<Rect> board;
    std::optional<Rect> tree_list;     // wide, expanded
    Rect graph_panel;
    Rect graph;                        // the diagram inside the panel
    bool graph_heading = false;        // the heading block (title, zoom, path) above the diagram
    std::optional<Rect> expand_toggle; // wide, not expanded: in the graph panel's heading
    std::optional<std::array<Rect, 3>> zoom_buttons;  // "+", "−", "◎"
    std::optional<std::array<Rect, 3>> bottom_toolbar;
    std::optional<Rect> next_moves;    // wide, not expanded
    std::optional<std::array<Rect, 3>> action_row;
    std::optional<Rect> notes;         // the notes panel
};

EditorHeader editor_header(Rect content, bool wide);
// `board_aspect` is the board's height to width; 0.5 or less is taken as 1.14.
EditorLayout editor_layout(Rect content, bool wide, bool expanded, float board_aspect);

// The tree list's rows: 40 high, 4 apart, from 96 below the panel's top, as many as fit above
// the panel's bottom less 8.
std::size_t tree_list_rows_fitting(Rect panel);
Rect tree_list_row(Rect panel, std::size_t i);

}  // namespace velqa::render

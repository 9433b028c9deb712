// The view of one open collection: the entry on the 3D board with its caption, playback
// controls, step line and progress bar, the table of contents, the record viewer's tabs and
// the header actions (back, bookmark, notes, review or share, the collection's actions).
// Wide layout in three columns from 900 points, else one column with the contents as an
// overlay sheet. The board itself is drawn by the scene under the interface: the view
// reports where through `board_viewport`, as (x, y, width, height) fractions of the shelf
// rectangle `screen_rect`, like the scene's own BoardViewport.
//
// The layout arithmetic is kept in the pure functions below so it is tested without a GPU.
#pragma once

#include "velqa-screens/shelf/shelf_state.hpp"
#include "velqa-ui/geometry.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace velqa::ui {
class Ui;
}

namespace velqa::screens {

inline constexpr float kWideCollectionWidth = 900.0f;

bool collection_layout_is_wide(float width, bool wide_flag);
float toc_column_width(float width, bool open);
float side_panel_width(float width, bool open);
// Height per width of the board; values not above 0.5 count as 1.14.
float effective_board_aspect(float aspect);

struct WideColumns {
    ui::Rect header, toc, board, side;
};
WideColumns wide_columns(ui::Rect rect, bool toc_open, bool panel_open);

// The board and the rows that follow it in the wide layout's board column.
struct WideBoard {
    ui::Rect board;
    bool large = false;  // at least 440 wide: controls, step line and bar share one row
    ui::Vec2 controls_centre;
    ui::Rect step_box;
    ui::Rect bar_band;  // 18 high; the track runs along its middle
};
WideBoard wide_board_layout(ui::Rect column, float aspect);

// The narrow layout's board: from top + 138 down to 12 + 214 (258 with the review row)
// above the bottom, at least 160 high; half size in reading mode.
ui::Rect narrow_board_rect(ui::Rect rect, float aspect, bool review_row, bool read_mode);

// The rectangle as (x, y, width, height) fractions of the screen rectangle.
std::array<float, 4> board_viewport_fractions(ui::Rect board, const std::array<float, 4>& screen_rect);

// The node position picked on the progress bar: f of the line's last ply, halves up.
std::uint64_t progress_target_ply(float pointer_x, float bar_left, float bar_length, std::uint64_t last_ply);

// The entry's own-game action: "Phân tích" for a game tagged "Của tôi" with a move, else "Chia sẻ".
bool offers_review(const ShelfState& state);
// "{parents joined by "  /  "}" or "Thư viện".
std::string collection_location(const ShelfState& state, std::string_view separator);
// The 1-based chapter number holding the open entry; 0 outside any chapter.
std::size_t open_chapter_number(const ShelfState& state);

// Draws the view into `rect` and appends the frame's commands; `now` is interface time.
void shelf_collection_screen(ShelfState& state, ui::Ui& ui, const ShelfLibrary& lib, ui::Rect rect, bool wide,
                             std::vector<ShelfCommand>& commands, double now);

}  // namespace velqa::screens

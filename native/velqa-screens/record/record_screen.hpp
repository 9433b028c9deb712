// The game-record screen in its two forms. The full-window form paints the whole window
// except the rectangle it leaves to the 3D board (published in `board_viewport`) and
// returns the frame's actions in the record screen's action order; the sheet form draws
// one column into the caller's region and appends its actions, which the interface root
// orders. Neither changes the record: the shell applies the actions after the frame.
//
// The layout is arithmetic on the screen rectangle, kept in pure functions below so that
// every breakpoint is tested without a toolkit.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-screens/record/kifuui.hpp"
#include "velqa-ui/context.hpp"

namespace velqa::screens {

// Left inset of the screen for the side navigation rail: liquid-light with the desktop
// layout on, 196 below 1280 points of width, else 232; none below 700 or in jade-dark.
float record_left_inset(float width, bool liquid_light, bool desktop_layout);

enum class RecordNavKind : std::uint8_t { Compact, Wide, Narrow };

struct RecordScreenLayout {
    float left = 0, top = 0;  // L and T
    bool compact_header = false;
    float header_height = 80, buttons_y = 0;
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // the inner rectangle
    bool wide = false;                     // two panels side by side
    bool setup = false;
    std::optional<ui::Rect> tree_panel, info_panel, tab_row, setup_panel;
    float board_right = 0;  // R
    float board_width = 0;  // BW
    float nav_height = 0;   // NH
    float nav_top = 0;      // N
    RecordNavKind nav = RecordNavKind::Wide;
    ui::Rect board;     // x0 .. R by y0 .. N - 8
    ui::Rect viewport;  // the board as fractions of the screen: left, top, width, height in min / size
};

struct RecordLayoutInput {
    ui::Rect screen;
    bool liquid_light = true;
    bool desktop_layout = true;
    float top_offset = 0;
    bool play_setup = false;
    bool setup_mode = false;
    std::uint8_t narrow_tab = 0;
};
RecordScreenLayout record_screen_layout(const RecordLayoutInput& in);

// The header's three slots (back, save, export) from x1 - 524, 44 high at `y`; hidden slots
// keep their width, so export always ends at x1.
std::array<ui::Rect, 3> record_header_slots(float x1, float y);
// The export menu under the export button: the card, then the four rows.
ui::Rect record_export_menu_card(ui::Rect export_button);
ui::Rect record_export_menu_row(ui::Rect export_button, std::size_t index);

struct RecordNavPlacement {
    std::array<ui::Rect, 4> buttons;
    ui::Vec2 counter;
    float counter_size = 16;
    std::optional<ui::Rect> hint;  // none with the compact navigation
};
RecordNavPlacement record_nav_placement(const RecordScreenLayout& layout);

// "Nước {i} / {n}": the current node's index in the current line and the line's length - 1.
std::string record_move_counter(const OpenRecord& open);
// The hint line's text and whether it is the status text (heading colour).
std::pair<std::string_view, bool> record_hint_text(const std::optional<std::string>& status, bool setup_mode,
                                                   bool editing);

// Full-window form; `ui` covers the whole screen.
std::vector<KifuAction> record_screen(KifuScreenState& state, ui::Ui& ui, const OpenRecord& record, bool editing,
                                      bool dirty, const std::optional<std::string>& status_text);

// Sheet form, drawn into `ui`'s region.
void record_screen_body(ui::Ui& ui, KifuScreenState& state, const OpenRecord& record, bool editing, bool dirty,
                        const std::optional<std::string>& status_text, std::vector<KifuAction>& actions);

}  // namespace velqa::screens

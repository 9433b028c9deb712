// The play screen: the panels around the 3D board while a game is played. Player cards
// with clocks, the turn pill, the move card with the learning panel, the command block,
// the pause menu, the new-game question and the result. Called once per frame by the
// home screen; it changes only its HomeState fields and returns the user's requests.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-screens/home/home.hpp"

namespace velqa::screens {

// Side panel width for a page `width` wide: 0.27 W within 320..400.
float play_panel_width(float width);
// Player card height: 76 below 1280, else 88.
float player_card_height(float width);
// "mm:ss" rounded to the nearest second (halves up), negative as zero; "∞" without a clock.
std::string play_clock_text(bool clock_on, double seconds_left);
// The turn pill's text, by precedence: result, hint search, engine thinking, pause, turn.
std::string play_turn_text(const HomeView& view);
// The move list rows: "n.  red   ·   black", the last row may hold the red move alone.
std::vector<std::string> play_move_rows(const std::vector<std::string>& moves);
// The first command: "Đi ngay" while the engine thinks and no hint search runs.
bool play_move_now_offered(const HomeView& view);

// The result card (400 x 200) centred on the banner position in the last frame's screen
// rectangle; with the board's projected top edge given, above that edge under the top band,
// and none when that space is too small (the result buttons then stand at the bottom).
std::optional<ui::Rect> result_card_rect(ui::Rect screen, ui::Vec2 banner, std::optional<float> board_top);

void player_card(ui::Ui& ui, const ui::ThemeTextures& textures, ui::Rect rect, std::string_view title,
                 std::string_view subtitle, bool is_red, bool engine_card, bool clock_on, double seconds_left,
                 bool active);

struct CommandLayout {
    float left = 0.0f, column = 0.0f, top = 0.0f;
    float row = 84.0f;  // the height of each of the two button rows
};
// Index 0 and 1 share the first row; 2 and above span the second.
ui::Rect play_action_rect(const CommandLayout& layout, std::size_t index);

// The side card's column below the player cards, from the card's inner top T and bottom B: the
// turn pill at `pill`, the move card from `moves` to `moves_bottom`, then the command block 8
// lower with two rows of `row` and "Ván mới" `fresh` tall at `fresh_top`. Where the window is
// tall enough the block keeps rows of 84 and 72 at the card's bottom; a lower window first
// shortens the move card down to its heading (and the review link, when offered), then presses
// the block's rows together (never below 44) so that the block ends at B.
struct PlaySideColumn {
    float pill = 0.0f, moves = 0.0f, moves_bottom = 0.0f;
    float row = 84.0f, fresh_top = 0.0f, fresh = 72.0f;
};
PlaySideColumn play_side_column(float top, float bottom, float card_height, bool review_link);
bool play_action_button(const CommandLayout& layout, ui::Ui& ui, const ui::ThemeTextures& textures, std::size_t index,
                        std::string_view label, std::uint8_t icon_cell, bool enabled);

std::vector<UiAction> play_screen(HomeState& home, ui::Ui& ui, ui::Rect rect, const HomeView& view);

}  // namespace velqa::screens

// The pointer on the record screen's 3D set-up board: a press picks a piece from its square
// or its tray spot, a press and release in place keeps it in hand until the next press, a
// drag carries it and puts it down where the button is let go, the right button sends it
// back. The board-level steps work on a SetupBoard alone (tests drive them without a
// window); the App-level ones read the cursor and pick through the camera. Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace velqa::world {
struct SetupBoard;
}

namespace velqa::shell {

struct App;

// The set-up board's hold kinds (its drag state).
inline constexpr std::uint8_t kHoldByPress = 0;  // follows the pointer while the button is down
inline constexpr std::uint8_t kHoldByClick = 1;  // follows the pointer until the next press

// The slot under the pointer, from the ray's board-plane point `plane` and its point `tray`
// at the tray pieces' top faces (the trays lie below the board): the first placed slot on
// the square nearest `plane` when it lies within 0.03 of its centre, else the first unplaced
// slot whose tray spot (its saved tray pose, else its default spot) lies within 0.0264 of
// `tray`.
std::optional<std::uint8_t> setup_slot_at(const world::SetupBoard& board, std::array<float, 2> plane,
                                          std::array<float, 2> tray);

// Takes the slot in hand as a press does, with the pick-up knock; nothing while the trays
// are being swept. True when the piece was taken.
bool setup_pick_up(world::SetupBoard& board, std::uint8_t slot, float x, float z);

// The hand follows the pointer and tilts 35 % of the way towards its movement; nothing with
// an empty hand.
void setup_drag_piece(world::SetupBoard& board, float x, float z);

// The pointer (physical pixels) outside the rectangle the record screen leaves to the board.
bool pointer_outside_board(App& app, double x, double y);

// The open record screen's set-up board, or none.
world::SetupBoard* open_setup_board(App& app);

// A left press while the set-up board is open: put down what is in hand, or take what is
// under the pointer (and remember the press point for the release).
void setup_board_press(App& app);
// A left release while the set-up board is open: a release within 5 px of its press keeps
// the piece in hand; a longer drag drops it under the pointer, or returns it off the board.
void finish_setup_drag(App& app);

}  // namespace velqa::shell

// How the reader moves through the open game of a collection: the automatic play (one step
// every 1.2 s of interface time until the line ends), the timed save of the personal note
// (1.5 s after the last edit), the collection view's keyboard shortcuts, the five playback
// controls under the board, and the caption that names the open entry.
//
// Every move goes through shelf_step_line; what the library must store leaves as a
// SaveNote in the frame's commands. Interface time is passed in (`now`), never read from a
// clock here, so tests drive it. Main thread only.
#pragma once

#include "velqa-screens/shelf/shelf_state.hpp"

#include <string>
#include <utility>
#include <vector>

namespace velqa::ui {
class Ui;
}

namespace velqa::screens {

inline constexpr double AUTOPLAY_STEP_S = 1.2;
inline constexpr double NOTE_IDLE_SAVE_S = 1.5;

// Frame step 1: while playing and the step is due, one step forward, or the end of the line
// reached and playing stops. Nothing without an open game.
void shelf_autoplay_step(ShelfState& state, const ShelfLibrary& lib, double now, std::vector<ShelfCommand>& commands);
// Frame step 2: a note left alone for more than 1.5 s is written into the record and sent.
void shelf_timed_note_save(ShelfState& state, double now, std::vector<ShelfCommand>& commands);
// The middle control and Space: flips playing; the first step comes 1.2 s after `input_time`.
void shelf_toggle_playing(ShelfState& state, double input_time);

// The frame's key presses the collection view acts on (at least one press each).
struct CollectionKeyPresses {
    bool right = false, left = false, home = false, end = false, space = false, page_down = false, page_up = false,
         escape = false;
};
CollectionKeyPresses collection_key_presses(ui::Ui& ui);
// Applies the presses in the order Right, Left, Home, End, Space, Page Down, Page Up, Escape;
// nothing while a dialog is pending or a text field holds the keyboard.
void apply_collection_keys(ShelfState& state, const ShelfLibrary& lib, const CollectionKeyPresses& keys,
                           bool wants_keyboard, double input_time, std::vector<ShelfCommand>& commands);
void shelf_collection_keys(ShelfState& state, ui::Ui& ui, const ShelfLibrary& lib, std::vector<ShelfCommand>& commands);

// Leaving the collection ("Về thư viện", Escape): the reading state written, a pending
// note sent, the open game dropped.
void shelf_leave_collection(ShelfState& state, const ShelfLibrary& lib, std::vector<ShelfCommand>& commands);

// (full caption "Bài 3 • <title>", title alone). Both empty without an open game.
std::pair<std::string, std::string> shelf_game_caption(const ShelfState& state);
// "Ván" for a collection counted in games, else "Bài".
std::string_view shelf_entry_word(const ShelfState& state);

// The five controls centred on (centre_x, centre_y), `unit` the size unit (44 narrow, 40 wide).
void shelf_playback_controls(ShelfState& state, ui::Ui& ui, const ShelfLibrary& lib,
                             std::vector<ShelfCommand>& commands, float centre_x, float centre_y, float unit);

}  // namespace velqa::screens

// What a click on the 3D board does in each of its modes: select and move in the personal
// game, add a move to the record being edited, and the packed move the record takes.
// handle_board_click itself is declared with the window (window.hpp). Main thread.
#pragma once

#include <cstdint>
#include <string>

namespace velqa::shell {

struct App;

// A move of a piece to a square: destination file in bits 0-7, rank in 8-15, piece id in 16-23.
inline std::uint32_t pack_board_move(std::uint8_t file, std::uint8_t rank, std::uint8_t piece) {
    return std::uint32_t(file) | std::uint32_t(rank) << 8 | std::uint32_t(piece) << 16;
}

// The move as coordinate text from the piece's square on the board to the destination
// ("b2e2"); empty when no piece has that id.
std::string packed_move_text(const App& app, std::uint32_t packed);

// The move for the record screen: played into the record when it is being edited and the
// move is legal at its current node (a new move marks the record changed, an existing
// continuation is followed); else the selection is dropped. True when the record took it.
bool play_board_move(App& app, std::uint32_t packed);

}  // namespace velqa::shell

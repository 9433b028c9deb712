// Position keys of the position index and of private opening books: the container's own
// FEN reader, the 46-byte packed board and an 11-byte key (10 BLAKE3 bytes and a mirror
// flag). Keys are stored in files, so every byte here is fixed.
//
// Square index = rank * 9 + file with rank 0 at Red's back rank (the last FEN rank field):
// the reverse of the game model's `Piece` ranks.
#pragma once

#include "velqa-tsb/error.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velqa::tsb {

inline constexpr std::size_t kPackedBoardBytes = 46;
using PackedBoardBytes = std::array<std::uint8_t, kPackedBoardBytes>;

// Codes: 0 empty, Red General..Soldier 1..7, Black the same plus 8.
struct PackedBoard {
    std::array<std::uint8_t, 90> squares{};
    std::uint8_t side_to_move = 0;  // 0 Red, 1 Black
    friend bool operator==(const PackedBoard&, const PackedBoard&) = default;
};

struct ParsedFen {
    PackedBoard board;
    std::string rest;  // the text after the side field, unchanged (possibly empty)
};

struct PositionKey {
    std::array<std::uint8_t, 10> digest{};
    std::uint8_t mirrored = 0;
    std::array<std::uint8_t, 11> bytes() const;
    friend bool operator==(const PositionKey&, const PositionKey&) = default;
};

// BadSchema "FEN không hợp lệ" for anything malformed; piece counts are not checked.
TsbResult<ParsedFen> parse_fen_to_board(std::string_view text);

// Byte k holds square 2k in its low and 2k+1 in its high nibble; byte 45 the side to move.
PackedBoardBytes pack_board(const PackedBoard& board);

// The board with file f and file 8 - f swapped; the side to move stays.
PackedBoard mirror_board(const PackedBoard& board);

PositionKey tsb_position_key(const PackedBoard& board, bool fold_mirror);

}  // namespace velqa::tsb

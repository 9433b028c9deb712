// Readers of the small move-list formats. TXT: an optional "position=" line of 64 digits
// (two per piece in a fixed piece order, "99" for a piece off the board) and moves as
// groups of four digits (file 0-8, row 0-9 from Black's side), split across lines at will.
#pragma once

#include "velqa-record/record.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace velqa::formats {

inline constexpr std::string_view kTxtPieceOrder = "RNBAKABNRCCPPPPP";

// One record with a single line of moves, or the file's error text.
std::expected<record::CanonicalRecord, std::string> parse_txt_record(std::string_view bytes);
// Both characters digits, the first below 9, and the square they name holds a Black piece.
bool txt_first_move_is_black(std::string_view cells, char file, char row);

}  // namespace velqa::formats

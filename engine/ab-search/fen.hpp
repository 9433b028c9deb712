// Engine FEN: the short form (board and side) or the six-field Xiangqi FEN.
// Faults are short English messages that the UCI handler passes on.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "ab-search/board.hpp"

namespace absearch {

inline constexpr std::string_view START_FEN = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";

std::expected<EngineBoard, std::string> parse_engine_fen(std::string_view text);
// The standard start position; it always parses.
EngineBoard start_board();

}  // namespace absearch

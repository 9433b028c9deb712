// Helpers shared by the engine tests.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "ab-search/fen.hpp"

namespace absearch::test {

inline EngineBoard board_of(std::string_view fen) {
    auto b = parse_engine_fen(fen);
    if (!b) ADD_FAILURE() << fen << ": " << b.error();
    return b ? std::move(*b) : start_board();
}

// Square from "e0" style text: file letter, rank digit with 0 on Red's back rank.
inline unsigned sq(std::string_view t) { return static_cast<unsigned>((9 - (t[1] - '0')) * 9 + (t[0] - 'a')); }
inline Move mv(std::string_view t) { return encode_move(sq(t.substr(0, 2)), sq(t.substr(2, 2))); }

}  // namespace absearch::test

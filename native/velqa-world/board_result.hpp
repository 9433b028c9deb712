// The result of the game on the board, as the world decides it and the scene shows it.
#pragma once

#include <cstdint>

#include "velqa-core/rules.hpp"

namespace velqa::world {

// How the game on the board stands.
enum class BoardResult : std::uint8_t {
    RedWins = 0,
    BlackWins = 1,
    Ongoing = 2,
    RepetitionDraw = 4,
    QuietDraw = 5,  // 120 plies without capture or soldier move
};

// The win of a side.
constexpr BoardResult win_for(core::Side side) {
    return side == core::Side::Red ? BoardResult::RedWins : BoardResult::BlackWins;
}

}  // namespace velqa::world

// The board's line pattern as short pieces: what the launch cinematic draws its grid from and
// the layout rules share.
#pragma once

#include <array>
#include <vector>

namespace velqa::scene {

// The Xiangqi board's lines cut into pieces of at most 0.012, x and y in board units
// (30 segments: ten ranks, the edge files, the inner files broken at the river, the four
// palace diagonals): 830 pieces.
using OutlinePiece = std::array<std::array<double, 2>, 2>;
std::vector<OutlinePiece> scene_outline_points();

}  // namespace velqa::scene

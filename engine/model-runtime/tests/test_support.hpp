// Shared helpers of the model-runtime tests and benchmark: one seeded random network per
// process, boards from FEN text, and pseudo-legal random moves on an engine mailbox.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "model-runtime/nnue.hpp"

namespace modelrt::testing {

using Mailbox = std::array<std::uint8_t, 90>;

// The bytes and the loaded form of the network written with seed 7 (built on first use).
const std::vector<std::uint8_t>& test_network_bytes();
const std::shared_ptr<const NnueNetwork>& test_network();

// Board part of a FEN ("rnbakabnr/9/...", row 0 first); pieces get engine codes.
Mailbox mailbox_from_fen(std::string_view board);
inline constexpr std::string_view kStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR";

struct PseudoMove {
    std::uint8_t from, to;
};
// Moves of the side to move by the piece rules, without the check test; generals are never
// captured, so every reached board keeps both generals in their palaces.
std::vector<PseudoMove> pseudo_moves(const Mailbox& board, int side);

struct Played {
    PseudoMove move;
    std::uint8_t captured;
};
inline Played play(Mailbox& board, PseudoMove m) {
    Played p{m, board[m.to]};
    board[m.to] = board[m.from];
    board[m.from] = 0xFF;
    return p;
}
inline void unplay(Mailbox& board, const Played& p) {
    board[p.move.from] = board[p.move.to];
    board[p.move.to] = p.captured;
}

}  // namespace modelrt::testing

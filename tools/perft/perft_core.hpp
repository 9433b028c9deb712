// Leaf counting for the perft tool. Each move generator under test has one
// counting function of the same shape, so the command line only picks one.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace perft {

struct RootCount {
    std::string move;  // coordinate text, e.g. h2e2
    std::uint64_t leaves = 0;
};

// Per root move, in generation order; the error is a printable text (bad FEN).
using DivideFn = std::expected<std::vector<RootCount>, std::string> (*)(std::string_view fen, int depth);

// The game model's legal_moves (velqa-core).
std::expected<std::vector<RootCount>, std::string> model_divide(std::string_view fen, int depth);

// The engine's generator (ab-search): make/unmake, bulk counting at the last ply.
std::expected<std::vector<RootCount>, std::string> engine_divide(std::string_view fen, int depth);

}  // namespace perft

/*
 * Counts leaves by recursion over new piece lists: model_divide parses the FEN and lists the root
 * moves, and model_count explores the position behind each one with the side switched and the
 * depth one lower.
 */
#include "perft_core.hpp"

#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"

namespace perft {
namespace {

using velqa::core::Piece;
using velqa::core::Side;

std::uint64_t model_count(const std::vector<Piece>& pieces, Side side, int depth) {
    auto moves = velqa::core::legal_moves(pieces, side);
    // The last ply is counted, not played: 30 legal moves at depth 1 return 30 at once.
    if (depth <= 1) return moves.size();
    std::uint64_t total = 0;
    for (const auto& m : moves) {
        total += model_count(velqa::core::with_move_applied(pieces, m), velqa::core::opponent(side), depth - 1);
    }
    return total;
}

}  // namespace

std::expected<std::vector<RootCount>, std::string> model_divide(std::string_view fen, int depth) {
    auto pos = velqa::core::parse_fen_position(fen);
    if (!pos) return std::unexpected("FEN: " + velqa::core::fen_error_text(pos.error()));
    std::vector<RootCount> out;
    for (const auto& m : velqa::core::legal_moves(pos->pieces, pos->side_to_move)) {
        // At depth 1 the root move is itself the leaf.
        std::uint64_t leaves = depth <= 1 ? 1
                                          : model_count(velqa::core::with_move_applied(pos->pieces, m),
                                                        velqa::core::opponent(pos->side_to_move), depth - 1);
        out.push_back(RootCount{velqa::core::format_move_uci(pos->pieces, m), leaves});
    }
    return out;
}

}  // namespace perft

/*
 * Parses the FEN into one board, then makes each legal root move on it, counts the leaves below
 * and takes the move back before the next.
 */
#include "perft_core.hpp"

#include "ab-search/fen.hpp"
#include "ab-search/movegen.hpp"

namespace perft {

std::expected<std::vector<RootCount>, std::string> engine_divide(std::string_view fen, int depth) {
    auto board = absearch::parse_engine_fen(fen);
    if (!board) return std::unexpected("FEN: " + board.error());
    auto square = [](unsigned sq) {
        // Row 0 is rank 9 and row 9 is rank 0, so file 7 on row 7 reads "h2".
        return std::string{static_cast<char>('a' + absearch::square_file(sq)),
                           static_cast<char>('0' + 9 - absearch::square_row(sq))};
    };
    std::vector<RootCount> out;
    for (absearch::Move m : absearch::generate_legal_moves(*board, false)) {
        absearch::engine_make_move(*board, m);
        const std::uint64_t leaves = absearch::perft(*board, static_cast<unsigned>(depth - 1));
        absearch::engine_unmake_move(*board);
        out.push_back(RootCount{square(absearch::move_from(m)) + square(absearch::move_to(m)), leaves});
    }
    return out;
}

}  // namespace perft

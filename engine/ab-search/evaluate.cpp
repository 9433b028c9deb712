#include "ab-search/evaluate.hpp"

#include <algorithm>

#include "ab-search/search.hpp"

namespace absearch {

namespace {

constexpr int32_t MATERIAL[7] = {0, 52, 45, 172, 312, 185, 34};
constexpr int32_t FILE_BONUS[9] = {-3, -1, 0, 1, 3, 1, 0, -1, -3};
// By row counted from the opponent's back rank.
constexpr int32_t SOLDIER_BONUS[10] = {20, 27, 34, 34, 27, 7, 0, 0, 0, 0};

} // namespace

int32_t material_evaluation(const BoardCore& board) {
    int32_t score[2] = {0, 0};
    for (unsigned sq = 0; sq < 90; ++sq) {
        const uint8_t code = board.mailbox[sq];
        if (code == NO_PIECE) continue;
        const unsigned side = code_side(code), kind = code_kind(code);
        const unsigned row = square_row(sq), file = square_file(sq);
        int32_t v = MATERIAL[kind];
        if (kind == Horse || kind == Cannon) v += FILE_BONUS[file];
        if (kind == Rook) v += FILE_BONUS[file] / 2 + ((side == RED ? row <= 4 : row >= 5) ? 5 : 0);
        if (kind == Soldier) v += SOLDIER_BONUS[side == RED ? row : 9 - row];
        score[side] += v;
    }
    return score[board.side_to_move] - score[board.side_to_move ^ 1] + 3;
}

int32_t evaluate_position(Searcher& searcher, const EngineBoard& board) {
    if (!searcher.evaluation) return material_evaluation(board);
    auto v = searcher.evaluation->evaluate(board);
    if (!v) {
        searcher.model_error = v.error();
        searcher.stop = true;
        return 0;
    }
    return std::clamp(*v, -28999, 28999);
}

} // namespace absearch

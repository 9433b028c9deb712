// Incremental accumulators driven by the engine board's own make and unmake, against the
// full computation after every step.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ab-search/board.hpp"
#include "ab-search/fen.hpp"
#include "ab-search/movegen.hpp"
#include "model-runtime/accumulator.hpp"
#include "model-runtime/evaluate.hpp"
#include "model-runtime/features.hpp"
#include "model-runtime/tests/test_support.hpp"

namespace modelrt {
namespace {

using absearch::EngineBoard;

// Counts what the walks really did. One instance is passed through all of them, and the test ends
// by requiring enough of each rare event.
struct Tally {
    std::uint64_t moves = 0, nulls = 0, pops = 0, general_refreshes = 0, material_changes = 0, mirror_changes = 0;
};

// Uses ASSERT, so it returns at the first difference; callers need ASSERT_NO_FATAL_FAILURE to
// notice that and stop as well.
void expect_matches_full(NnueState& st, const EngineBoard& b) {
    auto full = extract_features(*st.network, b.mailbox, b.side_to_move);
    ASSERT_TRUE(full) << full.error();
    auto inc = nnue_update(st);
    ASSERT_TRUE(inc) << inc.error();
    for (const PerspectiveFeatures* pf : {&full->us, &full->them}) {
        // The full features are ordered by side to move, the incremental arrays by colour, so the
        // colour stored in each perspective picks the index.
        const int c = pf->colour;
        ASSERT_EQ((*inc)->bucket_base[c], pf->bucket.base) << "colour " << c;
        ASSERT_EQ((*inc)->mirror[c] != 0, pf->bucket.mirror) << "colour " << c;
        // Compared byte for byte: the accumulators are integers, and no tolerance is allowed
        // between the two ways of computing them.
        ASSERT_EQ(0, std::memcmp((*inc)->acc[c].data(), pf->acc.data(), sizeof pf->acc)) << "colour " << c;
        ASSERT_EQ((*inc)->psqt[c], pf->psqt) << "colour " << c;
    }
    // The final scores are compared too, which covers the step from accumulators to output on each
    // vector path.
    auto a = nnue_evaluate(st);
    auto f = evaluate_board_full(*st.network, b.mailbox, b.side_to_move);
    ASSERT_TRUE(a && f);
    ASSERT_EQ(*a, *f);
}

int material_signature(const NnueBoardState& s) {
    int sig = 0;
    for (int c = 0; c < 2; ++c)
        for (int k : {kRook, kCannon, kHorse}) sig = sig * 3 + s.counts[c][k];
    return sig;
}

void random_walk(std::uint64_t seed, std::string_view fen, int steps, Tally& t) {
    auto parsed = absearch::parse_engine_fen(fen);
    ASSERT_TRUE(parsed) << parsed.error();
    EngineBoard board = std::move(*parsed);
    std::mt19937_64 rng(seed);
    std::vector<std::unique_ptr<NnueState>> states;
    // The plain version comes first and is present on every machine, so states[0] can serve for
    // the tallies. The vector versions join if the processor has them, and all walk the same line.
    states.push_back(std::make_unique<NnueState>(SimdPath::Scalar));
    for (SimdPath v : {SimdPath::Avx2, SimdPath::AvxVnni})
        if (simd_supported(v)) states.push_back(std::make_unique<NnueState>(v));
    for (auto& st : states)
        ASSERT_TRUE(nnue_reset_state(*st, testing::test_network(), board.mailbox, board.side_to_move));

    std::vector<bool> line;  // true for a null move
    absearch::MoveList moves;
    for (int step = 0; step < steps; ++step) {
        // The list is reused between steps, so it is emptied before it is filled.
        moves.size = 0;
        absearch::generate_legal_moves(board, false, moves);
        // Read before choosing a step, because a side in check may not pass: its general could
        // simply be taken.
        const bool in_check = !board.check_history.empty() && board.check_history.back();
        // Steps back when the line is 40 long or has no moves, otherwise in about a third of the
        // steps. An empty line cannot be popped, so that test comes first. Mixing pops with moves
        // makes later pushes start from entries that were already used.
        const bool pop = !line.empty() && (line.size() >= 40 || moves.size == 0 || rng() % 100 < 35);
        if (pop) {
            // Board and states each keep their own stack. The kind of the last step selects the
            // matching unmake, while the states pop both kinds in the same way.
            if (line.back())
                absearch::engine_unmake_null(board);
            else
                absearch::engine_unmake_move(board);
            line.pop_back();
            for (auto& st : states) nnue_pop_move(*st);
            ++t.pops;
        } else if (moves.size == 0) {
            break;  // a finished game at the root
        } else if (!in_check && rng() % 100 < 8) {
            absearch::engine_make_null(board);
            for (auto& st : states) nnue_push_null(*st);
            line.push_back(true);
            ++t.nulls;
        } else {
            const absearch::Move m = moves[unsigned(rng() % moves.size)];
            // Has to be read before the push below, which updates current.
            const int before = material_signature(states[0]->current);
            absearch::engine_make_move(board, m);
            for (auto& st : states)
                nnue_push_move(*st, std::uint8_t(absearch::move_from(m)), std::uint8_t(absearch::move_to(m)));
            line.push_back(false);
            ++t.moves;
            const AccumulatorEntry& e = states[0]->stack[states[0]->top];
            const AccumulatorEntry& parent = states[0]->stack[e.parent];
            // Counts general moves that forced at least one colour's accumulator to be computed
            // anew.
            if (e.moved % 7 == kGeneral && (e.refresh[0] || e.refresh[1])) ++t.general_refreshes;
            // The entry is compared with its parent, so a flip of the mirroring is counted for
            // either colour.
            if (e.mirror[0] != parent.mirror[0] || e.mirror[1] != parent.mirror[1]) ++t.mirror_changes;
            if (material_signature(states[0]->current) != before) ++t.material_changes;
        }
        for (auto& st : states) {
            // The state's piece placement is checked before its numbers, so a wrong board is
            // reported as such and not as a difference in the features. The expected board is
            // built from the mailbox by translating both squares and piece codes into the
            // catalogue numbering.
            ASSERT_EQ(st->current.board,
                      [&] {
                          CatBoard cb;
                          cb.fill(kCatEmpty);
                          for (int s = 0; s < 90; ++s)
                              if (board.mailbox[s] != absearch::NO_PIECE)
                                  cb[catalogue_square(std::uint8_t(s))] = catalogue_code(board.mailbox[s]);
                          return cb;
                      }())
                << "seed " << seed << " step " << step;
            ASSERT_NO_FATAL_FAILURE(expect_matches_full(*st, board))
                << "seed " << seed << " step " << step << (st->simd == SimdPath::Scalar ? " plain" : " vector");
        }
    }
}

TEST(NnueBoardIncremental, RandomLegalPlayEqualsFullRefreshes) {
    struct Start {
        std::uint64_t seed;
        const char* fen;
    };
    // The start position appears twice with different seeds and so gives two different walks. The
    // thin positions leave the generals more room to move, which is where refreshes and mirror
    // changes come from.
    const Start starts[] = {
        {1, "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1"},
        {2, "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1"},
        {3, "2bakab2/9/2n1c1n2/p1p1p1p1p/4r4/2R6/P1P1P1P1P/1CN1C1N2/9/2BAKAB2 w - - 0 1"},
        {4, "3k5/4a4/4b4/9/2p6/9/4P4/4B4/4A4/3K1R3 b - - 0 1"},
        {5, "3ak4/4a4/9/9/2r6/9/6C2/9/4A4/3AK1R2 w - - 0 1"},
        {6, "r3kab2/4a4/4b1n2/p3p1p1p/2p6/6P2/P1P1c3P/2N1B4/4A4/1RBAK4 w - - 0 1"},
    };
    Tally t;
    for (const Start& s : starts) {
        ASSERT_NO_FATAL_FAILURE(random_walk(s.seed, s.fen, 700, t));
    }
    // At most 6 * 700 = 4200 steps are possible, pops included. These limits fail the test if the
    // walks end early or no longer reach the rare cases, even when every comparison held.
    EXPECT_GT(t.moves, 2000u);
    EXPECT_GT(t.nulls, 100u);
    EXPECT_GT(t.general_refreshes, 30u);
    EXPECT_GT(t.mirror_changes, 10u);
    EXPECT_GT(t.material_changes, 30u);
}

}  // namespace
}  // namespace modelrt

/*
 * Tests the search from the outside: scores, best moves, node counts, limits and switches. Mates
 * are verified against a plain minimax written here, can_mate and all_replies_mated, which call
 * each other and share no code with the search beyond move generation and making moves. Most
 * positions run through search_fixed_depth, which deepens on its own copy of the board; tests that
 * look at the board, the stop flag or a single node call alpha_beta or quiescence directly. Each
 * measured search gets a fresh searcher, because table entries and history left by an earlier one
 * would change its result.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "ab-search/evaluate.hpp"
#include "ab-search/movegen.hpp"
#include "ab-search/ordering.hpp"
#include "ab-search/search.hpp"
#include "search_util.hpp"
#include "test_util.hpp"

using namespace absearch;
using namespace absearch::test;

namespace {

bool can_mate(EngineBoard& b, int n);

// Every reply of the side to move leads to a mate within n more moves.
bool all_replies_mated(EngineBoard& b, int n) {
    MoveList list;
    generate_legal_moves(b, false, list);
    // A side without legal moves has lost whether or not it is in check, so an empty list counts
    // as mated.
    if (list.size == 0) return true;
    for (Move m : list) {
        engine_make_move(b, m);
        const bool mated = can_mate(b, n);
        // The move is taken back before the result is looked at, so the board is restored on the
        // early return too.
        engine_unmake_move(b);
        if (!mated) return false;
    }
    return true;
}

// Plain minimax: the side to move mates within n moves.
bool can_mate(EngineBoard& b, int n) {
    // Ends the recursion. With n = 1 each move is followed by all_replies_mated(b, 0), which holds
    // only if the opponent has no reply at all.
    if (n <= 0) return false;
    MoveList list;
    generate_legal_moves(b, false, list);
    for (Move m : list) {
        engine_make_move(b, m);
        const bool ok = all_replies_mated(b, n - 1);
        engine_unmake_move(b);
        if (ok) return true;
    }
    return false;
}

const char* const kMiddlegames[] = {
    "r1bakab1r/9/1cn3nc1/p1p1p1p1p/9/9/P1P1P1P1P/1CN3NC1/9/R1BAKAB1R w - - 4 3",
    "r2akab2/9/2n1b1n2/p1p1c1p1p/9/2P3P2/P3P3P/2N1C1N2/4A4/R1BAK1B1R w - - 2 6",
    "2bak4/4a4/4b4/p3N3p/2p6/4C4/P3c3P/4B4/4A4/2BAK4 w",
};

}  // namespace

TEST(EngineSearch, FindsMatesAtTheDepthTheyNeed) {
    struct Case {
        const char* fen;
        int moves;
    };
    const Case cases[] = {
        {"4k4/R8/1R7/9/9/9/9/9/9/3K5 w", 1}, {"3k5/9/9/9/9/9/9/9/9/R3K4 w", 1},    {"4k4/9/1R7/9/9/9/9/9/R8/3K5 w", 2},
        {"5k3/9/9/9/9/9/9/9/9/R2K5 w", 2},   {"3ak4/4a4/9/9/9/9/9/9/9/R3K4 w", 3},
    };
    for (const Case& c : cases) {
        EngineBoard b = board_of(c.fen);
        ASSERT_TRUE(can_mate(b, c.moves)) << c.fen;
        // Together with the line above this shows that the mate takes exactly c.moves moves, which
        // the score check below relies on.
        ASSERT_FALSE(can_mate(b, c.moves - 1)) << c.fen;
        // The mating side moves first and last, so a mate in 1, 2 or 3 moves takes 1, 3 or 5
        // plies. The search gets exactly that depth.
        const int32_t plies = 2 * c.moves - 1;
        Searcher s = fresh_searcher();
        const FixedDepthResult r = search_fixed_depth(s, b, plies);
        EXPECT_EQ(r.score, MATE_SCORE - plies) << c.fen;
        // The search worked on a copy, so b is still the root position here. Several moves may
        // mate, so the best move is proved by minimax instead of being compared with a fixed one.
        engine_make_move(b, r.best);
        EXPECT_TRUE(all_replies_mated(b, c.moves - 1)) << c.fen << ": best move does not mate";
    }
}

TEST(EngineSearch, MatedSideScoresPlyMinusMate) {
    // Black to move and mated: no legal move at ply 0.
    EngineBoard b = board_of("3Rk4/R8/3R5/9/9/9/9/9/9/5K3 b");
    ASSERT_FALSE(has_legal_move(b));
    Searcher s = fresh_searcher();
    // The window is one point wider than the mate scores on both sides, so even a mate at ply 0
    // lies strictly inside it.
    EXPECT_EQ(alpha_beta(s, b, 3, -MATE_SCORE - 1, MATE_SCORE + 1, 0, true, false, 0), -MATE_SCORE);
    // The ply is added to the mated score, which makes a later mate better for the losing side: at
    // ply 4 it is 4 - MATE_SCORE.
    EXPECT_EQ(quiescence(s, b, -MATE_SCORE - 1, MATE_SCORE + 1, 4, true), 4 - MATE_SCORE);
}

TEST(EngineSearch, WinsMaterialInTacticalPositions) {
    struct Case {
        const char* name;
        const char* fen;
        const char* best;
    };
    const Case cases[] = {
        {"undefended cannon", "3k5/9/9/9/2c6/9/9/9/9/2R2K3 w", "c0c5"},
        {"horse fork of general and rook", "4k4/9/9/1r7/2N6/9/9/9/9/5K3 w", "c5d7"},
        {"doubled rooks win a defended cannon", "2rk5/9/9/9/2c6/9/9/9/2R6/2R2K3 w", "c1c5"},
        {"take the undefended horse, not the defended cannon", "3k5/9/3n5/9/2c3n2/9/9/9/6R2/2R2K3 w", "g1g5"},
    };
    for (const Case& c : cases) {
        Searcher s = fresh_searcher();
        // In the last case c0c5 would win the cannon but lose the rook to the horse on d7, so the
        // free horse on g5 is the better target.
        EXPECT_EQ(search_fixed_depth(s, board_of(c.fen), 6).best, mv(c.best)) << c.name;
    }
}

TEST(EngineSearch, FixedDepthNodeCountsArePinned) {
    // The signature of the search: any change to pruning, ordering or
    // evaluation shows here. Update deliberately, never casually.
    const uint64_t expected[] = {16630, 5209, 5557};
    // The expected counts are matched to kMiddlegames by index, so a position added there needs
    // its count at the same place.
    for (size_t i = 0; i < std::size(kMiddlegames); ++i) {
        Searcher s = fresh_searcher();
        const FixedDepthResult first = search_fixed_depth(s, board_of(kMiddlegames[i]), 10);
        Searcher again = fresh_searcher();
        const FixedDepthResult second = search_fixed_depth(again, board_of(kMiddlegames[i]), 10);
        // Two fresh searchers must agree first; a pinned count means something only if the search
        // is repeatable.
        EXPECT_EQ(first.nodes, second.nodes) << kMiddlegames[i];
        EXPECT_EQ(first.best, second.best);
        EXPECT_EQ(first.nodes, expected[i]) << kMiddlegames[i];
    }
}

TEST(EngineSearch, SwitchesChangeTheSearch) {
    const EngineBoard b = board_of(kMiddlegames[0]);
    Searcher base = fresh_searcher();
    const uint64_t baseline = search_fixed_depth(base, b, 10).nodes;
    struct Case {
        const char* name;
        bool SearchSwitches::*flag;
    };
    const Case cases[] = {
        {"TARSU_NO_NULL", &SearchSwitches::no_null},           {"TARSU_NO_LMP", &SearchSwitches::no_lmp},
        {"TARSU_NO_PROBCUT", &SearchSwitches::no_probcut},     {"TARSU_NO_IIR", &SearchSwitches::no_iir},
        {"TARSU_COUNT_VISITS", &SearchSwitches::count_visits}, {"TARSU_NO_CORR", &SearchSwitches::no_corr},
        {"TARSU_NO_SINGULAR", &SearchSwitches::no_singular},   {"TARSU_NO_LMREXT", &SearchSwitches::no_lmrext},
        {"TARSU_SINGULAR_MULTI", &SearchSwitches::singular_multi},
    };
    for (const Case& c : cases) {
        SearchSwitches sw;
        // Each case starts from default switches and turns on one flag, so a different node count
        // can come only from that flag. An equal count would mean the switch has no effect.
        sw.*c.flag = true;
        Searcher s = fresh_searcher(sw);
        EXPECT_NE(search_fixed_depth(s, b, 10).nodes, baseline) << c.name;
    }
}

TEST(EngineSearch, SwitchesCountByPresence) {
    const char* names[] = {"TARSU_NO_SINGULAR", "TARSU_NO_CORR",   "TARSU_COUNT_VISITS",  "TARSU_NO_NULL",
                           "TARSU_NO_IIR",      "TARSU_NO_LMP",    "TARSU_NO_LMREXT",     "TARSU_NO_PROBCUT",
                           "TARSU_SINGULAR_MULTI"};
    // Variables inherited from the shell would otherwise leak into the defaults checked below.
    for (const char* n : names) unsetenv(n);
    unsetenv("TARSU_ASP");
    const SearchSwitches none = read_search_switches();
    EXPECT_FALSE(none.no_null || none.no_corr || none.no_singular || none.count_visits || none.no_iir || none.no_lmp ||
                 none.no_lmrext || none.no_probcut || none.singular_multi);
    EXPECT_EQ(none.aspiration_width, 30);
    // The values "0", "no" and the empty string all turn a switch on: only the presence of the
    // variable matters, not its text.
    setenv("TARSU_NO_NULL", "0", 1);
    setenv("TARSU_NO_CORR", "", 1);
    setenv("TARSU_NO_LMREXT", "no", 1);
    setenv("TARSU_SINGULAR_MULTI", "", 1);
    const SearchSwitches some = read_search_switches();
    EXPECT_TRUE(some.no_null);
    EXPECT_TRUE(some.no_corr);
    EXPECT_TRUE(some.no_lmrext);
    EXPECT_TRUE(some.singular_multi);
    EXPECT_FALSE(some.no_lmp);
    // The environment belongs to the whole process, so it is cleaned up for the tests that run
    // later.
    for (const char* n : names) unsetenv(n);

    struct Case {
        const char* value;
        int32_t width;
    };
    // Only an optional sign followed by digits to the end of the string is accepted. A leading
    // space, trailing text, a lone sign or a number too large for 32 bits gives the default of 30.
    const Case cases[] = {{"+12", 12}, {"-5", -5},  {"40", 40},          {"", 30},    {"+", 30}, {"-", 30}, {"x", 30},
                          {"12x", 30}, {" 12", 30}, {"99999999999", 30}, {"\xff", 30}};
    for (const Case& c : cases) EXPECT_EQ(parse_aspiration_width(c.value), c.width) << c.value;
    EXPECT_EQ(parse_aspiration_width(nullptr), 30);
}

TEST(EngineSearch, MaterialFallback) {
    Searcher s = fresh_searcher();
    auto material_evaluation = [&](const EngineBoard& b) { return evaluate_position(s, b); };
    EXPECT_EQ(material_evaluation(start_board()), 3);
    EXPECT_EQ(material_evaluation(board_of("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR b")), 3);
    // Red rook on file e in Black's half: 312 + 1 + 5; soldier on row 3: 34 + 34.
    EXPECT_EQ(material_evaluation(board_of("3k5/9/9/4P4/4R4/9/9/9/9/5K3 w")), 318 + 68 + 3);
    // Material changes sign with the side to move but the 3 does not: the same pieces give 389 for
    // Red and -383 for Black.
    EXPECT_EQ(material_evaluation(board_of("3k5/9/9/4P4/4R4/9/9/9/9/5K3 b")), -(318 + 68) + 3);
}

TEST(EngineSearch, SearchLeavesTheBoardAsFound) {
    EngineBoard b = board_of(kMiddlegames[0]);
    const EngineBoard before = b;
    Searcher s = fresh_searcher();
    // search_fixed_depth would copy the board and hide a move that was never taken back, so the
    // deepening is done here on b itself.
    prepare_searcher(s, {}, std::make_shared<std::atomic<bool>>(false), std::chrono::steady_clock::now());
    for (int32_t d = 1; d <= 6; ++d) {
        s.root_depth = d;
        alpha_beta(s, b, d, -MATE_SCORE - 1, MATE_SCORE + 1, 0, true, false, 0);
    }
    EXPECT_EQ(b.mailbox, before.mailbox);
    EXPECT_EQ(b.key_history, before.key_history);
    EXPECT_EQ(b.undo_stack.size(), before.undo_stack.size());
}

TEST(EngineSearch, NodeLimitAndStopFlag) {
    EngineBoard b = board_of(kMiddlegames[1]);
    Searcher s = fresh_searcher();
    SearchLimits limits;
    limits.nodes = 500;
    prepare_searcher(s, limits, std::make_shared<std::atomic<bool>>(false), std::chrono::steady_clock::now());
    s.root_depth = 1;
    for (int32_t d = 1; d <= 20 && !s.stop; ++d) {
        s.root_depth = d;
        alpha_beta(s, b, d, -MATE_SCORE - 1, MATE_SCORE + 1, 0, true, false, 0);
    }
    EXPECT_TRUE(s.stop);
    // Allows one node beyond the limit of 500.
    EXPECT_LE(s.nodes, 501u);

    auto flag = std::make_shared<std::atomic<bool>>(true);
    prepare_searcher(s, {}, flag, std::chrono::steady_clock::now());
    s.root_depth = 5;
    // The flag is already set when the search begins, so the 0 is the result of an aborted search,
    // not an evaluation.
    EXPECT_EQ(alpha_beta(s, b, 5, -MATE_SCORE - 1, MATE_SCORE + 1, 0, true, false, 0), 0);
    EXPECT_TRUE(s.stop);
}

TEST(EngineSearch, DrawByMoveCounter) {
    EngineBoard b = board_of("3k5/9/9/9/9/9/9/9/9/R3K4 w - - 120 80");
    Searcher s = fresh_searcher();
    // Without the counter of 120 this is one of the mate-in-one positions above; the draw takes
    // precedence even over that.
    EXPECT_EQ(alpha_beta(s, b, 4, -MATE_SCORE - 1, MATE_SCORE + 1, 0, true, false, 0), 0);
}

TEST(EngineQuiescence, StandPatBlendAndStoreOnlyOnMiss) {
    EngineBoard b = start_board();
    Searcher s = fresh_searcher();
    // Static 3 against beta -100: pulled toward beta.
    EXPECT_EQ(quiescence(s, b, -200, -100, 0, false), (464 * 3 + 560 * -100) / 1024);
    const TtProbe stored = tt_probe(*s.table, tt_key(b));
    ASSERT_TRUE(stored.hit);
    EXPECT_EQ(stored.depth, -1);
    EXPECT_EQ(stored.bound, BoundLower);

    // An evaluation-only entry: its evaluation is reused, it gives no cutoff
    // and it is not overwritten by the stand-pat result.
    Searcher t = fresh_searcher();
    tt_store(*t.table, tt_key(b), 0, -500, 40, -1, BoundUpper, false);
    // Using the stored 40 instead of the static 3 gives -36. The stored upper bound of -500 lies
    // below alpha, so a cutoff would have shown as a far lower score.
    EXPECT_EQ(quiescence(t, b, -200, -100, 0, false), (464 * 40 + 560 * -100) / 1024);
    const TtProbe kept = tt_probe(*t.table, tt_key(b));
    EXPECT_EQ(kept.bound, BoundUpper);
    EXPECT_EQ(kept.score, -500);
}

TEST(EngineQuiescence, DepthZeroIsQuiescenceAndPly127IsStatic) {
    const char* fen = "2bak4/4a4/4b4/p3N3p/2p6/4C4/P3c3P/4B4/4A4/2BAK4 w";
    EngineBoard b = board_of(fen);
    Searcher s1 = fresh_searcher();
    Searcher s2 = fresh_searcher();
    // Two searchers keep the table entries of one call from helping the other.
    EXPECT_EQ(alpha_beta(s1, b, 0, -300, 300, 0, true, false, 0), quiescence(s2, b, -300, 300, 0, true));
    EXPECT_EQ(s1.nodes, s2.nodes);
    Searcher s3 = fresh_searcher();
    // Six plies of depth remain, yet at ply 127 the static evaluation comes back before any node
    // is counted.
    EXPECT_EQ(alpha_beta(s3, b, 6, -MATE_SCORE - 1, MATE_SCORE + 1, 127, false, true, 0), evaluate_position(s2, b));
    EXPECT_EQ(s3.nodes, 0u);
}

TEST(EngineSearch, ReductionTable) {
    const Searcher s = fresh_searcher();
    EXPECT_EQ(s.log_table[0], 0);
    EXPECT_EQ(s.log_table[1], 0);
    EXPECT_EQ(s.log_table[2], 11);
    EXPECT_EQ(s.log_table[126], 82);
    EXPECT_EQ(s.log_table[127], 82);
}

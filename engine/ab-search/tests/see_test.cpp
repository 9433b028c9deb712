/*
 * Tests the static exchange evaluation, which scores a move by the captures that follow on its
 * target square. A table fixes exact scores for typical exchanges; after that, see_at_least, which
 * answers only whether a score reaches a threshold, is compared with the exact function on chosen
 * positions and on random games.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ab-search/movegen.hpp"
#include "ab-search/see.hpp"
#include "test_util.hpp"

using namespace absearch;
using namespace absearch::test;

TEST(EngineSee, ExchangeTable) {
    struct Case {
        const char* name;
        const char* fen;
        const char* move;
        int32_t score;
    };
    // The scores follow from rook 312, cannon 185, horse 172 and soldier 34. Rook takes a defended
    // cannon is 185 - 312 = -127, but 185 when the rook on d2 pins the horse and it cannot
    // recapture. With doubled rooks the second rook regains the 312, which again leaves 185.
    const Case cases[] = {
        {"taking the general", "3k5/9/9/9/9/9/9/9/9/3R1K3 w", "d0d9", 3120},
        {"general takes a defended soldier", "3k5/9/9/9/5r3/9/9/9/5p3/5K3 w", "f0f1", 34},
        {"quiet general move", "3k5/9/9/9/9/9/9/9/9/5K3 w", "f0e0", 0},
        {"quiet move into a soldier's reach", "3k5/9/9/9/4p4/9/9/3N5/9/5K3 w", "d2e4", -172},
        {"rook takes cannon defended by horse", "3k5/9/3n5/9/2c6/9/9/9/9/2R2K3 w", "c0c5", -127},
        {"defending horse pinned to its general", "3k5/9/3n5/9/2c6/9/9/3R5/9/2R2K3 w", "c0c5", 185},
        {"rooks doubled behind: R x C, r x R, R x r", "2rk5/9/9/9/2c6/9/9/9/2R6/2R2K3 w", "c1c5", 185},
        {"undefended cannon", "3k5/9/9/9/2c6/9/9/9/9/2R2K3 w", "c0c5", 185},
        {"soldier takes rook defended by horse", "3k5/3n5/9/4r4/4P4/9/9/9/9/5K3 w", "e5e6", 278},
    };
    for (const Case& c : cases) EXPECT_EQ(static_exchange(board_of(c.fen), mv(c.move)), c.score) << c.name;
}

TEST(EngineSee, BoardIsUntouched) {
    const EngineBoard b = board_of("2rk5/9/9/9/2c6/9/9/9/2R6/2R2K3 w");
    const EngineBoard copy = b;
    static_exchange(b, mv("c1c5"));
    EXPECT_EQ(b.mailbox, copy.mailbox);
    EXPECT_EQ(b.key, copy.key);
}

TEST(EngineSee, ThresholdAgreesWithTheExchange) {
    // The shortcuts decide from the taken piece and the mover alone; every
    // move of positions with exchanges, around every value they can take.
    const char* fens[] = {
        "2rk5/9/9/9/2c6/9/9/9/2R6/2R2K3 w",
        "3k5/9/3n5/9/2c6/9/9/3R5/9/2R2K3 w",
        "3k5/3n5/9/4r4/4P4/9/9/9/9/5K3 w",
        "3k5/9/9/9/5r3/9/9/9/5p3/5K3 w",
        "r1bakabnr/9/1cn4c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C1N2/9/RNBAKAB1R w",
    };
    // A failed ASSERT returns from this lambda only, so the remaining positions are still checked.
    auto check_all_moves = [](const EngineBoard& b, const std::string& where) {
        for (Move m : generate_legal_moves(b, false)) {
            const int32_t exact = static_exchange(b, m);
            for (int32_t t : {exact - 1, exact, exact + 1, -400, -200, -62, -25, 0, 25, 60, 200, 400})
                ASSERT_EQ(see_at_least(b, m, t), exact >= t) << where << " " << m << " " << t;
        }
    };
    for (const char* fen : fens) check_all_moves(board_of(fen), fen);
    // The positions of random games: quiet moves to attacked and to free squares, pins of
    // the would-be capturers.
    std::mt19937 rng(25);
    for (int game = 0; game < 6; ++game) {
        EngineBoard b = board_of("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w");
        for (int ply = 0; ply < 70; ++ply) {
            check_all_moves(b, "game " + std::to_string(game) + " ply " + std::to_string(ply));
            const auto moves = generate_legal_moves(b, false);
            if (moves.empty()) break;
            // The generator's sequence is fixed by the standard, and taking the remainder avoids
            // library-dependent distributions, so a given seed replays the same games.
            const Move m = moves[rng() % moves.size()];
            // Stops before a general is captured, as the next position would lack one.
            if (b.mailbox[move_to(m)] != NO_PIECE && code_kind(b.mailbox[move_to(m)]) == General) break;
            engine_make_move(b, m);
        }
    }
}

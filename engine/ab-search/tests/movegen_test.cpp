/*
 * Checks the engine's move generator against published perft counts and against the separate rules
 * in velqa-core, then tests single rules and helpers. For the comparison an engine board is turned
 * into a piece list, and both sides count the positions reachable to a given depth; equal counts
 * along many lines leave little room for a wrong move. One table of positions feeds several of the
 * tests, and random games with fixed seeds extend it. The helpers has_legal_move, move_gives_check
 * and the captures-only mode are held to what full generation or a real make gives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "ab-search/fen.hpp"
#include "ab-search/movegen.hpp"
#include "test_util.hpp"
#include "velqa-core/rules.hpp"

using namespace absearch;
using namespace absearch::test;
namespace core = velqa::core;

namespace {

// The set drops the order of generation, which suits lookups; it would also hide a move generated
// twice, so it is not used where counts matter.
std::set<Move> moves_of(const EngineBoard& b, bool captures_only = false) {
    auto v = generate_legal_moves(b, captures_only);
    return {v.begin(), v.end()};
}

std::vector<core::Piece> core_pieces(const EngineBoard& b) {
    std::vector<core::Piece> out;
    for (unsigned sq = 0; sq < 90; ++sq) {
        const uint8_t c = b.mailbox[sq];
        if (c == NO_PIECE) continue;
        // Side and kind are cast number to number, so both libraries must keep the same enum
        // order. The third field is the list size before the push, which gives the pieces the ids
        // 0, 1, 2 and so on.
        out.push_back({static_cast<core::Side>(code_side(c)), static_cast<core::PieceKind>(code_kind(c)),
                       static_cast<uint8_t>(out.size()), static_cast<uint8_t>(square_file(sq)),
                       static_cast<uint8_t>(square_row(sq))});
    }
    return out;
}

// Works on value copies: each move yields a new piece list for the deeper call, so nothing has to
// be undone.
uint64_t core_perft(const std::vector<core::Piece>& pieces, core::Side side, unsigned depth) {
    if (depth == 0) return 1;
    const auto moves = core::legal_moves(pieces, side);
    // At the last level the number of moves is the number of leaves, which saves one application
    // per leaf.
    if (depth == 1) return moves.size();
    uint64_t n = 0;
    for (const auto& m : moves) n += core_perft(core::with_move_applied(pieces, m), core::opponent(side), depth - 1);
    return n;
}

// Positions where the side not to move is not in check, so both generators
// must agree move for move.
const char* const kVariedPositions[] = {
    "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1",
    "r1bakab1r/9/1cn3nc1/p1p1p1p1p/9/9/P1P1P1P1P/1CN3NC1/9/R1BAKAB1R b - - 4 3",
    "4k4/9/4p4/9/9/9/9/4C4/9/3K5 b",       // cannon check through a screen
    "3k5/9/9/9/9/9/9/9/9/4K4 w",           // flying general forbids d0
    "4k4/9/9/9/4r4/9/9/4R4/9/4K4 w",       // rook pinned on the file
    "4k4/9/9/9/4c4/9/4N4/4B4/9/4K4 w",     // two screens before a cannon
    "3k5/9/9/9/9/9/9/3n5/3N5/4K4 w",       // horse leg shields the general
    "2bak4/9/4b4/9/2B6/9/9/4B4/9/4K4 w",   // elephants: river and eyes
    "3ak4/9/9/9/9/9/9/9/4R4/5K3 w",        // rook ending
    "2b1k4/4a4/9/9/9/2C6/9/9/4A4/3K5 w",   // cannon with few screens
    "5k3/9/9/9/4N4/9/9/9/9/3K5 b",         // horse ending
    "4k4/9/9/2P1P1P2/9/9/p1p6/9/9/3K5 b",  // crossed soldiers both sides
    "3k5/4P4/9/9/9/9/9/9/9/4K4 b",         // soldier next to the general
    "r2akab2/9/2n1b1n2/p1p1c1p1p/9/2P3P2/P3P3P/2N1C1N2/4A4/R1BAK1B1R w - - 2 6",
    "2bak4/4a4/4b4/p3N3p/2p6/4C4/P3c3P/4B4/4A4/2BAK4 w",  // central horse and cannons
    "4ka3/4a4/9/9/2r1R4/9/9/9/9/3K5 b",                   // rook in check on the rank
    "4k4/9/9/9/9/9/9/N8/9/c2K5 w",                        // a screen stepped in front of a cannon
    "4k4/9/9/9/9/9/9/9/9/r1N1K4 w",                       // horse pinned on the rank
    "4k4/9/9/9/4N4/9/9/9/9/4K4 w",                        // the one piece between the generals
    "9/4k4/9/9/9/9/9/9/9/c1NR1K3 w",                      // either of two screens leaving
};

}  // namespace

TEST(EnginePerft, StartPositionPublishedCounts) {
    EngineBoard b = start_board();
    const uint64_t expected[] = {1, 44, 1920, 79666, 3290240};
    // The index is the depth: depth 0 counts the position itself, and depth 1 the 44 first moves.
    for (unsigned d = 0; d < 5; ++d) EXPECT_EQ(perft(b, d), expected[d]) << "depth " << d;
}

TEST(EnginePerft, AgreesWithGameModelOnVariedPositions) {
    for (const char* fen : kVariedPositions) {
        EngineBoard b = board_of(fen);
        // Converted once, before the loop. The perft of the engine has to leave the board as it
        // found it, or the deeper counts would start from another position than this list.
        const auto pieces = core_pieces(b);
        const auto side = static_cast<core::Side>(b.side_to_move);
        for (unsigned d = 1; d <= 3; ++d) EXPECT_EQ(perft(b, d), core_perft(pieces, side, d)) << fen << " depth " << d;
    }
}

TEST(EnginePerft, AgreesWithGameModelAlongRandomGames) {
    // Every position of a few random games, at depth 2, catches positions a
    // hand-made table misses.
    std::mt19937 rng(20261215);
    for (int game = 0; game < 6; ++game) {
        EngineBoard b = start_board();
        for (int ply = 0; ply < 80; ++ply) {
            const auto moves = generate_legal_moves(b, false);
            if (moves.empty()) break;
            // The piece list is a snapshot, so it has to be built again after each move of the
            // game.
            const auto pieces = core_pieces(b);
            const auto side = static_cast<core::Side>(b.side_to_move);
            ASSERT_EQ(perft(b, 2), core_perft(pieces, side, 2)) << "game " << game << " ply " << ply;
            engine_make_move(b, moves[rng() % moves.size()]);
        }
    }
}

TEST(EnginePerftSlow, StartDepthFourAgreesWithGameModel) {
    EngineBoard b = start_board();
    // Runs the game model alone and gets the same depth-four number that the engine is held to
    // above, so the constant has two independent witnesses.
    EXPECT_EQ(core_perft(core_pieces(b), core::Side::Red, 4), 3290240u);
}

// One ply deeper than the fast test, at about forty times the leaves, with the engine's own count
// only.
TEST(EnginePerftSlow, StartDepthFive) {
    EngineBoard b = start_board();
    EXPECT_EQ(perft(b, 5), 133312995u);
}

TEST(EngineMoveGen, PieceRules) {
    // The two lists are samples: a move found in neither is not checked, so a case may leave out
    // what it does not care about.
    struct Case {
        const char* name;
        const char* fen;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    // Ranks in move text count up from red's back rank, which is the last rank of the FEN. In the
    // horse case the soldier on f1 blocks the leg towards g2 and e2, the general on e0 blocks d1,
    // and h1 stays open through the empty g0. In the cannon case the soldier on e4 is the screen:
    // e7 can be taken, but the empty e5 and e6 behind the screen cannot be entered.
    const Case cases[] = {
        {"facing generals give general-takes-general", "4k4/9/9/9/9/9/9/9/9/4K4 w", {"e0e9"}, {}},
        {"blocked horse leg", "3k5/9/9/9/9/9/9/9/5P3/4KN3 w", {"f0h1"}, {"f0g2", "f0e2", "f0d1"}},
        {"elephant cannot cross the river", "4k4/9/9/9/9/2B6/9/9/9/3K5 w", {"c4a2", "c4e2"}, {"c4a6", "c4e6"}},
        {"elephant eye filled", "3k5/9/9/9/9/9/9/9/3P5/2B1K4 w", {"c0a2"}, {"c0e2"}},
        {"cannon without screen captures nothing", "3k1r3/9/9/9/9/9/9/5C3/9/4K4 w", {"f2f8"}, {"f2f9"}},
        {"cannon over one screen captures", "3k5/9/4r4/9/9/4P4/9/4C4/9/5K3 w", {"e2e7", "e2e3"}, {"e2e5", "e2e6"}},
        {"cannon over two screens does not", "3k5/9/4r4/4p4/9/4P4/9/4C4/9/5K3 w", {"e2e6"}, {"e2e7", "e2e8"}},
        {"soldier on own half only forward", "3k5/9/9/9/9/9/4P4/9/9/4K4 w", {"e3e4"}, {"e3d3", "e3f3", "e3e2"}},
        {"crossed soldier moves sideways, never back",
         "3k5/9/9/4P4/9/9/9/9/9/4K4 w",
         {"e6e7", "e6d6", "e6f6"},
         {"e6e5"}},
        {"pinned rook stays on its file", "4k4/9/9/9/4r4/9/9/4R4/9/4K4 w", {"e2e5", "e2e3"}, {"e2d2", "e2f2"}},
    };
    for (const Case& c : cases) {
        const auto moves = moves_of(board_of(c.fen));
        for (const char* m : c.present) EXPECT_TRUE(moves.count(mv(m))) << c.name << ": missing " << m;
        for (const char* m : c.absent) EXPECT_FALSE(moves.count(mv(m))) << c.name << ": has " << m;
    }
}

TEST(EngineMoveGen, OneGeneralMeansNoMoves) {
    // The FEN reader refuses such boards, so take a general off by hand.
    EngineBoard b = start_board();
    // Square 4 is row 0, file 4, where the black general starts.
    remove_piece(b, 4);
    // Red still has its general and all its pieces, yet gets no move: the absence of either
    // general ends the game for both sides.
    EXPECT_TRUE(generate_legal_moves(b, false).empty());
    EXPECT_FALSE(has_legal_move(b));
}

TEST(EngineMoveGen, CapturesOnlyAndHasLegalMove) {
    for (const char* fen : kVariedPositions) {
        const EngineBoard b = board_of(fen);
        const auto all = generate_legal_moves(b, false);
        // Built by filtering the full list, so it keeps that list's order. The comparison below is
        // between vectors, so captures-only generation must give the same captures in the same
        // order.
        std::vector<Move> captures;
        for (Move m : all)
            if (b.mailbox[move_to(m)] != NO_PIECE) captures.push_back(m);
        EXPECT_EQ(generate_legal_moves(b, true), captures) << fen;
        EXPECT_EQ(has_legal_move(b), !all.empty()) << fen;
        // This holds the probe to one direction: it must accept each generated move.
        for (Move m : all) EXPECT_TRUE(legal_move_probe(b, m)) << fen;
    }
    // Smothered: every move of the black general runs into the rook's file.
    EXPECT_FALSE(has_legal_move(board_of("3k5/3R5/3R5/9/9/9/9/9/9/4K4 b")));
}

TEST(EngineMoveGen, HasLegalMoveAgreesWithGenerationAlongRandomGames) {
    // has_legal_move first looks for a move that cannot touch the general's lines; random
    // games from thin positions reach the boards where it must fall back: checks, pins,
    // and positions without a move.
    std::mt19937 rng(34);
    unsigned without_moves = 0;
    for (const char* fen : kVariedPositions) {
        for (int game = 0; game < 8; ++game) {
            EngineBoard b = board_of(fen);
            for (int ply = 0; ply < 60; ++ply) {
                const auto moves = generate_legal_moves(b, false);
                // Compared on every ply, before the move, so the boards where a game ends are
                // covered as well.
                ASSERT_EQ(has_legal_move(b), !moves.empty()) << fen << " game " << game << " ply " << ply;
                if (moves.empty()) {
                    ++without_moves;
                    break;
                }
                const Move m = moves[rng() % moves.size()];
                // Taking a general ends the game here. Played on, the next ply would have an empty
                // list and be counted as a position without moves, though no side was mated or
                // stalemated.
                if (b.mailbox[move_to(m)] != NO_PIECE && code_kind(b.mailbox[move_to(m)]) == General) break;
                engine_make_move(b, m);
            }
        }
    }
    // Shows that the games did reach the end positions the fallback exists for.
    EXPECT_GT(without_moves, 0u);
}

TEST(EngineMoveGen, GivesCheckMatchesMakeAndTest) {
    std::mt19937 rng(7);
    for (int game = 0; game < 20; ++game) {
        EngineBoard b = start_board();
        for (int ply = 0; ply < 100; ++ply) {
            const auto moves = generate_legal_moves(b, false);
            if (moves.empty()) break;
            for (Move m : moves) {
                // The NO_PIECE test is needed because a kind decoded from an empty square says
                // nothing. Captures of a general are skipped, as no general would be left to be in
                // check.
                if (code_kind(b.mailbox[move_to(m)]) == General && b.mailbox[move_to(m)] != NO_PIECE) continue;
                // Asked before the move is made, since the prediction works from the board in
                // front of the move. Afterwards the last entry of check_history is the flag for
                // the side now to move, which is the answer to compare with.
                const bool predicted = move_gives_check(b, m);
                engine_make_move(b, m);
                EXPECT_EQ(predicted, b.check_history.back() != 0) << "move " << m;
                // Each candidate is taken back, so the next one and the random move below start
                // from the same position.
                engine_unmake_move(b);
            }
            engine_make_move(b, moves[rng() % moves.size()]);
        }
    }
}

TEST(EngineMoveGen, OpeningBonusTable) {
    const EngineBoard b = start_board();
    struct Case {
        const char* move;
        int bonus;
    };
    // Values are from the mover's view, and a negative one discourages the move. The last entry,
    // h2h9, takes the horse over the cannon on h7 and is expected to get no bonus.
    const Case cases[] = {
        {"e0e1", -35}, {"d0e1", 10},  {"f0e1", 10}, {"c0e2", 14}, {"c0a2", -10}, {"b0c2", 18},
        {"b0a2", -18}, {"a0a1", 14},  {"a0a2", 10}, {"b2e2", 18}, {"b2c2", 6},   {"b2a2", -14},
        {"b2b4", 8},   {"b2b1", -12}, {"c3c4", 15}, {"e3e4", -6}, {"a3a4", -10}, {"h2h9", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(opening_move_bonus(b, mv(c.move)), c.bonus) << c.move;
    // Black gets the same table turned by half a circle: h9g7 corresponds to b0c2 (18), h7e7 to
    // b2e2 (18) and g6g5 to c3c4 (15).
    EngineBoard black = board_of("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR b");
    EXPECT_EQ(opening_move_bonus(black, mv("h9g7")), 18);
    EXPECT_EQ(opening_move_bonus(black, mv("h7e7")), 18);
    EXPECT_EQ(opening_move_bonus(black, mv("g6g5")), 15);
}

TEST(EngineMoveGen, SortScoredMovesIsStableDescending) {
    // Equal scores carry different moves to show stability: 5 comes with moves 1, 3 and 6, which
    // must stay in that order. A descending sort on the whole pair would put {9, 5} before {9, 2}
    // and fail.
    std::vector<std::pair<int32_t, Move>> list = {{5, 1}, {9, 2}, {5, 3}, {-1, 4}, {9, 5}, {5, 6}};
    sort_scored_moves(list);
    const std::vector<std::pair<int32_t, Move>> expected = {{9, 2}, {9, 5}, {5, 1}, {5, 3}, {5, 6}, {-1, 4}};
    EXPECT_EQ(list, expected);
}

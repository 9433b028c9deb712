#include <gtest/gtest.h>

#include <initializer_list>

#include "ab-search/driver.hpp"
#include "ab-search/movegen.hpp"
#include "ab-search/repetition.hpp"
#include "test_util.hpp"

using namespace absearch;
using namespace absearch::test;

namespace {

void play(EngineBoard& b, std::initializer_list<const char*> moves) {
    for (const char* m : moves) engine_make_move(b, mv(m));
}

// Red rook checks on ranks 9 and 8, the black general steps between d9 and d8.
constexpr const char* kRookChecks = "3k5/R8/9/9/9/9/9/9/9/5K3 w";
const std::initializer_list<const char*> kCheckCycle = {"a8a9", "d9d8", "a9a8", "d8d9"};

// Red rook follows a black horse that shuttles between g7 and i8.
constexpr const char* kRookChasesHorse = "4k4/2R6/6n2/9/9/9/9/9/9/3K5 w";
const std::initializer_list<const char*> kChaseCycle = {"c8c7", "g7i8", "c7c8", "i8g7"};

}  // namespace

TEST(EngineRepetition, RepeatedInsideSearchJudgedAtOnce) {
    // The rook's first check comes from a0, so the repeated position is
    // reached once, two plies after the root.
    EngineBoard b = board_of("3k5/9/9/9/9/9/9/9/9/R4K3 w");
    play(b, {"a0a9", "d9d8", "a9a8", "d8d9", "a8a9", "d9d8"});
    EXPECT_EQ(repetition_verdict(b, 6), RepetitionLoss);
    // With the root at or after the first occurrence it is game history,
    // and one earlier occurrence is not enough.
    EXPECT_EQ(repetition_verdict(b, 4), RepetitionNone);
    EXPECT_EQ(repetition_verdict(b, 0), RepetitionNone);
}

TEST(EngineRepetition, GameHistoryNeedsTwoEarlierOccurrences) {
    EngineBoard b = board_of(kRookChecks);
    play(b, kCheckCycle);
    EXPECT_EQ(repetition_verdict(b, 0), RepetitionNone);
    play(b, kCheckCycle);
    // Red, to move, has checked on every move of the cycle.
    EXPECT_EQ(repetition_verdict(b, 0), RepetitionLoss);
    // Seen from Black one ply later the same cycle is a win.
    play(b, {"a8a9"});
    EXPECT_EQ(repetition_verdict(b, 0), RepetitionWin);
}

TEST(EngineRepetition, NullMoveHidesEarlierPositions) {
    EngineBoard b = board_of(kRookChecks);
    play(b, kCheckCycle);
    play(b, kCheckCycle);
    engine_make_null(b);
    engine_make_null(b);
    EXPECT_EQ(b.key, b.key_history[0]);
    EXPECT_EQ(repetition_verdict(b, 2), RepetitionNone);
}

TEST(EngineRepetition, MutualPerpetualCheckIsDraw) {
    // The check flags of a plain shuffle are set by hand: the verdict reads
    // only the histories.
    EngineBoard b = board_of("3k5/9/9/9/9/9/9/9/9/4K4 w");
    play(b, {"e0f0", "d9e9", "f0e0", "e9d9", "e0f0", "d9e9", "f0e0", "e9d9"});
    EXPECT_EQ(repetition_verdict(b, 0), RepetitionDraw);  // nobody checks or chases
    for (size_t i = 1; i < b.check_history.size(); ++i) b.check_history[i] = 1;
    EXPECT_EQ(repetition_verdict(b, 0), RepetitionDraw);
}

TEST(EngineRepetition, PerpetualChaseLosesForTheChaser) {
    EngineBoard b = board_of(kRookChasesHorse);
    play(b, kChaseCycle);
    play(b, kChaseCycle);
    EXPECT_EQ(repetition_verdict(b, 0), RepetitionLoss);
    // Continuing the chase at the root is forbidden, breaking it off is not.
    EXPECT_TRUE(move_continues_forbidden_cycle(b, mv("c8c7")));
    EXPECT_FALSE(move_continues_forbidden_cycle(b, mv("c8c6")));
    EXPECT_EQ(b.key_history.size(), 9u);
}

TEST(EngineRepetition, ChaseRules) {
    struct Case {
        const char* name;
        const char* fen;
        const char* attacker;
        const char* victim;
        bool chases;
    };
    const Case cases[] = {
        {"rook attacks unprotected horse", "4k4/9/2R3n2/9/9/9/9/9/9/3K5 w", "c7", "g7", true},
        {"rook attacks protected horse", "4k4/6r2/2R3n2/9/9/9/9/9/9/3K5 w", "c7", "g7", false},
        {"horse attacks protected rook", "3k5/9/9/2n6/9/3R5/3R5/9/9/4K4 b", "c6", "d4", true},
        {"cannon attacks rook protected by rook", "3k5/9/9/9/9/3R4R/3p5/9/9/3cK4 b", "d0", "d4", true},
        {"rook attacks rook that can take back", "3k5/9/9/9/9/9/9/9/r7R/5K3 w", "i1", "a1", false},
        {"soldier attacks unprotected rook", "3k5/9/9/9/4r4/4P4/9/9/9/4K4 w", "e4", "e5", true},
        {"soldier attacks nothing of lower class", "3k5/9/9/9/4p4/4P4/9/9/9/4K4 w", "e4", "e5", false},
    };
    for (const Case& c : cases) {
        const EngineBoard b = board_of(c.fen);
        EXPECT_EQ(piece_chases(b, b.side_to_move, sq(c.attacker), sq(c.victim)), c.chases) << c.name;
    }
}

TEST(EngineRepetition, MoveIsChase) {
    const EngineBoard b = board_of("4k4/2R6/6n2/9/9/9/9/9/9/3K5 w");
    EXPECT_TRUE(move_is_chase(b, mv("c8c7")));   // starts attacking the horse
    EXPECT_FALSE(move_is_chase(b, mv("c8c6")));  // attacks nothing
    const EngineBoard cap = board_of("4k4/2R3n2/9/9/9/9/9/9/9/3K5 w");
    EXPECT_FALSE(move_is_chase(cap, mv("c8g8")));  // a capture is never a chase
    // Already attacked before the move: not a new chase.
    const EngineBoard already = board_of("4k4/9/2R3n2/9/9/9/9/9/9/3K5 w");
    EXPECT_FALSE(move_is_chase(already, mv("c7d7")));
}

TEST(EngineRepetition, CaptureLegality) {
    // The horse on d4 is pinned against its general by the rook on d0.
    const EngineBoard b = board_of("3k5/9/9/9/9/3n5/9/9/4R4/3R1K3 b");
    EXPECT_FALSE(can_capture_legally(b, BLACK, sq("d4"), sq("e2")));
    EXPECT_TRUE(can_capture_legally(b, RED, sq("d0"), sq("d4")));
    EXPECT_FALSE(can_capture_legally(b, RED, sq("e1"), sq("d4")));
}

TEST(EngineRepetition, EveryMoveOfTheCheckerCanContinueTheCycle) {
    // The horse checks d9 from e7 and d8 from f9; from f9 its other moves
    // chase the rook on e6, and its general has no square.
    EngineBoard b = board_of("3k1Nb2/9/9/4r4/9/9/6n2/9/9/5K3 w");
    const std::initializer_list<const char*> cycle = {"f9e7", "d9d8", "e7f9", "d8d9"};
    play(b, cycle);
    play(b, cycle);
    EXPECT_EQ(repetition_verdict(b, 0), RepetitionLoss);
    const std::vector<Move> legal = generate_legal_moves(b, false);
    EXPECT_EQ(legal.size(), 3u);
    for (Move m : legal) EXPECT_TRUE(move_continues_forbidden_cycle(b, m)) << move_text(m);
}

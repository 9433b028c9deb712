/*
 * Checks how the board gets from the shown position to a target: by animating a move, by queueing
 * further moves, or by replacing the world outright. Positions come from FEN strings, while most
 * worlds on screen come from the initial piece list with other ids, so targets have to be matched
 * by placement. Planning is called with a queue, the shown world and a target world; the tests
 * then inspect the returned variant, the motion in the world and what is left in the queue. The
 * last test plays a queued step to its end.
 */
#include <gtest/gtest.h>

#include "velqa-core/fen.hpp"
#include "velqa-world/board_steps.hpp"
#include "velqa-world/world_commands.hpp"
#include "velqa-world/world_update.hpp"

namespace velqa::world {
namespace {

constexpr const char* kStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
// Red cannon h2-e2.
constexpr const char* kAfterCannon = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b";
// ... then Black's horse h9-g7.
constexpr const char* kAfterHorse = "rnbakab1r/9/1c4nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR w";
// Two red moves in a row: cannon h2-e2 and horse b0-c2.
constexpr const char* kTwoRed = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1CN1C4/9/R1BAKABNR w";

// Builds a world directly from a FEN string, taking both the pieces and the side to move from it.
BoardWorld world_of(const char* fen) {
    auto pos = core::parse_fen_position(fen);
    EXPECT_TRUE(pos.has_value()) << fen;
    return board_world_new(pos->pieces, pos->side_to_move, false);
}

// The start world with ids that differ from FEN reading order.
BoardWorld start_world() { return board_world_new(core::initial_position_pieces(), core::Side::Red, false); }

// Looks the cannon up by side, kind and file, because a move carries a piece id and ids differ
// between worlds. The destination (4, 7) is e2, with files counted from a and rows from Black's
// edge.
core::Move cannon_move(const BoardWorld& w) {
    for (const core::Piece& p : w.pieces)
        if (p.side == core::Side::Red && p.kind == core::PieceKind::Cannon && p.file == 7)
            return core::Move{4, 7, p.id};
    ADD_FAILURE() << "no red cannon on file 7";
    return {};
}

void finish_motion(BoardWorld& w) {
    // Steps at 60 updates per second for at most 600 steps, or 10 seconds, so a motion that never
    // ends fails the check below instead of hanging the test.
    for (int i = 0; i < 600 && w.motion; ++i) board_world_update(w, 1.0f / 60.0f);
    ASSERT_FALSE(w.motion);
}

TEST(BoardSteps, PlacementIgnoresIdsAndOrder) {
    auto a = core::initial_position_pieces();
    auto b = core::parse_fen_position(kStart)->pieces;
    EXPECT_TRUE(same_placement(a, b));
    b.pop_back();
    EXPECT_FALSE(same_placement(a, b));
    // Empty piece lists are the edge case: no move can be found, and the call must return nothing.
    EXPECT_FALSE(find_move_reaching({}, core::Side::Red, {}));
}

TEST(BoardSteps, OneMoveTargetAnimatesThatMove) {
    BoardStepQueue q;
    BoardWorld w = start_world();
    const core::Move expected = cannon_move(w);
    const auto r = plan_board_steps(q, w, world_of(kAfterCannon));
    ASSERT_TRUE(std::holds_alternative<core::Move>(r));
    // The planned move has to carry the cannon's id from the shown world, although the target
    // world was numbered from its FEN string.
    EXPECT_EQ(std::get<core::Move>(r), expected);
    ASSERT_TRUE(w.motion);
    EXPECT_EQ(w.motion->mv, expected);
    EXPECT_TRUE(q.pending_steps.empty());
    EXPECT_FALSE(q.pending_world);
    EXPECT_TRUE(w.replay);  // navigation never announces results
}

TEST(BoardSteps, TwoMoveTargetAnimatesFirstAndQueuesReply) {
    BoardStepQueue q;
    BoardWorld w = start_world();
    const auto r = plan_board_steps(q, w, world_of(kAfterHorse));
    ASSERT_TRUE(std::holds_alternative<core::Move>(r));
    ASSERT_TRUE(w.motion);
    ASSERT_EQ(q.pending_steps.size(), 1u);
    // Playing the animated move then the queued reply reaches the target.
    auto after = core::with_move_applied(w.pieces, w.motion->mv);
    after = core::with_move_applied(after, q.pending_steps.front().mv);
    EXPECT_TRUE(same_placement(after, world_of(kAfterHorse).pieces));
    // A queued step stores the placement from which its move starts, not the one it leads to. The
    // shown world's pieces do not yet include the move in motion, so that move is applied here to
    // get the expected start.
    EXPECT_TRUE(same_placement(q.pending_steps.front().pieces, core::with_move_applied(w.pieces, w.motion->mv)));
}

// None of these targets can be reached by one move or by alternating moves from the shown side, so
// the world must jump to the target with no motion and nothing queued. In the third case Red would
// have to move twice running.
TEST(BoardSteps, BackwardUnrelatedAndSameSideTargetsReplace) {
    struct Case {
        const char* name;
        const char* shown;
        const char* target;
    } cases[] = {
        {"one move back", kAfterCannon, kStart},
        {"unrelated", kStart, "4k4/9/9/9/9/9/9/9/9/4K4 b"},
        {"two moves of one side", kStart, kTwoRed},
    };
    for (const Case& c : cases) {
        BoardStepQueue q;
        BoardWorld w = world_of(c.shown);
        BoardWorld target = world_of(c.target);
        // Copied before the target is moved into the call. The later comparison uses the pieces
        // themselves rather than just their placement, so the replaced world must take over the
        // target's ids too.
        const auto want = target.pieces;
        const auto r = plan_board_steps(q, w, std::move(target));
        EXPECT_TRUE(std::holds_alternative<BoardReplaced>(r)) << c.name;
        EXPECT_FALSE(w.motion) << c.name;
        EXPECT_EQ(w.pieces, want) << c.name;
        EXPECT_TRUE(q.pending_steps.empty()) << c.name;
    }
}

TEST(BoardSteps, ReplacedWorldKeepsLoadedShardSpecs) {
    BoardStepQueue q;
    BoardWorld w = world_of(kAfterCannon);
    // One move back forces a replacement, and the three entries set here must survive it.
    w.physics.shard_specs.resize(3);
    plan_board_steps(q, w, world_of(kStart));
    EXPECT_EQ(w.physics.shard_specs.size(), 3u);
}

TEST(BoardSteps, MoveInFlightThatReachesTargetIsKept) {
    BoardStepQueue q;
    BoardWorld w = start_world();
    const core::Move m = cannon_move(w);
    // Starts the move before planning, so the planner meets a world already in motion. It should
    // report that same move and queue nothing, since finishing it reaches the target.
    board_world_apply(w, WorldCommand::move(m));
    ASSERT_TRUE(w.motion);
    const auto r = plan_board_steps(q, w, world_of(kAfterCannon));
    ASSERT_TRUE(std::holds_alternative<core::Move>(r));
    EXPECT_EQ(std::get<core::Move>(r), m);
    EXPECT_TRUE(q.pending_steps.empty());
}

TEST(BoardSteps, InFlightThenOneOrTwoMoreQueue) {
    {
        BoardStepQueue q;
        BoardWorld w = start_world();
        board_world_apply(w, WorldCommand::move(cannon_move(w)));
        const auto r = plan_board_steps(q, w, world_of(kAfterHorse));
        ASSERT_TRUE(std::holds_alternative<core::Move>(r));
        ASSERT_EQ(q.pending_steps.size(), 1u);
        // The queued reply starts from the position after the move in flight, so its stored pieces
        // must equal the shown pieces with that move applied, ids included.
        EXPECT_EQ(q.pending_steps.front().pieces, core::with_move_applied(w.pieces, w.motion->mv));
    }
    {
        // In flight to kAfterCannon; target two further moves (horse, then red rook a0-a1).
        BoardStepQueue q;
        BoardWorld w = start_world();
        board_world_apply(w, WorldCommand::move(cannon_move(w)));
        const auto r = plan_board_steps(q, w,
                                        world_of("rnbakab1r/9/1c4nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/R8/1NBAKABNR b"));
        ASSERT_TRUE(std::holds_alternative<core::Move>(r));
        // The target is three moves from the start: the cannon is already moving, which leaves the
        // horse and the rook for the queue.
        EXPECT_EQ(q.pending_steps.size(), 2u);
    }
}

TEST(BoardSteps, AfterMovePlaysMoveThenQueuesOrKeepsTarget) {
    {
        BoardStepQueue q;
        BoardWorld w = start_world();
        const core::Move m = cannon_move(w);
        // The given move is played whatever the target is. From the position after it, the target
        // is one reply away, so a single step is queued and no world is held back.
        const auto r = plan_board_steps_after_move(q, w, world_of(kAfterHorse), m);
        ASSERT_TRUE(std::holds_alternative<core::Move>(r));
        EXPECT_EQ(std::get<core::Move>(r), m);
        EXPECT_EQ(q.pending_steps.size(), 1u);
        EXPECT_FALSE(q.pending_world);
    }
    {
        // Target unrelated to the position after the move: kept for the shell.
        BoardStepQueue q;
        BoardWorld w = start_world();
        const core::Move m = cannon_move(w);
        const auto r = plan_board_steps_after_move(q, w, world_of(kStart), m);
        ASSERT_TRUE(std::holds_alternative<core::Move>(r));
        EXPECT_TRUE(q.pending_steps.empty());
        // The start position cannot follow from the cannon move, yet the move is still played; the
        // target waits in pending_world instead of replacing the board at once.
        EXPECT_TRUE(q.pending_world);
    }
    {
        // An illegal first move: the world is replaced by the target.
        BoardStepQueue q;
        BoardWorld w = start_world();
        const auto r = plan_board_steps_after_move(q, w, world_of(kAfterCannon), core::Move{4, 4, 0});
        EXPECT_TRUE(std::holds_alternative<BoardReplaced>(r));
        EXPECT_TRUE(same_placement(w.pieces, world_of(kAfterCannon).pieces));
    }
}

TEST(BoardSteps, QueuedStepsPlayOutToTarget) {
    BoardStepQueue q;
    BoardWorld w = start_world();
    plan_board_steps(q, w, world_of(kAfterHorse));
    // The first motion has to finish before the queued move is applied, because that move was
    // planned from the placement it leaves behind. The step is still in the queue afterwards:
    // updating the world does not consume it, and the caller has to apply it.
    finish_motion(w);
    ASSERT_EQ(q.pending_steps.size(), 1u);
    board_world_apply(w, WorldCommand::move(q.pending_steps.front().mv));
    finish_motion(w);
    EXPECT_TRUE(same_placement(w.pieces, world_of(kAfterHorse).pieces));
    // Two moves have been played, one for each side, so the turn is back with Red.
    EXPECT_EQ(w.side_to_move, core::Side::Red);
}

}  // namespace
}  // namespace velqa::world

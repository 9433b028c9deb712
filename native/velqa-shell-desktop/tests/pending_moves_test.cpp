// The board's queued steps: applied one at a time on a still world, dropped whole once one no
// longer fits the shown position, and the replacement world's 0.9 s wait.
#include "velqa-shell-desktop/play/pending_moves.hpp"

#include <gtest/gtest.h>

#include "velqa-core/rules.hpp"
#include "velqa-world/world.hpp"
#include "velqa-world/world_update.hpp"

namespace velqa::shell {
namespace {

world::BoardWorld opening_world() {
    return world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
}

std::uint8_t id_on(const world::BoardWorld& w, int file, int rank) {
    for (const auto& p : w.pieces)
        if (p.file == file && p.rank == rank) return p.id;
    ADD_FAILURE() << "no piece on " << file << "," << rank;
    return 0;
}

void settle(world::BoardWorld& w) {
    for (int i = 0; i < 600 && w.motion; ++i) world::board_world_update(w, 1.0f / 60.0f);
}

TEST(PendingMoves, QueuedMovesRunOneAtATimeOnAStillWorld) {
    world::BoardWorld w = opening_world();
    w.paused = true;  // a paused world still shows its queued steps, and stays paused
    const core::Move cannon{4, 7, id_on(w, 7, 7)};
    const auto after = core::with_move_applied(w.pieces, cannon);
    world::BoardStepQueue q;
    q.pending_steps.push_back({w.pieces, cannon});
    q.pending_steps.push_back({after, core::Move{6, 2, id_on(w, 7, 0)}});
    ASSERT_TRUE(step_pending_moves(q, w));
    EXPECT_TRUE(w.motion);
    EXPECT_TRUE(w.paused);
    EXPECT_FALSE(step_pending_moves(q, w));  // the first still moves
    EXPECT_EQ(q.pending_steps.size(), 1u);
    w.paused = false;
    settle(w);
    ASSERT_EQ(w.pieces, after);
    EXPECT_TRUE(step_pending_moves(q, w));
    EXPECT_TRUE(q.pending_steps.empty());
}

TEST(PendingMoves, AStaleStepDropsTheWholeQueue) {
    world::BoardWorld w = opening_world();
    const core::Move cannon{4, 7, id_on(w, 7, 7)};
    auto elsewhere = core::with_move_applied(w.pieces, core::Move{4, 7, id_on(w, 1, 7)});  // the user moved
    world::BoardStepQueue q;
    q.pending_steps.push_back({elsewhere, cannon});
    q.pending_steps.push_back({w.pieces, cannon});  // fits, but comes after a stale one
    EXPECT_FALSE(step_pending_moves(q, w));
    EXPECT_TRUE(q.pending_steps.empty());
    EXPECT_FALSE(w.motion);
    EXPECT_TRUE(w.moves_played.empty());
}

TEST(PendingMoves, TheReplacementWorldWaitsNineTenthsOfASecondAndKeepsTheShards) {
    world::BoardWorld w = opening_world();
    world::ShardSpec spec;
    spec.volume = 1.0f;
    world::board_world_set_shard_specs(w, {spec});
    world::BoardStepQueue q;
    q.pending_world = world::board_world_new(core::initial_position_pieces(), core::Side::Black, false);
    std::optional<Instant> seen;
    const Instant t0 = Clock::now();
    struct Tick {
        std::chrono::milliseconds at;
        bool replaced;
    };
    const Tick ticks[] = {{std::chrono::milliseconds(0), false},
                          {std::chrono::milliseconds(899), false},
                          {std::chrono::milliseconds(900), true}};
    for (const Tick& t : ticks) EXPECT_EQ(step_pending_world(q, seen, w, t0 + t.at), t.replaced) << t.at.count();
    EXPECT_EQ(w.side_to_move, core::Side::Black);
    EXPECT_FALSE(q.pending_world);
    EXPECT_FALSE(seen);
    EXPECT_EQ(w.physics.shard_specs.size(), 1u);  // the new world came without any
}

}  // namespace
}  // namespace velqa::shell

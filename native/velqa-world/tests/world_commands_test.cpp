#include <gtest/gtest.h>

#include <cmath>

#include "velqa-world/clips.hpp"
#include "world_play.hpp"

namespace velqa::world {
namespace {

using test::by_id;
using test::pc;

// Keys of a clip channel placed on the motion's time line from `start` at speed s.
std::vector<TrackKey> placed(std::string_view clip, std::size_t ch, float start, float s) {
    std::vector<TrackKey> out;
    for (const TrackKey& k : find_clip(clip)->channels[ch]) out.push_back({start + k.time / s, k.value});
    return out;
}

TEST(WorldCommands, MotionChoiceTable) {
    struct Row {
        const char* name;
        core::PieceKind kind;
        int dx, dy;
        bool capture, lifted, check;
        const char* direction;
        bool has_impact;
        float travel_start, travel_end, contact, end;
    };
    const float r = 0.133333f;  // lift-off length
    const Row rows[] = {
        // Rook capture to the left, not raised: lift-off, fly, main, all at 0.85.
        {"rook capture left", core::PieceKind::Rook, -3, 0, true, false, false, "left", true, r / 0.85f,
         r / 0.85f + 0.466667f / 0.85f, r / 0.85f + 0.466667f / 0.85f + 0.2f / 0.85f,
         r / 0.85f + 0.466667f / 0.85f + 0.3f / 0.85f},
        // Horse giving check: capture clip, no impact, travel ends at the main clip's peak (unscaled).
        {"horse check", core::PieceKind::Horse, 1, -2, false, false, true, "up", false, r / 0.85f,
         r / 0.85f + 0.433333f, r / 0.85f + 0.5f / 0.85f, r / 0.85f + 0.566667f / 0.85f},
        // Elephant 9 -> 7: dy < 0 is "up", no fly clip, speed 1.0625.
        {"elephant up", core::PieceKind::Elephant, 2, -2, false, false, false, "up", false, r / 1.0625f,
         r / 1.0625f + 0.11764706f, r / 1.0625f + 0.366667f / 1.0625f, r / 1.0625f + 0.433333f / 1.0625f},
        // Advisor diagonal step counts as vertical; plain rook-cannon clip at 1.53 with its fly clip.
        {"advisor diagonal", core::PieceKind::Advisor, 1, -1, false, false, false, "up", false, r / 1.53f,
         r / 1.53f + 0.11764706f, r / 1.53f + 0.466667f / 1.53f + 0.133333f / 1.53f,
         r / 1.53f + 0.466667f / 1.53f + 0.133333f / 1.53f},
        // A raised cannon capturing downwards: no lift-off.
        {"raised cannon capture", core::PieceKind::Cannon, 0, 4, true, true, false, "down", true, 0.0f,
         0.466667f / 0.85f, 0.466667f / 0.85f + 0.2f / 0.85f, 0.466667f / 0.85f + 0.266667f / 0.85f},
        // Soldier sideways.
        {"soldier right", core::PieceKind::Soldier, 1, 0, false, false, false, "right", false, r / 1.53f,
         r / 1.53f + 0.11764706f, r / 1.53f + 0.466667f / 1.53f + 0.133333f / 1.53f,
         r / 1.53f + 0.466667f / 1.53f + 0.133333f / 1.53f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PieceMotion m = choose_motion(row.kind, row.dx, row.dy, row.capture, row.lifted, row.check);
        EXPECT_EQ(m.direction, row.direction);
        EXPECT_EQ(m.impact.has_value(), row.has_impact);
        if (m.impact) {
            EXPECT_FLOAT_EQ(*m.impact, m.contact_time);
        }
        EXPECT_NEAR(m.travel_start, row.travel_start, 1e-5f);
        EXPECT_NEAR(m.travel_end, row.travel_end, 1e-5f);
        EXPECT_NEAR(m.contact_time, row.contact, 1e-5f);
        EXPECT_NEAR(m.end_time, row.end, 1e-5f);
        EXPECT_FALSE(m.fired);
        EXPECT_EQ(m.elapsed, 0.0f);
    }
}

TEST(WorldCommands, MergedTracksOfARookCapture) {
    const float s = 0.85f, t1 = 0.133333f / s, t2 = t1 + 0.466667f / s;
    const PieceMotion m = choose_motion(core::PieceKind::Rook, -2, 0, true, false, false);
    // Lift channel: lift-off keys, then the fly clip (its first key at t1 coincides with the
    // lift-off's last and is skipped), then "ju_chi_left" (its key at t2 likewise).
    std::vector<TrackKey> want = placed("qifei_sikao", 0, 0.0f, s);
    for (const auto& k : placed("ju_chi_left_fly", 0, t1, s))
        if (k.time > want.back().time + 1e-6f) want.push_back(k);
    for (const auto& k : placed("ju_chi_left", 0, t2, s))
        if (k.time > want.back().time + 1e-6f) want.push_back(k);
    ASSERT_EQ(m.tracks[0].size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(m.tracks[0][i].time, want[i].time, 1e-6f) << i;
        EXPECT_EQ(m.tracks[0][i].value, want[i].value) << i;
    }
    EXPECT_EQ(m.tracks[0].front().time, 0.0f);
    EXPECT_NEAR(m.tracks[0][1].time, 0.133333f / 0.85f, 1e-6f);
}

TEST(WorldCommands, EmptyChannelsHoldTheCurrentValue) {
    // "ju_pao_yidong_down_fly" has one key at 0.466667 in channel 2; a raised piece
    // starts from the lift-off's end values (1.15 for channel 2).
    const PieceMotion m = choose_motion(core::PieceKind::Rook, 0, 3, false, true, false);
    ASSERT_FALSE(m.tracks[2].empty());
    EXPECT_EQ(m.tracks[2][0].value, 1.15f);
    EXPECT_NEAR(m.tracks[2][0].time, 0.466667f / 1.53f, 1e-6f);
    // Not raised: the rest pose starts the track and the lift-off keys follow.
    const PieceMotion rest = choose_motion(core::PieceKind::Rook, 0, 3, false, false, false);
    EXPECT_EQ(rest.tracks[3].front().value, 1.2f);
}

class WorldCommandsOnBoard : public ::testing::Test {
protected:
    BoardWorld w = board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    // Red's left cannon (id 25 sits on file 1, rank 7 in the start position).
    const core::Piece& red_piece() const { return *by_id(w, 25); }
};

TEST_F(WorldCommandsOnBoard, SelectRules) {
    const core::Piece* black = by_id(w, 0);
    ASSERT_NE(black, nullptr);
    board_world_apply(w, WorldCommand::select(black->id));
    EXPECT_FALSE(w.selected) << "the side not to move cannot be selected";
    board_world_apply(w, WorldCommand::select(99));
    EXPECT_FALSE(w.selected);

    board_world_apply(w, WorldCommand::select(25));
    EXPECT_EQ(w.selected, 25);
    board_world_apply(w, WorldCommand::select(26));
    EXPECT_EQ(w.selected, 26) << "another own piece takes the selection";
    board_world_apply(w, WorldCommand::select(26));
    EXPECT_FALSE(w.selected) << "selecting again deselects";

    board_world_apply(w, WorldCommand::pause());
    board_world_apply(w, WorldCommand::select(25));
    EXPECT_EQ(w.selected, 25) << "pause does not block selection";
    board_world_apply(w, WorldCommand::resume());
    EXPECT_FALSE(w.paused);

    const core::Piece c = red_piece();
    board_world_apply(w, WorldCommand::move(core::Move{c.file, 4, c.id}));
    ASSERT_TRUE(w.motion);
    EXPECT_FALSE(w.selected) << "an accepted move clears the selection";
    board_world_apply(w, WorldCommand::select(26));
    EXPECT_FALSE(w.selected) << "no selection during a motion";
}

TEST_F(WorldCommandsOnBoard, RefusedMovesChangeNothing) {
    const core::Piece c = red_piece();
    board_world_apply(w, WorldCommand::select(c.id));
    struct Row {
        const char* name;
        bool pause;
        core::Move mv;
    };
    const Row rows[] = {
        {"paused", true, core::Move{c.file, 4, c.id}},
        {"outside the legal destinations", false, core::Move{std::uint8_t(c.file + 1), 4, c.id}},
        {"black piece on red's turn", false, core::Move{0, 1, 0}},
        {"unknown id", false, core::Move{0, 0, 77}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        BoardWorld t = w;
        if (r.pause) board_world_apply(t, WorldCommand::pause());
        board_world_apply(t, WorldCommand::move(r.mv));
        EXPECT_FALSE(t.motion);
        EXPECT_EQ(t.selected, c.id) << "a refused move keeps the selection";
        EXPECT_TRUE(t.events.empty());
        EXPECT_TRUE(t.sound_cues.empty());
        EXPECT_TRUE(t.physics.resting_bodies.empty());
    }
}

TEST_F(WorldCommandsOnBoard, AcceptedMoveStartsTheMotionOnly) {
    const core::Piece c = red_piece();
    // Cannon takes the black horse over the screen: 1,7 -> 1,0.
    board_world_apply(w, WorldCommand::move(core::Move{1, 0, c.id}));
    ASSERT_TRUE(w.motion);
    EXPECT_EQ(w.motion->mv, (core::Move{1, 0, c.id}));
    ASSERT_TRUE(w.motion->captured);
    EXPECT_EQ(w.motion->captured->kind, core::PieceKind::Horse);
    EXPECT_TRUE(w.motion->impact);
    EXPECT_EQ(w.motion->direction, "up");
    // The position is unchanged until the animation ends.
    EXPECT_EQ(w.pieces, core::initial_position_pieces());
    EXPECT_EQ(w.side_to_move, core::Side::Red);
    EXPECT_EQ(w.history.size(), 1u);
    // Event kind 2 and the move sound.
    ASSERT_EQ(w.events.size(), 1u);
    EXPECT_EQ(w.events[0].kind, WorldEventKind::MoveStart);
    ASSERT_EQ(w.sound_cues.size(), 1u);
    EXPECT_EQ(w.sound_cues[0], move_sound_recipe());
    EXPECT_EQ(w.sound_cues[0].layers[0].sample, 0u);
    // Resting obstacles for the 30 pieces other than the mover and its victim.
    EXPECT_EQ(w.physics.resting_bodies.size(), 30u);
    EXPECT_EQ(w.physics.world.body_count(), 32u);
    // A second move during the motion is refused.
    board_world_apply(w, WorldCommand::move(core::Move{0, 8, 31}));
    EXPECT_EQ(w.motion->mv.piece_id, c.id);
}

TEST_F(WorldCommandsOnBoard, RaisedPieceMovesWithoutLiftOff) {
    board_world_apply(w, WorldCommand::select(25));
    for (int i = 0; i < 20; ++i) board_world_update(w, test::kFrame);
    ASSERT_FALSE(w.lifts.empty());
    EXPECT_GT(w.lifts[0].lift, 0.0065f);
    board_world_apply(w, WorldCommand::move(core::Move{1, 4, 25}));
    ASSERT_TRUE(w.motion);
    EXPECT_EQ(w.motion->travel_start, 0.0f) << "a raised piece has no lift-off";
    EXPECT_TRUE(w.lifts.empty()) << "the mover's lift is removed";
}

TEST_F(WorldCommandsOnBoard, ResetKeepsSideRandomStateAndShards) {
    w.human_side = core::Side::Black;
    w.rng = 12345;
    w.physics.shard_specs = {ShardSpec{}};
    ASSERT_TRUE(test::play_move(w, 25, 1, 4));
    board_world_apply(w, WorldCommand::select(0));
    w.paused = true;

    board_world_apply(w, WorldCommand{static_cast<WorldCommandTag>(9), 0, {}, true});  // unknown tag: Reset
    EXPECT_EQ(w.human_side, core::Side::Black);
    EXPECT_EQ(w.rng, 12345u);
    EXPECT_EQ(w.physics.shard_specs.size(), 1u);
    EXPECT_TRUE(w.from_start);
    EXPECT_TRUE(w.vs_engine);
    EXPECT_FALSE(w.paused);
    EXPECT_FALSE(w.selected);
    EXPECT_EQ(w.pieces, core::initial_position_pieces());
    EXPECT_EQ(w.history.size(), 1u);
    EXPECT_TRUE(w.moves_played.empty());
    ASSERT_TRUE(w.new_game_flash);
    EXPECT_EQ(*w.new_game_flash, 0.0f);
    ASSERT_TRUE(w.new_game_drop);
    ASSERT_EQ(w.sound_cues.size(), 1u);
    EXPECT_EQ(w.sound_cues[0].layers[0].sample, 8u);
    // The drop blocks moves and selection.
    board_world_apply(w, WorldCommand::select(25));
    EXPECT_FALSE(w.selected);
}

}  // namespace
}  // namespace velqa::world

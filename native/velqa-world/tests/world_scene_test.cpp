/*
 * Checks the picture that is built from a board world: where each piece stands, which marks are
 * shown, and what captures, drops, launches and results add. Each test brings a world to a chosen
 * moment, by commands and 1/60 s updates or by setting an animation clock directly, then builds a
 * scene and compares it with the world's own state. Scene pieces keep the order of the world's
 * piece list, so one index serves both. The tests compare exactly where scene and world should
 * hold the same value, and with tolerances where the expected number is worked out separately.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "velqa-world/clips.hpp"
#include "velqa-world/launch_cinematic.hpp"
#include "velqa-world/piece_scene.hpp"
#include "velqa-world/result_cinematic.hpp"
#include "world_play.hpp"

namespace velqa::world {
namespace {

using test::kFrame;
using test::pc;

// A resting piece sits 0.001 above the board plane with no rotation and is not hidden. Ids are
// cast to int in the messages because a uint8_t would print as a character.
void expect_on_square(const PieceInstance& inst, const core::Piece& p) {
    EXPECT_FLOAT_EQ(inst.x, square_x(p.file)) << int(p.id);
    EXPECT_FLOAT_EQ(inst.y, 0.001f) << int(p.id);
    EXPECT_FLOAT_EQ(inst.z, square_z(p.rank)) << int(p.id);
    EXPECT_EQ(inst.rx, 0.0f);
    EXPECT_EQ(inst.ry, 0.0f);
    EXPECT_EQ(inst.rz, 0.0f);
    EXPECT_EQ(inst.hidden, 0) << int(p.id);
}

// Each test gets its own world, built before SetUp runs and then given the shard specs of the
// asset. Those specs come back empty when the asset cannot be loaded, so a test that needs shards
// has to assert that they are there.
class WorldScene : public ::testing::Test {
protected:
    void SetUp() override { board_world_set_shard_specs(w, test::asset_shard_specs()); }
    BoardWorld w = board_world_new(core::initial_position_pieces(), core::Side::Red, false);
};

TEST_F(WorldScene, QuietWorldPutsEveryPieceOnItsSquare) {
    w.human_side = core::Side::Black;
    const PieceScene s = build_piece_scene(w);
    ASSERT_EQ(s.pieces.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i) {
        const core::Piece& p = w.pieces[i];
        expect_on_square(s.pieces[i], p);
        EXPECT_EQ(s.pieces[i].scale, 1.0f);
        EXPECT_EQ(s.pieces[i].id, p.id);
        // The mesh is the character code of the kind's letter, looked up by enum value. Reordering
        // the kinds without reordering this string would break the check.
        EXPECT_EQ(s.pieces[i].mesh, static_cast<std::uint32_t>("kaehrcp"[int(p.kind)]));
        EXPECT_EQ(s.pieces[i].side, static_cast<std::uint8_t>(p.side));
        EXPECT_EQ(s.pieces[i].yaw, 0.0f);
    }
    EXPECT_TRUE(s.shards.empty() && s.dust.empty() && s.marks.empty());
    EXPECT_FALSE(s.result || s.launch || s.check_lift);
    EXPECT_EQ(s.view_side, 1);
    EXPECT_EQ(s.game_result, BoardResult::Ongoing);
    EXPECT_EQ(s.side_to_move, 0);
}

TEST_F(WorldScene, SelectionMarksAndHover) {
    board_world_apply(w, WorldCommand::select(25));  // red cannon b2
    // Twelve frames are 0.2 s, enough for the lift to leave its resting values before the picture
    // is taken.
    for (int i = 0; i < 12; ++i) board_world_update(w, kFrame);
    const PieceScene s = build_piece_scene(w);
    ASSERT_FALSE(s.marks.empty());
    // The selected piece's mark comes first, followed by one mark per legal destination in the
    // order the rules code lists them, so destination i is found at index 1 + i.
    EXPECT_EQ(s.marks[0], BoardMark{SelectedMark{25}});
    const auto dests = core::legal_destinations(w.pieces, *test::by_id(w, 25));
    ASSERT_EQ(s.marks.size(), 1 + dests.size());
    for (std::size_t i = 0; i < dests.size(); ++i)
        EXPECT_EQ(s.marks[1 + i], (BoardMark{DestinationMark{{dests[i].file, dests[i].rank}}}));
    // The raised piece: lifted, tipped back by its tilt, grown.
    const PieceLift& lift = w.lifts.at(0);
    const PieceInstance& inst = s.pieces[25];
    // The lift is added to the resting height of 0.001. The tilt is kept in degrees and becomes a
    // negative rotation in radians, so a tilt of 10 gives about -0.1745.
    EXPECT_FLOAT_EQ(inst.y, 0.001f + lift.lift);
    EXPECT_FLOAT_EQ(inst.rx, -lift.tilt * 3.14159265f / 180.0f);
    EXPECT_EQ(inst.scale, lift.scale);
    EXPECT_GT(inst.scale, 1.0f);

    // A selected piece without a legal move gives the Selected mark alone.
    BoardWorld stuck = board_world_new({pc(core::Side::Black, core::PieceKind::General, 0, 4, 0),
                                        pc(core::Side::Red, core::PieceKind::General, 16, 3, 9),
                                        pc(core::Side::Red, core::PieceKind::Elephant, 17, 2, 9),
                                        pc(core::Side::Red, core::PieceKind::Soldier, 18, 0, 7),
                                        pc(core::Side::Red, core::PieceKind::Soldier, 19, 4, 7)},
                                       core::Side::Red, false);
    // The elephant on file 2, rank 9 could only go two steps diagonally to files 0 and 4 on rank
    // 7, and its own soldiers hold both squares. The generals stand on different files, so neither
    // faces the other.
    board_world_apply(stuck, WorldCommand::select(17));
    ASSERT_EQ(stuck.selected, 17);
    ASSERT_TRUE(core::legal_destinations(stuck.pieces, *test::by_id(stuck, 17)).empty());
    const PieceScene ss = build_piece_scene(stuck);
    ASSERT_EQ(ss.marks.size(), 1u);
    EXPECT_EQ(ss.marks[0], BoardMark{SelectedMark{17}});
}

TEST_F(WorldScene, MidMoveSnapshot) {
    // The move is written as target file, target rank, piece id: piece 25 goes from rank 7 to rank
    // 4 on file 1.
    board_world_apply(w, WorldCommand::move(core::Move{1, 4, 25}));
    for (int i = 0; i < 12; ++i) board_world_update(w, kFrame);
    ASSERT_TRUE(w.motion);
    const PieceScene s = build_piece_scene(w);
    const auto pose = moving_piece_pose(w);
    ASSERT_TRUE(pose);
    const PieceInstance& mover = s.pieces[25];
    // The scene must take the mover's pose unchanged from the motion code, so these comparisons
    // are exact.
    EXPECT_EQ(mover.x, pose->x);
    EXPECT_EQ(mover.y, pose->y);
    EXPECT_EQ(mover.z, pose->z);
    EXPECT_EQ(mover.rx, pose->rx);
    EXPECT_EQ(mover.scale, pose->size);
    EXPECT_GT(mover.y, 0.001f);
    // z grows with the rank, so a piece on its way from rank 7 to rank 4 lies strictly between the
    // two.
    EXPECT_LT(mover.z, square_z(7));
    EXPECT_GT(mover.z, square_z(4));
    EXPECT_TRUE(s.marks.empty()) << "no last-move mark while a move animates";
    for (std::size_t i = 0; i < 32; ++i)
        if (i != 25) expect_on_square(s.pieces[i], w.pieces[i]);

    while (w.motion) board_world_update(w, kFrame);
    const PieceScene after = build_piece_scene(w);
    ASSERT_EQ(after.marks.size(), 1u);
    // The mark holds the source square and then the target. It appears only after the motion has
    // ended, when the piece list also gives the new square.
    EXPECT_EQ(after.marks[0], (BoardMark{LastMoveMark{{1, 7}, {1, 4}}}));
    expect_on_square(after.pieces[25], w.pieces[25]);
}

TEST_F(WorldScene, MidCaptureSnapshot) {
    ASSERT_FALSE(w.physics.shard_specs.empty());
    board_world_apply(w, WorldCommand::move(core::Move{1, 0, 25}));  // cannon takes the horse b9
    while (w.motion && !w.motion->fired) board_world_update(w, kFrame);
    ASSERT_TRUE(w.motion);
    for (int i = 0; i < 2 && w.motion; ++i) board_world_update(w, kFrame);
    ASSERT_TRUE(w.motion) << "the mover keeps flying after the hit";
    const PieceScene s = build_piece_scene(w);

    // The victim (horse id 1, still listed) is hidden; the shards stand in for it.
    ASSERT_EQ(s.pieces.size(), 32u);
    EXPECT_EQ(s.pieces[1].id, 1);
    EXPECT_EQ(s.pieces[1].hidden, 1);
    ASSERT_EQ(s.shards.size(), w.physics.shards.size());
    ASSERT_FALSE(s.shards.empty());
    for (std::size_t i = 0; i < s.shards.size(); ++i) {
        const ShardBody& b = w.physics.shards[i];
        const BodyPose bp = w.physics.world.pose(b.body);
        // A shard's place comes from its physics body, while its spec index and age come from the
        // shard record; the scene joins the two.
        EXPECT_EQ(s.shards[i].position, bp.translation);
        EXPECT_EQ(s.shards[i].rotation, bp.rotation);
        EXPECT_EQ(s.shards[i].spec_index, b.spec_index);
        EXPECT_EQ(s.shards[i].serial, 1u);
        // Shards carry the kind letter and side of the captured piece, here the black horse, not
        // those of the cannon that took it.
        EXPECT_EQ(s.shards[i].mesh, static_cast<std::uint32_t>('h'));
        EXPECT_EQ(s.shards[i].side, 1);
        EXPECT_EQ(s.shards[i].age, b.age);
    }
    // Dust: 90 puffs from the capture square, drawn where their velocity carried them.
    ASSERT_EQ(s.dust.size(), 90u);
    for (std::size_t i = 0; i < s.dust.size(); ++i) {
        const DustPuff& d = w.puffs[i];
        // A puff keeps its birth point and starting velocity, and its place is computed from its
        // age. Velocity decaying as exp(-2t) integrates to this factor: at an age of 0.1 s it is
        // about 0.0906, and it never reaches 0.5, so a puff travels less than half its starting
        // velocity.
        const float f = (1.0f - std::exp(-2.0f * d.age)) / 2.0f;
        EXPECT_FLOAT_EQ(s.dust[i].x, d.x + d.vx * f);
        EXPECT_FLOAT_EQ(s.dust[i].z, d.z + d.vz * f);
        EXPECT_GE(s.dust[i].y, 0.001f);
        // Opacity falls in a straight line from 0.6 at birth to 0 at 0.9 s, so a puff aged 0.45 s
        // is drawn at 0.3.
        EXPECT_FLOAT_EQ(s.dust[i].opacity, (1.0f - d.age / 0.9f) * 0.6f);
        EXPECT_EQ(s.dust[i].tag, 1u);
        EXPECT_NEAR(d.x, square_x(1), 1e-7f);
        EXPECT_NEAR(d.z, square_z(0), 1e-7f);
    }
    ASSERT_TRUE(s.impact_flash);
    EXPECT_FLOAT_EQ(s.impact_flash->x, square_x(1));
    EXPECT_GT(s.shake, 0.0f);
    EXPECT_TRUE(s.marks.empty());

    // The still picture of the same moment: no effects, everyone on its square.
    const PieceScene rest = build_piece_scene_at_rest(w);
    EXPECT_TRUE(rest.shards.empty());
    EXPECT_TRUE(rest.dust.empty());
    EXPECT_FALSE(rest.impact_flash || rest.check_lift || rest.result || rest.launch);
    EXPECT_EQ(rest.view_side, 2);
    EXPECT_EQ(rest.shake, 0.0f);
    EXPECT_EQ(rest.world_clock, 0.0f);
    // This includes the horse hidden in the live picture: at rest, every listed piece is visible
    // on the square its record names.
    for (std::size_t i = 0; i < 32; ++i) expect_on_square(rest.pieces[i], w.pieces[i]);
}

TEST_F(WorldScene, NewGameDropPoses) {
    board_world_new_game_drop(w);
    // The clock is set directly, without updates, to half of the 0.42 s fall.
    w.new_game_drop = 0.21f;
    const PieceScene s = build_piece_scene(w);
    for (std::size_t i = 0; i < 32; ++i) {
        const core::Piece& p = w.pieces[i];
        const PieceInstance& inst = s.pieces[i];
        if (p.kind == core::PieceKind::General) {
            // A general falls from 0.16 with the distance growing as the square of time: 0.9070295
            // times 0.42 squared is 0.16, which puts the landing at 0.42 s. At 0.21 s it has
            // dropped 0.04, so it stands at 0.12 plus the resting 0.001.
            EXPECT_NEAR(inst.y, 0.16 - 0.9070295 * 0.21 * 0.21 + 0.001, 1e-6);
            EXPECT_EQ(inst.hidden, 0);
        }
        if (p.kind == core::PieceKind::Soldier) {
            // Soldiers have not begun to fall at this time, so they wait hidden at the full
            // height.
            EXPECT_NEAR(inst.y, 0.161, 1e-6);
            EXPECT_EQ(inst.hidden, 1);
        }
    }
    const DropPose at_landing = drop_bounce_pose(0.42, 7);
    EXPECT_NEAR(at_landing.height, 0.0, 1e-12);
    EXPECT_EQ(at_landing.impacts, 1u);
    EXPECT_NEAR(at_landing.tilt_x, 0.0, 1e-12);
    EXPECT_NEAR(at_landing.tilt_z, 0.0, 1e-12);
    // A time before the piece's own start gives the starting height, and a time long after gives
    // the final count of three impacts.
    EXPECT_EQ(drop_bounce_pose(-1.0, 7).height, 0.16);
    EXPECT_EQ(drop_bounce_pose(5.0, 7).impacts, 3u);
    // 0.1344 is half of the first rebound's length of 0.2688.
    EXPECT_GT(drop_bounce_pose(0.42 + 0.1344, 7).height, 0.007);  // the first rebound's top

    // Each rebound keeps 0.32 of the speed before it: 0.7619048 becomes 0.2438095 and then
    // 0.0780190. The length of an arc shrinks by the same factor, from 0.2688 to 0.0860160. An arc
    // starts where the previous one ends, so 0.42 + 0.2688 gives 0.6888, and adding 0.0860160
    // gives the third impact at 0.7748160.
    const auto arcs = drop_bounce_arcs();
    EXPECT_NEAR(arcs[0].start, 0.42, 1e-9);
    EXPECT_NEAR(arcs[0].speed, 0.2438095, 1e-7);
    EXPECT_NEAR(arcs[0].length, 0.2688, 1e-7);
    EXPECT_NEAR(arcs[1].start, 0.6888, 1e-7);
    EXPECT_NEAR(arcs[1].speed, 0.0780190, 1e-7);
    EXPECT_NEAR(arcs[1].length, 0.0860160, 1e-7);
    const auto impacts = drop_impact_list();
    EXPECT_NEAR(impacts[0].speed, 0.7619048, 1e-7);
    EXPECT_NEAR(impacts[2].time, 0.7748160, 1e-7);
    EXPECT_NEAR(drop_duration(), 1.674816, 1e-6);
}

TEST_F(WorldScene, LaunchPosesAndTheHold) {
    board_world_start_launch_cinematic(w);
    // Jumps to any launch time without running updates, which works because the poses follow from
    // the clock and the stored flights. The calls can therefore go in any order.
    auto at = [&](double clock) {
        w.launch_cine->clock = clock;
        return build_piece_scene(w);
    };
    const PieceScene start = at(0.0);
    ASSERT_TRUE(start.launch);
    EXPECT_EQ(start.launch->flights.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(start.pieces[i].hidden, 1);
        EXPECT_FLOAT_EQ(start.pieces[i].x, square_x(w.pieces[i].file));
    }
    // A soldier in flight sits between its start point and its square.
    const LaunchFlight f = w.launch_cine->flights[0];
    std::size_t idx = 0;
    while (w.pieces[idx].id != f.id) ++idx;
    // Halfway between takeoff and landing the piece has to be visible, below its start height and
    // still clear of the board.
    const PieceScene mid = at((f.takeoff + f.land) / 2.0);
    EXPECT_EQ(mid.pieces[idx].hidden, 0);
    EXPECT_GT(mid.pieces[idx].y, 0.01f);
    EXPECT_LT(mid.pieces[idx].y, f.start_y);
    // The 0.12 s hold at 2.2 s shows the same picture.
    const PieceScene a = at(2.2), b = at(2.32);
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(a.pieces[i].y, b.pieces[i].y);
        EXPECT_EQ(a.pieces[i].rx, b.pieces[i].rx);
        EXPECT_EQ(a.pieces[i].rz, b.pieces[i].rz);
        EXPECT_EQ(a.pieces[i].hidden, 0);
    }
    // Long after landing every piece rests on its square.
    const PieceScene end = at(4.9);
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_NEAR(end.pieces[i].y, 0.001f, 1e-6f);
        EXPECT_NEAR(end.pieces[i].rx, 0.0f, 1e-5f);
    }
}

TEST_F(WorldScene, ResultCinematicSnapshot) {
    result_banner(w, BoardResult::RedWins);
    // The result has begun but its clock has not been advanced yet, so no piece may have moved.
    const PieceScene before_hit = build_piece_scene(w);
    ASSERT_TRUE(before_hit.result);
    for (std::size_t i = 0; i < 32; ++i) expect_on_square(before_hit.pieces[i], w.pieces[i]);

    while (w.result_cine->clock < 1.1) board_world_update(w, kFrame);
    const PieceScene s = build_piece_scene(w);
    ASSERT_TRUE(s.result);
    EXPECT_EQ(s.result->clock, w.result_cine->clock);
    EXPECT_EQ(s.result->sparks.size(), 70u);
    EXPECT_EQ(s.result->text, w.result_cine->text);
    int thrown = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const core::Piece& p = w.pieces[i];
        const KickRecord& k = w.result_cine->kicks[i];
        // Kicks are stored in piece list order, and the check below pairs them by index.
        ASSERT_EQ(k.id, p.id);
        const PieceInstance& inst = s.pieces[i];
        // Pieces move outwards along their kick direction, never towards the centre.
        const double out = (inst.x - square_x(p.file)) * k.dir_x + (inst.z - square_z(p.rank)) * k.dir_z;
        // This is the displacement projected on the kick direction: a piece shifted by 0.01 along
        // its own direction gives 0.01, and one pulled back gives a negative value. The small
        // tolerance absorbs float rounding for pieces that have not moved.
        EXPECT_GE(out, -1e-6) << int(p.id);
        EXPECT_GE(inst.y, 0.001f - 1e-6f);
        if (inst.y > 0.0015f) ++thrown;
    }
    EXPECT_GT(thrown, 0) << "the pieces near the centre fly up";
}

TEST_F(WorldScene, SameWorldsGiveTheSamePictures) {
    // Two worlds built alike and driven alike draw the same shards, dust and kicks.
    BoardWorld other = board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    board_world_set_shard_specs(other, test::asset_shard_specs());
    // The second world runs only after the first has finished, so any state shared between worlds
    // would make the two pictures differ. The run covers a capture, 40 frames, a result and 70
    // more frames, which brings physics, dust and kicks into play.
    for (BoardWorld* x : {&w, &other}) {
        board_world_apply(*x, WorldCommand::move(core::Move{1, 0, 25}));
        for (int i = 0; i < 40; ++i) board_world_update(*x, kFrame);
        result_banner(*x, BoardResult::RedWins);
        for (int i = 0; i < 70; ++i) board_world_update(*x, kFrame);
    }
    const PieceScene a = build_piece_scene(w), b = build_piece_scene(other);
    ASSERT_EQ(a.shards.size(), b.shards.size());
    ASSERT_FALSE(a.shards.empty());
    for (std::size_t i = 0; i < a.shards.size(); ++i) {
        EXPECT_EQ(a.shards[i].position, b.shards[i].position) << i;
        EXPECT_EQ(a.shards[i].rotation, b.shards[i].rotation) << i;
    }
    ASSERT_EQ(a.pieces.size(), b.pieces.size());
    for (std::size_t i = 0; i < a.pieces.size(); ++i) {
        EXPECT_EQ(a.pieces[i].x, b.pieces[i].x);
        EXPECT_EQ(a.pieces[i].y, b.pieces[i].y);
        EXPECT_EQ(a.pieces[i].rz, b.pieces[i].rz);
    }
    ASSERT_TRUE(a.result && b.result);
    EXPECT_EQ(a.result->sparks.size(), b.result->sparks.size());
    EXPECT_EQ(a.result->sparks.at(5).x, b.result->sparks.at(5).x);
    EXPECT_EQ(w.sound_cues, other.sound_cues);
    // Equal generator states also reveal an extra draw that has not changed anything visible yet.
    EXPECT_EQ(w.rng, other.rng);
    EXPECT_EQ(w.puff_rng, other.puff_rng);
}

}  // namespace
}  // namespace velqa::world

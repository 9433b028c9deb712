/*
 * Checks the motion clips from the curve sampler up to the poses built on it. Sampled tracks are
 * compared with reference PCHIP values, then the clip library is checked for its size, durations,
 * marks and key order. The hover pose and the pose of a moving piece are tested at times where the
 * curves have known values. The moving-piece tests set w.motion by hand and change only its
 * elapsed time, so they need neither a game move nor the update loop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "velqa-world/clips.hpp"
#include "velqa-world/world.hpp"

namespace velqa::world {
namespace {

// One track with the values it should give. The expected list reuses TrackKey as a plain (time,
// value) pair; those entries are sample points, not keys.
struct PchipCase {
    const char* name;
    std::vector<TrackKey> keys;
    std::vector<TrackKey> expected;  // (t, value)
};

// Each case samples nine evenly spaced times from 0.05 s before the first key to 0.05 s after the
// last, then the middle of each key interval, then the point 30 percent into it. The two outer
// samples check that the curve holds its end values instead of extrapolating.
const std::vector<PchipCase>& pchip_cases() {
    // A function-local static is built once, on the first call, so returning a reference to it
    // stays valid for the whole run.
    static const std::vector<PchipCase> cases = {
        // Made once with scipy.interpolate.PchipInterpolator (keys and times rounded to f32).
        {"sikao_lift",
         {{0.0f, 1.0f}, {0.5f, 1.07409799f}, {1.0f, 1.13886297f}, {1.5f, 1.07433105f}, {2.0f, 1.0f}},
         {{-0.0500000007f, 1.0f},
          {0.212500006f, 1.0326646f},
          {0.474999994f, 1.0706289f},
          {0.737500012f, 1.11310286f},
          {1.0f, 1.13886297f},
          {1.26250005f, 1.1132239f},
          {1.52499998f, 1.07086283f},
          {1.78750002f, 1.03282393f},
          {2.04999995f, 1.0f},
          {0.25f, 1.03825483f},
          {0.75f, 1.11512021f},
          {1.25f, 1.11523272f},
          {1.75f, 1.03843363f},
          {0.150000006f, 1.02322912f},
          {0.649999976f, 1.09824755f},
          {1.14999998f, 1.12927648f},
          {1.64999998f, 1.05311147f}}},
        {"sikao_tilt",
         {{0.0f, 0.0f}, {0.5f, 5.0f}, {1.0f, 0.0f}, {1.5f, -5.0f}, {2.0f, 0.0f}},
         {{-0.0500000007f, 0.0f},
          {0.212500006f, 3.34687507f},
          {0.474999994f, 4.98749999f},
          {0.737500012f, 3.27960923f},
          {1.0f, 0.0f},
          {1.26250005f, -3.27960996f},
          {1.52499998f, -4.98750002f},
          {1.78750002f, -3.34687473f},
          {2.04999995f, 0.0f},
          {0.25f, 3.75f},
          {0.75f, 3.125f},
          {1.25f, -3.125f},
          {1.75f, -3.75f},
          {0.150000006f, 2.55000008f},
          {0.649999976f, 4.23500022f},
          {1.14999998f, -1.81499968f},
          {1.64999998f, -4.55000014f}}},
        {"ma_xiang_yidong_up_tilt",
         {{0.0f, -19.2838993f},
          {0.133332998f, -19.2840004f},
          {0.233333007f, 0.0f},
          {0.300000012f, 20.0f},
          {0.333332986f, 20.0f},
          {0.366667002f, 0.0f}},
         {{-0.0500000007f, -19.2838993f},
          {0.00833337568f, -19.2839171f},
          {0.0666667521f, -19.2839878f},
          {0.125000119f, -19.2840004f},
          {0.183333501f, -12.6196673f},
          {0.241666883f, 2.37945596f},
          {0.30000025f, 20.0f},
          {0.358333617f, 7.34367142f},
          {0.416667014f, -7.10542736e-15f},
          {0.0666664988f, -19.2839878f},
          {0.183333009f, -12.6197803f},
          {0.266666502f, 11.9851949f},
          {0.316666484f, 20.0f},
          {0.349999994f, 13.7500196f},
          {0.0399998985f, -19.2839657f},
          {0.163332999f, -16.6194586f},
          {0.253333122f, 6.65459787f},
          {0.309999913f, 20.0f},
          {0.343333185f, 17.5700126f}}},
        {"ju_chi_up_lift",
         {{0.0f, 1.00854599f},
          {0.133332998f, 2.64611197f},
          {0.200000003f, 0.550000012f},
          {0.233333007f, 0.407406986f},
          {0.300000012f, 0.0f}},
         {{-0.0500000007f, 1.00854599f},
          {1.49011614e-09f, 1.00854605f},
          {0.0500000045f, 2.24631746f},
          {0.100000001f, 2.62052558f},
          {0.150000006f, 2.34028679f},
          {0.200000003f, 0.550000012f},
          {0.25f, 0.320390265f},
          {0.300000012f, 4.94396191e-17f},
          {0.350000024f, 4.94396191e-17f},
          {0.0666664988f, 2.44141622f},
          {0.166666508f, 1.6559246f},
          {0.216666505f, 0.47033561f},
          {0.266666502f, 0.223681262f},
          {0.0399998985f, 2.08442682f},
          {0.153333098f, 2.22251779f},
          {0.209999904f, 0.495538826f},
          {0.253333122f, 0.30183445f}}},
        {"pao_chi_up_fly_lift",
         {{0.0f, 1.00854599f}, {0.200000003f, 3.87602711f}, {0.466666996f, 4.30584621f}},
         {{-0.0500000007f, 1.00854599f},
          {0.0208333749f, 1.42044268f},
          {0.0916667506f, 2.72722247f},
          {0.162500128f, 3.64989502f},
          {0.233333498f, 3.97137302f},
          {0.304166883f, 4.13806387f},
          {0.375000238f, 4.25068707f},
          {0.445833623f, 4.30290572f},
          {0.516667008f, 4.30584621f},
          {0.100000001f, 2.86175937f},
          {0.333333492f, 4.19134715f},
          {0.0600000024f, 2.17182881f},
          {0.280000091f, 4.08695076f}}},
        {"two_keys",
         {{0.100000001f, 2.0f}, {0.5f, -1.0f}},
         {{0.0500000007f, 2.0f},
          {0.112500004f, 1.90624998f},
          {0.174999997f, 1.43750003f},
          {0.237499997f, 0.96875003f},
          {0.300000012f, 0.499999916f},
          {0.362500012f, 0.0312499144f},
          {0.425000012f, -0.437500087f},
          {0.487500012f, -0.906250089f},
          {0.550000012f, -1.0f},
          {0.300000012f, 0.499999916f},
          {0.219999999f, 1.10000002f}}},
        {"uneven_steep",
         {{0.0f, 0.0f}, {0.0500000007f, 1.0f}, {1.0f, 1.20000005f}, {1.10000002f, 5.0f}},
         {{-0.0500000007f, 0.0f},
          {0.100000001f, 1.02665494f},
          {0.25f, 1.07741673f},
          {0.400000006f, 1.09728943f},
          {0.550000012f, 1.10287858f},
          {0.699999988f, 1.1107897f},
          {0.850000024f, 1.13762836f},
          {1.0f, 1.20000005f},
          {1.14999998f, 5.0f},
          {0.0250000004f, 0.627496894f},
          {0.524999976f, 1.10223426f},
          {1.04999995f, 2.58714924f},
          {0.0150000006f, 0.368414234f},
          {0.335000008f, 1.09140572f},
          {1.02999997f, 1.76712112f}}},
    };
    return cases;
}

// The references include flat stretches, steep uneven intervals and changes of direction, where a
// sampler with other slope rules at the keys would drift from PCHIP.
TEST(WorldClips, SampleTrackMatchesPchipReference) {
    for (const auto& c : pchip_cases()) {
        // The tolerance grows with the largest key value of the track, because float error does
        // too: a tilt track reaching 20 may be off by 4e-4, and a track that stays within 1 by
        // 2e-5.
        float span = 0.0f;
        for (const auto& k : c.keys) span = std::max(span, std::fabs(k.value));
        for (const auto& e : c.expected) {
            EXPECT_NEAR(sample_track(c.keys, e.time), e.value, 2e-5f * std::max(span, 1.0f))
                << c.name << " at t=" << e.time;
        }
    }
}

TEST(WorldClips, SampleTrackSingleKeyIsConstantAndTwoKeysAreTheChord) {
    const std::vector<TrackKey> one{{0.3f, 1.15f}};
    // A single key has no interval to interpolate, so its value must hold before, at and after its
    // time.
    for (float t : {-1.0f, 0.0f, 0.3f, 5.0f}) EXPECT_EQ(sample_track(one, t), 1.15f);
    const std::vector<TrackKey> two{{0.0f, 1.0f}, {1.0f, 3.0f}};
    // With two keys both end slopes equal the slope of the chord, so the cubic becomes a straight
    // line: at t = 0.25 the value is 1.5.
    for (float t : {0.1f, 0.25f, 0.5f, 0.9f}) EXPECT_NEAR(sample_track(two, t), 1.0f + 2.0f * t, 1e-6f);
}

// PCHIP keeps each interval between the values of its two keys, unlike an ordinary cubic spline,
// which can swing past a peak. The lift therefore has to stay between 1.0 and the middle key,
// 1.138863.
TEST(WorldClips, SikaoLiftNeverOvershootsItsPeak) {
    const MotionClip* c = find_clip("sikao");
    ASSERT_NE(c, nullptr);
    // Steps of 1 ms from 0 to 2 s cover the whole clip, both ends included.
    for (int i = 0; i <= 2000; ++i) {
        const float v = sample_track(c->channels[0], 0.001f * static_cast<float>(i));
        EXPECT_LE(v, 1.138863f + 1e-6f);
        EXPECT_GE(v, 1.0f - 1e-6f);
    }
}

TEST(WorldClips, LibraryHoldsEveryClipWithItsDuration) {
    // An empty mark2 means that the clip has no second mark. The comparison is between optionals,
    // so a clip with an unexpected mark fails as well as one with a wrong value.
    struct Row {
        const char* name;
        float duration;
        std::optional<float> mark2;
    };
    const Row rows[] = {
        {"qifei_sikao", 0.133333f, {}},
        {"sikao", 2.0f, {}},
        {"ju_pao_yidong_left", 0.133333f, {}},
        {"ma_xiang_yidong_up", 0.366667f, {}},
        {"ju_chi_right", 0.3f, 0.2f},
        {"pao_chi_down", 0.266667f, 0.2f},
        {"ma_xiang_chi_right", 0.566667f, 0.5f},
        {"ju_pao_yidong_down_fly", 0.466667f, {}},
        {"pao_chi_right_fly", 0.466667f, {}},
        {"xiang_yidong_down", 0.433333f, {}},
    };
    EXPECT_EQ(clip_library().size(), 36u);
    for (const auto& r : rows) {
        const MotionClip* c = find_clip(r.name);
        // The fatal assertion is needed because the lines below dereference c.
        ASSERT_NE(c, nullptr) << r.name;
        EXPECT_FLOAT_EQ(clip_duration(*c), r.duration) << r.name;
        EXPECT_EQ(c->mark2, r.mark2) << r.name;
        // Key times must strictly increase within a channel: two equal times would make an
        // interval of zero length, and the slope over it would divide by zero. Starting at index 1
        // lets channels with a single key pass.
        for (const auto& ch : c->channels)
            for (std::size_t i = 1; i < ch.size(); ++i) EXPECT_LT(ch[i - 1].time, ch[i].time) << r.name;
    }
    // An unknown name gives a null pointer rather than a nearby clip, so callers have to test the
    // result.
    EXPECT_EQ(find_clip("ju_chi_up_flyx"), nullptr);
    // Rows that share contents are separate entries.
    EXPECT_NE(find_clip("ma_xiang_chi_left"), find_clip("ma_xiang_chi_right"));
    // "ju_pao_yidong_down_fly" has single-key size and channel-3 curves.
    EXPECT_EQ(find_clip("ju_pao_yidong_down_fly")->channels[2].size(), 1u);
}

// The pose first plays a rise of 0.133333 s and then repeats a 2 s loop. Time 2.133333 is thus the
// start of the second round and has to match the pose at 0.133333, or the piece would jump at each
// repeat.
TEST(WorldClips, HoverPoseRisesThenLoops) {
    const HoverPose start = hover_pose(0.0f);
    EXPECT_FLOAT_EQ(start.lift, 0.0f);
    EXPECT_FLOAT_EQ(start.size, 1.0f);
    const HoverPose top = hover_pose(0.133333f);
    EXPECT_NEAR(top.lift, 0.013f, 1e-6f);
    EXPECT_NEAR(top.tilt, 0.0f, 1e-6f);
    EXPECT_NEAR(top.size, 1.15f, 1e-6f);
    const HoverPose again = hover_pose(2.133333f);
    EXPECT_NEAR(again.lift, top.lift, 1e-5f);
    EXPECT_NEAR(again.tilt, top.tilt, 1e-3f);
    EXPECT_NEAR(again.size, top.size, 1e-6f);
    // Half a second into the loop is a key of the sikao curves: tilt 5 and lift 1.074098. Lift
    // tracks count in units of 0.013, so the height is about 0.01396.
    const HoverPose rock = hover_pose(0.133333f + 0.5f);
    EXPECT_NEAR(rock.tilt, 5.0f, 1e-3f);
    EXPECT_NEAR(rock.lift, 1.074098f * 0.013f, 1e-6f);
}

class WorldMovingPose : public ::testing::Test {
protected:
    // Puts a made-up motion on a start-position world. Track 0 is the lift in units of 0.013,
    // track 1 the tilt in degrees and track 2 a constant size. Lift and tilt peak at 0.2 s, which
    // is also the middle of the travel from 0.1 to 0.3 s, so one sample time gives round numbers
    // for all of them. Callers set elapsed themselves.
    BoardWorld world_with_motion(const char* direction, core::Move mv) {
        BoardWorld w = board_world_new(core::initial_position_pieces(), core::Side::Red, false);
        PieceMotion m;
        m.tracks[0] = {{0.0f, 0.0f}, {0.2f, 2.0f}, {0.4f, 0.0f}};
        m.tracks[1] = {{0.0f, 0.0f}, {0.2f, 30.0f}, {0.4f, 0.0f}};
        m.tracks[2] = {{0.0f, 1.0f}};
        m.direction = direction;
        m.travel_start = 0.1f;
        m.travel_end = 0.3f;
        m.end_time = 0.4f;
        m.mv = mv;
        w.motion = m;
        return w;
    }
    // Returns a reference into w.pieces, so the world has to outlive it and its piece list must
    // not change meanwhile. The throw makes a wrong id fail the test instead of returning a
    // dangling reference.
    const core::Piece& piece(const BoardWorld& w, std::uint8_t id) {
        for (const auto& p : w.pieces)
            if (p.id == id) return p;
        throw std::runtime_error("no piece");
    }
};

TEST_F(WorldMovingPose, TravelsFromOriginToDestinationWithSmootherstep) {
    const std::uint8_t id = core::initial_position_pieces().back().id;
    BoardWorld w = world_with_motion("up", core::Move{0, 0, id});
    const core::Piece& p = piece(w, id);
    // Before travel_start the piece may already lift and tilt, but it must not leave its square.
    w.motion->elapsed = 0.05f;
    auto at_start = moving_piece_pose(w);
    ASSERT_TRUE(at_start);
    EXPECT_FLOAT_EQ(at_start->x, square_x(p.file));
    EXPECT_FLOAT_EQ(at_start->z, square_z(p.rank));
    // After travel_end the piece stands over its destination although the motion itself runs on to
    // 0.4 s.
    w.motion->elapsed = 0.35f;
    auto at_end = moving_piece_pose(w);
    EXPECT_FLOAT_EQ(at_end->x, square_x(0));
    EXPECT_FLOAT_EQ(at_end->z, square_z(0));
    w.motion->elapsed = 0.2f;  // u = 0.5: halfway, lift 2 units, tilt 30 degrees
    auto mid = moving_piece_pose(w);
    // Smootherstep, 6u^5 - 15u^4 + 10u^3, gives exactly 0.5 at u = 0.5, so the plain average of
    // both squares is the right value.
    EXPECT_NEAR(mid->x, (square_x(p.file) + square_x(0)) / 2, 1e-6f);
    // The height is the lift, 2 * 0.013, plus the resting height of 0.001, together 0.027.
    EXPECT_NEAR(mid->y, 2.0f * 0.013f + 0.001f, 1e-6f);
    EXPECT_NEAR(mid->rx, -30.0f * 3.14159265f / 180.0f, 1e-5f);
    EXPECT_EQ(mid->rz, 0.0f);
}

TEST_F(WorldMovingPose, DirectionPicksTheTippingAxis) {
    const std::uint8_t id = core::initial_position_pieces().back().id;
    struct Row {
        const char* dir;
        float rx_sign, rz_sign;
    };
    // Moves along the ranks tip the piece about x and moves along the files about z, with opposite
    // signs for opposite directions. At the peak the angle is 30 degrees, about 0.5236 rad, and
    // the other axis stays at 0.
    for (const Row r : {Row{"down", 1, 0}, Row{"up", -1, 0}, Row{"left", 0, 1}, Row{"right", 0, -1}}) {
        BoardWorld w = world_with_motion(r.dir, core::Move{4, 4, id});
        // The axis comes from the direction string alone: all four rows use the same destination
        // square.
        w.motion->elapsed = 0.2f;
        auto pose = moving_piece_pose(w);
        ASSERT_TRUE(pose);
        const float a = 30.0f * 3.14159265f / 180.0f;
        EXPECT_NEAR(pose->rx, r.rx_sign * a, 1e-5f) << r.dir;
        EXPECT_NEAR(pose->rz, r.rz_sign * a, 1e-5f) << r.dir;
        EXPECT_EQ(pose->ry, 0.0f);
    }
}

TEST_F(WorldMovingPose, NothingWithoutMotionOrMover) {
    BoardWorld w = board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    EXPECT_FALSE(moving_piece_pose(w));
    // No piece has id 77, so the motion has nobody to move and the result is empty, just as it is
    // without a motion.
    w = world_with_motion("up", core::Move{0, 0, 77});
    EXPECT_FALSE(moving_piece_pose(w));
}

TEST(WorldClips, NegativeOrNanLiftIsGround) {
    BoardWorld w = board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    PieceMotion m;
    // Two equal keys keep the lift at -1 throughout. Taken as it is, that would put the piece at
    // -0.013 + 0.001 = -0.012, below the board; the lift is clamped to 0 instead and only the
    // resting height of 0.001 remains.
    m.tracks[0] = {{0.0f, -1.0f}, {1.0f, -1.0f}};
    m.mv = core::Move{0, 0, core::initial_position_pieces()[0].id};
    m.direction = "down";
    // With elapsed at 0.5 the sample falls inside both the track and the travel, so the result
    // comes from the clamp and not from the end of the motion.
    m.travel_end = 1.0f;
    m.elapsed = 0.5f;
    w.motion = m;
    EXPECT_FLOAT_EQ(moving_piece_pose(w)->y, 0.001f);
}

}  // namespace
}  // namespace velqa::world

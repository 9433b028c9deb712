/*
 * Checks the physical sweep that carries pieces from the board into the side trays. A sweep world
 * is built from board pieces and from poses already in the trays; the setup board holds it while
 * it runs, steps it in setup_sweep_board, and at the end drops it and keeps the final poses in
 * saved_poses. The same tick also retires effects, plays sounds and eases the dragged piece. The
 * slow tests at the end run whole sweeps for several seeds and two tray modes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "velqa-world/setup_board.hpp"

namespace velqa::world {
namespace {

constexpr const char* kSweepStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";

// Slots below 16 belong to the left tray, the rest to the right; -0.021 is the height of a piece
// lying flat there, and lift raises it from that rest.
SweepBodyPose flat_in_tray(std::uint8_t slot, double z, double lift = 0.0) {
    SweepBodyPose p;
    p.slot = slot;
    p.x = slot < 16 ? -0.432 : 0.432;
    p.y = -0.021 + lift;
    p.z = z;
    return p;
}

SweepWorld posed_world(std::vector<SweepBodyPose> poses, const SweepLayout& layout = {}) {
    return build_sweep_world({}, poses, layout);
}

// The tilt limit lies between 11.9 and 13 degrees. A lift of 0.004 already counts as stacked, but
// the flipped piece, lifted by 0.017, is reported as upside down, so that fault goes before the
// height.
TEST(SweepWorld, RestFaults) {
    const double deg = std::numbers::pi / 180.0;
    struct Case {
        const char* name;
        SweepBodyPose pose;
        const char* fault;  // nullptr: none
    } cases[] = {
        {"flat in its tray", flat_in_tray(20, 0.1), nullptr},
        {"resting on a rim", flat_in_tray(20, 0.1, 0.004), "chồng"},
        {"upside down",
         [&] {
             auto p = flat_in_tray(20, 0.1, 0.017);
             p.ex = 170 * deg;
             return p;
         }(),
         "lật úp"},
        {"tilted 13 degrees",
         [&] {
             auto p = flat_in_tray(20, 0.1);
             p.ez = 13 * deg;
             return p;
         }(),
         "nghiêng"},
        {"tilted 11.9 degrees",
         [&] {
             auto p = flat_in_tray(20, 0.1);
             p.ez = 11.9 * deg;
             return p;
         }(),
         nullptr},
        {"in the other side's tray", flat_in_tray(3, 0.1), nullptr},
        {"red piece in black's tray",
         [&] {
             auto p = flat_in_tray(20, 0.1);
             p.x = -0.432;
             return p;
         }(),
         "ngoài khay"},
    };
    for (const Case& c : cases) {
        const SweepWorld s = posed_world({c.pose});
        const auto fault = body_rest_fault(s, 0);
        if (c.fault) {
            ASSERT_TRUE(fault) << c.name;
            EXPECT_STREQ(*fault, c.fault) << c.name;
        } else {
            EXPECT_FALSE(fault) << c.name << ": " << (fault ? *fault : "");
        }
    }
    // A piece on the board is outside even above the tray's outline.
    const SweepBoardPiece on_board[] = {{20, 0.432f, 0.1f}};
    const SweepWorld s = build_sweep_world(on_board, {}, {});
    ASSERT_TRUE(body_rest_fault(s, 0));
    EXPECT_STREQ(*body_rest_fault(s, 0), "ngoài khay");
}

// Two passes through the world must agree, and the first is also held against the input, or an
// error made the same way both times would go unseen. The three unequal angles would expose
// swapped axes.
TEST(SweepWorld, PosesRoundTrip) {
    SweepBodyPose a = flat_in_tray(20, 0.1);
    a.ey = 0.7;
    SweepBodyPose b = flat_in_tray(5, -0.2, 0.01);
    b.ex = 0.4, b.ey = -0.3, b.ez = 0.2;
    const SweepWorld s = posed_world({a, b});
    const auto poses = read_body_poses(s);
    ASSERT_EQ(poses.size(), 2u);
    const SweepWorld again = posed_world(poses);
    const auto back = read_body_poses(again);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(back[i].x, poses[i].x, 1e-5);
        EXPECT_NEAR(back[i].y, poses[i].y, 1e-5);
        EXPECT_NEAR(back[i].z, poses[i].z, 1e-5);
        EXPECT_NEAR(back[i].ex, poses[i].ex, 1e-4);
        EXPECT_NEAR(back[i].ey, poses[i].ey, 1e-4);
        EXPECT_NEAR(back[i].ez, poses[i].ez, 1e-4);
    }
    EXPECT_NEAR(poses[0].ey, 0.7, 1e-5);
    EXPECT_NEAR(poses[1].ex, 0.4, 1e-4);
    EXPECT_NEAR(poses[1].ey, -0.3, 1e-4);
    EXPECT_NEAR(poses[1].ez, 0.2, 1e-4);
    EXPECT_NEAR(poses[1].y, -0.011, 1e-5);
}

TEST(SweepWorld, StartDelaysAndSlotTargets) {
    // Equal distances from their edges keep input order.
    const SweepBoardPiece pieces[] = {{20, 0.1f, 0.0f}, {21, 0.1f, 0.2f}, {2, -0.3f, 0.0f}};
    const SweepWorld s = build_sweep_world(pieces, {}, {});
    ASSERT_EQ(s.bodies.size(), 3u);
    // Order: black piece at -0.3 (0.022 from its edge), then the two red ones.
    EXPECT_LT(s.bodies[2].start_time, 0.035f);
    EXPECT_GE(s.bodies[0].start_time, 0.03f);
    EXPECT_LT(s.bodies[0].start_time, s.bodies[1].start_time);
    EXPECT_FALSE(s.bodies[0].active);
    EXPECT_EQ(s.bodies[0].black, false);
    EXPECT_EQ(s.bodies[2].black, true);
    // Targets: the nearest free slot by z, the outer column on a tie.
    EXPECT_EQ(s.bodies[2].target, tray_slot_point({}, 6));
    EXPECT_EQ(s.bodies[0].target, tray_slot_point({}, 23));
    EXPECT_EQ(s.bodies[1].target, tray_slot_point({}, 31));
}

TEST(SweepWorld, FreeTraySpot) {
    {
        const SweepBoardPiece one[] = {{20, 0.0f, 0.0f}};
        const SweepWorld s = build_sweep_world(one, {}, {});
        // Wishes outside the tray are pulled to its limits, 0.432 + 0.065 = 0.497 in x and 0.33
        // either way in z.
        const SweepPoint a = find_free_tray_spot(s, 0, {0.9f, 0.1f});
        EXPECT_NEAR(a.x, 0.497f, 1e-6);
        EXPECT_EQ(a.z, 0.1f);
        EXPECT_EQ(find_free_tray_spot(s, 0, {0.43f, -2.0f}), (SweepPoint{0.43f, -0.33f}));
    }
    {
        // A neighbour in the tray pushes the spot 0.054 away.
        const SweepBoardPiece one[] = {{20, 0.0f, 0.0f}};
        const SweepBodyPose other[] = {flat_in_tray(21, 0.1)};
        const SweepWorld s = build_sweep_world(one, other, {});
        // The wish is only 0.013 from the neighbour at (0.432, 0.1), so it moves out until the gap
        // is 0.054.
        const SweepPoint q = find_free_tray_spot(s, 0, {0.44f, 0.11f});
        const Vec3f o = s.world.pose(s.bodies[1].body).translation;
        EXPECT_NEAR(std::hypot(q.x - o.x, q.z - o.z), 0.054f, 1e-6);
    }
    {
        // A full tray: no grid point is free, the relaxed point is returned.
        std::vector<SweepBodyPose> many;
        // Rows 0.047 and columns 0.065 apart leave no point farther than about 0.040 from a piece,
        // short of the 0.054 needed. Three bodies share each slot number; the search goes by body
        // index.
        for (int k = 0; k < 15; ++k)
            for (int col = 0; col < 3; ++col) {
                SweepBodyPose p = flat_in_tray(std::uint8_t(17 + k), -0.33 + 0.047 * k);
                p.x = 0.367 + 0.065 * col;
                many.push_back(p);
            }
        const SweepBoardPiece one[] = {{20, 0.0f, 0.0f}};
        const SweepWorld s = build_sweep_world(one, many, {});
        const SweepPoint q = find_free_tray_spot(s, 0, {0.432f, 0.0f});
        EXPECT_GE(q.x, 0.432f - 0.065f - 1e-6f);
        EXPECT_LE(q.x, 0.432f + 0.065f + 1e-6f);
        EXPECT_LE(std::fabs(q.z), 0.33f + 1e-6f);
    }
}

// A board with every piece swept off the start position.
SetupBoard swept_board(std::uint64_t seed, std::uint32_t mode) {
    TrayLayout layout{mode, 0.322f, 0};
    SetupBoard b = *setup_board_from_fen(kSweepStart, layout);
    std::vector<SweepBoardPiece> pieces;
    for (std::size_t i = 0; i < kSetupSlots; ++i) {
        const SetupSlot s = b.slots[i];
        pieces.push_back({std::uint8_t(i), (s.file - 4) * 0.06f, (s.rank - 4.5f) * 0.06f});
        b.slots[i].placed = false;
    }
    // This only sets the sweep up; time passes in setup_sweep_board. The seed is mixed in
    // afterwards by XOR, so seed 0 keeps both generators as they were.
    b.tray_physics = run_sweep_simulation(pieces, {}, layout);
    b.tray_physics->rng ^= seed;
    b.rng ^= seed;
    return b;
}

TEST(SetupTick, ZeroFrameRetiresEffectsOnly) {
    SetupBoard b = swept_board(0, 0);
    // Both effects are dated -1.0, long enough ago to have run out even though this frame adds no
    // time.
    b.ripples.push_back({0.0f, 0.0f, -1.0});
    b.reject_marks.push_back({-1.0, 0, 0, 0});
    setup_sweep_board(b, 0.0f);
    ASSERT_TRUE(b.tray_physics);
    EXPECT_EQ(b.tray_physics->sweep_time, 0.0f);
    EXPECT_TRUE(b.ripples.empty());
    EXPECT_TRUE(b.reject_marks.empty());
}

TEST(SetupTick, LongFrameRunsTwelveSteps) {
    SetupBoard b = swept_board(0, 0);
    // Half a second would be 90 steps of 1/180 s. The tick stops at 12, 0.0667 s, and drops the
    // rest, as the empty accumulator shows, so a slow frame is not followed by a burst of catching
    // up.
    setup_sweep_board(b, 0.5f);
    ASSERT_TRUE(b.tray_physics);
    EXPECT_NEAR(b.tray_physics->sweep_time, 12.0f / 180.0f, 1e-6);
    EXPECT_EQ(b.tray_physics->accumulator, 0.0f);
}

TEST(SetupTick, CloseClicksMakeOneSound) {
    SetupBoard b = *setup_board_from_fen(kSweepStart, TrayLayout{});
    // Two hops landing 0.02 s apart, not placing: both cues are clicks.
    setup_queue_hop(b, 3, {0, 0.01, 0}, {0.1, 0.001, 0.1}, false, 1.0, 0.0);
    setup_queue_hop(b, 4, {0, 0.01, 0}, {0.2, 0.001, 0.1}, false, 1.0, 0.02);
    // Moved after queuing, so the hops still start at 0 and land at 0.3 and 0.32, both inside the
    // frame from 0.29 to 0.33; the bounces come later.
    b.clock = 0.29;
    setup_sweep_board(b, 0.04f);  // both landings due in this frame
    EXPECT_EQ(b.sound_queue.size(), 1u);
    // Each first cue still puffs dust and shakes.
    EXPECT_EQ(b.dust.size(), 64u);
    EXPECT_EQ(b.puff_counter, (1u << 30) + 2);
    EXPECT_GT(b.shake, 0.0f);
}

TEST(SetupTick, PlaceKnockAndDragEasing) {
    SetupBoard b = *setup_board_from_fen(kSweepStart, TrayLayout{});
    setup_queue_hop(b, 3, {0, 0.01, 0}, {0.1, 0.001, 0.1}, true, 1.0, 0.0);
    b.drag_slot = 7, b.drag_state = 0;
    b.pointer_x = 1.0f;
    setup_sweep_board(b, 0.31f);
    ASSERT_EQ(b.sound_queue.size(), 1u);
    EXPECT_EQ(b.sound_queue[0], impact_sound_recipe());
    // The gap to the pointer shrinks by exp(-28 * dt), so the result depends on elapsed time and
    // not on the frame count.
    EXPECT_NEAR(b.drag_x, 1.0f - std::exp(-28.0f * 0.31f), 1e-6);
    setup_sweep_board(b, 2.0f);
    EXPECT_TRUE(b.animations.empty());
}

TEST(SetupTick, FaultKicksStopAfterEight) {
    SetupBoard b = *setup_board_from_fen("9/9/9/9/9/9/9/9/9/9 w", TrayLayout{});
    SweepBodyPose upside = flat_in_tray(20, 0.1, 0.017);
    upside.ex = std::numbers::pi;
    const SweepBodyPose poses[] = {upside};
    b.tray_physics = run_sweep_simulation({}, poses, b.tray_layout);
    ASSERT_STREQ(*body_rest_fault(*b.tray_physics, 0), "lật úp");
    // Starting at the limit, the body may not be kicked again; it stays upside down, comes to rest
    // and must still end the sweep.
    b.tray_physics->bodies[0].kicks = 8;
    for (int frame = 0; frame < 60 && b.tray_physics; ++frame) {
        setup_sweep_board(b, 1.0f / 60.0f);
        if (b.tray_physics) { EXPECT_EQ(b.tray_physics->bodies[0].kicks, 8u); }
    }
    // Quiet despite the fault: ended long before the time-out, pose kept.
    EXPECT_FALSE(b.tray_physics);
    ASSERT_TRUE(b.saved_poses[20]);
    EXPECT_NEAR(std::fabs(b.saved_poses[20]->angles[0]), std::numbers::pi, 0.05);
}

struct SweepRun {
    float sweep_time = 0.0f;
    std::vector<double> impact_times[2];
    std::array<std::optional<SetupPose>, kSetupSlots> poses;
};

SweepRun run_sweep(std::uint64_t seed, std::uint32_t mode) {
    SetupBoard b = swept_board(seed, mode);
    SweepRun run;
    // The 8 s of frames exceed the 6 s the sweep may take, so reaching the bound means it did not
    // finish and fails the check below.
    for (int frame = 0; frame < 60 * 8 && b.tray_physics; ++frame) {
        setup_sweep_board(b, 1.0f / 60.0f);
        // tray_physics is emptied by the frame that ends the sweep, so the time kept is that of
        // the frame before.
        if (b.tray_physics) {
            run.sweep_time = b.tray_physics->sweep_time;
        }
        for (const SoundRecipe& r : b.sound_queue) run.impact_times[r.layers[0].sample == 1 ? 0 : 1].push_back(b.clock);
        // Cleared each frame, or a sound would be stored again at later times.
        b.sound_queue.clear();
    }
    EXPECT_FALSE(b.tray_physics);
    run.poses = b.saved_poses;
    return run;
}

class SweepSlow : public ::testing::TestWithParam<std::tuple<std::uint64_t, std::uint32_t>> {};

TEST_P(SweepSlow, SettlesEveryPieceInItsTray) {
    const auto [seed, mode] = GetParam();
    const SweepRun run = run_sweep(seed, mode);
    EXPECT_LE(run.sweep_time, 6.0f + 1e-4f);
    const TrayLayout layout{mode, 0.322f, 0};
    const double centre = mode == 1 ? 0.322 + 0.041 : 0.432;
    const double half_w = mode == 1 ? 0.031 : 0.095;
    const double half_l = mode == 1 ? 0.448 : 0.36;
    int outside = 0;
    for (std::size_t slot = 0; slot < kSetupSlots; ++slot) {
        ASSERT_TRUE(run.poses[slot]) << "slot " << slot;
        const SetupPose& p = *run.poses[slot];
        // Black's tray mirrors red's, so its x is negated and one set of limits serves both sides.
        const double xm = slot < 16 ? -p.x : p.x;
        const bool in = std::fabs(xm - centre) <= half_w && std::fabs(p.z) <= half_l && p.y < 0.001;
        outside += !in;
        if (mode == 1) {
            const SetupPose spot = setup_tray_spot(layout, slot);
            // In mode 1 the pieces end on a 0.055 grid in z, offset by half a step: z = 0.0275
            // gives 0.5 + 7.5 = 8, which maps back to 0.0275, while 0.03 would round to the same
            // place and fail.
            EXPECT_NEAR(p.z, 0.055 * (std::round(p.z / 0.055 + 7.5) - 7.5), 1e-9);
            EXPECT_NEAR(p.x, spot.x, 1e-9);
        }
    }
    EXPECT_EQ(outside, 0);
    for (const auto& times : run.impact_times)
        for (std::size_t k = 1; k < times.size(); ++k) EXPECT_GE(times[k] - times[k - 1], 0.045 - 1e-9);
    EXPECT_FALSE(run.impact_times[0].empty() && run.impact_times[1].empty());
}

TEST_P(SweepSlow, IsDeterministic) {
    const auto [seed, mode] = GetParam();
    const SweepRun a = run_sweep(seed, mode);
    const SweepRun b = run_sweep(seed, mode);
    // Exact equality is meant: equal seeds must repeat the run without the slightest drift.
    EXPECT_EQ(a.sweep_time, b.sweep_time);
    for (std::size_t slot = 0; slot < kSetupSlots; ++slot) {
        ASSERT_EQ(a.poses[slot].has_value(), b.poses[slot].has_value());
        if (!a.poses[slot]) continue;
        EXPECT_EQ(a.poses[slot]->x, b.poses[slot]->x);
        EXPECT_EQ(a.poses[slot]->z, b.poses[slot]->z);
    }
}

// Three seeds times two modes give six runs of each test.
INSTANTIATE_TEST_SUITE_P(Seeds, SweepSlow,
                         ::testing::Combine(::testing::Values(0ull, 0x1234ull, 0xBEEFull), ::testing::Values(0u, 1u)));

}  // namespace
}  // namespace velqa::world

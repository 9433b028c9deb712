// The set-up board's pointer steps without a window: which slot a board point picks, the
// pick-up, and the hand's tilt.
#include "velqa-shell-desktop/platform/board_pointer.hpp"

#include <gtest/gtest.h>

#include "velqa-core/fen.hpp"
#include "velqa-world/setup_board.hpp"

namespace velqa::shell {
namespace {

constexpr std::uint8_t kRedGeneral = 16;

world::SetupBoard standard_board(std::uint32_t tray_mode = 0) {
    world::TrayLayout layout;
    layout.mode = tray_mode;
    auto b = world::setup_board_from_fen(core::write_fen(core::initial_position_pieces(), core::Side::Red), layout);
    EXPECT_TRUE(b) << b.error();
    return b ? *b : world::SetupBoard{};
}

float square_x(int file) { return float(file - 4) * 0.06f; }
float square_z(int rank) { return (float(rank) - 4.5f) * 0.06f; }

// The slot a ray picks whose board-plane and tray points are the same.
std::optional<std::uint8_t> slot_at(const world::SetupBoard& b, float x, float z) {
    return setup_slot_at(b, {x, z}, {x, z});
}

std::optional<std::uint8_t> slot_on(const world::SetupBoard& b, int file, int rank) {
    for (std::size_t i = 0; i < world::kSetupSlots; ++i)
        if (b.slots[i].placed && b.slots[i].file == file && b.slots[i].rank == rank) return std::uint8_t(i);
    return std::nullopt;
}

TEST(BoardPointer, APointPicksThePieceOnItsSquareOrInItsTraySpot) {
    world::SetupBoard b = standard_board();
    const auto general = slot_on(b, 4, 9);
    ASSERT_EQ(general, kRedGeneral);
    struct Case {
        const char* what;
        float x, z;
        std::optional<std::uint8_t> slot;
    };
    const Case on_board[] = {
        {"square centre", square_x(4), square_z(9), general},
        {"0.029 from the centre", square_x(4) + 0.029f, square_z(9), general},
        {"0.031 from the centre (diagonal)", square_x(4) + 0.022f, square_z(9) + 0.022f, std::nullopt},
        {"empty square", square_x(4), square_z(5), std::nullopt},
        {"off the board", 1.0f, 1.0f, std::nullopt},
    };
    for (const Case& c : on_board) EXPECT_EQ(slot_at(b, c.x, c.z), c.slot) << c.what;

    // The red general in its tray: the default two-column spot, then a pose of its own.
    b.slots[kRedGeneral].placed = false;
    const world::SetupPose spot = world::setup_tray_spot(b.tray_layout, kRedGeneral);
    EXPECT_NEAR(spot.x, 0.432 - 0.031, 1e-9);
    EXPECT_EQ(slot_at(b, float(spot.x), float(spot.z)), kRedGeneral);
    EXPECT_EQ(slot_at(b, float(spot.x) + 0.026f, float(spot.z)), kRedGeneral);
    EXPECT_EQ(slot_at(b, float(spot.x) + 0.027f, float(spot.z)), std::nullopt);
    EXPECT_EQ(slot_at(b, -float(spot.x), float(spot.z)), std::nullopt);  // Black's tray side
    world::SetupPose own = spot;
    own.z += 0.2;
    b.saved_poses[kRedGeneral] = own;
    EXPECT_EQ(slot_at(b, float(spot.x), float(spot.z)), std::nullopt);
    EXPECT_EQ(slot_at(b, float(own.x), float(own.z)), kRedGeneral);
    // Squares are found from the board-plane point, tray pieces from the tray point.
    EXPECT_EQ(setup_slot_at(b, {float(own.x), float(own.z)}, {1.0f, 1.0f}), std::nullopt);
    EXPECT_EQ(setup_slot_at(b, {1.0f, 1.0f}, {float(own.x), float(own.z)}), kRedGeneral);
    EXPECT_EQ(setup_slot_at(b, {square_x(4), square_z(0)}, {float(own.x), float(own.z)}), slot_on(b, 4, 0));

    // The one-column trays stand beside the board's half width.
    world::SetupBoard single = standard_board(1);
    single.slots[kRedGeneral].placed = false;
    const float x = single.tray_layout.half_width + 0.041f, z = 0.055f * (0.0f - 7.5f);
    EXPECT_EQ(slot_at(single, x, z), kRedGeneral);
}

TEST(BoardPointer, APickUpTakesThePieceInHandUnlessTheTraysAreSwept) {
    world::SetupBoard b = standard_board();
    const std::uint8_t slot = *slot_on(b, 4, 6);
    world::setup_queue_hop(b, slot, {0, 0, 0}, {0.1, 0, 0}, false, 1.0, 0.0);
    ASSERT_EQ(b.animations.size(), 1u);
    ASSERT_TRUE(setup_pick_up(b, slot, 0.01f, 0.02f));
    EXPECT_EQ(b.drag_state, kHoldByPress);
    EXPECT_EQ(b.drag_slot, slot);
    EXPECT_TRUE(b.animations.empty());  // its running hop stops where it is
    EXPECT_EQ(b.drag_angles, (std::array<double, 3>{}));
    ASSERT_EQ(b.sound_queue.size(), 1u);
    const world::SoundRecipe& knock = b.sound_queue[0];
    ASSERT_EQ(knock.layers.size(), 1u);
    EXPECT_EQ(knock.layers[0], (world::SoundSampleLayer{0, 1.0f, 1.0f}));
    ASSERT_EQ(knock.noise_bands.size(), 1u);
    EXPECT_FLOAT_EQ(knock.noise_bands[0].amplitude, 0.13f);
    EXPECT_FLOAT_EQ(knock.noise_bands[0].cutoff, 1500.0f);
    EXPECT_TRUE(knock.partials.empty());

    world::SetupBoard swept = standard_board();
    swept.tray_physics.emplace();
    EXPECT_FALSE(setup_pick_up(swept, slot, 0.0f, 0.0f));
    EXPECT_FALSE(world::setup_dragging(swept));
    EXPECT_TRUE(swept.sound_queue.empty());
}

TEST(BoardPointer, TheHandTiltsTowardsItsMovementClampedAndEased) {
    world::SetupBoard b = standard_board();
    setup_drag_piece(b, 0.1f, 0.1f);  // nothing in hand: nothing changes
    EXPECT_EQ(b.pointer_x, 0.0f);
    EXPECT_EQ(b.drag_angles, (std::array<double, 3>{}));

    ASSERT_TRUE(setup_pick_up(b, *slot_on(b, 4, 6), 0.0f, 0.0f));
    struct Step {
        float x, z;
        std::array<double, 3> angles;  // after the step
    };
    // dx 0.03 gives tx = -0.16 (clamped); dz 0.003 gives tz = 0.016; each eased by 35 %.
    const double a0 = 0.016 * 0.35, a2 = -0.16 * 0.35;
    const Step steps[] = {
        {0.03f, 0.003f, {a0, 0.0, a2}},
        {0.03f, 0.003f, {a0 * 0.65, 0.0, a2 * 0.65}},  // standing still eases back towards level
    };
    for (const Step& s : steps) {
        setup_drag_piece(b, s.x, s.z);
        EXPECT_FLOAT_EQ(b.pointer_x, s.x);
        EXPECT_FLOAT_EQ(b.pointer_z, s.z);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(b.drag_angles[i], s.angles[i], 1e-6) << i;
    }
}

}  // namespace
}  // namespace velqa::shell

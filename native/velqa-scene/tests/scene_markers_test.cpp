#include <gtest/gtest.h>

#include <cmath>

#include "velqa-scene/markers.hpp"

using namespace velqa::scene;
namespace world = velqa::world;

namespace {

const VfxVec3 kRight{1, 0, 0}, kUp{0, 0.8944272f, -0.4472136f};

world::BoardMark arrow(uint8_t ff, uint8_t fr, uint8_t tf, uint8_t tr) {
    return world::FlatArrowMark{{ff, fr}, {tf, tr}, {0.8f, 0.2f, 0.1f}};
}

world::BoardMark arc(uint8_t ff, uint8_t fr, uint8_t tf, uint8_t tr, uint16_t seed) {
    return world::MoveArcMark{{ff, fr}, {tf, tr}, seed, {0.2f, 0.9f, 0.4f}};
}

VfxBody body_at(uint8_t file, uint8_t rank, uint8_t id) {
    const VfxVec3 c = square_centre(file, rank, 0);
    return {c[0], 0.0f, c[2], 0.0f, false, id};
}

size_t count_style(const std::vector<VfxVertex>& v, float style) {
    size_t n = 0;
    for (const auto& x : v) n += x.style == style;
    return n;
}

// Solid list of an arrow: shadow (9), seven walls (42), then the top (p0, p1, p5), (p0, p5, p6), (p2, tip, p4).
constexpr size_t kTop = 9 + 42;

TEST(SceneMarkers, ArrowInsetsAndHeadLength) {
    struct Case {
        const char* name;
        bool piece_on_from, piece_on_to;
        float base_z, neck_z, tip_z;
    };
    // From (4, 4) to (4, 5): A z = −0.03, B z = 0.03, L = 0.06.
    const Case cases[] = {
        {"no pieces", false, false, -0.03f, 0.03f - 0.0252f, 0.03f},
        {"piece on from", true, false, -0.03f + 0.021f, 0.03f - 0.0234f, 0.03f},
        {"piece on to", false, true, -0.03f, 0.009f - 0.0234f, 0.009f},
    };
    for (const auto& c : cases) {
        BoardVfxInput in;
        in.items = {arrow(4, 4, 4, 5)};
        if (c.piece_on_from) in.bodies.push_back(body_at(4, 4, 1));
        if (c.piece_on_to) in.bodies.push_back(body_at(4, 5, 2));
        VfxBuilder b;
        build_board_vfx(b, in, kRight, kUp);
        ASSERT_EQ(b.solid.size(), kTop + 9) << c.name;
        const auto &p0 = b.solid[kTop], &p1 = b.solid[kTop + 1], &tip = b.solid[kTop + 7];
        EXPECT_NEAR(p0.position[2], c.base_z, 1e-6) << c.name;
        EXPECT_NEAR(p0.position[0], 0.006f, 1e-6) << c.name;  // perp = (−dir.z, dir.x) = (−1, 0)
        EXPECT_NEAR(p1.position[2], c.neck_z, 1e-6) << c.name;
        EXPECT_NEAR(tip.position[2], c.tip_z, 1e-6) << c.name;
        EXPECT_FLOAT_EQ(tip.position[1], 0.004f);
        EXPECT_TRUE(b.glow.empty());
    }
    // Identical squares draw nothing.
    BoardVfxInput same;
    same.items = {arrow(3, 3, 3, 3)};
    VfxBuilder b;
    build_board_vfx(b, same, kRight, kUp);
    EXPECT_TRUE(b.solid.empty());
}

TEST(SceneMarkers, ArrowWallsAreShadedTowardsTheLight) {
    BoardVfxInput in;
    in.items = {arrow(4, 4, 4, 5)};
    VfxBuilder b;
    build_board_vfx(b, in, kRight, kUp);
    // Shadow first, offset and dark; walls shaded between 0.42 and 0.75 of the colour.
    EXPECT_EQ(b.solid[0].colour, (VfxColour{0.05f, 0.03f, 0.02f, 0.38f}));
    EXPECT_FLOAT_EQ(b.solid[0].position[1], 0.0012f);
    for (size_t i = 9; i < kTop; ++i) {
        const float shade = b.solid[i].colour[0] / 0.8f;
        EXPECT_GE(shade, 0.42f - 1e-6f);
        EXPECT_LE(shade, 0.75f + 1e-6f);
        EXPECT_EQ(b.solid[i].style, 0.0f);
        EXPECT_EQ(b.solid[i].uv, (std::array<float, 2>{0.5f, 0.5f}));
    }
    // p0 → p1 runs along +z on the +x side, facing away from the light; p5 → p6 runs back on
    // the −x side and takes the light's x component.
    EXPECT_NEAR(b.solid[9].colour[0], 0.8f * 0.42f, 1e-6);
    EXPECT_NEAR(b.solid[9 + 5 * 6].colour[0], 0.8f * (0.5523804f * 0.33f + 0.42f), 1e-6);
}

TEST(SceneMarkers, GlowCapDropsLaterGlowButNotSolidMarks) {
    // Admission at the boundary: first triangle while ≤ 8176 held, second while < 8174.
    struct Case {
        size_t held, added;
    };
    for (const auto& c : {Case{8173, 6}, Case{8174, 3}, Case{8176, 3}, Case{8177, 0}, Case{8192, 0}}) {
        VfxBuilder b;
        b.glow.resize(c.held);
        push_vfx_quad(b, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {1, 1, 1, 1}, 6);
        EXPECT_EQ(b.glow.size(), c.held + c.added) << c.held;
    }
    VfxBuilder full;
    full.glow.resize(kGlowVertexCap);
    push_vfx_ring(full, {0, 0.003f, 0}, {1, 0, 0, 1}, 0.025f, 0.0006f);
    push_vfx_ring_line(full, {0, 0.003f, 0}, {1, 0, 0, 1}, 0.02f);
    push_vfx_triangle(full, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 1, 1, 1});
    EXPECT_EQ(full.glow.size(), kGlowVertexCap);
    EXPECT_EQ(full.solid.size(), 3u);

    // A frame of many arcs and rings stays inside the cap; the arrow's solid geometry is whole.
    BoardVfxInput in;
    in.items.push_back(arrow(0, 0, 2, 1));
    for (uint8_t i = 0; i < 40; ++i) in.items.push_back(arc(i % 9, i % 10, (i + 3) % 9, (i + 5) % 10, i));
    for (uint8_t i = 0; i < 40; ++i)
        in.items.push_back(world::PulsingRingMark{{uint8_t(i % 9), uint8_t(i % 10)}, true});
    VfxBuilder b;
    build_board_vfx(b, in, kRight, kUp);
    EXPECT_LE(b.glow.size(), kGlowVertexCap);
    EXPECT_GT(b.glow.size(), 8000u);
    EXPECT_EQ(b.solid.size(), kTop + 9);
}

TEST(SceneMarkers, ArcBendFollowsTheSeed) {
    struct Case {
        uint16_t seed;
        float mid_x;
    };
    // (4, 4) to (4, 6) along +z: the bend side (−dir.z, 0, dir.x) is −x.
    for (const auto& c : {Case{4, -0.0129f}, Case{5, 0.0150f}, Case{3, 0.0108f}}) {
        BoardVfxInput in;
        in.items = {arc(4, 4, 4, 6, c.seed)};
        VfxBuilder b;
        build_board_vfx(b, in, kRight, kUp);
        ASSERT_GT(b.glow.size(), 6u * 24 + 1);
        // Point 24 (u = 0.5) is the middle of the band's two edges at segment 24.
        const float x = 0.5f * (b.glow[6 * 24].position[0] + b.glow[6 * 24 + 1].position[0]);
        EXPECT_NEAR(x, c.mid_x, 1e-6) << c.seed;
        EXPECT_EQ(b.glow[0].style, 8.0f);
        EXPECT_FLOAT_EQ(b.glow[0].colour[3], 0.26f);
        // Band 48 segments × 6, core line 48 × 6, arrowhead 3, two ring lines 2 × 48 × 6, 18 sparkles × 6.
        EXPECT_EQ(b.glow.size(), 288u + 288 + 3 + 576 + 108);
        EXPECT_EQ(count_style(b.glow, 6), 108u);
    }
}

TEST(SceneMarkers, BodiesMatchSquaresByRoundingHalvesUp) {
    const VfxBody half{0.03f, 0, 0.0f, 0, false, 1};  // x ÷ 0.06 + 4 = 4.5, z ÷ 0.06 + 4.5 = 4.5
    EXPECT_TRUE(body_on_square(half, 5, 5));
    EXPECT_FALSE(body_on_square(half, 4, 4));
    const VfxBody hidden{0.03f, 0, 0.0f, 0, true, 1};
    EXPECT_FALSE(body_on_square(hidden, 5, 5));
    // k = 48 closes the circle up to single-precision error.
    auto pts = circle_points({0.1f, 0.003f, -0.2f}, 0.03f, 0, 48);
    ASSERT_EQ(pts.size(), 49u);
    EXPECT_LT(std::hypot(pts[48][0] - pts[0][0], pts[48][2] - pts[0][2]), 1.75e-7 * 0.03 + 1e-8);
}

TEST(SceneMarkers, HighlightsOnlyWithoutEnergyAndCheckPattern) {
    BoardVfxInput in;
    in.bodies = {body_at(4, 0, 7), body_at(4, 9, 20), body_at(0, 0, 3)};
    in.items = {world::SelectedMark{3}};
    in.check = true;
    in.check_id = 20;
    in.time = 1.0f;
    VfxBuilder b;
    build_board_vfx(b, in, kRight, kUp);
    EXPECT_EQ(count_style(b.glow, 7), 6u);  // the general in check
    EXPECT_EQ(count_style(b.glow, 2), 6u);  // the selected piece
    for (EnergySource* running : {&in.energy_a, &in.energy_b}) {
        BoardVfxInput e = in;
        (running == &in.energy_a ? e.energy_a : e.energy_b) = {1, 0.5f};
        VfxBuilder eb;
        build_board_vfx(eb, e, kRight, kUp);
        EXPECT_EQ(count_style(eb.glow, 7), 0u);
        EXPECT_EQ(count_style(eb.glow, 2), 0u);
    }
    // Without a selection, and without check, nothing glows.
    BoardVfxInput none;
    none.bodies = in.bodies;
    VfxBuilder nb;
    build_board_vfx(nb, none, kRight, kUp);
    EXPECT_TRUE(nb.glow.empty());
}

TEST(SceneMarkers, EverySelectedPieceGlows) {
    BoardVfxInput in;
    in.bodies = {body_at(1, 9, 5), body_at(2, 6, 9), body_at(4, 4, 11)};
    in.items = {world::SelectedMark{5}, arrow(2, 6, 2, 5), world::SelectedMark{9}};
    VfxBuilder b;
    build_board_vfx(b, in, kRight, kUp);
    EXPECT_EQ(count_style(b.glow, 2), 12u);  // a glow quad under each of the two
}

TEST(SceneMarkers, EnergySourceBColour) {
    struct Case {
        std::array<uint8_t, 2> sides;
        bool red;
    };
    const Case cases[] = {{{0, 1}, true},  {{1, 0}, true},  {{0, 0}, false}, {{1, 3}, false},
                          {{0, 2}, false}, {{2, 1}, false}, {{2, 0}, false}};
    for (const auto& c : cases) {
        BoardVfxInput in;
        in.sides = c.sides;
        in.energy_b = {1, 1.0f};
        VfxBuilder b;
        build_board_vfx(b, in, kRight, kUp);
        ASSERT_FALSE(b.glow.empty());
        EXPECT_EQ(b.glow[0].colour[0] == 1.0f, c.red) << int(c.sides[0]) << "," << int(c.sides[1]);
        EXPECT_TRUE(b.curve_lengths_ready);
    }
}

TEST(SceneMarkers, EnergyRunsOnlyWithinItsDurationAndEmitsCometsAndMotes) {
    struct Case {
        float elapsed;
        bool drawn;
    };
    for (const auto& c : {Case{0.0f, true}, Case{2.59f, true}, Case{2.6f, false}, Case{5.0f, false}}) {
        BoardVfxInput in;
        in.energy_a = {1, c.elapsed};
        VfxBuilder b;
        build_board_vfx(b, in, kRight, kUp);
        EXPECT_EQ(!b.glow.empty(), c.drawn) << c.elapsed;
        if (c.drawn) {
            EXPECT_EQ(count_style(b.glow, 4), 220u * 6);       // second mote layer: stars
            EXPECT_EQ(count_style(b.glow, 6), (70u + 8) * 6);  // first layer and the comet heads
        }
    }
    // Curve lengths: computed once from 200 chords and kept.
    VfxBuilder b;
    BoardVfxInput in;
    in.energy_b = {1, 2.0f};
    build_board_vfx(b, in, kRight, kUp);
    const auto lengths = b.curve_lengths;
    for (float l : lengths) EXPECT_GT(l, 0.3f);
    b.energy_frame.x_scale = 10;  // ignored once computed
    build_board_vfx(b, in, kRight, kUp);
    EXPECT_EQ(b.curve_lengths, lengths);
    // The curve passes through its control points at the span ends.
    const EnergyFrame fr;
    const VfxVec3 p0 = energy_curve_point(0, 0, fr), p4 = energy_curve_point(0, 1, fr);
    EXPECT_NEAR(p0[0], -1.55f * fr.x_scale, 1e-6);
    EXPECT_NEAR(p4[2], -0.65f * fr.z_scale, 1e-6);
    EXPECT_NEAR(energy_curve_point(0, 0.25f, fr)[0], -0.5f * fr.x_scale, 1e-6);
}

TEST(SceneMarkers, MarkerKindsPickTheirRings) {
    BoardVfxInput in;
    in.bodies = {body_at(2, 2, 5)};
    in.items = {world::DestinationMark{{2, 2}}, world::DestinationMark{{3, 3}}};
    VfxBuilder b;
    build_board_vfx(b, in, kRight, kUp);
    ASSERT_EQ(b.glow.size(), 2u * 48 * 6);
    EXPECT_EQ(b.glow[0].colour, (VfxColour{1.0f, 0.06f, 0.015f, 1.0f}));  // capture ring around the piece
    EXPECT_NEAR(std::hypot(b.glow[0].position[0] - (-0.12f), b.glow[0].position[2] - (-0.15f)), 0.025f,
                0.0006f * 22 + 1e-6);
    EXPECT_EQ(b.glow[288].colour, (VfxColour{1.0f, 0.58f, 0.09f, 1.0f}));  // gold dot on an empty square
    // Only the first kind-9 item counts.
    BoardVfxInput nine;
    nine.items = {world::LastMoveMark{{1, 1}, {2, 2}}, world::LastMoveMark{{5, 5}, {6, 6}}};
    VfxBuilder nb;
    build_board_vfx(nb, nine, kRight, kUp);
    EXPECT_EQ(nb.glow.size(), 47u * 6 * 2 + 48 * 6);
}

}  // namespace

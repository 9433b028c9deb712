/*
 * Tests the launch effects without a window. The emitters append vertices to a LaunchFxMesh on the
 * CPU, and the tests tell flashes, rings and sparks apart by the shape tag on each vertex. Other
 * tests cover the depth sort, the noise map and the camera path as plain functions. The last one
 * uses a recording device to see which draws and bindings draw_fx_range issues.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "velqa-gpu/recording_device.hpp"
#include "velqa-scene/intro_fx.hpp"

using namespace velqa::scene;
namespace gpu = velqa::gpu;

namespace {

// The eye looks at the origin: forward is -(0, 0.5, 1) divided by its length 1.118. The three axes
// are unit length and perpendicular, with up = right x forward.
FxCameraBasis front_camera() {
    FxCameraBasis c;
    c.eye = {0, 0.5, 1.0};
    c.forward = {0, -0.4472136, -0.8944272};
    c.right = {1, 0, 0};
    c.up = {0, 0.8944272, -0.4472136};
    return c;
}

// Counts vertices, not quads, so expectations are multiples of 6. Exact float comparison works
// because the tags are small whole numbers.
size_t count_shape(const LaunchFxMesh& m, float shape) {
    size_t n = 0;
    for (const auto& v : m.vertices) n += v.shape == shape;
    return n;
}

TEST(SceneIntroFx, QuadWindsACBThenCDB) {
    LaunchFxMesh m;
    // Corner i carries i in the x of its position, its uv and its red, so each output vertex
    // reveals which corner it came from.
    push_fx_quad(m, {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}}, {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
                 {{{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}}}, 7);
    ASSERT_EQ(m.vertices.size(), 6u);
    const int order[] = {0, 2, 1, 2, 3, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m.vertices[i].position[0], order[i]);
        EXPECT_EQ(m.vertices[i].uv[0], order[i]);
        EXPECT_EQ(m.vertices[i].colour[0], order[i]);
        EXPECT_EQ(m.vertices[i].shape, 7);
    }
}

TEST(SceneIntroFx, SparkCountsFollowDensityWithAFloorOfFour) {
    struct Case {
        uint8_t kind;
        double density;
        uint32_t want;
    };
    // The counts at density 1 are 26, 90 and 320 for kinds 0, 1 and 2. Kind 0 at 0.25 gives 6.5
    // and so 7; at 0.1 it gives 2.6, which the floor lifts to 4.
    const Case cases[] = {{0, 0.2, 5}, {0, 1.0, 26}, {1, 0.5, 45}, {2, 1.0, 320}, {2, 0.2, 64}, {0, 0.1, 4},
                          {0, 0.0, 4}, {1, 0.04, 4}, {1, 0.05, 5}, {0, 0.25, 7}};  // 6.5 rounds away from zero
    for (const auto& c : cases)
        EXPECT_EQ(impact_spark_count(c.kind, c.density), c.want) << int(c.kind) << " " << c.density;

    // Early in a burst every spark is alive: each is one ribbon quad of shape 2.
    for (double density : {0.2, 1.0}) {
        LaunchFxMesh m;
        // Density is read from the mesh, so it must be set before the burst is emitted.
        m.density = density;
        emit_impact_burst(m, front_camera(), {0, 0.001, 0}, {1.0, 0.72, 0.4}, 2, 0.1, 500);
        EXPECT_EQ(count_shape(m, kFxStreak), 6u * impact_spark_count(2, density)) << density;
    }
}

TEST(SceneIntroFx, BurstAtTimeZeroHasAFullFlashNoRingsAndSparksAtTheImpact) {
    LaunchFxMesh m;
    const DVec3 p{0.1, 0.001, -0.05};
    emit_impact_burst(m, front_camera(), p, {1.0, 0.72, 0.4}, 2, 0.0, 500);
    EXPECT_EQ(count_shape(m, kFxShockRing), 0u);
    // Flash first: half-size 0.35 × 1.1 × 0.5, full brightness 3.0 × (c + (1 − c) / 2).
    ASSERT_GE(m.vertices.size(), 6u);
    const auto& a = m.vertices[0];  // corner A = centre − R + U
    EXPECT_NEAR(a.position[0], 0.1 - 0.1925, 1e-6);
    EXPECT_NEAR(a.colour[0], 3.0, 1e-6);
    // Green is 0.72 + 0.28 / 2 = 0.86 before the brightness factor; red is already 1 and stays
    // there.
    EXPECT_NEAR(a.colour[1], 3.0 * 0.86, 1e-6);
    EXPECT_EQ(a.shape, kFxSoftGlow);
    // Head and tail coincide, so each spark ribbon collapses onto p (side vector times width).
    for (const auto& v : m.vertices)
        if (v.shape == kFxStreak) {
            EXPECT_NEAR(v.position[0], p[0], 0.0041);
            EXPECT_NEAR(v.position[2], p[2], 0.0041);
        }
}

TEST(SceneIntroFx, RingLifetimesPerKind) {
    struct Case {
        uint8_t kind;
        double t;
        size_t rings;
    };
    const Case cases[] = {
        {0, 0.3, 1},  {0, 0.6, 1},  {0, 0.61, 0},                // kind 0 vanishes after 0.6 s
        {2, 0.05, 1}, {2, 0.1, 2},  {2, 0.14, 2}, {2, 0.15, 3},  // third ring starts after 0.14 s
        {2, 0.61, 2}, {2, 0.67, 1}, {2, 0.73, 1}, {2, 0.75, 0},  // and lasts until 0.74 s
    };
    // The rings of kind 2 start one after another and end in the same order, so the count climbs
    // 1, 2, 3 and then falls 2, 1, 0.
    for (const auto& c : cases) {
        LaunchFxMesh m;
        emit_impact_burst(m, front_camera(), {0, 0, 0}, {1, 1, 1}, c.kind, c.t, 3);
        EXPECT_EQ(count_shape(m, kFxShockRing), 6 * c.rings) << int(c.kind) << " at " << c.t;
    }
    // A ring lies flat just above the impact with radius d · speed + 0.01.
    LaunchFxMesh m;
    emit_impact_burst(m, front_camera(), {0, 0.01, 0}, {1, 1, 1}, 0, 0.2, 3);
    for (const auto& v : m.vertices)
        if (v.shape == kFxShockRing) {
            EXPECT_FLOAT_EQ(v.position[1], 0.0111f);
            // With d = 0.2 and speed 0.55 the radius is 0.12. The quad is a square aligned with
            // the axes, so all its corners have the same |x|.
            EXPECT_NEAR(std::abs(v.position[0]), 0.2 * 0.55 + 0.01, 1e-6);
        }
}

TEST(SceneIntroFx, SparksNeverSinkBelowTheBoardAndDustEndsAtSevenTenths) {
    LaunchFxMesh m;
    emit_impact_burst(m, front_camera(), {0, 0.001, 0}, {1, 0.34, 0.1}, 0, 0.6, 7);
    size_t sparks = 0;
    for (const auto& v : m.vertices)
        if (v.shape == kFxStreak) {
            ++sparks;
            EXPECT_GE(v.position[1], 0.002f - 0.0023f);  // ribbon width around the clamped centre line
        }
    // Without this the height check above would pass even if no spark had been emitted.
    EXPECT_GT(sparks, 0u);
    // Kind 0: flash faded (e^(−0.6 / 0.07) < 0.01), five dust puffs of shape 0.
    EXPECT_EQ(count_shape(m, kFxSoftGlow), 6u * 5);
    LaunchFxMesh late;
    // At 0.71 s the dust of kind 1 has just ended and its flash has faded too, so no soft glow of
    // either sort remains.
    emit_impact_burst(late, front_camera(), {0, 0.001, 0}, {1, 0.34, 0.1}, 1, 0.71, 7);
    EXPECT_EQ(count_shape(late, kFxSoftGlow), 0u);
    LaunchFxMesh big;
    emit_impact_burst(big, front_camera(), {0, 0.001, 0}, {1, 0.34, 0.1}, 2, 0.5, 7);
    EXPECT_EQ(count_shape(big, kFxSoftGlow), 6u);  // kind 2 has a flash but no dust
}

TEST(SceneIntroFx, TwoPointRibbonNarrowsToNothing) {
    LaunchFxMesh m;
    const DVec3 pts[] = {{0, 0, 0}, {0.1, 0, 0}};
    push_fx_ribbon(m, front_camera(), pts, {1, 1, 1, 1}, 0.01);
    ASSERT_EQ(m.vertices.size(), 6u);
    // Corners in order A C B C D B: B and D sit on the second point.
    EXPECT_NEAR(m.vertices[2].position[0], 0.1f, 1e-7);
    EXPECT_NEAR(m.vertices[2].position[1], 0.0f, 1e-7);
    EXPECT_NEAR(m.vertices[4].position[1], 0.0f, 1e-7);
    // The line runs along x, so the side offset lies in the y-z plane and has the full width 0.01
    // at the first point.
    EXPECT_NEAR(std::hypot(m.vertices[0].position[1], m.vertices[0].position[2]), 0.01, 1e-7);
    EXPECT_EQ(m.vertices[0].uv, (std::array<float, 2>{0, 1}));
    EXPECT_EQ(m.vertices[2].uv, (std::array<float, 2>{1, 1}));
    // Looking along the line gives no side: (0, 1, 0).
    FxCameraBasis along;
    along.eye = {1, 0, 0};
    // Here the view direction is parallel to the segment, so their cross product is zero and
    // cannot be normalised; the fixed vector stands in.
    EXPECT_EQ(ribbon_side_vector(pts, 0, along), (DVec3{0, 1, 0}));
}

TEST(SceneIntroFx, SortIsStableFarthestFirst) {
    FxCameraBasis c;
    c.eye = {0, 0, 0};
    c.forward = {0, 0, -1};
    // The fourth number is a tag. Depth is measured along forward, giving 1, 3, 1, 2 and -1. Tag 3
    // is far off to the side but has the same depth as tag 1, so it stays behind it in the list;
    // sorting by distance would put it first.
    std::vector<FxParticle> r = {{0, 0, -1, 1}, {0, 0, -3, 2}, {5, 0, -1, 3}, {0, 0, -2, 4}, {0, 0, 1, 5}};
    sort_back_to_front(r, c);
    std::vector<double> tags;
    for (const auto& p : r) tags.push_back(p[3]);
    EXPECT_EQ(tags, (std::vector<double>{2, 4, 1, 3, 5}));
}

TEST(SceneIntroFx, NoiseStaysInRangeAndTiles) {
    const uint32_t n = 64;
    auto map = value_noise_map(n, 1);
    ASSERT_EQ(map.size(), size_t(n) * n);
    double lo = 1, hi = 0, max_step = 0;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j) {
            const double v = map[i * n + j];
            lo = std::min(lo, v), hi = std::max(hi, v);
            // Steps are taken between neighbours in a row, which makes max_step the yardstick for
            // the wrap from last column to first.
            if (j > 0) max_step = std::max(max_step, std::abs(v - map[i * n + j - 1]));
        }
    EXPECT_GE(lo, 0.0);
    EXPECT_LT(hi, 0.9375);
    // Wrapping: the step from the last column into the first is no bigger than inner steps.
    for (uint32_t i = 0; i < n; ++i) EXPECT_LE(std::abs(map[i * n] - map[i * n + n - 1]), max_step + 1e-12);
    EXPECT_NE(value_noise_map(n, 2), map);
}

TEST(SceneIntroFx, CameraPathKeysAndAspect) {
    const FxCamera fin{{0, 0.6, 0.7}, {0, 0, 0.02}};
    auto at0 = launch_camera_path(fin, 0, 16.0 / 9.0);
    // The opening target does not depend on fin, and the eye is this target plus the offset (0.1,
    // -0.29, 0.92).
    EXPECT_EQ(at0.target, (DVec3{0, 0.35, -0.3}));
    EXPECT_NEAR(at0.eye[0], 0.1, 1e-12);
    EXPECT_NEAR(at0.eye[1], 0.35 - 0.29, 1e-12);
    EXPECT_NEAR(at0.eye[2], -0.3 + 0.92, 1e-12);
    for (double t : {4.8, 5.0, 100.0}) {
        // Aspect 1.0 is narrower than 16:9, yet the result is exactly fin, so the back-off has no
        // effect once the path ends at 4.8 s.
        auto end = launch_camera_path(fin, t, 1.0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(end.eye[i], fin.eye[i], 1e-12);
            EXPECT_NEAR(end.target[i], fin.target[i], 1e-12);
        }
    }
    // Wider than 16:9 does not back off; a very narrow window backs off by (16/9 / 0.1)^0.55.
    EXPECT_EQ(launch_camera_path(fin, 0, 3.0).eye, at0.eye);
    const double g = std::pow(16.0 / 9.0 / 0.1, 0.55);
    // Aspect 0.05 is treated as 0.1, so g is about 4.87 and the eye's z about 4.18.
    auto narrow = launch_camera_path(fin, 0, 0.05);
    EXPECT_NEAR(narrow.eye[2], -0.3 + 0.92 * g, 1e-12);
    // The key at 1.95 s is passed through exactly.
    auto k2 = launch_camera_path(fin, 1.95, 16.0 / 9.0);
    EXPECT_NEAR(k2.eye[1], 0.02 + 0.32, 1e-12);
}

TEST(SceneIntroFx, DrawRangeIsCutToTheBuffer) {
    gpu::RecordingDevice dev;
    LaunchFxMesh m;
    m.buffer = dev.create_buffer({"launch_fx_vbuf", 100 * 40, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
    // Room for 100 vertices of 40 bytes: ten floats for position, uv, colour and shape. m.vertices
    // stays empty, so the cut must come from buffer_size.
    m.buffer_size = 100 * 40;
    auto layout = dev.create_bind_group_layout({"l", {}});
    auto g0 = dev.create_bind_group({"launch_fx_bg0", &layout, {}});
    auto g1 = dev.create_bind_group({"launch_fx_logo", &layout, {}});
    ASSERT_TRUE(g0 && g1);
    m.bind_group = std::move(*g0);
    gpu::PipelineDesc pd;
    pd.label = "launch_fx_pipe";
    pd.vertex_glsl = "void main(){}";
    auto pipe = dev.create_pipeline(pd);
    ASSERT_TRUE(pipe);
    auto tex = dev.create_texture(
        {"t", 4, 4, 1, 1, gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::RenderAttachment});
    auto view = dev.create_view(tex);
    {
        auto pass = dev.begin_render_pass({"p", {{&view}}, {}, {}});
        ASSERT_TRUE(pass);
        // The last two arguments are a first vertex and an end, not a count: 10 to 40 draws 30.
        // The end is cut to 100, so 90 to 500 draws 10. The empty range and the one starting at
        // 150 record no draw.
        draw_fx_range(m, *pass, *pipe, *g1, 10, 40);
        draw_fx_range(m, *pass, *pipe, *g1, 90, 500);
        draw_fx_range(m, *pass, *pipe, *g1, 20, 20);
        draw_fx_range(m, *pass, *pipe, *g1, 150, 400);
    }
    const auto& draws = dev.passes().back().draws;
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].first, 10u);
    EXPECT_EQ(draws[0].count, 30u);
    EXPECT_EQ(draws[1].first, 90u);
    EXPECT_EQ(draws[1].count, 10u);
    // Group 0 comes from the mesh and group 1 from the argument, so callers can change the texture
    // group for each range.
    EXPECT_EQ(draws[1].groups.at(0), "launch_fx_bg0");
    EXPECT_EQ(draws[1].groups.at(1), "launch_fx_logo");
    EXPECT_EQ(draws[1].vertex_buffers.at(0), "launch_fx_vbuf");
}

}  // namespace

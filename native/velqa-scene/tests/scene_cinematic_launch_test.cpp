/*
 * Checks the launch cinematic's curves, lights, camera, mesh and renderer. Most tests feed
 * hand-made flights and a chosen clock straight to the functions and compare numbers, without a
 * device. The renderer test instead draws on a recording device and reads back passes, live
 * resources and log lines. The timing cases share one rule: the impact comes at clock 2.2 s,
 * launch time then stands still until 2.32 s, and later effects are aged from 2.32 s.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "velqa-gpu/recording_device.hpp"
#include "velqa-scene/cinematic_launch.hpp"
#include "velqa-image/image_codecs.hpp"

using namespace velqa;
using namespace velqa::scene;
namespace gpu = velqa::gpu;

namespace {

// Start and landing share x, so a flight goes from (x, 0.6, -0.3) down to (x, 0, 0.15) without
// moving sideways.
world::LaunchFlight flight(double takeoff, double land, uint8_t id, uint8_t side, bool general, double x = 0.06) {
    world::LaunchFlight f;
    f.takeoff = takeoff, f.land = land;
    f.start_x = x, f.start_y = 0.6, f.start_z = -0.3;
    f.land_x = x, f.land_y = 0, f.land_z = 0.15;
    f.id = id, f.side = side, f.general = general ? 1 : 0;
    return f;
}

// Basis for an eye at (0, 0.6, 0.7) looking at the origin: the distance is sqrt(0.36 + 0.49) =
// 0.92195, so forward is (0, -0.6, -0.7) / 0.92195, and up is right x forward. Moving the eye
// means working out forward and up again by hand.
FxCameraBasis camera() {
    FxCameraBasis c;
    c.eye = {0, 0.6, 0.7};
    c.forward = {0, -0.6507914, -0.7592566};
    c.right = {1, 0, 0};
    c.up = {0, 0.7592566, -0.6507914};
    return c;
}

TEST(SceneCinematicLaunch, CurvesHoldAndStart) {
    EXPECT_DOUBLE_EQ(launch_light_level(0), 0.22);
    EXPECT_DOUBLE_EQ(launch_backdrop_level(0), 0.12);
    // A clock before the start is clamped to the first value instead of extending the curve
    // backwards.
    EXPECT_DOUBLE_EQ(launch_light_level(-1), 0.22);
    EXPECT_DOUBLE_EQ(launch_light_level(2.2), 0.95);
    EXPECT_DOUBLE_EQ(launch_backdrop_level(2.6), 0.6);
    EXPECT_DOUBLE_EQ(launch_light_level(9), 1.0);
    // The clock between 2.2 s and 2.32 s keeps one launch time: the camera holds still.
    const SceneCamera cur{{0, 0.6f, 0.7f}, {0, 0, 0}};
    // Past the hold the clock runs 0.12 s ahead, so 2.4 means launch time 2.28 and the camera has
    // moved on.
    const auto a = launch_camera(cur, 2.2, 1.6), b = launch_camera(cur, 2.3, 1.6), c = launch_camera(cur, 2.4, 1.6);
    EXPECT_EQ(a.eye, b.eye);
    EXPECT_NE(b.eye, c.eye);
    // At t = 0 the lights are at 0.22 and the backdrop at 0.12 (squared with fit on).
    Global g{};
    // The starting strengths must not be zero: the lights are multiplied by their level, and zero
    // would match whatever the level was.
    g.key_dir[3] = 3, g.key_color[3] = 0.4f, g.rim_color[3] = 0.3f, g.hemi_ground[3] = 0.2f, g.cine_key_color[3] = 1;
    world::LaunchCinematic cine;
    launch_lights(g, cine, true);
    EXPECT_FLOAT_EQ(g.key_dir[3], 3 * 0.22f);
    EXPECT_FLOAT_EQ(g.hemi_ground[3], 0.2f * 0.22f);
    EXPECT_FLOAT_EQ(g.cine_key_color[3], 0.12f * 0.12f);
    EXPECT_EQ(g.cine_point[3], 0.0f);
}

// One point light serves every landing. Two soldiers landing together have equal strength, so the
// colour is what tells which record was taken.
TEST(SceneCinematicLaunch, LandingFlashes) {
    struct Case {
        const char* name;
        std::vector<world::LaunchFlight> flights;
        double clock;
        float intensity;
        Vec4 colour;
    };
    // Strength is peak x exp(-age / decay). At 0.3 s a general gives 5 x exp(-1.43) = 1.198 and a
    // soldier 1.6 x exp(-3.9) = 0.033. The impact case is aged from 2.32 s instead: 9 x exp(-1) =
    // 3.311.
    const double g03 = 5 * std::exp(-0.3 / 0.21), s03 = 1.6 * std::exp(-0.3 / 0.077);
    const Case cases[] = {
        {"later record of two equal landings",
         {flight(0, 1, 1, 0, false), flight(0, 1, 2, 1, false)},
         1.3,
         float(s03),
         {0.22f, 1.0f, 0.6f, 1.6f}},
        {"general", {flight(0, 1, 1, 0, true)}, 1.3, float(g03), {1.0f, 0.8f, 0.4f, 1.6f}},
        {"soldier fades first", {flight(0, 1, 1, 0, false)}, 1.4, 0, {}},
        {"general still lit",
         {flight(0, 1, 1, 0, true)},
         1.4,
         float(5 * std::exp(-0.4 / 0.21)),
         {1.0f, 0.8f, 0.4f, 1.6f}},
        {"impact", {flight(0, 1, 1, 0, false)}, 2.32 + 0.3, float(9 * std::exp(-0.3 / 0.3)), {1.0f, 0.7f, 0.4f, 1.6f}},
    };
    for (const auto& c : cases) {
        world::LaunchCinematic cine;
        cine.flights = c.flights;
        cine.clock = c.clock;
        Global g{};
        launch_lights(g, cine, false);
        EXPECT_NEAR(g.cine_point[3], c.intensity, 1e-5) << c.name;
        // An unlit case has no colour to compare, so its empty entry in the table is not read.
        if (c.intensity > 0) {
            EXPECT_EQ(g.cine_point_color, c.colour) << c.name;
            EXPECT_EQ(g.cine_misc[0], 1.4f);
        }
    }
}

// Indices are piece, end point, axis. The first 40 pieces run from x = -0.24 to 0.24, which
// averages 0.48 / 40 = 0.012 a piece.
TEST(SceneCinematicLaunch, OutlineHasEightHundredThirtyPieces) {
    auto pts = scene_outline_points();
    ASSERT_EQ(pts.size(), 830u);
    EXPECT_NEAR(pts[0][0][0], -0.24, 1e-8);
    EXPECT_NEAR(pts[0][0][1], -0.27, 1e-8);
    EXPECT_NEAR(pts[39][1][0], 0.24, 1e-8);  // a rank is 40 pieces
}

TEST(SceneCinematicLaunch, GeometryRangesFollowTheIntro) {
    world::LaunchCinematic cine;
    cine.flights = {flight(0.2, 1.0, 3, 0, false), flight(1.2, 1.9, 4, 0, true, 0.0)};
    const auto outline = scene_outline_points();
    struct Case {
        double clock;
        bool logo, smoke, flash;
    };
    const Case cases[] = {
        {0.5, false, false, false},  // flying in: no impact yet, no flash before it
        {2.2, false, false, true},   // the impact itself: smoke starts rising after it
        {2.42, true, true, true},    // 0.1 s after (clock runs 0.12 s ahead)
        {3.3, true, true, false},   {4.9, false, false, false},
    };
    for (const auto& c : cases) {
        cine.clock = c.clock;
        LaunchFxMesh m;
        build_launch_geometry(m, cine, camera(), 1.0, outline, 1.6);
        // The ranges share one vertex list: each begins where the previous one ended, and the
        // fifth ends at the size of the list.
        for (size_t i = 1; i < 5; ++i) EXPECT_EQ(m.ranges[i].first, m.ranges[i - 1].second);
        EXPECT_EQ(m.ranges[4].second, m.vertices.size());
        auto size = [&](int i) { return m.ranges[i].second - m.ranges[i].first; };
        EXPECT_EQ(size(1), c.logo ? 6u : 0u) << c.clock;
        EXPECT_EQ(size(2) > 0, c.smoke) << c.clock;
        EXPECT_EQ(size(4), c.flash ? 6u : 0u) << c.clock;
        for (const auto& v : m.vertices) ASSERT_TRUE(std::isfinite(v.position[0]) && std::isfinite(v.colour[0]));
    }
    // Lower detail, fewer smoke puffs (80 + 50 + 25 at full detail).
    cine.clock = 2.6;
    LaunchFxMesh full, low;
    build_launch_geometry(full, cine, camera(), 1.0, outline, 1.6);
    build_launch_geometry(low, cine, camera(), 0.2, outline, 1.6);
    // A puff is a quad of 6 vertices, so full detail gives 6 x 155 = 930. Detail 0.2 scales each
    // group by itself (80 to 16, 50 to 10, 25 to 5), which gives 6 x 31 = 186.
    EXPECT_EQ(full.ranges[2].second - full.ranges[2].first, 6u * 155);
    EXPECT_EQ(low.ranges[2].second - low.ranges[2].first, 6u * (16 + 10 + 5));
}

TEST(SceneCinematicLaunch, EmbeddedLogoDecodes) {
    auto bytes = launch_logo_png();
    ASSERT_FALSE(bytes.empty());
    auto img = velqa::image::decode_image(velqa::image::ImageCodec::Png, bytes);
    // The streamed message is evaluated just on failure, so error() is not called on a successful
    // decode.
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, 1024u);
    EXPECT_EQ(img->height, 640u);
}

TEST(SceneCinematicLaunch, FailingLogoLogsAndRetriesEachFrame) {
    gpu::RecordingDevice dev;
    auto colour = dev.create_texture(
        {"overlay", 64, 64, 1, 1, gpu::TextureFormat::Rgba8UnormSrgb, gpu::TextureUsage::RenderAttachment});
    auto cv = dev.create_view(colour);
    LaunchCinematicRenderer r;
    world::LaunchCinematic cine;
    cine.clock = 2.5;
    LaunchFrame frame{&cine, kIdentity, camera(), 1.0};
    const OverlayTarget target{&cv, nullptr, gpu::TextureFormat::Rgba8UnormSrgb, 1, nullptr, std::nullopt};
    const uint8_t broken[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1, 2};
    // Baseline for the leak check: a failed build has to release whatever it had created, or the
    // live count would grow with each retry.
    const size_t pipelines_before = dev.live(gpu::ResourceKind::Pipeline);
    for (int frame_no = 1; frame_no <= 2; ++frame_no) {
        testing::internal::CaptureStderr();
        draw_launch_cinematic(dev, r, target, frame, broken);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("[scene3d] launch cinematic unavailable: launch logo: ", 0), 0u) << err;
        // A single newline means one log line per failed frame.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
        EXPECT_FALSE(r.objects);
        EXPECT_EQ(r.build_attempts, uint32_t(frame_no));
        EXPECT_EQ(dev.live(gpu::ResourceKind::Pipeline), pipelines_before);
        EXPECT_EQ(dev.live(gpu::ResourceKind::Texture), 2u);  // the surface and the overlay only
    }
    EXPECT_TRUE(dev.passes().empty());
    // The real logo builds once and then draws every frame.
    draw_launch_cinematic(dev, r, target, frame);
    draw_launch_cinematic(dev, r, target, frame);
    ASSERT_TRUE(r.objects);
    // Two failures plus one success make 3; the second good draw reuses the objects and adds no
    // attempt.
    EXPECT_EQ(r.build_attempts, 3u);
    ASSERT_EQ(dev.passes().size(), 2u);
    const auto& pass = dev.passes().back();
    EXPECT_EQ(pass.label, "scene3d_launch");
    // Load keeps the picture already in the target, which a clear would wipe before the effects
    // blend over it.
    EXPECT_EQ(pass.colors[0].load, gpu::LoadOp::Load);
    ASSERT_GE(pass.draws.size(), 3u);
    EXPECT_EQ(pass.draws[0].pipeline, "launch_fx_pipe");
    EXPECT_EQ(pass.draws[1].groups.at(1), "launch_fx_logo");  // the logo at 0.18 s after the impact
    EXPECT_EQ(pass.draws[2].groups.at(1), "launch_fx_noise");
    EXPECT_TRUE(dev.errors().empty());
    // A new target format rebuilds.
    auto other = dev.create_texture(
        {"overlay2", 64, 64, 1, 1, gpu::TextureFormat::Bgra8Unorm, gpu::TextureUsage::RenderAttachment});
    auto ov = dev.create_view(other);
    draw_launch_cinematic(dev, r, {&ov, nullptr, gpu::TextureFormat::Bgra8Unorm, 1, nullptr, std::nullopt}, frame);
    EXPECT_EQ(r.build_attempts, 4u);
    EXPECT_EQ(r.objects->format, gpu::TextureFormat::Bgra8Unorm);
}

}  // namespace

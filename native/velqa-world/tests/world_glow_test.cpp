#include <gtest/gtest.h>

#include <cmath>

#include "velqa-world/glow.hpp"
#include "velqa-world/launch_cinematic.hpp"
#include "velqa-world/world.hpp"

namespace velqa::world {
namespace {

std::vector<LaunchFlight> start_flights() {
    BoardWorld w = board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    board_world_start_launch_cinematic(w);
    return w.launch_cine->flights;
}

TEST(WorldGlow, LaunchGlowOverTime) {
    const auto flights = start_flights();
    for (double c : {0.0, 0.3, 0.49}) {
        const Glow g = impact_glow_sample(flights, 0.01, 0.02, c);
        EXPECT_EQ(g.w0, 0.0) << c;
        EXPECT_EQ(g.w1, 0.0);
        EXPECT_EQ(g.w2, 0.0);
    }
    // Under the first soldier at its landing: the base glow of a red piece.
    const LaunchFlight& f = flights[0];
    const Glow at_land = impact_glow_sample(flights, f.land_x, f.land_z, f.land);
    EXPECT_NEAR(at_land.w0, 0.8 + std::exp(-std::pow(0.0 / 0.03, 2)), 1e-9);
    EXPECT_NEAR(at_land.w1, 0.34 * at_land.w0, 1e-9);
    EXPECT_NEAR(at_land.w2, 0.1 * at_land.w0, 1e-9);
    // A black piece glows mostly in the second and third values.
    const LaunchFlight& b = flights[1];
    ASSERT_EQ(b.side, 1);
    const Glow black = impact_glow_sample(flights, b.land_x, b.land_z, b.land);
    EXPECT_GT(black.w1, black.w0);
    for (double c : {3.95, 4.5}) {
        for (double x : {0.0, 0.1, -0.2}) {
            const Glow g = impact_glow_sample(flights, x, 0.0, c);
            EXPECT_EQ(g.w0, 0.0);
            EXPECT_EQ(g.w1, 0.0);
            EXPECT_EQ(g.w2, 0.0);
        }
    }
    // The wave from the centre after 2.2 s.
    EXPECT_GT(impact_glow_sample({}, 0.0, 0.0, 2.3).w0, 1.0);
    EXPECT_EQ(impact_glow_sample({}, 0.0, 0.0, 2.0).w0, 0.0);
}

TEST(WorldGlow, OrbitCamera) {
    OrbitCamera cam;
    cam.eye = {0.0, 1.0, 1.0};
    cam.forward = {0.0, -1.0 / std::sqrt(2.0), -1.0 / std::sqrt(2.0)};
    cam.up = {0.0, 1.0, 0.0};
    cam.fov_deg = 40.0;
    cam.look_at = {0.0, 0.0, 0.0};
    const Vec3d target{0.0, 0.1, 0.0};
    const OrbitParams p = orbit_camera_params(cam, target, 0.0, 1.0, 0.8, 0.3);
    EXPECT_NEAR(p.azimuth, 0.0, 1e-12);
    EXPECT_NEAR(p.reference_azimuth, 0.36, 1e-12);
    EXPECT_NEAR(p.relative_azimuth, 0.36, 1e-12);
    EXPECT_NEAR(p.distance, std::hypot(0.9, 1.0), 1e-12);
    EXPECT_NEAR(p.elevation, std::asin(0.9 / std::hypot(0.9, 1.0)), 1e-12);
    EXPECT_NEAR(p.ground.y, 0.1, 1e-12) << "a camera looking down meets the target's height plane";
    EXPECT_NEAR(p.ground.z, 0.1, 1e-12);
    EXPECT_EQ(p.fov_deg, 40.0);
    EXPECT_EQ(p.a, 0.8);

    // Wrapping of the relative azimuth into (-pi, pi].
    OrbitCamera behind = cam;
    behind.eye = {0.0, 1.0, -1.0};
    const OrbitParams q = orbit_camera_params(behind, target, 0.0, 1.0, 0.8, 0.3);
    EXPECT_NEAR(q.relative_azimuth, 0.36 - M_PI, 1e-9);

    // The eye on the target: the fallback camera at 0.44 rad.
    OrbitCamera bad = cam;
    bad.eye = {0.0, 0.1, 0.0};
    const OrbitParams f = orbit_camera_params(bad, target, 0.0, 1.0, 0.8, 0.3);
    EXPECT_NEAR(f.distance, 1.02 * 0.8, 1e-6);
    EXPECT_NEAR(f.elevation, 0.44, 1e-6);
    EXPECT_NEAR(f.relative_azimuth, 0.0, 1e-9);
    EXPECT_EQ(f.fov_deg, 36.0);
    EXPECT_EQ(f.up.y, 1.0);
    OrbitCamera nan = cam;
    nan.fov_deg = NAN;
    EXPECT_EQ(orbit_camera_params(nan, target, 0.0, 1.0, 0.8, 0.3).fov_deg, 36.0);
    // Even a degenerate fallback answers without looping.
    EXPECT_EQ(orbit_camera_params(bad, target, 0.0, 1.0, 0.0, 0.3).fov_deg, 36.0);
}

TEST(WorldGlow, SwirlParticlesAreReproducible) {
    std::uint32_t s1 = 77, s2 = 77;
    const auto a = spawn_swirl_particles(2600, 0.62, 0.34, s1);
    const auto b = spawn_swirl_particles(2600, 0.62, 0.34, s2);
    ASSERT_EQ(a.size(), 2600u);
    EXPECT_EQ(s1, s2);
    EXPECT_NE(s1, 77u);
    int negative = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].angle, b[i].angle);
        EXPECT_EQ(a[i].phase, b[i].phase);
        EXPECT_GE(a[i].radius, 0.62 * 0.03 / 0.38);
        EXPECT_LE(a[i].radius, 0.62 * (0.03 / 0.38 + 1.0));
        EXPECT_GE(a[i].size, 0.01);
        EXPECT_LT(a[i].size, 0.07);
        EXPECT_GE(std::fabs(a[i].angular_speed), 0.6);
        negative += a[i].angular_speed < 0;
    }
    EXPECT_GT(negative, 200);
    EXPECT_LT(negative, 600);
    // The second call continues from the first's state.
    const auto c = spawn_swirl_particles(2400, 0.38, 0.32, s1);
    EXPECT_NE(c[0].angle, a[0].angle);
    // First particle by hand from state 0.
    std::uint32_t s0 = 0;
    const auto one = spawn_swirl_particles(1, 1.0, 1.0, s0);
    const std::uint32_t d = 1013904223u;
    EXPECT_DOUBLE_EQ(one[0].angle, 6.28 * (d / 4294967296.0));
}

}  // namespace
}  // namespace velqa::world

// Pure functions the frame render calls with board world data: the light the
// landing pieces of the launch intro throw on the board lines, the orbit of
// the result cinematic's camera around its target, and the particles of the
// result cinematic's swirl. Same inputs, same outputs.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "velqa-world/cinematics.hpp"

namespace velqa::world {

struct Glow {
    double w0 = 0.0, w1 = 0.0, w2 = 0.0;
};

// The glow at board point (x, z) at launch clock c; sources are the intro's flights.
Glow impact_glow_sample(std::span<const LaunchFlight> sources, double x, double z, double c);

struct Vec3d {
    double x = 0.0, y = 0.0, z = 0.0;
};

struct OrbitCamera {
    Vec3d eye;
    Vec3d forward;
    Vec3d up;
    double fov_deg = 0.0;
    Vec3d look_at;
};

struct OrbitParams {
    double azimuth = 0.0;
    double relative_azimuth = 0.0;
    double elevation = 0.0;
    double distance = 0.0;
    double reference_azimuth = 0.0;
    Vec3d ground;
    Vec3d up;
    double fov_deg = 0.0;
    Vec3d target;
    double a = 0.0, b = 0.0;
};

// A camera that cannot be used (eye on the target, non-finite values) is
// replaced by a fallback camera at an elevation of 0.44 rad.
OrbitParams orbit_camera_params(const OrbitCamera& camera, const Vec3d& target, double dy, double dx, double a,
                                double b);

struct SwirlParticle {
    double angle = 0.0, radius = 0.0, height = 0.0, angular_speed = 0.0, size = 0.0, phase = 0.0;
};

// `state` is read and written back, so two calls in a row continue the sequence.
std::vector<SwirlParticle> spawn_swirl_particles(std::size_t count, double a, double b, std::uint32_t& state);

}  // namespace velqa::world

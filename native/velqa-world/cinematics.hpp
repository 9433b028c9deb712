// Records of the board world's two cinematics: the launch intro and the result
// banner with its kicked pieces, embers and sparks. Plain data held by
// `BoardWorld` and copied into the piece scene; the operations that build and
// advance them are in launch_cinematic.hpp and result_cinematic.hpp.
#pragma once
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace velqa::world {

// One piece's flight of the launch intro.
struct LaunchFlight {
    double takeoff = 0.0;
    double land = 0.0;
    double start_x = 0.0, start_y = 0.0, start_z = 0.0;
    double land_x = 0.0, land_y = 0.0, land_z = 0.0;
    std::uint8_t id = 0;
    std::uint8_t group = 0;  // 0 soldiers .. 4 generals
    std::uint8_t side = 0;
    std::uint8_t general = 0;  // 1 for the two generals
};

struct LaunchCinematic {
    std::vector<LaunchFlight> flights;  // launch order
    double clock = 0.0;                 // at most 4.92 s
    double last_beat = -std::numeric_limits<double>::infinity();
};

struct KickRecord {
    std::uint8_t id = 0;
    double offset_x = 0.0, offset_z = 0.0;
    double dir_x = 0.0, dir_z = 0.0;
    double distance = 0.0;
    double axis_x = 0.0, axis_y = 0.0, axis_z = 0.0;
};

struct EmberParticle {
    double x = 0.0, y = 0.0, z = 0.0;
    double vx = 0.0, vy = 0.0, vz = 0.0;
    double start_size = 0.0, end_size = 0.0;
    double brightness = 0.0;
    double life = 0.0, age = 0.0;
    double spin = 0.0, spin_rate = 0.0;
    double r = 0.0, g = 0.0, b = 0.0;  // linear colour
    double size = 0.0, opacity = 0.0;
    std::uint8_t alive = 0;
};

struct SparkParticle {
    double x = 0.0, y = 0.0, z = 0.0;
    double vx = 0.0, vy = 0.0, vz = 0.0;
    std::array<double, 3> angles{};
    std::array<double, 3> spin_rates{};
    std::array<double, 6> look{};  // the last two are 0.08 and 0.45
    double lightness = 0.0;
    double opacity = 0.0;
};

inline constexpr std::size_t kEmberSlots = 700;

struct ResultCinematic {
    std::string text;
    std::vector<KickRecord> kicks;
    std::vector<EmberParticle> embers = std::vector<EmberParticle>(kEmberSlots);
    std::uint64_t ember_cursor = 0;
    std::vector<SparkParticle> sparks;
    double clock = 0.0;
    double real_time = 0.0;
    double hold = 0.0;
    double flash = 0.0;
    double wave = 0.0;
    double step_dt = 0.0;
    std::uint8_t stages = 0;  // 1: 0.42 s, 2: 0.5 s, 4: 0.84 s reached
    bool hold_done = false;
    bool finished = false;
    std::array<double, 3> centre{};
    double reach = 0.6;
    double banner_height = 0.0;
    double facing = 1.0;
    double banner_angle = 0.0;
    bool start_pending = true;
    std::uint8_t outcome = 0;     // 0 the human's side won, 1 lost, 2 draw
    std::uint8_t events_now = 0;  // stage bits of the last step, 8 finished
};

}  // namespace velqa::world

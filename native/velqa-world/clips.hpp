// Piece motion clips: the built-in keyframe library that animates pieces
// (raising, hovering, per-kind moves and captures), monotone cubic sampling of
// its curves, and the poses of a moving and of a raised piece.
// All data is constant; every function here is pure.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-core/rules.hpp"

namespace velqa::world {

struct BoardWorld;

struct TrackKey {
    float time = 0.0f;
    float value = 0.0f;
    bool operator==(const TrackKey&) const = default;
};

// Channel 0 lift (units of 0.013 world units), 1 tilt in degrees, 2 size
// factor, 3 a curve kept with the clip that no pose reads.
inline constexpr std::size_t kClipChannels = 4;
inline constexpr float kLiftUnit = 0.013f;

struct MotionClip {
    std::string_view name;
    std::optional<float> mark1;  // end of a plain move
    std::optional<float> mark2;  // a capture's contact time
    std::optional<float> mark3;  // a capture's settle time
    std::array<std::span<const TrackKey>, kClipChannels> channels;
};

// The whole library, in table order.
std::span<const MotionClip> clip_library();
// Exact-name linear search; nullptr when the name is not in the library.
const MotionClip* find_clip(std::string_view name);
// The largest of the last key times of the non-empty channels and the marks.
float clip_duration(const MotionClip& clip);

// Monotone piecewise cubic Hermite (Fritsch-Carlson slopes, Fritsch-Butland
// weighted harmonic mean inside, three-point one-sided ends), in f32.
// `keys` must hold at least one key, in increasing time.
float sample_track(std::span<const TrackKey> keys, float t);

// The animation of one move (the `motion` of a board world).
struct PieceMotion {
    std::array<std::vector<TrackKey>, kClipChannels> tracks;
    std::optional<float> impact;  // a capture: when the captured piece breaks
    std::string direction;        // "up" (towards rank 0), "down", "left", "right"
    float travel_start = 0.0f;
    float travel_end = 0.0f;
    float end_time = 0.0f;
    float contact_time = 0.0f;
    float elapsed = 0.0f;
    bool fired = false;
    std::optional<core::Piece> captured;
    core::Move mv{};
};

// The clip-derived part of a move's motion (tracks, impact, direction and the
// four times; elapsed, fired, captured and mv are left at their defaults).
// dx, dy: destination minus origin, in files and ranks. Stops the program with
// "thiếu clip JJ <name>" when the built-in library lacks a clip it names.
PieceMotion choose_motion(core::PieceKind kind, int dx, int dy, bool capture, bool lifted, bool gives_check);

struct PiecePose {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float rx = 0.0f, ry = 0.0f, rz = 0.0f;  // radians
    float size = 1.0f;
};

// The mover's pose; none when nothing moves or the mover is not on the board.
std::optional<PiecePose> moving_piece_pose(const BoardWorld& world);

struct HoverPose {
    float lift = 0.0f;  // world units
    float tilt = 0.0f;  // degrees
    float size = 1.0f;
};

// A raised piece: rises over "qifei_sikao", then loops "sikao".
HoverPose hover_pose(float age);

// Centre of a board square in world units (x, z).
inline float square_x(int file) { return static_cast<float>(file - 4) * 0.06f; }
inline float square_z(int rank) { return (static_cast<float>(rank) - 4.5f) * 0.06f; }

}  // namespace velqa::world

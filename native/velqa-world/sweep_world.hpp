// The physical trays of a set-up sweep: the board slab, two trays of five
// boxes beside it and one rounded-cylinder body per swept piece, with the
// judgements the set-up board makes on those bodies (which tray spot a piece
// aims for, whether it lies properly, its pose for drawing and for rebuilding
// the world later). The set-up board owns the timeline and keeps its per-body
// state in the records here; this module only builds and judges.
//
// Body indices passed to the judgements must name an existing body.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "velqa-world/physics_world.hpp"

namespace velqa::world {

struct SweepLayout {
    bool single_row = false;          // trays of one row of 16
    float board_half_width = 0.322f;  // single row only
    float board_half_depth = 0.354f;  // single row only
};

struct SweepPoint {
    float x = 0.0f, z = 0.0f;
    bool operator==(const SweepPoint&) const = default;
};

// A piece standing on the board at the sweep's start.
struct SweepBoardPiece {
    std::uint8_t slot = 0;
    float x = 0.0f, z = 0.0f;
};

// Pose of a swept body: the centre of its base and angles with R = Rx(ex) Ry(ey) Rz(ez).
// (Named apart from the physics layer's BodyPose, which is a translation and quaternion.)
struct SweepBodyPose {
    std::uint8_t slot = 0;
    double x = 0.0, y = 0.0, z = 0.0;
    double w = 0.0;  // always 0
    double ex = 0.0, ey = 0.0, ez = 0.0;
    std::uint32_t arc = 0;  // always 0
};

struct SweepBody {
    std::optional<SweepPoint> aim;  // where its last toss or kick sent it
    BodyHandle body;
    ColliderHandle collider;
    SweepPoint target;  // its tray slot (a posed piece: where it lay)
    float start_time = 0.0f;
    bool active = false;  // rebuilt from a saved pose, or past its start time
    bool kick_due = false;
    float due_since = 0.0f;
    float last_kick = -10.0f;
    std::uint32_t kicks = 0;
    Vec3f last_position;
    float last_moved = 0.0f;
    float last_impact = -10.0f;
    bool landed = false;
    bool black = false;
    std::uint8_t slot = 0;
};

struct SweepWorld {
    PhysicsWorld world;
    std::vector<SweepBody> bodies;
    std::array<ColliderHandle, 10> tray_walls{};  // Black's tray first
    std::uint64_t rng = 0x2545F4914F6CDD1Dull;
    SweepLayout layout;
    float accumulator = 0.0f;
    float sweep_time = 0.0f;
    bool quiet = false;
    float quiet_since = 0.0f;
    bool finished = false;
};

// Tray geometry of a layout.
struct TrayGeometry {
    float centre_x, half_width, half_length, spot_half_width, spot_half_length;
};
TrayGeometry tray_geometry(const SweepLayout& layout);

// Tray slot j (0-15 Black's, 16-31 Red's).
SweepPoint tray_slot_point(const SweepLayout& layout, int j);

SweepWorld build_sweep_world(std::span<const SweepBoardPiece> board_pieces, std::span<const SweepBodyPose> posed_pieces,
                             const SweepLayout& layout);

SweepPoint find_free_tray_spot(const SweepWorld& sweep, std::size_t i, SweepPoint wanted);
bool body_in_tray(const SweepWorld& sweep, std::size_t i);
Vec3f body_up_vector(const SweepWorld& sweep, std::size_t i);
// "ngoài khay", "lật úp", "nghiêng", "chồng", or none.
std::optional<const char*> body_rest_fault(const SweepWorld& sweep, std::size_t i);
std::vector<SweepBodyPose> read_body_poses(const SweepWorld& sweep);

}  // namespace velqa::world

namespace velqa::world {
// The pose of one body, as read_body_poses gives it.
SweepBodyPose read_body_pose(const SweepWorld& sweep, std::size_t i);
}  // namespace velqa::world

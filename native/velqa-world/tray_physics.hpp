// The rigid-body tray of a board world: the board slab above a floor plane,
// fixed cylinders standing for the pieces on the board, and the live shards
// of captured pieces. It is stepped at a fixed 1/180 s, at most 12 steps per
// frame, and not at all while no shard lives.
//
// Lengths in metres (world units), y up, the playing surface at y = 0.001.
#pragma once
#include <cstdint>
#include <vector>

#include "velqa-world/physics_world.hpp"
#include "velqa-world/shards.hpp"

namespace velqa::world {

inline constexpr float kTrayStep = 1.0f / 180.0f;
inline constexpr int kTrayMaxStepsPerFrame = 12;
inline constexpr float kBoardTop = 0.001f;

// The material of one kind of body of the board world (friction and
// restitution combine by the average of both colliders).
struct BodyMaterial {
    float density = 1.0f;
    float friction = 0.5f;
    float restitution = 0.0f;
    float linear_damping = 0.0f;
    float angular_damping = 0.0f;
    float gravity_scale = 1.0f;
};

inline constexpr BodyMaterial kSlabMaterial{1.0f, 0.63f, 0.24f};
inline constexpr BodyMaterial kStandingPieceMaterial{1.0f, 0.33f, 0.16f};
inline constexpr BodyMaterial kTrayWallMaterial{1.0f, 0.5f, 0.15f};
inline constexpr BodyMaterial kSweepPieceMaterial{2950.0f, 0.3f, 0.45f, 0.0f, 1.2f, 1.0f};
inline constexpr BodyMaterial kShardMaterial{2950.0f, 0.33f, 0.16f, 0.15f, 0.22f, 1.0f};

// Standing piece obstacle: cylinder of half height 0.0085 and radius 0.024.
inline constexpr float kPieceHalfHeight = 0.0085f;
inline constexpr float kPieceRadius = 0.024f;
// Sweep piece: rounded cylinder, core half height 0.0045, radius 0.02, rounding 0.004.
inline constexpr float kSweepCoreHalfHeight = 0.0045f;
inline constexpr float kSweepCoreRadius = 0.02f;
inline constexpr float kSweepRounding = 0.004f;
// Shard sleep: thresholds and time before sleep.
inline constexpr float kShardSleepLinear = 0.0075f;
inline constexpr float kShardSleepAngular = 0.0075f;
inline constexpr float kShardSleepTime = 0.6f;

// World settings shared by every physics world of the board world.
WorldSettings tray_world_settings();
// The same for a sweep world: length unit 0.1, 8 solver iterations.
WorldSettings sweep_world_settings();
PhysicsWorld physics_world_new(const WorldSettings& settings);

std::expected<std::pair<BodyHandle, ColliderHandle>, PhysicsError> add_body_with_collider(PhysicsWorld& world,
                                                                                          const BodyDesc& body,
                                                                                          const ColliderDesc& collider);

// One live shard.
struct ShardBody {
    BodyHandle body;
    ColliderHandle collider;
    std::uint64_t spec_index = 0;
    std::uint32_t serial = 0;
    float age = 0.0f;
    float fade_delay = 0.0f;
    float last_contact = -10.0f;
    float rest_timer = 0.0f;
    float last_clink = 0.0f;
    float opacity = 1.0f;
    std::uint32_t mesh = 0;  // ASCII letter of the piece model, "kaehrcp"[kind]
    std::uint8_t touching = 0;
    std::uint8_t dead = 0;
    std::uint8_t side = 0;
};

inline constexpr std::size_t kMaxLiveShards = 220;

struct TrayPhysics {
    PhysicsWorld world{tray_world_settings()};
    std::vector<ShardSpec> shard_specs;
    std::vector<ShardBody> shards;  // oldest first
    std::vector<BodyHandle> resting_bodies;
    float board_top = kBoardTop;
    std::uint32_t fracture_serial = 0;
    float step_accumulator = 0.0f;
    BodyHandle slab;
    BodyHandle floor;

    // The default tray (tray_physics_new).
    TrayPhysics();
};

TrayPhysics tray_physics_new();

// The fixed-step driver, once per frame with the frame's dt > 0. Returns the
// gains of shard impacts loud enough for a clink, in the order found.
std::vector<float> step_tray(TrayPhysics& tray, float dt);

}  // namespace velqa::world

// The piece scene: a self-contained snapshot of a board world for the
// renderer, built fresh every frame. It owns the pose rules of the pieces:
// board square, the moving piece's clip, the hover lift, the new-game drop
// with its rebounds, the launch fly-in and the result blast. The renderer
// never looks back into the world.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "velqa-world/cinematics.hpp"
#include "velqa-world/physics_world.hpp"
#include "velqa-core/rules.hpp"

namespace velqa::world {

struct BoardWorld;

struct PieceInstance {
    std::uint32_t mesh = 'k';  // "kaehrcp"[kind]
    float scale = 1.0f;
    float x = 0.0f, y = 0.0f, z = 0.0f;  // centre of the base
    float yaw = 0.0f;                    // 0 in every scene built here
    float rx = 0.0f, ry = 0.0f, rz = 0.0f;  // radians
    std::uint8_t side = 0;
    std::uint8_t hidden = 0;
    std::uint8_t id = 0;
};

struct ShardInstance {
    Quatf rotation;
    Vec3f position;
    std::uint64_t spec_index = 0;
    std::uint32_t serial = 0;
    float age = 0.0f;
    float opacity = 1.0f;
    std::uint32_t mesh = 0;
    std::uint8_t side = 0;
};

struct DustInstance {
    std::uint32_t tag = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float age = 0.0f;
    float opacity = 0.0f;
};

// A tagged record of 20 bytes: the kind, then kind-specific data. Kinds made
// here: 0 Selected {id}, 1 Destination {file, rank}, 9 LastMove {from file,
// from rank, to file, to rank}.
struct BoardMark {
    std::uint8_t kind = 0;
    std::array<std::uint8_t, 19> data{};

    static BoardMark selected(std::uint8_t id) { return {0, {id}}; }
    static BoardMark destination(std::uint8_t file, std::uint8_t rank) { return {1, {file, rank}}; }
    static BoardMark last_move(std::uint8_t ff, std::uint8_t fr, std::uint8_t tf, std::uint8_t tr) {
        return {9, {ff, fr, tf, tr}};
    }
    bool operator==(const BoardMark&) const = default;
};

struct SceneImpactFlash {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float age = 0.0f;
};

struct PieceScene {
    std::vector<PieceInstance> pieces;  // the world's piece list order
    std::vector<ShardInstance> shards;  // the live shards' order
    std::vector<DustInstance> dust;
    std::vector<BoardMark> marks;
    std::optional<ResultCinematic> result;
    std::optional<LaunchCinematic> launch;
    std::optional<float> new_game_flash;
    std::optional<float> check_flash;
    std::optional<SceneImpactFlash> impact_flash;
    float world_clock = 0.0f;
    std::optional<std::uint8_t> check_lift;
    std::uint8_t view_side = 0;  // 0 red at the bottom, 1 black, 2 neutral
    float shake = 0.0f;
    std::uint8_t side_to_move = 0;
    std::uint8_t result_code = 2;
};

// Reads the world only (legal destinations of the selected piece included).
PieceScene build_piece_scene(const BoardWorld& world);
// The same with every piece resting on its square and no effects: for still boards.
PieceScene build_piece_scene_at_rest(const BoardWorld& world);

// The new-game drop of one piece, t seconds after its own start.
struct DropPose {
    double height = 0.0;
    double tilt_x = 0.0, tilt_z = 0.0;
    std::uint32_t impacts = 0;
};
DropPose drop_bounce_pose(double t, std::uint8_t id);

struct DropArc {
    double start = 0.0, speed = 0.0, length = 0.0;
};
struct DropImpact {
    double time = 0.0, speed = 0.0;
};
// The two rebound arcs and the three impacts (the landing and each arc's end).
std::array<DropArc, 2> drop_bounce_arcs();
std::array<DropImpact, 3> drop_impact_list();
// Last impact + 0.9 s: when every piece's drop is over.
double drop_duration();
// Start delay of a kind in the drop (General 0 ... Soldier 0.5 s).
double drop_delay(core::PieceKind kind);

}  // namespace velqa::world

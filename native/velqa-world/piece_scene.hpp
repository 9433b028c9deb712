// The piece scene: a self-contained snapshot of a board world for the
// renderer, built fresh every frame. It owns the pose rules of the pieces:
// board square, the moving piece's clip, the hover lift, the new-game drop
// with its rebounds, the launch fly-in and the result blast. The renderer
// never looks back into the world.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "velqa-core/rules.hpp"
#include "velqa-world/board_result.hpp"
#include "velqa-world/cinematics.hpp"
#include "velqa-world/physics_world.hpp"

namespace velqa::world {

struct BoardWorld;

// The letter naming a piece kind's model ("kaehrcp"[kind]): a board piece's mesh and its shards'.
inline constexpr std::uint32_t piece_mesh_letter(core::PieceKind kind) {
    return static_cast<std::uint32_t>("kaehrcp"[static_cast<int>(kind) % core::kPieceKinds]);
}

struct PieceInstance {
    std::uint32_t mesh = 'k';  // "kaehrcp"[kind]
    float scale = 1.0f;
    float x = 0.0f, y = 0.0f, z = 0.0f;     // centre of the base
    float yaw = 0.0f;                       // 0 in every scene built here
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

// What is drawn on the board beside the pieces: the board world and the set-up
// board make the marks, the renderer draws them.
struct MarkSquare {
    std::uint8_t file = 0, rank = 0;
    friend bool operator==(const MarkSquare&, const MarkSquare&) = default;
};
using MarkColour = std::array<float, 3>;

// The lifted piece (or set-up slot), lit from below.
struct SelectedMark {
    std::uint8_t piece_id = 0;
    friend bool operator==(const SelectedMark&, const SelectedMark&) = default;
};
// A legal destination of the selected piece.
struct DestinationMark {
    MarkSquare at;
    friend bool operator==(const DestinationMark&, const DestinationMark&) = default;
};
struct MoveArcMark {
    MarkSquare from, to;
    std::uint16_t seed = 0;
    MarkColour colour{};
    friend bool operator==(const MoveArcMark&, const MoveArcMark&) = default;
};
// A square the dragged set-up piece may stand on.
struct GoldDotMark {
    MarkSquare at;
    friend bool operator==(const GoldDotMark&, const GoldDotMark&) = default;
};
// The ripple where a set-up piece landed, at a board point.
struct AmberRingMark {
    float radius = 0, intensity = 0, x = 0, z = 0;
    friend bool operator==(const AmberRingMark&, const AmberRingMark&) = default;
};
// The square under a dragged piece: green where it may stand, red where not.
struct PulsingRingMark {
    MarkSquare at;
    bool good = false;
    friend bool operator==(const PulsingRingMark&, const PulsingRingMark&) = default;
};
// A set-up piece that stands wrong.
struct RedRingMark {
    MarkSquare at;
    friend bool operator==(const RedRingMark&, const RedRingMark&) = default;
};
struct FlatArrowMark {
    MarkSquare from, to;
    MarkColour colour{};
    friend bool operator==(const FlatArrowMark&, const FlatArrowMark&) = default;
};
struct RaisedCircleMark {
    MarkSquare at;
    MarkColour colour{};
    friend bool operator==(const RaisedCircleMark&, const RaisedCircleMark&) = default;
};
// The last move: a dot on the square it left, a ring round the piece where it
// landed; only the first counts.
struct LastMoveMark {
    MarkSquare from, to;
    friend bool operator==(const LastMoveMark&, const LastMoveMark&) = default;
};
using BoardMark = std::variant<SelectedMark, DestinationMark, MoveArcMark, GoldDotMark, AmberRingMark, PulsingRingMark,
                               RedRingMark, FlatArrowMark, RaisedCircleMark, LastMoveMark>;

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
    BoardResult game_result = BoardResult::Ongoing;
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

// The board world: the complete, plain state of one game shown in 3D (the
// rules' position, the animation state, the position history, the physics
// tray with its shards, the cinematics, effect timers) and two queues the
// caller empties every frame: visual events and sound cues.
//
// A world is a value: callers own it and move or copy it; its random
// generators and history travel with it, so a copy continues the same
// sequences. Touched by one thread only. Nothing here fails.
#pragma once
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "velqa-core/rules.hpp"
#include "velqa-world/board_result.hpp"
#include "velqa-world/cinematics.hpp"
#include "velqa-world/clips.hpp"
#include "velqa-world/shards.hpp"
#include "velqa-world/sound_recipes.hpp"
#include "velqa-world/tray_physics.hpp"

namespace velqa::world {

struct HistoryEntry {
    std::string key;
    bool in_check = false;  // the move into this position gave check, or no general
    bool chase = false;     // the move into this position created a new real threat
    bool operator==(const HistoryEntry&) const = default;
};

struct PieceLift {
    float age = 0.0f;
    float lift = 0.0f;  // world units
    float tilt = 0.0f;  // degrees
    float scale = 1.0f;
    std::uint8_t id = 0;
};

enum class WorldEventKind : std::uint8_t {
    Fracture,   // a capture starts a fracture
    Landing,    // a piece lands
    MoveStart,  // a move starts
    GameEnd,    // the game ends with `result`
};

struct WorldEvent {
    WorldEventKind kind = WorldEventKind::Fracture;
    BoardResult result = BoardResult::Ongoing;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct DustPuff {
    float age = 0.0f;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float vx = 0.0f, vy = 0.0f, vz = 0.0f;
    std::uint32_t tag = 0;  // the tray's fracture_serial when made
};

struct ImpactFlash {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float age = 0.0f;
};

struct LastMove {
    std::uint8_t from_file = 0, from_rank = 0, to_file = 0, to_rank = 0;
    bool operator==(const LastMove&) const = default;
};

struct BoardWorld {
    // Rules state
    std::vector<core::Piece> pieces;
    core::Side side_to_move = core::Side::Red;
    std::string start_fen;
    std::vector<std::string> moves_played;  // "a0b1": origin then destination, digit = 9 - rank
    std::uint32_t plies = 0;
    std::uint32_t quiet_plies = 0;
    BoardResult result = BoardResult::Ongoing;
    std::optional<LastMove> last_move;
    std::unordered_map<std::string, std::uint32_t> position_counts;
    std::vector<HistoryEntry> history;

    // Interaction state
    std::optional<std::uint8_t> selected;
    std::optional<std::uint8_t> check_lift;
    std::vector<PieceLift> lifts;
    std::optional<PieceMotion> motion;
    bool paused = false;
    bool vs_engine = false;
    core::Side human_side = core::Side::Red;
    bool replay = false;
    bool from_start = false;
    bool check_alert = true;

    // Animation state
    std::optional<float> new_game_drop;
    std::array<std::uint8_t, 256> drop_phase{};
    bool drop_done = false;
    std::optional<LaunchCinematic> launch_cine;
    std::optional<ResultCinematic> result_cine;
    float time_scale = 1.0f;
    float world_clock = 0.0f;
    float physics_clock = 0.0f;
    std::optional<float> new_game_flash;      // age, ends at 2.6 s
    std::optional<float> check_flash;         // age, ends at 1.8 s
    std::optional<ImpactFlash> impact_flash;  // ends at 0.8 s
    float shake = 0.0f;
    float last_knock = -std::numeric_limits<float>::infinity();
    float last_clink = -1.0f;

    // Physics and effects
    TrayPhysics physics;
    std::vector<DustPuff> puffs;
    std::vector<WorldEvent> events;
    std::vector<SoundRecipe> sound_cues;
    std::uint32_t rng = 0;
    std::uint64_t puff_rng = 0x9E3779B97F4A7C15ull;
};

// The hash generator: next = (s ^ (s >> 15)) * 0x85EBCA6B + 0x3C6EF35F (mod 2^32).
constexpr std::uint32_t hash_rng_next(std::uint32_t& state) {
    state = (state ^ (state >> 15)) * 0x85EBCA6Bu + 0x3C6EF35Fu;
    return state;
}
// A draw in [0, 1).
constexpr double hash_rng_draw(std::uint32_t& state) {
    return static_cast<double>(hash_rng_next(state)) / 4294967296.0;
}
inline constexpr std::uint32_t kHashRngSeed = 20261007u;
inline constexpr int kHashRngWarmup = 35530;
// The state of a new world: the seed stepped 35530 times.
constexpr std::uint32_t hash_rng_initial() {
    std::uint32_t s = kHashRngSeed;
    for (int i = 0; i < kHashRngWarmup; ++i) hash_rng_next(s);
    return s;
}
inline constexpr std::uint32_t kHashRngInitial = hash_rng_initial();

// xorshift64 with a multiplied output.
constexpr std::uint64_t xorshift_next(std::uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}
// A draw in [0, 1): the top 24 bits of state * 0x2545F4914F6CDD1D.
constexpr float xorshift_draw(std::uint64_t& state) {
    const std::uint64_t s = xorshift_next(state);
    return static_cast<float>((s * 0x2545F4914F6CDD1Dull) >> 40) / 16777216.0f;
}

// The position key: one "<r|b><kaehrcp>:<file 2 digits><rank 2 digits>" per
// piece, sorted and joined by ',', after "<side to move>|".
std::string position_key(std::span<const core::Piece> pieces, core::Side side_to_move);

BoardWorld board_world_new(std::vector<core::Piece> pieces, core::Side side_to_move, bool vs_engine);
void record_position(BoardWorld& world, bool in_check, bool chase);
// Some enemy piece reaches the side's general, or the side has no general.
bool side_in_check(std::span<const core::Piece> pieces, core::Side side);
void board_world_set_shard_specs(BoardWorld& world, std::vector<ShardSpec> specs);
BoardWorld board_world_inherit_shard_specs(BoardWorld world, const BoardWorld& tmpl);
void board_world_new_game_drop(BoardWorld& world);
// A game against the engine, not paused or replaying, nothing moving or
// dropping, no result yet, and the engine's side to move.
bool board_world_engine_to_move(const BoardWorld& world);
void push_sound_cue(BoardWorld& world, SoundRecipe recipe);

}  // namespace velqa::world

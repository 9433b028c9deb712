// The per-frame update of a board world: lifts of raised pieces, the new-game
// drop, the move animation and, when it ends, the move itself with the
// history and the end of the game (mate, stalemate, perpetual check or chase,
// repetition, the 120-ply rule); then physics, dust, shake and both
// cinematics. The rules work runs once per completed move, not per frame.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "velqa-world/world.hpp"

namespace velqa::world {

inline constexpr std::uint32_t kQuietPlyLimit = 120;
inline constexpr std::size_t kDustPerPuff = 90;
inline constexpr float kDustLife = 0.9f;

// dt in seconds; callers pass finite, non-negative times.
void board_world_update(BoardWorld& world, float dt);

// The chase test: the attacker can take the target, and the target is worth
// more, or cannot strike back and is undefended. Never against a general.
bool is_real_threat(std::span<const core::Piece> pieces, const core::Piece& attacker, const core::Piece& target);

// Runs at the impact of a capture: flash, shards, dust, shake, event and clink.
void start_capture_fracture(BoardWorld& world, const core::Piece& captured);

// 90 dust puffs at a board point.
void spawn_dust(BoardWorld& world, float x, float z);

// The clink of a shard impact; none within 0.045 s of the last one.
std::optional<SoundRecipe> clink_cue(float gain, float now, float u, float& last_clink);

// Stores the result; unless replaying, announces it (a GameEnd event) and starts the banner.
void set_result(BoardWorld& world, BoardResult result);

// The check sound: sample 5.
SoundRecipe check_sound_recipe();

}  // namespace velqa::world

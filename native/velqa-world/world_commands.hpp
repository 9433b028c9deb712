// Commands of a board world: every change a user, the engine, a lesson or a
// replay makes goes through board_world_apply. A move command only checks the
// move and starts its animation; the update applies it when the animation
// ends. A command that the world's state does not allow is ignored silently:
// callers read the world (for example `motion`) to see what was accepted.
#pragma once
#include <cstdint>
#include <optional>

#include "velqa-core/rules.hpp"
#include "velqa-world/world.hpp"

namespace velqa::world {

// The tag bytes are fixed; a tag above 4 counts as Reset.
enum class WorldCommandTag : std::uint8_t { Select = 0, Move = 1, Pause = 2, Resume = 3, Reset = 4 };

struct WorldCommand {
    WorldCommandTag tag = WorldCommandTag::Pause;
    std::uint8_t piece_id = 0;  // Select
    core::Move mv{};            // Move
    bool vs_engine = false;     // Reset: for the rebuilt world

    static WorldCommand select(std::uint8_t id) { return {WorldCommandTag::Select, id, {}, false}; }
    static WorldCommand move(core::Move m) { return {WorldCommandTag::Move, 0, m, false}; }
    static WorldCommand pause() { return {WorldCommandTag::Pause, 0, {}, false}; }
    static WorldCommand resume() { return {WorldCommandTag::Resume, 0, {}, false}; }
    static WorldCommand reset(bool vs_engine) { return {WorldCommandTag::Reset, 0, {}, vs_engine}; }
};

void board_world_apply(BoardWorld& world, const WorldCommand& command);

// One fixed cylinder per piece on the board (shards bounce off them), except
// the excluded ids; the old ones leave the physics world first.
void rebuild_resting_colliders(BoardWorld& world, std::optional<std::uint8_t> excluded_a = std::nullopt,
                               std::optional<std::uint8_t> excluded_b = std::nullopt);

// Removes every lift of the id; the others keep their order.
void remove_lift(BoardWorld& world, std::uint8_t id);

// The move sound: sample 0 with one short noise band.
SoundRecipe move_sound_recipe();

}  // namespace velqa::world

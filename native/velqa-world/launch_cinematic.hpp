// The launch intro: pieces fly in from above group by group (soldiers,
// cannons, horses and rooks, advisors and elephants, then both generals) and
// land on their squares, with a beat for every landing and a closing phrase.
// Only the intro's data and clock live here; the piece scene turns them into
// poses, and the rules' position is never touched.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "velqa-core/rules.hpp"
#include "velqa-world/cinematics.hpp"

namespace velqa::world {

struct BoardWorld;

inline constexpr double kLaunchEnd = 4.92;
inline constexpr double kLaunchHoldAt = 2.2;
inline constexpr double kLaunchHold = 0.12;
inline constexpr double kLaunchLongestStep = 1.0;  // seconds of intro one frame may advance

// A cue of the intro: kind 0 a group takes off, 1 a landing (value = piece
// id), 2 the generals' slam, 3..5 the closing phrase.
struct LaunchCue {
    std::uint8_t kind = 0;
    std::uint8_t value = 0;
    bool operator==(const LaunchCue&) const = default;
};

// Builds `launch_cine` from the world's pieces (replacing any earlier one),
// ends the new-game drop and drops a result cinematic.
void board_world_start_launch_cinematic(BoardWorld& world);

// Stable: outer files first, then file, then red before black, then id.
void sort_launch_group(std::vector<core::Piece>& group);

// The intro's time with the hold at 2.2 s.
double launch_effective_time(double clock);

// One step with the unscaled frame time: advances the clock (at most kLaunchLongestStep),
// queues the cues' sounds, raises the shake and ends the intro at 4.92 s.
// Returns the cues fired in this step, in order. Nothing without an intro.
std::vector<LaunchCue> launch_cinematic_step(BoardWorld& world, float dt);

}  // namespace velqa::world

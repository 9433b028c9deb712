// The result banner and game-over cinematic: a banner card with the outcome,
// pieces kicked outwards from the centre, a short freeze at the hit, embers
// and sparks, and a layered impact sound. While it runs it sets the world's
// time_scale (0 during the freeze), which the update applies to the rest of
// the world. The renderer draws it from the piece scene's copy.
#pragma once
#include <cstdint>

#include "velqa-world/board_result.hpp"
#include "velqa-world/cinematics.hpp"
#include "velqa-world/sound_recipes.hpp"

namespace velqa::world {

struct BoardWorld;

// Stage times of the cinematic's clock and the hold at the hit.
inline constexpr double kResultFlashAt = 0.42;
inline constexpr double kResultTickAt = 0.5;
inline constexpr double kResultHitAt = 0.84;
inline constexpr double kResultHold = 0.11;
inline constexpr double kResultEnd = 3.8;

// Banner texts.
inline constexpr const char* kBannerDraw = "HÒA CỜ";
inline constexpr const char* kBannerWon = "CHIẾN THẮNG";
inline constexpr const char* kBannerLost = "THẤT BẠI";

// The banner of a win, or of a draw for any other result.
void result_banner(BoardWorld& world, BoardResult result);

// Once per update with the unscaled frame time; nothing without a cinematic.
void result_cinematic_step(BoardWorld& world, double dt);

// Drops the cinematic; time_scale back to 1.
void board_world_skip_result_cinematic(BoardWorld& world);

// Runs an unfinished cinematic to its end in steps of 1/60 s (at most 600)
// without leaving any of its sounds queued. The finished cinematic stays.
// Returns the number of steps taken.
int board_world_settle(BoardWorld& world);

// 120 embers from `p`, written at the ring's cursor (wrapping at 700).
void spawn_embers(ResultCinematic& cine, const std::array<double, 3>& p, std::uint32_t& rng, std::uint32_t colour,
                  double speed, double life);

// Banner height of an outcome (0 won, 1 lost, 2 draw) from its card size.
double banner_height(std::uint8_t outcome);

SoundRecipe result_tick_recipe();
SoundRecipe result_whoosh_recipe(float w);
// The hit: whoosh(3.0), boom and tail in one recipe; the boom's rumble is
// drawn from a copy of the world's puff generator (not advanced).
SoundRecipe result_impact_recipe(std::uint64_t puff_rng);

}  // namespace velqa::world

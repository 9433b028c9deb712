// The sound synthesiser: renders the synthesised part of a board-world sound recipe
// (gliding partials, filtered noise bands, curve-driven voices) to mono samples.
// Pure and deterministic: the noise seeds depend only on list positions, so a recipe
// always renders to the same samples. Sample layers are not read here (the player
// mixes them). Components add up without clamping.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "velqa-world/sound_recipes.hpp"

namespace velqa::shell {

// The longest sound rendered, in seconds: a broken recipe cannot ask for an unbounded buffer.
inline constexpr float kMaxSynthSeconds = 60.0f;

std::vector<float> render_sound_recipe(const world::SoundRecipe& recipe, std::uint32_t sample_rate);

// A voice curve at time t: 0 without points, the first value up to the first time, the
// last after the last, geometric between two points of one sign, linear otherwise.
double sound_curve_value(std::span<const std::pair<float, float>> points, double t);

}  // namespace velqa::shell

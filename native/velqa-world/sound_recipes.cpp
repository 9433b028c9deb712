/*
 * Builds the fixed and sample-only sound recipes as plain data, and measures how long the
 * synthesised part of any recipe lasts.
 */
#include "velqa-world/sound_recipes.hpp"

#include <algorithm>

namespace velqa::world {

SoundRecipe impact_sound_recipe() {
    SoundRecipe r;
    r.layers = {{1, 1.0f, 1.0f}};
    r.partials = {{132.0f, 0.28f, 0.36f, 0.0f, 0}, {67.0f, 0.19f, 0.25f, 0.0f, 0}};
    r.noise_bands = {{0.08f, 0.22f, 3200.0f, 7.0f, 0.0f}};
    return r;
}

SoundRecipe clink_sound_recipe() {
    SoundRecipe r;
    r.layers = {{2, 1.0f, 1.0f}};
    r.partials = {{65.0f, 0.65f, 0.56f, 0.0f, 0}, {150.0f, 0.24f, 0.4f, 0.0f, 0}};
    // Nine short triangle pings climb from 1200 Hz to 3528 Hz, starting 0.018 s apart from 0.015 s
    // to 0.159 s. The last ends at 0.229 s, so the 0.65 s partial still sets the duration.
    for (int k = 0; k < 9; ++k) {
        const float f = 1200.0f + 291.0f * static_cast<float>(k);
        const float onset = 0.015f + 0.018f * static_cast<float>(k);
        r.partials.push_back({f, 0.07f, 0.015f, onset, 1});
    }
    r.noise_bands = {{0.48f, 0.6f, 6800.0f, 7.0f, 0.0f}};
    return r;
}

SoundRecipe sample_sound_recipe(std::uint64_t sample, float gain, float rate) {
    SoundRecipe r;
    r.layers = {{sample, gain, rate}};
    return r;
}

float sound_recipe_duration(const SoundRecipe& recipe) {
    float d = 0.0f;
    for (const auto& p : recipe.partials) d = std::max(d, p.onset + p.length);
    for (const auto& n : recipe.noise_bands) d = std::max(d, n.onset + n.length);
    for (const auto& s : recipe.sub_layers) d = std::max(d, s.onset + s.length);
    return d;
}

std::uint32_t sound_recipe_sample_count(const SoundRecipe& recipe, std::uint32_t rate) {
    const float n = sound_recipe_duration(recipe) * static_cast<float>(rate);
    // Converting a negative float to unsigned is undefined, so only positive products are cast; a
    // NaN also fails the test and gives 0.
    return n > 0.0f ? static_cast<std::uint32_t>(n) : 0u;
}

}  // namespace velqa::world

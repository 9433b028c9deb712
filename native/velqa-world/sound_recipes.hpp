// Sound recipes of the board world: a sound described as data (embedded sample
// layers plus a small synthesis score). The world only queues recipes; the
// shell plays the sample layers and renders the score.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace velqa::world {

// One embedded recorded sample played at a gain and a playback rate.
struct SoundSampleLayer {
    std::uint64_t sample = 0;
    float gain = 1.0f;
    float rate = 1.0f;
    bool operator==(const SoundSampleLayer&) const = default;
};

// A sine (or triangle) partial gliding down from its start frequency and
// decaying from its amplitude to 0.0001 over its length.
struct SoundPartial {
    float frequency = 0.0f;  // Hz, at the onset
    float length = 0.0f;     // s
    float amplitude = 0.0f;
    float onset = 0.0f;  // s
    std::uint8_t triangle = 0;
    bool operator==(const SoundPartial&) const = default;
};

// White noise under an exponential envelope through a two-pole low-pass.
struct SoundNoiseBand {
    float length = 0.0f;  // s
    float amplitude = 0.0f;
    float cutoff = 0.0f;  // Hz
    float decay = 0.0f;   // envelope e^(-decay * t / length)
    float onset = 0.0f;   // s
    bool operator==(const SoundNoiseBand&) const = default;
};

// Extra component of the result cinematic's recipes: three curves of
// (time, value) pairs, its onset and length, two flag bytes.
struct SoundSubLayer {
    std::vector<std::pair<float, float>> curve_a;
    std::vector<std::pair<float, float>> curve_b;
    std::vector<std::pair<float, float>> curve_c;
    float onset = 0.0f;
    float length = 0.0f;
    std::uint8_t flag_a = 0;
    std::uint8_t flag_b = 0;
    bool operator==(const SoundSubLayer&) const = default;
};

struct SoundRecipe {
    std::vector<SoundSampleLayer> layers;
    std::vector<SoundPartial> partials;
    std::vector<SoundNoiseBand> noise_bands;
    std::vector<SoundSubLayer> sub_layers;
    bool operator==(const SoundRecipe&) const = default;
};

// The knock of a piece landing on wood.
SoundRecipe impact_sound_recipe();
// The clink of a shattering piece.
SoundRecipe clink_sound_recipe();
// A recipe that only plays one embedded sample.
SoundRecipe sample_sound_recipe(std::uint64_t sample, float gain, float rate);

// Seconds the synthesised part lasts: the largest onset + length over the
// partials, noise bands and sub-layers (0 for a sample-only recipe).
float sound_recipe_duration(const SoundRecipe& recipe);
// Samples the synthesiser renders at `rate` per second: the duration times the
// rate in single precision, truncated.
std::uint32_t sound_recipe_sample_count(const SoundRecipe& recipe, std::uint32_t rate);

}  // namespace velqa::world

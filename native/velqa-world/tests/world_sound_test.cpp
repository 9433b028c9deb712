/*
 * Checks the knock and clink recipes as plain data: duration, sample count, layers, partials and
 * noise band, and that building a recipe twice gives equal results. No audio is rendered.
 */
#include <gtest/gtest.h>

#include "velqa-world/sound_recipes.hpp"

namespace velqa::world {
namespace {

TEST(WorldSound, KnockAndClinkLengths) {
    struct Row {
        const char* name;
        SoundRecipe recipe;
        float duration;
        std::uint32_t samples_44100;
        std::uint64_t sample;
    };
    const Row rows[] = {
        {"knock", impact_sound_recipe(), 0.28f, 12348, 1},
        {"clink", clink_sound_recipe(), 0.65f, 28664, 2},
    };
    // The sample count is rounded down: 0.28 s at 44100 Hz gives 12348, while 0.65f lies just
    // under 0.65, so its product falls just short of 28665 and gives 28664.
    for (const auto& r : rows) {
        EXPECT_FLOAT_EQ(sound_recipe_duration(r.recipe), r.duration) << r.name;
        EXPECT_EQ(sound_recipe_sample_count(r.recipe, 44100), r.samples_44100) << r.name;
        ASSERT_EQ(r.recipe.layers.size(), 1u);
        EXPECT_EQ(r.recipe.layers[0], (SoundSampleLayer{r.sample, 1.0f, 1.0f})) << r.name;
        EXPECT_TRUE(r.recipe.sub_layers.empty());
    }
}

TEST(WorldSound, ClinkHighPartials) {
    const SoundRecipe c = clink_sound_recipe();
    ASSERT_EQ(c.partials.size(), 11u);
    const float freqs[] = {1200, 1491, 1782, 2073, 2364, 2655, 2946, 3237, 3528};
    for (int k = 0; k < 9; ++k) {
        // Partials 2 to 10 rise in steps of 291 Hz, from 1200 to 1200 + 8 * 291 = 3528; the loop
        // ends on the last of the 11.
        const SoundPartial& p = c.partials[2 + k];
        EXPECT_FLOAT_EQ(p.frequency, freqs[k]);
        EXPECT_EQ(p.triangle, 1);
        EXPECT_FLOAT_EQ(p.length, 0.07f);
        EXPECT_FLOAT_EQ(p.amplitude, 0.015f);
    }
    EXPECT_FLOAT_EQ(c.partials.back().onset, 0.159f);
    EXPECT_NEAR(c.partials.back().onset + c.partials.back().length, 0.229f, 1e-6f);
    ASSERT_EQ(c.noise_bands.size(), 1u);
    EXPECT_EQ(c.noise_bands[0], (SoundNoiseBand{0.48f, 0.6f, 6800.0f, 7.0f, 0.0f}));
}

TEST(WorldSound, RecipesAreEqualEachTime) {
    EXPECT_EQ(impact_sound_recipe(), impact_sound_recipe());
    EXPECT_EQ(clink_sound_recipe(), clink_sound_recipe());
    EXPECT_NE(impact_sound_recipe(), clink_sound_recipe());
}

}  // namespace
}  // namespace velqa::world

// The program's output mix pulled by hand: the effects converted to 48 kHz stereo, the scene's
// stream added in the same pull with its play instant one buffer later, and dropped streams
// never called again.
#include <gtest/gtest.h>

#include <cmath>

#include "velqa-shell-desktop/platform/output_mix.hpp"

namespace velqa::shell {
namespace {

using accounthost::SceneOutputTimes;

struct SceneCalls {
    int calls = 0;
    std::optional<SceneOutputTimes> last;
    float level = 0.25f;
    accounthost::SceneOutputCallback callback() {
        return [this](std::span<float> out, std::uint32_t channels, std::optional<SceneOutputTimes> t) {
            ++calls;
            last = t;
            EXPECT_EQ(channels, 2u);
            for (float& v : out) v = level;
            return true;
        };
    }
};

TEST(OutputMix, EffectsAndTheSceneSoundTogetherOnBothChannels) {
    float effect = 0.0f;
    auto mix = OutputMix::create([&](std::span<float> mono) {
        for (float& v : mono) v = effect;
    });
    ASSERT_TRUE(mix);
    auto device = mix->scene_device();
    const auto configs = device->output_configs();
    ASSERT_TRUE(configs);
    ASSERT_EQ(configs->size(), 1u);
    EXPECT_EQ((*configs)[0].channels, 2u);
    EXPECT_EQ((*configs)[0].min_rate, 48'000u);
    EXPECT_FALSE(device->open_stream(1, SceneCalls{}.callback())) << "the device is stereo only";

    std::vector<float> out(1024 * 2);
    const auto settled = [&](float want) {
        // The converter's filter takes a few pulls to settle on a new level, which it ripples
        // by a few thousandths.
        for (int i = 0; i < 4; ++i) mix->pull(out, 1'000);
        for (float v : out) EXPECT_NEAR(v, want, 5e-3f);
    };
    effect = 0.5f;
    settled(0.5f);

    SceneCalls scene;
    auto stream = device->open_stream(2, scene.callback());
    ASSERT_TRUE(stream);
    mix->pull(out, 7'000'000);
    ASSERT_TRUE(scene.last);
    EXPECT_EQ(scene.last->callback_ns, 7'000'000u);
    EXPECT_EQ(scene.last->playback_ns, 7'000'000u + 1024ull * 1'000'000'000 / 48'000) << "heard one buffer later";
    for (float v : out) EXPECT_NEAR(v, 0.75f, 5e-3f);

    scene.level = 0.9f;
    settled(1.0f);  // the sum is held to the device's range

    stream->reset();
    const int calls = scene.calls;
    effect = 0.0f;
    settled(0.0f);
    EXPECT_EQ(scene.calls, calls) << "a dropped stream is never called again";
}

TEST(OutputMix, ANewStreamTakesThePlaceOfTheOldOneWhoseDropLeavesIt) {
    auto mix = OutputMix::create([](std::span<float> mono) { std::fill(mono.begin(), mono.end(), 0.0f); });
    ASSERT_TRUE(mix);
    auto device = mix->scene_device();
    SceneCalls first, second;
    auto a = device->open_stream(2, first.callback());
    auto b = device->open_stream(2, second.callback());
    ASSERT_TRUE(a && b);
    std::vector<float> out(512 * 2);
    mix->pull(out, 0);
    a->reset();  // the older stream goes after the newer one came
    mix->pull(out, 0);
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(second.calls, 2);
    b->reset();
    mix->pull(out, 0);
    EXPECT_EQ(second.calls, 2);
}

}  // namespace
}  // namespace velqa::shell

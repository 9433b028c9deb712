// The SDL back end on SDL's disk driver, which plays in real time into a file: a 3 s narration
// goes through the clock, the audio thread and the device to the end (about 3 s, hence Slow).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "scene_fixtures.hpp"
#include "velqa-account-host/scene/scene_audio.hpp"

namespace {

using namespace scene_fixtures;
using namespace std::chrono_literals;

TEST(SceneOutputSdlSlow, DiskDriverPlaysANarrationToTheEnd) {
    const std::uint64_t frames = 3 * 48'000;
    const auto adts = ffmpeg_tone(frames, 1, "disk");
    ASSERT_FALSE(adts.empty());
    const auto ff = ffmpeg_decode(adts, "disk-dec");
    const auto file = temp_path("disk.raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    TestScene scene = one_segment_scene(adts, frames);
    SceneAudio audio;
    audio.clock = make_scene_clock(scene.source());
    audio.device = open_sdl_scene_output();
    auto thread = start_scene_audio_thread(audio.clock);
    ASSERT_EQ(scene_output_set_playing(audio, true), kSceneNoError);
    SceneClockSnapshot s;
    for (int i = 0; i < 200; ++i) {
        s = scene_clock_snapshot(*audio.clock);
        if (!s.running) break;
        std::this_thread::sleep_for(50ms);
    }
    audio.stream.reset();
    scene_clock_shutdown(*audio.clock);
    thread.join();
    ::unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(s.position, frames);
    EXPECT_EQ(s.stop_reason, kSceneNoError);
    // The file holds ffmpeg's samples (after its priming) in order on both channels. On a busy
    // machine a callback may find the clock busy or starved and play silence: exact zeros,
    // which are left out of both sides.
    const auto took = floats_of(read_file(file));
    std::filesystem::remove(file);
    ASSERT_EQ(took.size() % 2, 0u);
    std::vector<float> heard, want;
    for (std::size_t i = 0; i < took.size(); i += 2) {
        ASSERT_EQ(took[i + 1], took[i]) << i;
        if (took[i] != 0.0f) heard.push_back(took[i]);
    }
    for (std::size_t i = 0; i < frames; ++i)
        if (ff[1024 + i] != 0.0f) want.push_back(ff[1024 + i]);
    ASSERT_EQ(heard.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(heard[i], want[i], 1e-6) << i;
}

}  // namespace

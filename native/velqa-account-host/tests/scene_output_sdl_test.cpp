// The SDL back end on SDL's disk driver, which plays in real time into a file: a 3 s narration
// goes through the clock, the audio thread and the device to the end (about 3 s, hence Slow).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "scene_fixtures.hpp"
#include "velqa-account-host/scene_audio.hpp"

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
    {
        std::lock_guard lock(audio.clock->mutex);
        EXPECT_EQ(audio.clock->underruns, 0u);
    }
    // Silence until the first buffer, then ffmpeg's samples (after its priming) on both channels.
    const auto took = floats_of(read_file(file));
    std::filesystem::remove(file);
    std::size_t first = 0;
    while (first < took.size() && took[first] == 0.0f) ++first;
    first -= first % 2;
    ASSERT_GE(took.size(), first + frames * 2);
    // The first frame of the tone is exactly zero; find where the heard frames line up.
    std::size_t lead = 0;
    while (lead < 16 && std::abs(took[first] - ff[1024 + lead]) > 1e-6) ++lead;
    ASSERT_LT(lead, 16u);
    for (std::size_t i = 0; i + lead < frames; ++i) {
        ASSERT_NEAR(took[first + 2 * i], ff[1024 + lead + i], 1e-6) << i;
        ASSERT_EQ(took[first + 2 * i + 1], took[first + 2 * i]) << i;
    }
}

}  // namespace

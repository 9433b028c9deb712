/*
 * Drives the scene clock by hand, with no audio thread, decoder or real time behind it. A test
 * starts the output, queues buffers under the clock's mutex, pulls callbacks from the fake device
 * and moves the fake time on, then reads the result from a snapshot. Playing has to be set before
 * a pull, because opening the stream is what gives the device its callback and its channel count.
 * A pull hands out samples, but the position follows only as the fake time passes over them.
 */
#include "velqa-account-host/scene/scene_clock.hpp"

#include <gtest/gtest.h>

#include "scene_fixtures.hpp"

namespace {

using namespace scene_fixtures;

// A clock over a silent scene of `length` samples on a fake device and a fake clock; the test
// queues buffers itself in place of the audio thread.
struct ClockRig {
    TestScene scene;
    FakeTime time;
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    SceneAudio audio;

    explicit ClockRig(std::uint64_t length) {
        // Must come before `source()`, which copies the document into the release; a length set
        // later would not reach the clock.
        scene.document.total_ticks = length;
        audio.clock = make_scene_clock(scene.source(), time.fn());
        audio.device = device;
    }
    SceneClock& clock() { return *audio.clock; }
    // `from` and `to` are samples of the timeline, while `samples` holds interleaved frames of
    // `channels` each; the two lengths may differ, which is how stretched audio is made. Takes the
    // clock's mutex, so the caller must not hold it.
    void queue(std::uint64_t from, std::uint64_t to, std::vector<float> samples, std::uint32_t channels = 1) {
        std::lock_guard lock(clock().mutex);
        SceneAudioBuffer b;
        b.samples = std::move(samples);
        b.channels = channels;
        b.from = from;
        b.to = to;
        clock().buffers.push_back(std::move(b));
    }
    // One frame for each sample of the timeline, at 0.25 so that played audio can be told from the
    // 0.0 of silence.
    void queue_frames(std::uint64_t from, std::uint32_t frames) {
        queue(from, from + frames, std::vector<float>(frames, 0.25f));
    }
    // One callback of `frames` now, heard at once; then the time it lasts passes.
    std::vector<float> play(std::size_t frames) {
        auto out = device->pull(frames, time.now());
        // Only after the pull, which stamps its frames with the instant before. `pass` rounds up
        // to whole nanoseconds (512 frames are 10,666,667 ns), so the position does not fall one
        // sample short.
        time.pass(frames);
        return out;
    }
    std::uint64_t underruns() {
        std::lock_guard lock(clock().mutex);
        return clock().underruns;
    }
};

TEST(SceneClock, StarvingHoldsThePositionAndCountsOneUnderrun) {
    ClockRig r(48'000);
    ASSERT_EQ(scene_output_set_playing(r.audio, true), kSceneNoError);
    r.queue_frames(0, 1024);
    EXPECT_EQ(r.play(1024)[0], 0.25f);
    EXPECT_EQ(scene_clock_snapshot(r.clock()).position, 1024u);
    // Five starved callbacks in a row are one episode: the underrun count stays at 1 while
    // `starved_frames` grows to 2,560.
    for (int i = 0; i < 5; ++i) {
        const auto out = r.play(512);
        EXPECT_EQ(out[0], 0.0f);
    }
    const auto s = scene_clock_snapshot(r.clock());
    EXPECT_EQ(s.position, 1024u);
    EXPECT_TRUE(s.running);
    EXPECT_TRUE(s.starving);
    EXPECT_EQ(r.underruns(), 1u);
    {
        std::lock_guard lock(r.clock().mutex);
        EXPECT_EQ(r.clock().starved_frames, 5u * 512);
    }
    // Audio again ends the episode; the next starvation is a second one.
    r.queue_frames(1024, 512);
    r.play(512);
    EXPECT_FALSE(scene_clock_snapshot(r.clock()).starving);
    r.play(512);
    EXPECT_EQ(r.underruns(), 2u);
    // 1,024 samples and then 512 more; the silent callbacks before and after added nothing.
    EXPECT_EQ(scene_clock_snapshot(r.clock()).position, 1536u);
}

TEST(SceneClock, NoUnderrunBeforeTheFirstPlayOrAfterDecodingEnded) {
    ClockRig r(48'000);
    scene_output_set_playing(r.audio, true);
    r.play(512);
    r.play(512);
    EXPECT_EQ(r.underruns(), 0u);
    // Starving is reported from the start, but it is counted as an underrun only once some audio
    // has played.
    EXPECT_TRUE(scene_clock_snapshot(r.clock()).starving);
    r.queue_frames(0, 512);
    r.play(512);
    {
        std::lock_guard lock(r.clock().mutex);
        // With decoding over, an empty queue is the end of the audio, so the next silent callback
        // is not an underrun.
        r.clock().decode_done = true;
    }
    r.play(512);
    EXPECT_EQ(r.underruns(), 0u);
}

TEST(SceneClock, MoreThan127TimingsStarve) {
    ClockRig r(48'000);
    scene_output_set_playing(r.audio, true);
    r.queue_frames(0, 4096);
    // Heard an hour from now: no timing is ever used up.
    for (int i = 0; i < 128; ++i) EXPECT_EQ(r.device->pull(1, r.time.now(), 3'600'000'000'000)[0], 0.25f) << i;
    // The queue still holds 4,096 - 128 = 3,968 frames, so this silence comes from the number of
    // pending timings and not from missing audio. None of the frames has been heard yet, which
    // keeps the position at 0.
    EXPECT_EQ(r.device->pull(1, r.time.now(), 3'600'000'000'000)[0], 0.0f);
    const auto s = scene_clock_snapshot(r.clock());
    EXPECT_TRUE(s.starving);
    EXPECT_EQ(s.position, 0u);
}

TEST(SceneClock, SeekPastTheEndStopsThere) {
    ClockRig r(10'000);
    scene_output_set_playing(r.audio, true);
    // A target beyond the end is not an error: 25,000 is cut to the scene's 10,000, and the clock
    // stops there.
    EXPECT_EQ(scene_clock_seek(r.audio, 25'000), kSceneNoError);
    const auto s = scene_clock_snapshot(r.clock());
    EXPECT_EQ(s.position, 10'000u);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(r.device->callback, nullptr);  // the stream was dropped and not opened again
    // Within the scene, a seek of a playing clock opens the output again.
    scene_clock_seek(r.audio, 0);
    scene_output_set_playing(r.audio, true);
    EXPECT_EQ(scene_clock_seek(r.audio, 4'000), kSceneNoError);
    EXPECT_EQ(scene_clock_snapshot(r.clock()).position, 4'000u);
    EXPECT_TRUE(scene_clock_snapshot(r.clock()).running);
}

TEST(SceneClock, StopsExactlyAtTheEnd) {
    ClockRig r(3'000);
    scene_output_set_playing(r.audio, true);
    // Stretched audio: 2,000 frames cover 3,000 samples of the timeline.
    r.queue(0, 3'000, std::vector<float>(2'000, 0.5f));
    r.device->pull(2'000, r.time.now());
    // Half of the 2,000 frames have been heard, each covering 1.5 samples: 1,000 x 1.5 = 1,500.
    r.time.pass(1'000);
    EXPECT_EQ(scene_clock_snapshot(r.clock()).position, 1'500u);
    // Far more than the 1,000 frames left: carried on at the same pace the position would be
    // 9,000, but it is held at the end.
    r.time.pass(5'000);
    const auto s = scene_clock_snapshot(r.clock());
    EXPECT_EQ(s.position, 3'000u);
    EXPECT_FALSE(s.running);
}

TEST(SceneClock, ChannelsMapBetweenBufferAndDevice) {
    {
        ClockRig r(48'000);
        // Set before playing starts, as the output's configuration is chosen when the stream is
        // opened.
        r.device->configs = {{1, 44'100, 96'000, true}};
        scene_output_set_playing(r.audio, true);
        ASSERT_EQ(r.device->channels, 1u);
        // Two stereo frames for a mono device: each pair is averaged, (0.2 + 0.6) / 2 = 0.4 and
        // (-1.0 + 0.0) / 2 = -0.5.
        r.queue(0, 2, {0.2f, 0.6f, -1.0f, 0.0f}, 2);
        const auto out = r.play(2);
        EXPECT_FLOAT_EQ(out[0], 0.4f);
        EXPECT_FLOAT_EQ(out[1], -0.5f);
    }
    {
        ClockRig r(48'000);
        scene_output_set_playing(r.audio, true);
        ASSERT_EQ(r.device->channels, 2u);
        // The other way round, each mono sample is copied to both channels, so two frames come out
        // as four values.
        r.queue(0, 2, {0.3f, -0.3f}, 1);
        EXPECT_EQ(r.play(2), (std::vector<float>{0.3f, 0.3f, -0.3f, -0.3f}));
    }
}

TEST(SceneClock, EveryChangeStepsTheGeneration) {
    ClockRig r(48'000);
    // Locks the mutex for itself, so it may not be called once the test holds the lock below.
    const auto generation = [&] {
        std::lock_guard lock(r.clock().mutex);
        return r.clock().generation;
    };
    const auto g = generation();
    scene_clock_set_running(r.audio, true);
    scene_clock_set_running(r.audio, false);
    EXPECT_EQ(generation(), g + 2);
    r.queue_frames(0, 100);
    // Starting again also empties the queue: the 100 frames were queued before this change.
    scene_clock_set_running(r.audio, true);
    std::lock_guard lock(r.clock().mutex);
    EXPECT_TRUE(r.clock().buffers.empty());
}

TEST(SceneClock, ABusyMutexIsMissedAndSilent) {
    ClockRig r(48'000);
    scene_output_set_playing(r.audio, true);
    r.queue_frames(0, 512);
    {
        std::lock_guard lock(r.clock().mutex);
        // The callback runs on the thread that holds the lock, so one that waited for the mutex
        // would hang here. It gives silence and adds to `missed` instead.
        const auto out = r.device->pull(512, r.time.now());
        EXPECT_EQ(out[0], 0.0f);
    }
    EXPECT_EQ(r.clock().missed.load(), 1u);
    // The missed callback used up nothing: the 512 queued frames are all still there to play.
    EXPECT_EQ(r.play(512)[0], 0.25f);
}

TEST(SceneClock, UnreadableTimestampsStopWithOutputEvenWhenTheMutexIsBusy) {
    for (const bool busy : {false, true}) {
        ClockRig r(48'000);
        scene_output_set_playing(r.audio, true);
        r.queue_frames(0, 512);
        {
            // Deferred, so that one loop body covers both cases; the inner scope frees the mutex
            // before the snapshot. In the busy case the stop has to be noted without the lock and
            // still show up afterwards.
            std::unique_lock lock(r.clock().mutex, std::defer_lock);
            if (busy) lock.lock();
            const auto out = r.device->pull(512, r.time.now(), 0, false);
            EXPECT_EQ(out[0], 0.0f) << busy;
        }
        const auto s = scene_clock_snapshot(r.clock());
        EXPECT_EQ(s.stop_reason, std::uint8_t(ScenePlaybackError::Output)) << busy;
        EXPECT_FALSE(s.running) << busy;
    }
}

TEST(SceneClock, ALostSourceStopsWithAccessAndStopsAreFinal) {
    ClockRig r(48'000);
    scene_output_set_playing(r.audio, true);
    r.scene.token.shutdown->store(true);
    // No callback runs in between: taking the snapshot is enough to notice the ended token and
    // stop the clock.
    auto s = scene_clock_snapshot(r.clock());
    EXPECT_EQ(s.stop_reason, std::uint8_t(ScenePlaybackError::Access));
    EXPECT_FALSE(s.running);
    // After a stop these three calls change nothing: the position stays 0 instead of 900, and the
    // rate 1000 instead of 1500.
    scene_clock_seek(r.audio, 900);
    scene_clock_set_rate(r.audio, 1500);
    scene_clock_set_running(r.audio, true);
    s = scene_clock_snapshot(r.clock());
    EXPECT_EQ(s.position, 0u);
    EXPECT_EQ(s.rate, 1000);
    EXPECT_FALSE(s.running);
    // The first reason stays.
    scene_clock_stop(r.clock(), ScenePlaybackError::Decode);
    EXPECT_EQ(scene_clock_snapshot(r.clock()).stop_reason, std::uint8_t(ScenePlaybackError::Access));
}

TEST(SceneClock, NoUsableDeviceStopsWithOutput) {
    // Each case departs from the accepted {2, 48'000, 48'000, true} in one way: no configuration
    // at all, the last flag false, 44,100 in place of 48,000, or six channels.
    const std::vector<std::vector<SceneOutputConfig>> cases = {
        {}, {{2, 48'000, 48'000, false}}, {{2, 44'100, 44'100, true}}, {{6, 48'000, 48'000, true}}};
    for (const auto& configs : cases) {
        ClockRig r(48'000);
        r.device->configs = configs;
        EXPECT_EQ(scene_output_set_playing(r.audio, true), std::uint8_t(ScenePlaybackError::Output));
        EXPECT_EQ(scene_clock_snapshot(r.clock()).stop_reason, std::uint8_t(ScenePlaybackError::Output));
    }
    ClockRig r(48'000);
    // The configuration is usable here but opening the stream fails, which ends in the same error.
    r.device->refuse = true;
    EXPECT_EQ(scene_output_set_playing(r.audio, true), std::uint8_t(ScenePlaybackError::Output));
}

}  // namespace

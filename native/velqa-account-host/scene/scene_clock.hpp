// The time base of a scene lesson: a 48 kHz sample clock that moves only as the audio output
// plays decoded narration. The audio thread queues buffers (each covering a stretch of the
// timeline); the output callback drains them and records when each piece will be heard; the
// position is interpolated through those records, so it never runs ahead of the sound, never
// moves backwards and stops by itself at `end`.
//
// Threads: one mutex guards the state. The main thread reads and changes it through the
// functions below, the audio thread waits on `wake` (at most 100 ms at a time) and pushes
// buffers, and the output callback only ever tries the mutex, counting `missed` when it is
// busy. Every change of playing state, position, rate or stop increments `generation`, which
// is how the audio thread knows its work is stale. The prefetch queue has its own mutex.
// Instants come from `now_ns` (monotonic nanoseconds), which tests replace.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "velqa-account-host/scene/scene_output.hpp"
#include "velqa-account-host/scene/scene_source.hpp"
#include "velqa-content/scene_release.hpp"

namespace velqa::accounthost {

inline constexpr std::uint32_t kSceneRate = 48'000;
inline constexpr std::size_t kSceneQueuedBuffers = 36;
inline constexpr std::uint32_t kSceneBufferFrames = 4096;
inline constexpr std::size_t kSceneTimings = 128;

struct SceneAudioBuffer {
    std::vector<float> samples;  // interleaved
    std::uint32_t channels = 1;
    std::uint32_t offset = 0;    // frames consumed by the callback
    std::uint64_t from = 0, to = 0;
    std::uint32_t frames() const { return channels ? std::uint32_t(samples.size() / channels) : 0; }
};

struct ScenePlayTiming {
    std::uint32_t frames = 0;
    std::uint64_t from = 0, to = 0;
    std::uint64_t at_ns = 0;  // when the first of the frames is heard
};

// The timing queue: room for 128 entries made once, so the callback never allocates.
class SceneTimingQueue {
public:
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    ScenePlayTiming& front() { return ring_[head_]; }
    void pop() {
        head_ = (head_ + 1) % kSceneTimings;
        --size_;
    }
    // The callback pushes only while at most 127 are held.
    void push(const ScenePlayTiming& t) {
        ring_[(head_ + size_) % kSceneTimings] = t;
        ++size_;
    }
    void clear() { head_ = size_ = 0; }

private:
    std::array<ScenePlayTiming, kSceneTimings> ring_{};
    std::size_t head_ = 0, size_ = 0;
};

struct SceneClock {
    std::shared_ptr<SceneSource> source;
    std::function<std::uint64_t()> now_ns;

    std::mutex mutex;
    // Guarded by mutex.
    std::deque<SceneAudioBuffer> buffers;
    SceneTimingQueue timings;
    std::uint64_t generation = 1;
    std::uint64_t position = 0, end = 0, length = 0;
    std::uint16_t rate = 1000;
    bool running = false;
    std::uint64_t underruns = 0, starved_frames = 0;
    bool starving = false, has_played = false, decode_done = false, in_underrun = false;
    std::uint8_t stop_reason = kSceneNoError;
    std::condition_variable wake;

    std::atomic<std::uint64_t> missed{0};
    // Set by the output callback when it could not take the mutex to stop the clock itself;
    // the next holder of the mutex applies it.
    std::atomic<bool> output_failed{false};
    std::shared_ptr<content::SceneObjectQueue> prefetch = std::make_shared<content::SceneObjectQueue>();
    std::atomic<std::uint32_t> stopped{0};
};

// The session's handle: the clock, the device it plays through and the live stream, if any.
struct SceneAudio {
    std::shared_ptr<SceneClock> clock;
    std::shared_ptr<SceneOutputDevice> device;
    std::unique_ptr<SceneOutputStream> stream;
};

struct SceneClockSnapshot {
    std::uint64_t position = 0, length = 0;
    std::uint16_t rate = 1000;
    std::uint8_t stop_reason = kSceneNoError;
    bool running = false, starving = false;
    friend bool operator==(const SceneClockSnapshot&, const SceneClockSnapshot&) = default;
};

// A clock over the source, not running, at 0; `now_ns` defaults to the monotonic clock.
std::shared_ptr<SceneClock> make_scene_clock(std::shared_ptr<SceneSource> source,
                                             std::function<std::uint64_t()> now_ns = {});
std::uint64_t monotonic_ns();

SceneClockSnapshot scene_clock_snapshot(SceneClock& clock);
void scene_clock_set_running(SceneAudio& audio, bool running);
// The error byte of restarting the output (255: none).
std::uint8_t scene_clock_seek(SceneAudio& audio, std::uint64_t sample);
std::uint8_t scene_clock_set_rate(SceneAudio& audio, std::uint16_t permille);
void scene_clock_stop(SceneClock& clock, ScenePlaybackError reason);
void scene_clock_shutdown(SceneClock& clock);
std::uint8_t scene_output_set_playing(SceneAudio& audio, bool play);

// The output callback's body.
bool scene_output_fill(SceneClock& clock, std::span<float> out, std::uint32_t channels,
                       std::optional<SceneOutputTimes> times);

// Under the mutex: moves the position through the timings heard by `now_ns`.
void scene_clock_advance(SceneClock& clock, std::uint64_t now_ns);
// Under the mutex: a stop the callback could not apply itself; then the generation step of
// every change (fatal when exhausted).
void scene_clock_apply_pending(SceneClock& clock);
void scene_clock_bump_generation(SceneClock& clock);

}  // namespace velqa::accounthost

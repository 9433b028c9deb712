/*
 * Moves the lesson's position only as far as queued narration has been heard. scene_output_fill
 * copies buffers to the output and records a timing for each piece; scene_clock_advance later
 * turns elapsed time on those timings into a position. Play, seek, rate and stop changes settle
 * that position first, then empty both queues, raise the generation and wake the waiting threads.
 * A stop is final: once a reason or the stopped flag is set, later changes no longer touch
 * position, rate or running.
 */
#include "velqa-account-host/scene/scene_clock.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace velqa::accounthost {
namespace {

using u128 = unsigned __int128;

// Under the mutex.
void empty_queues(SceneClock& c) {
    // Timings go with the buffers, so sound handed to the output but not yet counted stops moving
    // the position. Callers that want it counted advance the clock first.
    c.buffers.clear();
    c.timings.clear();
}

// The prefetch queue forgotten and its waiters woken, then the audio thread's `wake`.
void forget_prefetch(SceneClock& c) {
    {
        auto lock = c.prefetch->mutex.lock();
        c.prefetch->numbers.clear();
    }
    c.prefetch->pushed.notify_all();
}

// Called after the clock's mutex is released, so a woken thread can take it at once.
void wake_all(SceneClock& c) {
    forget_prefetch(c);
    c.wake.notify_all();
}

// Both tests are needed: a shutdown sets the flag but leaves no reason, while a failure applied
// from the callback is known here by its reason.
bool accepts_changes(const SceneClock& c) {
    return c.stop_reason == kSceneNoError && c.stopped.load(std::memory_order_acquire) == 0;
}

// Under the mutex: the stop itself. A reason, once set, is kept: a later stop (the source
// closing after a decoding failure) would otherwise replace the one the learner should see.
void stop_locked(SceneClock& c, std::optional<ScenePlaybackError> reason) {
    if (reason && c.stop_reason == kSceneNoError) c.stop_reason = std::uint8_t(*reason);
    c.running = false;
    scene_clock_bump_generation(c);
    empty_queues(c);
}

// The flag is raised and the source's waiters released before the mutex is taken, so the callback
// turns silent without waiting for this thread.
void stop_clock(SceneClock& c, std::optional<ScenePlaybackError> reason) {
    c.stopped.store(1, std::memory_order_release);
    if (c.source) scene_source_release_waiters(*c.source);
    content::close_scene_object_queue(*c.prefetch);
    {
        std::lock_guard lock(c.mutex);
        // A failure the callback left pending is applied first, so its Output reason is kept over
        // the one passed in.
        scene_clock_apply_pending(c);
        stop_locked(c, reason);
    }
    wake_all(c);
}

// Shared path of seek and rate change. It notes whether the clock ran, silences it, makes the
// change with empty queues, then reopens the output only if it ran and the new position is short
// of the length. The change itself runs under the mutex and must not lock it again.
std::uint8_t restart_with(SceneAudio& audio, const std::function<void(SceneClock&)>& change) {
    SceneClock& c = *audio.clock;
    const bool ran = scene_clock_snapshot(c).running;
    audio.stream.reset();
    scene_clock_set_running(audio, false);
    bool restart = false;
    {
        std::lock_guard lock(c.mutex);
        scene_clock_apply_pending(c);
        scene_clock_advance(c, c.now_ns());
        empty_queues(c);
        if (accepts_changes(c)) change(c);
        c.decode_done = false;
        scene_clock_bump_generation(c);
        restart = ran && c.position < c.length;
    }
    wake_all(c);
    return restart ? scene_output_set_playing(audio, true) : kSceneNoError;
}

}  // namespace

std::uint64_t monotonic_ns() {
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

std::shared_ptr<SceneClock> make_scene_clock(std::shared_ptr<SceneSource> source, std::function<std::uint64_t()> now_ns) {
    auto c = std::make_shared<SceneClock>();
    // Read before the source is moved away below. Without a source the length is 0, and such a
    // clock never starts because 0 < 0 is false.
    c->end = c->length = source ? source->length : 0;
    c->source = std::move(source);
    c->now_ns = now_ns ? std::move(now_ns) : std::function<std::uint64_t()>(monotonic_ns);
    return c;
}

void scene_clock_bump_generation(SceneClock& c) {
    // Wrapping round could make a number equal to one that old work still carries, so the program
    // ends instead.
    if (c.generation == std::numeric_limits<std::uint64_t>::max()) {
        std::fputs("scene clock generation exhausted\n", stderr);
        std::abort();
    }
    ++c.generation;
}

void scene_clock_apply_pending(SceneClock& c) {
    if (c.output_failed.exchange(false, std::memory_order_acq_rel)) stop_locked(c, ScenePlaybackError::Output);
}

// Example at double rate: a timing of 4096 frames covers 0 to 8192. 42,666,667 ns after its start,
// 2048 frames are heard, so the position becomes 2048 * 8192 / 4096 = 4096. While the clock is not
// running, heard timings are still popped but the position stays.
void scene_clock_advance(SceneClock& c, std::uint64_t now) {
    while (!c.timings.empty()) {
        const ScenePlayTiming& t = c.timings.front();
        // The first test also keeps the unsigned subtraction below from wrapping; the second keeps
        // a zero out of the division.
        if (now < t.at_ns || t.frames == 0) return;
        // In 64 bits the product with 48,000 would overflow after a little over four days.
        const u128 elapsed = now - t.at_ns;
        const std::uint64_t done = std::uint64_t(std::min<u128>(elapsed * kSceneRate / 1'000'000'000u, t.frames));
        if (c.running) {
            const std::uint64_t p = t.from + std::uint64_t(u128(done) * (t.to - t.from) / t.frames);
            if (p >= c.position && p <= c.end) {
                c.position = p;
                if (p == c.end) c.running = false;
            }
        }
        // A piece heard only in part stays at the front and is measured again from its start next
        // time, so rounding does not add up.
        if (done < t.frames) return;
        c.timings.pop();
    }
}

SceneClockSnapshot scene_clock_snapshot(SceneClock& c) {
    // Reading can itself stop the clock when the source is no longer live. This comes before the
    // lock because scene_clock_stop takes the same non-recursive mutex.
    if (c.source && !scene_source_live(*c.source) && c.stopped.load(std::memory_order_acquire) == 0)
        scene_clock_stop(c, ScenePlaybackError::Access);
    std::lock_guard lock(c.mutex);
    scene_clock_apply_pending(c);
    scene_clock_advance(c, c.now_ns());
    return {c.position, c.length, c.rate, c.stop_reason, c.running, c.starving};
}

// The position first takes in what has been heard; the queued rest is dropped, so decoding has to
// resume from that position. Asking to run at the end leaves the clock stopped.
void scene_clock_set_running(SceneAudio& audio, bool running) {
    SceneClock& c = *audio.clock;
    {
        std::lock_guard lock(c.mutex);
        scene_clock_apply_pending(c);
        scene_clock_advance(c, c.now_ns());
        empty_queues(c);
        if (accepts_changes(c)) c.running = running && c.position < c.end;
        c.decode_done = false;
        scene_clock_bump_generation(c);
    }
    wake_all(c);
}

// A sample past the end is clamped: with an end of 480,000, seeking to 500,000 gives 480,000 and
// playback is not restarted.
std::uint8_t scene_clock_seek(SceneAudio& audio, std::uint64_t sample) {
    return restart_with(audio, [sample](SceneClock& c) {
        c.position = std::min(sample, c.end);
        if (c.end <= sample) c.running = false;
    });
}

std::uint8_t scene_clock_set_rate(SceneAudio& audio, std::uint16_t permille) {
    return restart_with(audio, [permille](SceneClock& c) { c.rate = permille; });
}

void scene_clock_stop(SceneClock& c, ScenePlaybackError reason) { stop_clock(c, reason); }
// Passes no reason, so a snapshot after an orderly close does not report a new error.
void scene_clock_shutdown(SceneClock& c) { stop_clock(c, std::nullopt); }

std::uint8_t scene_output_set_playing(SceneAudio& audio, bool play) {
    SceneClock& c = *audio.clock;
    const SceneClockSnapshot snap = scene_clock_snapshot(c);
    const bool want = play && snap.position < snap.length;
    // Already in the wanted state, so the stream and queues are left alone; repeated calls with
    // the same wish cost only a snapshot.
    if (want == snap.running) return kSceneNoError;
    audio.stream.reset();
    scene_clock_set_running(audio, false);
    if (!want) return kSceneNoError;
    // A failure here stops the clock for good with Output as its reason, unless an earlier reason
    // is already set.
    const auto fail = [&] {
        scene_clock_stop(c, ScenePlaybackError::Output);
        return std::uint8_t(ScenePlaybackError::Output);
    };
    if (!audio.device) return fail();
    const auto configs = audio.device->output_configs();
    if (!configs) return fail();
    std::uint32_t channels = 0;
    // Takes stereo over mono among float outputs that can run at 48 kHz. A device offering only
    // six channels leaves 0 and fails.
    for (const SceneOutputConfig& k : *configs)
        if (k.float32 && k.min_rate <= kSceneRate && kSceneRate <= k.max_rate && (k.channels == 1 || k.channels == 2))
            channels = std::max(channels, k.channels);
    if (channels == 0) return fail();
    // The callback holds no ownership, so an open stream does not keep the clock alive; once the
    // clock is gone it plays silence.
    std::weak_ptr<SceneClock> weak = audio.clock;
    auto stream = audio.device->open_stream(
        channels, [weak](std::span<float> out, std::uint32_t ch, std::optional<SceneOutputTimes> times) {
            const auto clock = weak.lock();
            if (!clock) {
                std::fill(out.begin(), out.end(), 0.0f);
                return true;
            }
            return scene_output_fill(*clock, out, ch, times);
        });
    if (!stream || !*stream) return fail();
    scene_clock_set_running(audio, true);
    audio.stream = std::move(*stream);
    return kSceneNoError;
}

bool scene_output_fill(SceneClock& c, std::span<float> out, std::uint32_t channels,
                       std::optional<SceneOutputTimes> times) {
    // Silence goes in first, so each early return below leaves defined samples.
    std::fill(out.begin(), out.end(), 0.0f);
    if (!times) {
        // Never blocks: a busy mutex leaves the stop to its holder.
        c.stopped.store(1, std::memory_order_release);
        if (c.source) scene_source_release_waiters(*c.source);
        std::unique_lock lock(c.mutex, std::try_to_lock);
        if (lock.owns_lock()) {
            stop_locked(c, ScenePlaybackError::Output);
        } else {
            c.output_failed.store(true, std::memory_order_release);
        }
        c.wake.notify_all();
        return false;
    }
    if (channels == 0 || out.size() % channels != 0 || c.stopped.load(std::memory_order_acquire) != 0 ||
        (c.source && !scene_source_live(*c.source)))
        return true;
    const std::uint64_t now = c.now_ns();
    // Only the difference of the two output times is used, since they may count from another
    // origin than now_ns. A callback at 5 ms with playback at 25 ms is heard 20 ms from now.
    const std::uint64_t play_at =
        times->playback_ns >= times->callback_ns ? now + (times->playback_ns - times->callback_ns) : now;
    std::unique_lock lock(c.mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        c.missed.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    scene_clock_apply_pending(c);
    scene_clock_advance(c, now);
    const std::size_t total = out.size() / channels;
    std::size_t written = 0;
    bool underrun = false;
    if (c.running && c.stop_reason == kSceneNoError) {
        while (written < total) {
            if (c.timings.size() > kSceneTimings - 1 || c.buffers.empty()) {
                c.starving = true;
                // Waiting for the first sound and running dry after the last buffer are not
                // underruns. A gap spanning several callbacks counts once in underruns, while
                // starved_frames grows by each shortfall: 200 of 512 frames written adds 312.
                if (c.has_played && !c.decode_done) {
                    if (!c.in_underrun) ++c.underruns;
                    c.in_underrun = true;
                    c.starved_frames += total - written;
                    underrun = true;
                }
                break;
            }
            SceneAudioBuffer& b = c.buffers.front();
            const std::uint32_t bf = b.frames();
            const std::uint32_t n = std::uint32_t(std::min<std::size_t>(total - written, bf - b.offset));
            const float* src = b.samples.data() + std::size_t(b.offset) * b.channels;
            float* dst = out.data() + written * channels;
            for (std::uint32_t f = 0; f < n; ++f) {
                const float* s = src + std::size_t(f) * b.channels;
                float* d = dst + std::size_t(f) * channels;
                if (channels == 1 && b.channels == 2) {
                    d[0] = (s[0] + s[1]) * 0.5f;
                } else {
                    for (std::uint32_t ch = 0; ch < std::min<std::uint32_t>(channels, 2); ++ch)
                        d[ch] = s[std::min(ch, b.channels - 1)];
                }
            }
            // Both ends are computed from the buffer's start, so one piece ends exactly where the
            // next begins. With 4096 frames covering 0 to 8192, offset 1024 and n 512 give 2048 to
            // 3072.
            const std::uint64_t span = b.to - b.from;
            ScenePlayTiming t;
            t.frames = n;
            t.from = b.from + std::uint64_t(u128(b.offset) * span / bf);
            t.to = b.from + std::uint64_t(u128(b.offset + n) * span / bf);
            t.at_ns = play_at + std::uint64_t(u128(written) * 1'000'000'000u / kSceneRate);
            c.timings.push(t);
            b.offset += n;
            written += n;
            if (b.offset == bf) c.buffers.pop_front();
        }
        if (written == total) c.starving = false;
    }
    if (written > 0) {
        c.has_played = true;
        if (!underrun) c.in_underrun = false;
    }
    // Checked again because a stop may arrive during the copying; the samples just written are
    // then silenced too.
    if ((c.source && !scene_source_live(*c.source)) || c.stopped.load(std::memory_order_acquire) != 0) {
        std::fill(out.begin(), out.end(), 0.0f);
        c.running = false;
        scene_clock_bump_generation(c);
        empty_queues(c);
    }
    c.wake.notify_all();
    return true;
}

}  // namespace velqa::accounthost

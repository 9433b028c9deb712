/*
 * Decides when a scene session may be heard and keeps its pictures in step with the narration.
 * scene_tick checks that the session is live, reads the clock and, unless the session is
 * board-only, compares the images due at that position with those loaded. A new image set silences
 * the output until the worker has decoded it and the view has collected it through
 * scene_take_images. Play, seek and visibility changes mostly record wishes, which
 * scene_sync_output combines into one decision.
 */
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "velqa-account-host/scene/scene_session.hpp"
#include "velqa-lesson/scene2/evaluate.hpp"

namespace velqa::accounthost {
namespace {

constexpr std::uint8_t kAccess = std::uint8_t(ScenePlaybackError::Access);
constexpr std::uint8_t kWorker = std::uint8_t(ScenePlaybackError::Worker);

// The stream dropped (the sound stops at once) and the clock stopped where it stands.
void drop_output(SceneSession& s) {
    s.audio.stream.reset();
    scene_clock_set_running(s.audio, false);
}

// Writes only when the underrun count has changed; missed callbacks alone print nothing. 4800
// starved frames are reported as 100 ms, and the position is divided by 48 samples per
// millisecond.
void log_audio_health(SceneSession& s, const SceneClockSnapshot& snap) {
    std::uint64_t underruns = 0, starved = 0;
    {
        std::lock_guard lock(s.audio.clock->mutex);
        underruns = s.audio.clock->underruns;
        starved = s.audio.clock->starved_frames;
    }
    const std::uint64_t missed = s.audio.clock->missed.load(std::memory_order_relaxed);
    if (underruns == s.last_underruns) return;
    const std::uint64_t starved_ms = starved * 1000 / kSceneRate;
    std::fprintf(stderr, "[scene] audio underruns=%llu starved_ms=%llu missed=%llu at_ms=%llu\n",
                 (unsigned long long)underruns, (unsigned long long)starved_ms, (unsigned long long)missed,
                 (unsigned long long)(snap.position / 48));
    std::fflush(stderr);
    s.last_underruns = underruns;
    s.last_starved_ms = starved_ms;
    s.last_missed = missed;
}

// The image objects the scene shows at the position, ascending and distinct.
std::vector<std::uint32_t> images_at(const lesson::Scene& scene, std::uint64_t position) {
    const lesson::SceneFrame frame = lesson::evaluate_scene_timeline(scene, position);
    std::vector<std::uint32_t> out;
    for (const lesson::ActiveLayer& l : frame.layers)
        if (const auto* image = l.layer ? std::get_if<lesson::Image>(&l.layer->content) : nullptr)
            out.push_back(image->resource);
    // A fixed order without repeats lets two sets be compared with ==, whatever the layer order,
    // and an image on two layers is requested once.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Runs as a small state machine over the wanted, requested, loaded and displayed images. At most
// one request is in flight; if the wanted set changes meanwhile, the next request waits until the
// old answer has arrived.
std::uint8_t sync_images(SceneSession& s, std::uint64_t position) {
    if ((s.guard && !content::session_guard_current(*s.guard)) || !scene_source_live(*s.source) || !s.source->release)
        return kAccess;
    const auto scene = content::borrow_scene(*s.source->release);
    if (!scene) return kAccess;
    std::vector<std::uint32_t> wanted = images_at(**scene, position);
    if (wanted != s.wanted_images) {
        s.wanted_images = std::move(wanted);
        s.image_result.reset();
        s.ready = false;
        drop_output(s);  // the narration waits for its pictures
    }
    if (s.request_in_flight) {
        SceneImageResult result;
        switch (s.image_results->try_receive(result)) {
            case base::ReceiveStatus::Empty: break;
            case base::ReceiveStatus::Disconnected: return kWorker;
            case base::ReceiveStatus::Item: {
                if (!result.images) return std::uint8_t(result.images.error());
                const auto& [id, objects] = *s.request_in_flight;
                if (result.id == id && objects == s.wanted_images) {
                    s.loaded_images = objects;
                    s.image_result = std::move(result);
                    s.images_stale = false;
                } else {
                    // Suppose A is loaded, B is requested and the position returns to A. When B
                    // arrives, A still equals the loaded set, but the request counter has passed
                    // the id last displayed, so ready could never be set. The stale mark forces A
                    // to be requested again.
                    s.images_stale = true;
                }
                s.request_in_flight.reset();
                break;
            }
        }
    }
    // The counter test matters at the start, when both sets may be empty and equal: even a scene
    // without pictures makes one request before it becomes ready.
    if (s.loaded_images == s.wanted_images && s.image_request_counter > 0 && !s.images_stale) {
        // Loaded is not enough: the view must have taken the result, and it must be the answer to
        // the newest request.
        if (!s.image_result && s.displayed_images == s.image_request_counter) {
            s.ready = true;
            return scene_sync_output(s);
        }
        return kSceneNoError;
    }
    if (!s.request_in_flight) {
        const std::uint64_t id = ++s.image_request_counter;
        if (s.image_requests->try_send(SceneImageRequest{id, s.wanted_images}) != base::SendStatus::Sent) return kWorker;
        s.request_in_flight.emplace(id, s.wanted_images);
    }
    return kSceneNoError;
}

}  // namespace

// Every condition must hold for sound, so callers change one of them and call this rather than
// starting the output directly.
std::uint8_t scene_sync_output(SceneSession& s) {
    const bool want = s.play_wanted && s.visible && s.ready && s.failure == kSceneNoError && scene_session_live(s);
    return scene_output_set_playing(s.audio, want);
}

void scene_fail(SceneSession& s, std::uint8_t code) {
    s.failure = code;
    s.play_wanted = false;
    drop_output(s);
}

// A clock failure is returned once and stored; while the session stays live, later ticks then
// return no error. A session that is no longer live returns Access on each tick.
std::uint8_t scene_tick(SceneSession& s) {
    if (!scene_session_live(s)) {
        s.failure = kAccess;
        s.play_wanted = false;
        drop_output(s);
        return kAccess;
    }
    if (s.failure != kSceneNoError) return kSceneNoError;
    const SceneClockSnapshot snap = scene_clock_snapshot(*s.audio.clock);
    if (snap.stop_reason != kSceneNoError) {
        scene_fail(s, snap.stop_reason);
        return snap.stop_reason;
    }
    log_audio_health(s, snap);
    // Reaching the end withdraws the wish to play, but the tick goes on so the last pictures are
    // still loaded.
    if (snap.position >= snap.length) {
        s.play_wanted = false;
        drop_output(s);
    }
    if (s.board_only) {
        if (s.ready) return kSceneNoError;
        s.ready = true;
        return scene_sync_output(s);
    }
    return sync_images(s, snap.position);
}

void scene_session_set_running(SceneSession& s, bool running) {
    if (running == s.visible) return;
    s.visible = running;
    if (!running) {
        // The instant is kept only if play was wanted, so a lesson the learner had paused stays
        // paused when the window returns.
        s.pause_instant = s.play_wanted ? std::optional<std::uint64_t>(s.now_ns()) : std::nullopt;
        s.play_wanted = false;
        drop_output(s);
        return;
    }
    const std::optional<std::uint64_t> since = std::exchange(s.pause_instant, std::nullopt);
    if (!since) return;
    const std::uint64_t now = s.now_ns();
    // More than two whole seconds hidden (3 s or more) stays paused.
    if (now > *since && (now - *since) / 1'000'000'000u > 2) return;
    s.play_wanted = true;
    (void)scene_sync_output(s);  // a failing output stops the clock; the next tick stores it
}

std::uint8_t scene_set_playing(SceneSession& s, bool play) {
    if (play) {
        const SceneClockSnapshot snap = scene_clock_snapshot(*s.audio.clock);
        if (snap.position >= snap.length) {
            if (const std::uint8_t e = scene_clock_seek(s.audio, 0); e != kSceneNoError) return e;
            // The pictures at the start may differ from those at the end, so sound waits for a
            // later tick to confirm them.
            s.ready = false;
        }
    }
    s.play_wanted = play;
    return scene_sync_output(s);
}

std::uint8_t scene_seek(SceneSession& s, std::uint64_t sample) {
    // Stopping first means the clock's seek finds nothing running and does not restart the sound
    // itself; the tick below does so once the pictures are ready.
    drop_output(s);
    if (const std::uint8_t e = scene_clock_seek(s.audio, sample); e != kSceneNoError) return e;
    s.ready = false;
    return scene_tick(s);
}

std::uint8_t scene_set_rate(SceneSession& s, std::uint32_t permille) {
    // Tested at full width before narrowing: 66,536 cut to 16 bits would pass as 1000.
    if (permille < 750 || permille > 2000) return 1;
    // Read before drop_output, which stops the clock. For the same reason scene_clock_set_rate
    // will not resume playback, so it is done below.
    const bool played = scene_clock_snapshot(*s.audio.clock).running;
    drop_output(s);
    const std::uint8_t e = scene_clock_set_rate(s.audio, std::uint16_t(permille));
    if (e != kSceneNoError) return e;
    if (const SceneClockSnapshot after = scene_clock_snapshot(*s.audio.clock); played && after.position < after.length)
        return scene_output_set_playing(s.audio, true);
    return kSceneNoError;
}

std::optional<SceneImageResult> scene_take_images(SceneSession& s) {
    if (!s.image_result) return std::nullopt;
    std::optional<SceneImageResult> out = std::exchange(s.image_result, std::nullopt);
    // This id is what the next tick compares with the request counter before it lets the narration
    // play.
    s.displayed_images = out->id;
    return out;
}

}  // namespace velqa::accounthost

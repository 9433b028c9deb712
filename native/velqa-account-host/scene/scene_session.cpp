/*
 * Takes a scene lesson from a start request to a running session and ends it when it loses its
 * validity. The host holds three slots, for the request, the pending preparation and the session,
 * and step_scene_session moves the lesson through them without waiting for the preparation. The
 * host's current item ties them together: a preparation for another item is dropped, and an
 * opening ends only for the item it names. Workers are detached and share channels, clock and
 * source with the session, whose destructor closes or shuts down what they wait on.
 */
#include "velqa-account-host/scene/scene_session.hpp"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "velqa-account-host/scene/scene_audio.hpp"
#include "velqa-account-host/scene/scene_output.hpp"
#include "velqa-base/thread_name.hpp"
#include "velqa-content/id.hpp"

namespace velqa::accounthost {
namespace {

// The start request waiting in the host's `scene_request` slot.
struct SceneRequestSlot final : Held {
    explicit SceneRequestSlot(SceneStartRequest r) : request(std::move(r)) {}
    SceneStartRequest request;
};

// The pending preparation in the host's `scene_prepare` slot. Dropping it cancels the job,
// unless its result was taken: the session goes on under the job's guard.
struct PendingScenePrepare final : Held {
    SceneStartRequest request;  // without its job
    ScenePrepareJob job;
    bool consumed = false;
    ~PendingScenePrepare() override {
        if (!consumed && job.guard.cancelled) job.guard.cancelled->store(true, std::memory_order_release);
        // Closed whether or not the result was taken, so a job that finishes late finds no open
        // channel to send to.
        if (job.results) job.results->close();
    }
};

// Detached threads cannot be joined, so this count is how the rest of the program sees whether
// some are still running.
std::atomic<int> g_scene_workers{0};

void scene_log(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Null for an empty slot and also for a job of another type; step_scene_session drops the latter
// as stale.
PendingScenePrepare* pending_of(AccountHost& h) {
    return h.scene_prepare ? dynamic_cast<PendingScenePrepare*>(h.scene_prepare->job.get()) : nullptr;
}

void drop_prepare(AccountHost& h) {
    if (!h.scene_prepare) return;
    if (h.scene_prepare->cancel) h.scene_prepare->cancel->store(true, std::memory_order_release);
    h.scene_prepare.reset();
}

void install_prepare(AccountHost& h, SceneStartRequest request, ScenePrepareJob job) {
    auto pending = std::make_unique<PendingScenePrepare>();
    request.job.reset();
    pending->request = std::move(request);
    pending->job = std::move(job);
    // The flag is copied out first because the next statement moves the pending object into the
    // slot. Both then share one flag, so cancelling through the slot reaches the job's guard.
    std::shared_ptr<std::atomic<bool>> cancel = pending->job.guard.cancelled;
    h.scene_prepare = ScenePrepare{std::move(cancel), std::move(pending)};
}

// An empty notice means the opening ends silently, as it does for a cancelled preparation.
std::string_view prepare_notice(const ScenePrepareError& e) {
    using K = ScenePrepareError::Kind;
    if (e.kind == K::Cancelled) return {};
    if (e.kind == K::MetadataRequired) return kSceneMetadataNotice;
    return kSceneOpenNotice;
}

// Only for the item still being opened: the opening ends (its current item and a start
// request for it cleared) and the notice, if any, is added.
void end_opening(AccountHost& h, const std::string& item, std::string_view notice) {
    if (h.scene.current_item != item) return;
    h.scene.current_item.reset();
    if (h.scene_request)
        if (const auto* slot = dynamic_cast<const SceneRequestSlot*>(h.scene_request.get());
            slot && slot->request.item_id == item)
            h.scene_request.reset();
    if (!notice.empty()) h.notices.emplace_back(notice);
}

// The scene shows pictures at some moment: the narration then waits for them.
bool has_image_layer(const SceneSource& source) {
    // A source without a release, or whose scene cannot be borrowed, counts as having no pictures.
    const auto scene = source.release ? content::borrow_scene(*source.release) : std::unexpected(content::kSceneSessionClosed);
    if (!scene) return false;
    const auto& layers = (*scene)->document.presentation.layers;
    return std::any_of(layers.begin(), layers.end(),
                       [](const lesson::Layer& l) { return std::holds_alternative<lesson::Image>(l.content); });
}

bool all_zero(const std::array<std::uint8_t, 32>& d) {
    return std::all_of(d.begin(), d.end(), [](std::uint8_t b) { return b == 0; });
}

// The workers capture shared pointers and not the session, so the session can be destroyed while
// they are still winding down.
void start_detached_workers(SceneSession& s) {
    start_scene_worker("tarsu-scene-images", [source = s.source, requests = s.image_requests, results = s.image_results] {
        scene_image_worker(source, requests, results);
    });
    start_scene_worker("tarsu-scene-fetch", [queue = s.audio.clock->prefetch, release = s.source->release] {
        if (release) content::run_scene_prefetch_worker(queue, release);
    });
    start_scene_worker("tarsu-scene-audio", [clock = s.audio.clock]() mutable { run_scene_audio(std::move(clock)); });
}

// Builds the session complete with its workers, and puts it in the host's slot only after the seek
// and the offline copy have started without error. Until then a failure just drops the local
// object.
void build_session(AccountHost& h, const SceneStartRequest& request, const content::SessionGuard& guard,
                   std::shared_ptr<SceneSource> source) {
    auto s = std::make_unique<SceneSession>();
    s->lesson_key = request.lesson_key;
    s->item_id = request.item_id;
    s->free_item = request.free_item;
    s->source = std::move(source);
    s->board_only = !has_image_layer(*s->source);
    s->guard = guard;
    s->repaint = h.scene.repaint;
    s->now_ns = h.scene.clock_ns ? h.scene.clock_ns : std::function<std::uint64_t()>(monotonic_ns);
    if (!h.scene.device) h.scene.device = open_sdl_scene_output();
    s->audio.device = h.scene.device;
    s->audio.clock = make_scene_clock(s->source, s->now_ns);
    // The copy's state lives in the host under the release digest, so reopening the same release
    // finds a running or complete copy and does not start a second one.
    std::shared_ptr<SceneOfflineCopy>& copy = h.scene.offline_copies[request.release_sha256];
    if (!copy) copy = std::make_shared<SceneOfflineCopy>();
    s->offline_copy = copy;
    if (!request.free_item) {
        app::LessonSessionState state;
        state.guard = guard;
        state.account_id = h.owner_id;
        state.display_name = h.owner_name;
        state.account_ready = account_ready(h);
        state.session_ready = true;
        s->watermark = app::content_watermark_overlay(state);
    }
    s->image_requests = std::make_shared<base::Channel<SceneImageRequest>>();
    s->image_results = std::make_shared<base::Channel<SceneImageResult>>(std::size_t{1});
    start_detached_workers(*s);
    // The clock counts samples at 48 kHz, 48 to a millisecond: a start at 1,500 ms seeks to sample
    // 72,000. The cast comes first so that the product is worked out in 64 bits.
    std::uint8_t failed = scene_clock_seek(s->audio, std::uint64_t(request.start_ms) * 48);
    if (failed == kSceneNoError && !request.free_item) failed = start_scene_offline_copy(*s);
    if (failed != kSceneNoError) {
        scene_log("[scene] player start failed: " + std::string(scene_playback_error_name(failed)));
        end_opening(h, request.item_id, kSceneOpenNotice);
        return;  // the session drops here, and its workers end
    }
    h.scene_session = std::move(s);
    h.scene.board_built = false;  // a new session's board is built afresh
    // The session must already be in the slot, since it is looked up there. It takes the window's
    // present visibility, so a lesson opened behind a hidden window does not start running.
    scene_session_set_running(*running_scene_session(h), h.scene.window_visible);
    end_opening(h, request.item_id, {});
}

}  // namespace

void start_scene_worker(std::string_view name, std::function<void()> body) {
    // Counted before the thread exists, so a caller that asks right after this call already sees
    // the worker.
    g_scene_workers.fetch_add(1, std::memory_order_acq_rel);
    std::thread([name = std::string(name), body = std::move(body)]() mutable {
        base::name_this_thread(name);
        body();
        body = nullptr;  // what it holds goes before the thread counts as ended
        g_scene_workers.fetch_sub(1, std::memory_order_acq_rel);
    }).detach();
}

int scene_workers_running() { return g_scene_workers.load(std::memory_order_acquire); }

std::string_view scene_reader_error_name(SceneReaderError e) {
    static constexpr std::string_view kNames[] = {"InvalidPlaylist", "InvalidOrigin", "Unsupported", "Cancelled",
                                                  "Network",         "Corrupt",       "Storage"};
    // The order must match the enum's. The remainder keeps an unexpected value inside the table.
    return kNames[std::size_t(e) % std::size(kNames)];
}

SceneReaderError scene_reader_error_of(std::uint8_t code) {
    if (code == content::kSceneSessionClosed) return SceneReaderError::Cancelled;
    if (code == content::kSceneObjectRejected) return SceneReaderError::Corrupt;
    // Any code other than the two above counts as a storage failure.
    return SceneReaderError::Storage;
}

std::string_view scene_playback_error_name(std::uint8_t code) {
    static constexpr std::string_view kNames[] = {"Access", "Decode", "Output", "Worker"};
    // Codes 0 to 3 have names; anything higher reads as "None".
    return code < std::size(kNames) ? kNames[code] : std::string_view("None");
}

std::string_view scene_failure_notice(std::uint8_t code) {
    switch (code) {
        case std::uint8_t(ScenePlaybackError::Access): return kSceneAccessNotice;
        case std::uint8_t(ScenePlaybackError::Output): return kSceneOutputNotice;
        case std::uint8_t(ScenePlaybackError::Decode):
        case std::uint8_t(ScenePlaybackError::Worker): return kScenePlaybackNotice;
        default: return {};
    }
}

ScenePrepareError scene_reader_failure(SceneReaderError e) {
    return {ScenePrepareError::Kind::Reader, std::string(scene_reader_error_name(e))};
}

std::string scene_prepare_error_text(const ScenePrepareError& e) {
    static constexpr std::string_view kNames[] = {"InvalidInput",     "IdentityRequired", "Cancelled",
                                                  "Unavailable",      "MetadataRequired", "Identity",
                                                  "Cache",            "Transport",        "Reader"};
    std::string out(kNames[std::size_t(e.kind) % std::size(kNames)]);
    // Kinds from Identity onwards carry a payload, shown in brackets: a Transport failure with
    // payload "HttpStatus" reads "Transport(HttpStatus)". Inserting a kind into the enum shifts
    // both this test and the table.
    if (e.kind >= ScenePrepareError::Kind::Identity) out += "(" + e.payload + ")";
    return out;
}

// The stream goes first: once it is dropped its callback is not called again, so no audio callback
// runs while the clock shuts down. Closing the two channels then ends the picture worker.
SceneSession::~SceneSession() {
    audio.stream.reset();
    if (audio.clock) scene_clock_shutdown(*audio.clock);
    if (image_requests) image_requests->close();
    if (image_results) image_results->close();
}

void SceneSession::report_final_position(app::StoreView& view, std::uint64_t now_ms) {
    report_scene_progress(*this, view, now_ms);
}

SceneSession* running_scene_session(AccountHost& h) { return dynamic_cast<SceneSession*>(h.scene_session.get()); }

void request_scene_lesson(AccountHost& h, SceneStartRequest request) {
    // The id is copied before the request is moved. A second request made before the next step
    // replaces the first, and its item becomes the current one.
    h.scene.current_item = request.item_id;
    h.scene_request = std::make_unique<SceneRequestSlot>(std::move(request));
}

bool scene_session_live(const SceneSession& s) {
    if (s.guard && !content::session_guard_current(*s.guard)) return false;
    return s.source && scene_source_live(*s.source);
}

void report_scene_progress(SceneSession& s, app::StoreView& view, std::uint64_t now_ms) {
    if (!scene_session_live(s) || !s.audio.clock) return;
    const SceneClockSnapshot snap = scene_clock_snapshot(*s.audio.clock);
    // Samples become milliseconds at 48 each, capped at the largest 32-bit value: 96,480 samples
    // give 2,010 ms, which is second 2.
    const auto ms = [](std::uint64_t samples) { return std::uint32_t(std::min<std::uint64_t>(samples / 48, 4'294'967'295u)); };
    const std::uint32_t position_ms = ms(snap.position), duration_ms = ms(snap.length);
    const std::uint32_t second = position_ms / 1000;
    const std::uint8_t ended = snap.position >= snap.length ? 1 : 0;
    // Reports once per whole second or change of the ended state: after 2,010 ms, a call at 2,900
    // ms is skipped and one at 3,000 ms is stored. A last_ended of 2 matches neither state and
    // forces a report.
    if (s.last_ended != 2 && s.last_second == second && s.last_ended == ended) return;
    app::store_view_player_closed(view, s.item_id, now_ms, position_ms, duration_ms);
    s.last_second = second;
    s.last_ended = ended;
}

// One step of the lesson's life; true means something changed. The order matters: a stale
// preparation goes before a new request is taken, and a session built from a result is ticked in
// the same call.
bool step_scene_session(AccountHost& h, const std::array<std::uint8_t, 32>& renderer, std::uint64_t now_ms) {
    bool changed = false;
    // 1. A preparation for an item no longer being opened.
    if (const PendingScenePrepare* p = pending_of(h); h.scene_prepare && (!p || h.scene.current_item != p->request.item_id)) {
        drop_prepare(h);
        changed = true;
    }
    // 2. A new start request.
    if (h.scene_request) {
        std::unique_ptr<Held> taken = std::move(h.scene_request);
        // The old session's position is stored before the session is dropped, because it can no
        // longer be read afterwards.
        if (SceneSession* s = running_scene_session(h)) report_scene_progress(*s, h.store_view, now_ms);
        h.scene_session.reset();
        drop_prepare(h);
        if (auto* slot = dynamic_cast<SceneRequestSlot*>(taken.get())) {
            SceneStartRequest& request = slot->request;
            // A request that brings its own job skips the digest checks and the prepare service.
            if (request.job) {
                ScenePrepareJob job = std::move(*request.job);
                install_prepare(h, std::move(request), std::move(job));
            } else {
                // InvalidInput stands unless both digests pass the checks below; the prepare
                // service is not asked before that.
                std::expected<ScenePrepareJob, ScenePrepareError> job =
                    std::unexpected(ScenePrepareError{ScenePrepareError::Kind::InvalidInput, {}});
                if (!all_zero(renderer) && content::parse_sha256_hex(request.release_sha256)) {
                    if (h.scene.prepare)
                        job = h.scene.prepare->start_scene_prepare(request, renderer);
                    else
                        job = std::unexpected(ScenePrepareError{ScenePrepareError::Kind::Unavailable, {}});
                }
                if (job) {
                    install_prepare(h, std::move(request), std::move(*job));
                } else {
                    scene_log("[scene] prepare refused: " + scene_prepare_error_text(job.error()));
                    // The request is still whole here, since it is moved only when a job was
                    // obtained.
                    end_opening(h, request.item_id, prepare_notice(job.error()));
                }
            }
        }
        changed = true;
    }
    // 3. The preparation's result.
    if (PendingScenePrepare* p = pending_of(h)) {
        ScenePrepareOutcome outcome = std::unexpected(ScenePrepareError{});
        const base::ReceiveStatus status =
            p->job.results ? p->job.results->try_receive(outcome) : base::ReceiveStatus::Disconnected;
        // Empty means the job is still working, and the slot is left for a later step.
        if (status != base::ReceiveStatus::Empty) {
            // The job is moved into a local because p points into it and is used after the slot is
            // cleared. When it goes out of scope unconsumed, its destructor cancels the guard.
            std::unique_ptr<Held> held = std::move(h.scene_prepare->job);
            h.scene_prepare.reset();
            if (status == base::ReceiveStatus::Disconnected) {
                outcome = std::unexpected(ScenePrepareError{ScenePrepareError::Kind::Unavailable, {}});
            } else if (!content::session_guard_current(p->job.guard)) {
                if (p->job.guard.stopped) p->job.guard.stopped->store(true, std::memory_order_release);
                outcome = std::unexpected(ScenePrepareError{ScenePrepareError::Kind::Cancelled, {}});
            }
            if (!outcome) {
                scene_log("[scene] session failed: " + scene_prepare_error_text(outcome.error()));
                end_opening(h, p->request.item_id, prepare_notice(outcome.error()));
            } else if (h.scene.current_item == p->request.item_id && *outcome) {
                // Set before the session is built, because the session goes on under this same
                // guard and the destructor would otherwise cancel it.
                p->consumed = true;
                build_session(h, p->request, p->job.guard, std::move(*outcome));
            }
            changed = true;
        }
    }
    // 5. The running session.
    SceneSession* s = running_scene_session(h);
    if (!s) return changed;
    if (scene_session_live(*s)) {
        // A failed tick is recorded but does not drop the session here; the block below ends it
        // once it is no longer live.
        if (const std::uint8_t e = scene_tick(*s); e != kSceneNoError) {
            scene_fail(*s, e);
            changed = true;
        }
        report_scene_progress(*s, h.store_view, now_ms);
        return changed;
    }
    // 6. A session that lost its validity ends, with the notice of its reason.
    const SceneClockSnapshot snap = scene_clock_snapshot(*s->audio.clock);
    // A failure recorded on the session takes precedence over the clock's stop reason. With
    // neither, the notice is empty and the session ends without one.
    const std::uint8_t reason = s->failure != kSceneNoError ? s->failure : snap.stop_reason;
    if (const std::string_view notice = scene_failure_notice(reason); !notice.empty()) h.notices.emplace_back(notice);
    h.scene_session.reset();
    return true;
}

void scene_window_visible(AccountHost& h, bool visible) {
    // Kept in the host as well, so a session built later starts in the right state.
    h.scene.window_visible = visible;
    if (SceneSession* s = running_scene_session(h)) scene_session_set_running(*s, visible);
}

}  // namespace velqa::accounthost

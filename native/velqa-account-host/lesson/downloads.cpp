/*
 * Downloads lesson videos and checks the copies already stored, one download and one check at a
 * time. Queueing records an entry for the item and a request. Each poll then moves a download
 * request through preparation to a worker, or a check request to an inspection, and writes the
 * outcome back to the entry. All of it belongs to one session guard: when the guard goes stale or
 * the account is not ready, the queues, jobs and entries are reset. A worker cut off that way is
 * kept as the retired job until it ends, and no new download starts before then.
 */
#include "velqa-account-host/host.hpp"
#include "velqa-account-host/lesson/lesson_open.hpp"

#include "velqa-store-net/service/environment.hpp"

#include <algorithm>

namespace velqa::accounthost {
namespace {

// The last flag is made fresh on each call, so two guards captured here share the generation and
// shutdown words but not that flag.
content::SessionGuard downloads_guard(const AccountHost& h) {
    return content::capture_session_guard(h.service.generation, h.service.shutdown,
                                          std::make_shared<std::atomic<bool>>(false));
}

// Having no guard yet does not count as stale, so the first use does not trigger a reset.
bool guard_stale(const LessonDownloads& d) { return d.guard && !content::session_guard_current(*d.guard); }

// The guard rules every store action and poll starts with.
void refresh_downloads_guard(AccountHost& h) {
    LessonDownloads& d = h.lessons.downloads;
    const bool ready = downloads_account_ready(h);
    // The reset must come before the capture because it clears the guard. In the other order the
    // new guard would be lost.
    if (guard_stale(d) || !ready) reset_lesson_downloads(d);
    if (ready && !d.guard) d.guard = downloads_guard(h);
}

// States written to an entry in the code below: 0 settled, 1 check queued, 2 download queued, 3
// preparing, phase + 4 while the worker reports, 7 stopped, 8 failed or suspect copy. A missing
// entry is created, so a late result still has a place to go.
DownloadEntry& entry_of(LessonDownloads& d, std::string_view item_id) {
    auto it = d.entries.find(item_id);
    if (it == d.entries.end()) it = d.entries.emplace(std::string(item_id), DownloadEntry{}).first;
    return it->second;
}

void remove_requests(std::deque<app::LessonOpenRequest>& queue, std::string_view item_id) {
    std::erase_if(queue, [&](const app::LessonOpenRequest& r) { return r.item_id == item_id; });
}

// Gives nothing when the item is not in the catalog, has no open request, or opens as something
// other than a video lesson.
std::optional<app::LessonOpenRequest> request_for(const AccountHost& h, std::string_view item_id) {
    const store::CatalogItem* item = app::find_catalog_item(h.store_view, item_id);
    if (!item) return std::nullopt;
    auto request = app::lesson_open_request(*item, 0);
    if (!request || request->kind != app::kVideoLessonOpen) return std::nullopt;
    return request;
}

std::string_view check_message(const MediaJobError& e) {
    if (e.kind == kJobStopped) return kCheckFailed;
    if (e.kind == kJobNoVerification) return kNoVerificationData;
    // Only code 13 means that no verified copy exists. Any other kJobNoCopy falls through to the
    // general message.
    if (e.kind == kJobNoCopy && e.code32 == 13) return kNoVerifiedCopy;
    return kOpenFailed;
}

// A stopped job comes through here twice, once at the stop and again when its result is taken, so
// closing the session must tolerate a repeat.
void release_download_job(DownloadJob& job) {
    if (job.session) storenet::close_media_session(*job.session);
}

bool suspect_copies(LessonDownloads& d) {
    bool changed = false;
    for (auto it = d.lesson_media_sessions.begin(); it != d.lesson_media_sessions.end();) {
        // Sessions are held weakly, so this table does not keep one alive. Those gone or closed
        // are removed on the way.
        const std::shared_ptr<storenet::MediaSession> s = it->second.session.lock();
        if (!s || s->closed()) {
            it = d.lesson_media_sessions.erase(it);
            continue;
        }
        // The handled mark makes each failed session count once. Without it the entry would be set
        // back to state 8 on every poll.
        if (s->copy_failed() && !it->second.handled) {
            it->second.handled = true;
            const std::string& item = it->first;
            remove_requests(d.check_queue, item);
            // A check that finished later would set the state back to 0 and could show the suspect
            // copy as verified.
            if (d.check_job && d.check_job->item_id == item) d.check_job.reset();
            DownloadEntry& e = entry_of(d, item);
            e.verified_copy.reset();
            // A download in progress keeps its own state, since it is already fetching the item
            // again.
            if (!download_running_state(e.state)) {
                e.state = 8;
                e.message = std::string(kSuspectCopy);
            }
            changed = true;
        }
        ++it;
    }
    return changed;
}

bool poll_check_job(LessonDownloads& d) {
    if (!d.check_job) return false;
    InspectResult result{std::unexpected(MediaJobError{kJobNoResult})};
    // A stale guard ends the check without reading the channel, so a result obtained for an
    // earlier account is not shown.
    if (!content::session_guard_current(d.check_job->guard)) {
        result = std::unexpected(MediaJobError{kJobStopped});
    } else {
        const base::ReceiveStatus status =
            d.check_job->job ? d.check_job->job->try_receive(result) : base::ReceiveStatus::Disconnected;
        if (status == base::ReceiveStatus::Empty) return false;
        if (status == base::ReceiveStatus::Disconnected) result = std::unexpected(MediaJobError{kJobNoResult});
    }
    // Copied first, because the reset destroys the job that holds the id.
    const std::string item = d.check_job->item_id;
    d.check_job.reset();
    DownloadEntry& e = entry_of(d, item);
    e.state = 0;
    if (!result) {
        e.message = std::string(check_message(result.error()));
        return true;
    }
    std::vector<storenet::StoredCopy> copies = std::move(*result);
    // Greatest asset_rev first, and only the front copy is kept. The sort is stable, so among
    // equal revisions the one listed first wins. An empty list leaves the entry without a verified
    // copy.
    std::ranges::stable_sort(copies, std::greater<>{}, &storenet::StoredCopy::asset_rev);
    e.verified_copy.reset();
    if (!copies.empty()) e.verified_copy = StoredCopy{copies.front().item_id, {}, copies.front().asset_rev, copies.front().bytes};
    return true;
}

bool poll_download_job(LessonDownloads& d) {
    if (!d.download_job) return false;
    DownloadJob& job = *d.download_job;
    bool changed = false;
    {
        // Only tries the lock, so the main thread does not wait for the worker. Progress missed
        // now is picked up on a later poll.
        std::unique_lock lock(job.progress->mutex, std::try_to_lock);
        if (lock.owns_lock() && job.progress->value.phase != 255) {
            const DownloadProgress p = job.progress->value;
            // Phase 255 marks the slot as already read, so the same progress is not reported as a
            // change on the next poll.
            job.progress->value.phase = 255;
            // After a stop the entry already shows state 7, and progress written late must not put
            // it back to a running state.
            if (!job.stop_requested->load(std::memory_order_acquire)) {
                DownloadEntry& e = entry_of(d, job.item_id);
                // For example, phase 1 becomes state 5.
                e.state = std::uint8_t(p.phase + 4);
                e.done_bytes = p.done_bytes;
                e.total_bytes = p.total_bytes;
                e.rate = p.rate;
            }
            changed = true;
        }
    }
    const bool current = content::session_guard_current(job.guard);
    DownloadResult result{std::unexpected(MediaJobError{kJobStopped})};
    if (current) {
        const base::ReceiveStatus status = job.handle ? job.handle->try_receive(result) : base::ReceiveStatus::Disconnected;
        // Nothing has arrived yet, so the job stays. The return value still carries any progress
        // change read above.
        if (status == base::ReceiveStatus::Empty) return changed;
        if (status == base::ReceiveStatus::Disconnected) result = std::unexpected(MediaJobError{kJobNoResult});
    }
    DownloadJob taken = std::move(*d.download_job);
    d.download_job.reset();
    const bool suspect = taken.session && taken.session->copy_failed();
    release_download_job(taken);
    // Copied before the job may be moved into retired_job, since the code below still needs the
    // id.
    const std::string item = taken.item_id;
    // With a stale guard the result was never read, so the worker may still be running. Keeping
    // the job holds back the next download until the worker ends.
    if (!current) d.retired_job = std::move(taken);
    if (!result) {
        // Dropping the entry first also discards its verified copy and byte counts, so the failure
        // is recorded on a blank entry.
        if (suspect) d.entries.erase(item);
        set_download_failure(d, item, result.error());
    } else if (current) {
        DownloadEntry& e = entry_of(d, item);
        e.verified_copy = std::move(*result);
        e.state = 0;
        e.message.reset();
    } else {
        set_download_failure(d, item, MediaJobError{kJobStopped});
    }
    return true;
}

bool poll_download_prepare(AccountHost& h) {
    LessonDownloads& d = h.lessons.downloads;
    if (!d.prepare.running()) return false;
    // Taken from the preparation and passed on to the worker, so the download stays bound to the
    // account state under which it was prepared.
    const content::SessionGuard guard = d.prepare.stage ? d.prepare.stage->context.guard : content::SessionGuard{};
    PreparePoll polled = poll_media_prepare(d.prepare);
    if (std::holds_alternative<PrepareNothingYet>(polled)) return false;
    const std::string item = d.pending_item.value_or("");
    d.pending_item.reset();
    if (const auto* error = std::get_if<MediaJobError>(&polled)) {
        set_download_failure(d, item, *error);
        return true;
    }
    PreparedLesson& lesson = std::get<PreparedLesson>(polled);
    if (d.download_job) {
        release_download_job(*d.download_job);
        d.download_job.reset();
    }
    std::function<void()> wake = d.wake;
    // The downloads' own wake function comes first, then the host's session notifier. With
    // neither, the worker is given an empty function.
    if (!wake && h.session_notifier) wake = *h.session_notifier;
    d.download_job = start_download_worker(lesson.session, std::make_shared<ProgressSlot>(), std::move(wake),
                                           h.lessons.services.store, guard, item);
    return true;
}

// Polled before start_next_download, so a worker found ended here frees the way for the next
// download in the same poll.
bool release_retired(LessonDownloads& d) {
    if (!d.retired_job) return false;
    if (!d.retired_job->ended->load(std::memory_order_acquire)) return false;
    d.retired_job.reset();
    return true;
}

bool start_next_download(AccountHost& h) {
    LessonDownloads& d = h.lessons.downloads;
    // One download at a time, counting the one being prepared and a retired worker that has not
    // ended.
    if (d.pending_item || d.download_job || d.retired_job || d.download_queue.empty()) return false;
    const app::LessonOpenRequest request = std::move(d.download_queue.front());
    d.download_queue.pop_front();
    entry_of(d, request.item_id).state = 3;
    // The pending item is set only when the preparation really started. Otherwise the code becomes
    // the entry's failure, and the next request waits for the next poll.
    const std::uint8_t code = start_media_prepare(d.prepare, h.lessons.services.prepare, media_prepare_context(h), request);
    if (code == kMediaJobStarted)
        d.pending_item = request.item_id;
    else
        set_download_failure(d, request.item_id, MediaJobError{code});
    return true;
}

bool start_next_check(AccountHost& h) {
    LessonDownloads& d = h.lessons.downloads;
    if (d.check_job || d.check_queue.empty()) return false;
    const app::LessonOpenRequest request = std::move(d.check_queue.front());
    d.check_queue.pop_front();
    // Holds the first failure. Each later step runs only while it is still kMediaJobStarted.
    std::uint8_t kind = kMediaJobStarted;
    const auto ids = content::is_canonical_ulid(request.product_id, request.item_id, request.asset_id, request.asset_rev);
    if (!ids) kind = kJobBadRequest;
    // Only whether the service address parses matters here; the parsed value is not used.
    if (kind == kMediaJobStarted)
        if (auto keys = storenet::parse_environment_registry(h.service_address); !keys) kind = keys.error().kind;
    std::optional<InspectJob> inspect;
    if (kind == kMediaJobStarted) {
        // With no inspect service filled in, this initial error stands and the entry ends with the
        // general open failure message.
        std::expected<InspectJob, std::uint8_t> started = std::unexpected(kJobNoResult);
        if (h.lessons.services.inspect) started = h.lessons.services.inspect(media_prepare_context(h), *ids);
        if (started)
            inspect.emplace(std::move(*started));
        else
            kind = started.error();
    }
    if (kind == kMediaJobStarted) {
        CheckJob job;
        job.job = std::move(inspect);
        job.guard = d.guard ? *d.guard : downloads_guard(h);
        job.item_id = request.item_id;
        d.check_job.emplace(std::move(job));
        return true;
    }
    DownloadEntry& e = entry_of(d, request.item_id);
    e.state = 0;
    // A check stopped before it began leaves no message, whereas one stopped while running gets
    // kCheckFailed from check_message.
    if (kind == kJobStopped)
        e.message.reset();
    else
        e.message = std::string(kind == kJobNoVerification ? kNoVerificationData : kOpenFailed);
    return true;
}

}  // namespace

// Differs from account_ready: phase 4 is accepted here, without looking at signed_in or shutdown.
// Phases 2, 3, 5 and 6 are refused, and the remaining ones need a signed-in account and no
// shutdown.
bool downloads_account_ready(const AccountHost& h) {
    if (store::account_operation_running(h.service)) return false;
    const std::uint8_t phase = h.service.account_phase->load(std::memory_order_acquire);
    if (phase == 4) return true;
    if (phase == 2 || phase == 3 || phase == 5 || phase == 6) return false;
    return !h.service.shutdown->load(std::memory_order_acquire) && h.service.signed_in->load(std::memory_order_acquire);
}

void reset_lesson_downloads(LessonDownloads& d) {
    stop_media_prepare(d.prepare);
    d.pending_item.reset();
    if (d.download_job) {
        release_download_job(*d.download_job);
        // start_next_download starts nothing while a retired job exists, so this does not
        // overwrite an earlier one.
        d.retired_job = std::move(d.download_job);
        // Moving from an optional leaves it engaged. Without the reset, a hollow job would still
        // count as the running download.
        d.download_job.reset();
    }
    d.check_job.reset();
    d.download_queue.clear();
    d.check_queue.clear();
    d.entries.clear();
    d.lesson_media_sessions.clear();
    d.guard.reset();
}

// Removes settled entries along with their verified copies, which lets queue_lesson_check look at
// those items again.
void clear_finished_statuses(LessonDownloads& d) {
    std::erase_if(d.entries, [](const auto& e) { return !download_running_state(e.second.state); });
}

// A stop gives state 7 and any other error state 8. Messages start from the general one and are
// overridden by the tests below, so kJobStoring with a code other than 7, 8 or 11 keeps the
// general text.
void set_download_failure(LessonDownloads& d, const std::string& item_id, const MediaJobError& error) {
    DownloadEntry& e = entry_of(d, item_id);
    e.state = error.kind == kJobStopped ? 7 : 8;
    std::string_view message = kOpenFailed;
    if (error.kind == kJobStopped) message = kDownloadStopped;
    if (error.kind == kJobNoVerification) message = kNoVerificationData;
    if (error.kind == kJobStoring && error.code == 7) message = kDownloadInterrupted;
    if (error.kind == kJobStoring && error.code == 8) message = kDownloadUnverified;
    if (error.kind == kJobStoring && error.code == 11) message = kDownloadUnwritten;
    e.message = std::string(message);
}

bool poll_lesson_downloads(AccountHost& h, bool learn_hub_visible) {
    LessonDownloads& d = h.lessons.downloads;
    bool changed = false;
    const bool ready = downloads_account_ready(h);
    if (guard_stale(d) || !ready) {
        if (d.download_job) changed = true;
        reset_lesson_downloads(d);
    }
    if (ready && !d.guard) d.guard = downloads_guard(h);
    // Acts only on the pass where the hub turns visible, so results that arrive while it stays
    // open are not wiped.
    if (learn_hub_visible && !d.hub_was_visible) {
        clear_finished_statuses(d);
        changed = true;
    }
    // Updated before the early return, so a hub opened while the account is not ready is not
    // treated as newly opened later.
    d.hub_was_visible = learn_hub_visible;
    if (!ready) return changed;
    // The |= operator evaluates every call, even once changed is true. Suspect copies go first so
    // that a check they discard cannot report its result in the same poll. The start calls go last
    // to use slots freed just above.
    changed |= suspect_copies(d);
    changed |= poll_check_job(d);
    changed |= poll_download_job(d);
    changed |= poll_download_prepare(h);
    changed |= release_retired(d);
    changed |= start_next_download(h);
    changed |= start_next_check(h);
    return changed;
}

std::optional<std::string> queue_lesson_download(AccountHost& h, std::string_view item_id) {
    refresh_downloads_guard(h);
    LessonDownloads& d = h.lessons.downloads;
    // An empty result means queued or already running; a string is the message to show.
    if (auto it = d.entries.find(item_id); it != d.entries.end() && download_running_state(it->second.state))
        return std::nullopt;
    std::optional<app::LessonOpenRequest> request = request_for(h, item_id);
    if (!request) return std::string(kOpenFailed);
    // The download replaces a waiting or running check of the item, whose result would otherwise
    // set the state from 2 back to 0.
    remove_requests(d.check_queue, item_id);
    if (d.check_job && d.check_job->item_id == item_id) d.check_job.reset();
    DownloadEntry& e = entry_of(d, item_id);
    e.state = 2;
    e.done_bytes = e.total_bytes = 0;
    e.rate = 0;
    e.message.reset();
    d.download_queue.push_back(std::move(*request));
    return std::nullopt;
}

std::optional<std::string> queue_lesson_check(AccountHost& h, std::string_view item_id) {
    refresh_downloads_guard(h);
    LessonDownloads& d = h.lessons.downloads;
    // An existing entry in whatever state means there is nothing to queue, so an item is not
    // checked again until its entry has been removed.
    if (d.entries.contains(item_id)) return std::nullopt;
    std::optional<app::LessonOpenRequest> request = request_for(h, item_id);
    if (!request) return std::string(kOpenFailed);
    DownloadEntry& e = entry_of(d, item_id);
    e = DownloadEntry{};
    e.state = 1;
    d.check_queue.push_back(std::move(*request));
    return std::nullopt;
}

void stop_lesson_download(AccountHost& h, std::string_view item_id) {
    LessonDownloads& d = h.lessons.downloads;
    remove_requests(d.download_queue, item_id);
    if (d.pending_item == item_id) {
        stop_media_prepare(d.prepare);
        d.pending_item.reset();
    }
    // The job itself stays in place until poll_download_job takes its result or the downloads are
    // reset, so the next queued download does not start beside a worker that is still stopping.
    if (d.download_job && d.download_job->item_id == item_id) {
        d.download_job->stop_requested->store(true, std::memory_order_release);
        release_download_job(*d.download_job);
    }
    // An entry that has already settled keeps its state and message.
    if (auto it = d.entries.find(item_id); it != d.entries.end() && download_running_state(it->second.state)) {
        it->second.state = 7;
        it->second.message = std::string(kDownloadStopped);
    }
}

}  // namespace velqa::accounthost

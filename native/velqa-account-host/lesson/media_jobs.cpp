/*
 * Runs a lesson's background work on detached threads and hands the outcome back through job
 * channels. A preparation lives in a slot: starting one stops the one before, and polling empties
 * the slot once there is a final answer, which is accepted only if it fits the request kept beside
 * the job. A download instead returns its own job, with progress passed through a mutex-guarded
 * value. Both threads call the wake function only after their result was sent, so a woken host has
 * something to collect.
 */
#include "velqa-account-host/lesson/lesson_open.hpp"

#include "velqa-base/thread_name.hpp"
#include "velqa-base/unix_time.hpp"
#include "velqa-store-net/service/environment.hpp"

#include <system_error>
#include <thread>
#include <utility>

namespace velqa::accounthost {
namespace {

// The lesson identity the prepared lesson says it was made for matches the request.
bool prepared_for(const PreparedLesson& lesson, const app::LessonOpenRequest& request) {
    const content::LessonKeyRef asked{request.lesson_ref, request.asset_rev};
    const bool main = content::same_lesson_key({lesson.lesson_ref, lesson.lesson_number}, asked);
    // A lesson may carry a second key, so a request that names either one matches; without an
    // alternative only the main key counts.
    const bool alternative =
        lesson.alternative && content::same_lesson_key({lesson.alternative->first, lesson.alternative->second}, asked);
    return (main || alternative) && lesson.holds_release && !content::id_text_differs(request.item_id, lesson.item_id);
}

void close_prepared(PreparedLesson& lesson) {
    if (lesson.session) storenet::close_media_session(*lesson.session);
}

}  // namespace

// Exchanging with nullopt makes this a one-time take: a second call gets nothing, whereas a plain
// move would leave an engaged but emptied bundle behind.
std::optional<lesson::LessonBundle> take_lesson_bundle(PreparedLesson& lesson) {
    return std::exchange(lesson.bundle, std::nullopt);
}
bool lesson_declares_board_data(const PreparedLesson& lesson) { return lesson.declares_board; }

// Works on an empty slot too, which lets a start call it unconditionally.
void stop_media_prepare(PrepareSlot& slot) {
    if (slot.stage && slot.stage->stop) slot.stage->stop->store(true, std::memory_order_release);
    slot.stage.reset();
    slot.job.reset();  // sets the job's cancel flag and closes its channel
}

// Returns kMediaJobStarted or the kind of error. The previous job is stopped before any check, so
// a refused start still leaves the slot empty.
std::uint8_t start_media_prepare(PrepareSlot& slot, const MediaPreparer& preparer, MediaPrepareContext context,
                                 const app::LessonOpenRequest& request) {
    stop_media_prepare(slot);
    if (auto keys = storenet::parse_environment_registry(context.service_address); !keys) return keys.error().kind;
    if (!content::is_canonical_ulid(request.product_id, request.item_id, request.asset_id, request.asset_rev))
        return kJobBadRequest;
    if (!preparer) return kJobNoResult;
    // Only the cancel flag: the job's staleness is the host's session guard.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto [results, handle] = base::new_job_channel<MediaPrepareResult>(base::JobToken{nullptr, nullptr, cancel, 0});
    auto stop = std::make_shared<std::atomic<bool>>(false);
    try {
        // The thread is detached and may outlive the slot, so it captures copies and shared
        // pointers, never references. Its own copy of the context also allows the original to be
        // moved into the stage below.
        std::thread([results, cancel, preparer, context, request]() mutable {
            base::name_this_thread("tarsu-media-prepare");
            MediaPrepareResult r = preparer(context, request, *cancel);
            // When nobody listens any more, what was prepared is released here.
            const bool sent = results->try_send(std::move(r)) == base::SendStatus::Sent;
            results->close();
            if (sent && context.wake) context.wake();
        }).detach();
    } catch (const std::system_error&) {
        // std::thread throws when the system can't start a thread. The slot is filled only after
        // this point, so no job without a worker is left in it.
        return kJobNoResult;
    }
    slot.job.emplace(std::move(handle));
    slot.stage = PrepareStage{request, std::move(context), std::move(stop)};
    return kMediaJobStarted;
}

PreparePoll poll_media_prepare(PrepareSlot& slot) {
    if (!slot.job) return PrepareNothingYet{};
    // Only a placeholder for try_receive to fill; the error in it is not what the caller sees for
    // an empty or disconnected channel.
    MediaPrepareResult result{std::unexpected(MediaJobError{kJobNoResult})};
    const base::ReceiveStatus status = slot.job->try_receive(result);
    if (status == base::ReceiveStatus::Empty) return PrepareNothingYet{};
    // The stage is taken out before the slot is cleared because its request is still needed for
    // the comparison below. Any later poll finds no job and reports nothing yet.
    std::optional<PrepareStage> stage = std::exchange(slot.stage, std::nullopt);
    slot.job.reset();
    if (status == base::ReceiveStatus::Disconnected) return MediaJobError{kJobNoResult};
    if (!result) return result.error();
    // The result is refused unless it answers the kept request. Its media session is then closed
    // here, as the caller receives only the error and could not close it.
    if (!stage || !prepared_for(*result, stage->request)) {
        close_prepared(*result);
        return MediaJobError{kJobBadRequest};
    }
    return std::move(*result);
}

void run_download_worker(const std::shared_ptr<storenet::MediaSession>& session,
                         const std::shared_ptr<ProgressSlot>& progress, const std::function<void()>& wake,
                         const MediaStorer& store, const std::shared_ptr<base::Channel<DownloadResult>>& results,
                         bool flag, std::uint64_t now_ms) {
    DownloadResult result = [&]() -> DownloadResult {
        if (!session) return std::unexpected(MediaJobError{kJobStoring, 2});
        // The reason the session is unusable travels as the detail byte of the error, next to the
        // general kJobStoring kind.
        if (const auto why = session->unusable(content::monotonic_now()))
            return std::unexpected(MediaJobError{kJobStoring, std::uint8_t(*why)});
        // The identity is read only once ready is seen as true; the order of the two tests
        // matters.
        if (!session->ready.load(std::memory_order_acquire) || !session->identity().holds_release)
            return std::unexpected(MediaJobError{kJobStoring, 2});
        if (!store) return std::unexpected(MediaJobError{kJobStoring, 3});
        const ProgressReporter report = [&](const DownloadProgress& p) {
            {
                std::lock_guard lock(progress->mutex);
                progress->value = p;
            }
            if (wake) wake();
        };
        // True only if the caller asked for it and the session's status is still unset; with flag
        // true and a status already set, the storer gets false.
        const bool store_flag = flag && !session->status.load(std::memory_order_acquire);
        return store(*session, store_flag, report, now_ms);
    }();
    // Done only on success and before sending, so whoever receives the result already finds the
    // mark cleared.
    if (result && session) session->clear_copy_failed();
    if (results->try_send(std::move(result)) == base::SendStatus::Sent && wake) wake();
}

// A job is returned in every case; a thread that could not start shows up as a result in the
// channel, so the caller has one path for failures.
DownloadJob start_download_worker(std::shared_ptr<storenet::MediaSession> session, std::shared_ptr<ProgressSlot> progress,
                                  std::function<void()> wake, MediaStorer store, content::SessionGuard guard,
                                  std::string item_id) {
    DownloadJob job;
    auto [results, handle] = base::new_job_channel<DownloadResult>(
        base::JobToken{nullptr, nullptr, std::make_shared<std::atomic<bool>>(false), 0});
    job.handle.emplace(std::move(handle));
    job.guard = std::move(guard);
    job.item_id = std::move(item_id);
    job.session = session;
    job.progress = progress;
    const std::uint64_t now = base::now_unix_ms();
    try {
        std::thread([session, progress, wake, store, results, ended = job.ended, now] {
            base::name_this_thread("tarsu-lesson-download");
            run_download_worker(session, progress, wake, store, results, true, now);
            // Set after the worker has tried to send, so a reader that sees ended as true knows no
            // result is still to come. The failure branch below keeps the same order.
            ended->store(true, std::memory_order_release);
        }).detach();
    } catch (const std::system_error&) {
        results->try_send(std::unexpected(MediaJobError{kJobNoResult}));
        job.ended->store(true, std::memory_order_release);
    }
    return job;
}

}  // namespace velqa::accounthost

/*
 * Moves a queued open request through a prepare job and a board thread to an active lesson or to
 * the player. When the lesson has no board and declares none, but its catalog item names a bundle
 * asset, the ticket waits in the store view while that asset is opened, fetched in chunks and
 * assembled. `current_open` decides whether a result still counts; `pending_asset_open` holds the
 * ticket back. Service answers enter through the dispatch hook and are worked off by later steps.
 * When the asset fails for good, clearing the pending mark lets the ticket go on without a board.
 */
#include "velqa-account-host/host.hpp"
#include "velqa-account-host/lesson/lesson_open.hpp"

#include "velqa-base/json.hpp"
#include "velqa-base/store_path.hpp"
#include "velqa-base/thread_name.hpp"
#include "velqa-store/chunked_object.hpp"
#include "velqa-store-net/service/environment.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

namespace velqa::accounthost {
namespace {

// With TARSU_STORE_LOG: why an opening ended without a word to the user.
void log_opening(const char* what, int value) {
    if (std::getenv("TARSU_STORE_LOG")) std::fprintf(stderr, "[learn] lesson open: %s %d\n", what, value);
}

// False as well when nothing is being opened, so a late result for a closed request is dropped
// like one for another request.
bool is_current_open(const app::StoreView& view, const app::LessonOpenRequest& request) {
    return view.current_open && app::open_requests_equal(*view.current_open, request);
}

// Emptying the optional runs `~BoardStage`, which sets the cancel flag and closes the result
// channel; the detached thread is not joined.
void drop_board_stage(LessonJob& job) { job.board.reset(); }

// With TARSU_STORE_LOG: the board data of a lesson, asset by asset and chunk by chunk.
template <class V>
void log_board_data(const char* what, std::string_view id, V value) {
    if (!std::getenv("TARSU_STORE_LOG")) return;
    // The id is a view without a terminating null, so its length is passed along with the pointer.
    std::fprintf(stderr, "[learn] board data: %s %.*s %s\n", what, int(id.size()), id.data(),
                 std::to_string(value).c_str());
}

// Stops a preparation whose request is no longer the one being opened. It runs before
// `start_step`, which uses the same slot.
void stale_prepare_check(AccountHost& h) {
    LessonJob& job = h.lessons.job;
    if (!job.prepare.stage) return;
    if (is_current_open(h.store_view, job.prepare.stage->request)) return;
    stop_media_prepare(job.prepare);
    drop_board_stage(job);
}

// True when the start failed (the rest of the chain waits for the next pass).
bool start_step(AccountHost& h) {
    // The request leaves the queue before the start is tried, so a failed start is reported once
    // and not tried again on the next pass.
    if (!h.store_view.queued_open) return false;
    app::LessonOpenRequest request = std::move(*h.store_view.queued_open);
    h.store_view.queued_open.reset();
    const std::uint8_t code =
        start_media_prepare(h.lessons.job.prepare, h.lessons.services.prepare, media_prepare_context(h), request);
    if (code == kMediaJobStarted) return false;
    log_opening("not started, kind", code);
    app::fail_open_request(h.store_view, request, open_failure_message(code));
    return true;
}

// A board thread's lesson counts while two things hold: the account session that started it is
// current, and its request is still the open one. Losing either one ends the stage.
void stale_board_check(AccountHost& h) {
    LessonJob& job = h.lessons.job;
    if (!job.board) return;
    if (content::session_guard_current(job.board->guard) && is_current_open(h.store_view, job.board->request)) return;
    // A copy, because dropping the stage destroys the request that `finish_open_request` still
    // needs.
    const app::LessonOpenRequest request = job.board->request;
    stop_media_prepare(job.prepare);
    drop_board_stage(job);
    app::finish_open_request(h.store_view, request);
}

// Builds the watermark from the host's present owner and the given guard. None means that the
// lesson may not go on: `start_board_thread` ends the opening in that case.
std::optional<app::LessonWatermark> lesson_watermark(const AccountHost& h, const content::SessionGuard& guard) {
    app::LessonSessionState state;
    state.guard = guard;
    state.account_id = h.owner_id;
    state.display_name = h.owner_name;
    // The learner the service knows, guest accounts included (they hold no device session).
    const std::uint8_t phase = h.service.account_phase->load(std::memory_order_acquire);
    // Phases 2 to 6 count as not ready: with a known owner and no operation running, phase 1 or 7
    // gives a ready account, phase 4 does not.
    state.account_ready = h.owner_known && !store::account_operation_running(h.service) && !(phase >= 2 && phase <= 6);
    state.session_ready = true;
    return app::content_watermark_overlay(state);
}

// Takes over the prepared lesson, completes its ticket and hands both to a detached thread. The
// stage kept in the host shares the channel and the cancel flag with that thread, so the two sides
// need no other common state for the result.
void start_board_thread(AccountHost& h, PreparedLesson lesson, const app::LessonOpenRequest& request,
                        const content::SessionGuard& guard) {
    const std::optional<app::LessonWatermark> watermark = lesson_watermark(h, guard);
    if (!watermark) {
        log_opening("no watermark for the account, owner known", h.owner_known);
        // The lesson ends here without reaching a board stage or the player, so its media session
        // is closed explicitly.
        if (lesson.session) storenet::close_media_session(*lesson.session);
        app::finish_open_request(h.store_view, request);
        return;
    }
    // The ticket is completed before the lesson moves into the job, as this thread cannot reach it
    // afterwards.
    lesson.ticket.watermark = content::WatermarkClock{watermark->guard, watermark->text, watermark->created};
    if (lesson.ticket.title.empty())
        if (const store::CatalogItem* item = app::find_catalog_item(h.store_view, request.item_id))
            lesson.ticket.title = item->title;
    auto results = std::make_shared<base::Channel<BoardJobResult>>(1);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // `results` and `cancel` are copied into the job, not moved: the stage below and the catch
    // branch still use them.
    app::LessonBoardJob<PreparedLesson> job{std::move(lesson), results, guard, watermark->guard, cancel,
                                            h.session_notifier ? *h.session_notifier : std::function<void()>{}};
    // Cancels an earlier board thread before the new one starts, so there is one stage at a time
    // to poll.
    drop_board_stage(h.lessons.job);
    try {
        std::thread([job = std::move(job)]() mutable {
            base::name_this_thread("tarsu-lesson-board");
            // The channel pointer is copied out first because the job is moved into the call on
            // the next line.
            auto channel = job.results;
            app::run_lesson_board_job(std::move(job));
            // Closing after the run means that a job which sent nothing still ends the wait: the
            // poll takes a status other than Empty as the end.
            channel->close();
        }).detach();
    } catch (const std::system_error&) {
        // The lesson went with the job; the poll reports the failure.
        results->close();
    }
    // The stage is set up even when the thread could not start. Its closed channel then makes
    // `poll_board_step` report the failure through the same path as a failed job.
    BoardStage stage;
    stage.results = std::move(results);
    stage.request = request;
    stage.guard = guard;
    stage.cancel = std::move(cancel);
    h.lessons.job.board.emplace(std::move(stage));
}

// Takes the prepare job's result, if there is one, and passes it to the board thread or fails the
// request with the notice for its error kind.
void poll_prepare_step(AccountHost& h) {
    LessonJob& job = h.lessons.job;
    if (!job.prepare.running() || !job.prepare.stage) return;
    // Request and guard are copied before the poll, since a result empties the slot that holds
    // them.
    const app::LessonOpenRequest request = job.prepare.stage->request;
    const content::SessionGuard guard = job.prepare.stage->context.guard;
    PreparePoll polled = poll_media_prepare(job.prepare);
    if (std::holds_alternative<PrepareNothingYet>(polled)) return;
    if (const auto* error = std::get_if<MediaJobError>(&polled)) {
        log_opening("not prepared, kind", error->kind);
        app::fail_open_request(h.store_view, request, open_failure_message(error->kind));
        return;
    }
    start_board_thread(h, std::move(std::get<PreparedLesson>(polled)), request, guard);
}

// A store request for the account worker: the pass that applies it comes at once, not with
// whatever wakes the loop next.
void queue_store_request(AccountHost& h, store::StoreRequestKind request) {
    h.account_requests.emplace_back(std::move(request));
    if (h.session_notifier && *h.session_notifier) (*h.session_notifier)();
}

// The catalog item's "bundle" asset, or null.
const store::AssetMeta* board_asset_of(const app::StoreView& view, std::string_view item_id) {
    // The first matching asset wins. The pointer leads into the catalog item's own list, so a
    // caller about to change the store view copies the asset, as `poll_board_step` does.
    const store::CatalogItem* item = app::find_catalog_item(view, item_id);
    if (!item) return nullptr;
    for (const store::AssetMeta& a : item->assets)
        if (a.kind == "bundle") return &a;
    return nullptr;
}

// The chunk files of the asset, from the content store or the service's download sources; an
// object of no chunks goes to the board step at once (it fails there with its notice).
void fetch_board_chunks(AccountHost& h, const std::string& asset_id, std::uint32_t asset_rev) {
    app::StoreView& v = h.store_view;
    // An asset with no names on record gets an empty list here and takes the same path as an
    // object of no chunks.
    const std::vector<std::string>& names = v.chunk_names[std::pair{asset_id, asset_rev}];
    if (names.empty()) {
        v.board_request = app::BoardDataRequest{asset_id, asset_rev, {}};
        return;
    }
    // `awaited` starts as the full name list and shrinks with each ready file; `take_asset_event`
    // ignores file events while no fetch is set.
    v.chunk_fetch = app::StoreView::ChunkFetch{asset_id, asset_rev, names};
    store::FetchStoreFiles fetch{asset_id, asset_rev, names, {}};
    // Nothing is put between source and asset id, so a source has to bring its own trailing
    // separator. For asset id A at revision 3 the mirror is the source followed by "A/3/".
    for (const std::string& source : storenet::store_download_sources(h.service_address))
        fetch.mirrors.push_back(source + asset_id + "/" + std::to_string(asset_rev) + "/");
    queue_store_request(h, store::StoreRequestKind{std::move(fetch)});
}

// Opens the pending asset: its chunks at once when an earlier opening named them (files
// already in the store are reported ready without a request), else the asset's opening. A
// retry always asks the service again: what it named may be what failed.
void request_board_asset(AccountHost& h, bool retry = false) {
    // Needs `pending_asset_open` to be set: it is dereferenced unchecked, and both callers see to
    // it first.
    app::StoreView& v = h.store_view;
    const app::PendingAssetOpen& p = *v.pending_asset_open;
    const auto key = std::pair{p.asset_id, p.asset_rev};
    // Both tables must know the key: the names drive the fetch, and the chunk map is needed later
    // by `build_board`.
    if (!retry && v.manifests.contains(key) && v.chunk_names.contains(key)) {
        log_board_data("chunks named before", p.asset_id, v.chunk_names[key].size());
        fetch_board_chunks(h, p.asset_id, p.asset_rev);
        return;
    }
    log_board_data("opening asset", p.asset_id, p.asset_rev);
    // The request carries the asset id without a revision; `read_chunked_asset_reply` compares the
    // revision in the reply with the one wanted.
    queue_store_request(h, store::StoreRequestKind{store::OpenAsset{p.asset_id}});
}

// The asset opening's reply for a chunked object: its revision, and per chunk its file name
// and length, then the object's total length and SHA-256. None when it does not read so.
struct ChunkedAssetReply {
    // Parallel to `map.lengths`: the name at index i belongs to the length at index i, in the
    // order of the reply.
    std::vector<std::string> names;
    store::ChunkMap map;
};
std::optional<ChunkedAssetReply> read_chunked_asset_reply(const std::vector<std::uint8_t>& bytes,
                                                          std::uint32_t asset_rev) {
    const auto json = base::parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const base::JsonObject* o = json ? json->if_object() : nullptr;
    if (!o) return std::nullopt;
    const auto member = [o](std::string_view key) -> const base::Json* {
        const auto it = o->find(key);
        return it == o->end() ? nullptr : &it->second;
    };
    const base::Json *revision = member("revision"), *chunks = member("chunks"), *total = member("total"),
                     *digest = member("sha256");
    // A reply for another revision is refused, so its names and lengths cannot be filed under the
    // wanted revision's key.
    if (!revision || !revision->if_uint() || *revision->if_uint() != asset_rev || !chunks || !chunks->if_array() ||
        !total || !total->if_uint() || !digest || !digest->if_string())
        return std::nullopt;
    const auto sha = content::parse_sha256_hex(*digest->if_string());
    if (!sha) return std::nullopt;
    ChunkedAssetReply out;
    // One malformed entry rejects the whole reply. With chunks a (length 10) and b (length 4) and
    // a total of 14, the result has names a and b, lengths 10 and 4, and 2 entries. An empty array
    // is accepted and gives no names.
    for (const base::Json& c : *chunks->if_array()) {
        const base::JsonObject* e = c.if_object();
        if (!e) return std::nullopt;
        const auto name = e->find("name"), length = e->find("length");
        // Lengths are kept in 32 bits; a larger value is refused, as the cast below would cut it.
        if (name == e->end() || length == e->end() || !name->second.if_string() || !length->second.if_uint() ||
            *length->second.if_uint() > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
        out.names.push_back(*name->second.if_string());
        out.map.lengths.push_back(std::uint32_t(*length->second.if_uint()));
    }
    out.map.entries = out.names.size();
    out.map.total = *total->if_uint();
    out.map.sha256 = *sha;
    return out;
}

// Takes the board thread's result and decides where the lesson goes: active with its board, held
// back for its bundle asset, or straight to the player.
void poll_board_step(AccountHost& h) {
    LessonJob& job = h.lessons.job;
    if (!job.board) return;
    // Starts out as a failure, so a channel closed without a result reads as a failed board job.
    BoardJobResult result{typename BoardJobResult::BoardFailed{}};
    const base::ReceiveStatus status = job.board->results->try_receive(result);
    if (status == base::ReceiveStatus::Empty) return;
    // Moving leaves the old stage's pointers null, so the reset below cancels nothing; the cancel
    // flag and the channel are released when the local stage goes out of scope.
    BoardStage stage = std::move(*job.board);
    job.board.reset();
    // A result for another session or request is dropped without a notice.
    if (!content::session_guard_current(stage.guard) || !is_current_open(h.store_view, stage.request)) return;
    auto* ready = std::get_if<BoardJobResult::Ready>(&result.outcome);
    if (!ready || !ready->lesson) {
        // A cancelled job maps to kind 3, which has no notice; the other failures map to kind 4
        // and show the general one.
        const std::uint8_t kind = std::holds_alternative<BoardJobResult::Cancelled>(result.outcome) ? kJobStopped
                                                                                                     : kJobNoResult;
        app::fail_open_request(h.store_view, stage.request, open_failure_message(kind));
        return;
    }
    PreparedLesson& lesson = *ready->lesson;
    if (!app::finish_open_request(h.store_view, stage.request)) return;
    h.view_dirty = true;
    const bool served = std::holds_alternative<content::MediaServedBinding>(lesson.ticket.binding);
    if (served) watch_lesson_session(h, lesson.ticket.binding);
    // The entry holds the session weakly, so the download side does not keep a finished lesson's
    // session alive.
    h.lessons.downloads.lesson_media_sessions[lesson.ticket.item_id] = LessonMediaEntry{lesson.session, false};
    if (served && lesson.reads_downloaded_copy) h.notices.emplace_back(kOpeningDownloadedCopy);
    if (ready->board) {
        // The shell indexes the lesson's positions from this queue, as for a board read from
        // offline chunks.
        app::LessonBoardReady indexed;
        indexed.item_id = lesson.ticket.item_id;
        if (const store::CatalogItem* item = app::find_catalog_item(h.store_view, indexed.item_id)) {
            indexed.title = item->title;
            indexed.summary = item->summary;
        }
        // Copied, because the original board moves into the active lesson below.
        indexed.board = *ready->board;
        h.store_view.boards_ready.push_back(std::move(indexed));
        h.lessons.active = ActiveLesson{std::move(ready->board), std::move(lesson.ticket), lesson.session};
        return;
    }
    // A lesson whose bundle is an asset of its own waits for that asset's board data.
    if (!lesson.declares_board)
        if (const store::AssetMeta* bundle = board_asset_of(h.store_view, lesson.ticket.item_id)) {
            // The asset is passed as a copy, independent of the catalog entry while the callee
            // changes the store view.
            open_lesson_board_asset(h, std::move(lesson.ticket), store::AssetMeta(*bundle));
            return;
        }
    if (auto message = open_lesson_player(h, std::move(lesson.ticket))) h.notices.push_back(std::move(*message));
}

// A chunk file read whole, never through a link; none when it cannot be.
std::optional<std::vector<std::uint8_t>> read_chunk_file(const std::filesystem::path& path) {
    // NOFOLLOW makes the open fail when the last path component is a link; links in the folders
    // above it are not covered by the flag.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Folders, devices and files over 32 bits in size are refused before memory is taken for them.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        std::uint64_t(st.st_size) > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    std::vector<std::uint8_t> bytes(std::size_t(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        // A signal may interrupt a read before it delivers data; that is no failure, so the read
        // is repeated.
        if (n < 0 && errno == EINTR) continue;
        // Zero before the buffer is full means that the file became shorter after `fstat`; a
        // partial chunk is not returned.
        if (n <= 0) return std::nullopt;
        done += std::size_t(n);
    }
    return bytes;
}

// Assembles the chunks by the stored chunk map, parses the text as a lesson bundle and opens its
// board. The error texts tell the failing stage apart, but the caller shows one common notice.
std::expected<app::LessonBoard, std::string> build_board(const app::StoreView& view, const app::BoardDataRequest& request,
                                                         const std::vector<std::vector<std::uint8_t>>& chunks) {
    const auto manifest = view.manifests.find(std::pair{request.asset_id, request.asset_rev});
    if (!app::catalog_has_asset(view, request.asset_id) || manifest == view.manifests.end())
        return std::unexpected("chưa mở được tài sản");
    // The spans point into `chunks` and copy nothing; their order has to be that of the chunk map.
    std::vector<std::span<const std::uint8_t>> spans(chunks.begin(), chunks.end());
    auto assembled = store::assemble_chunked_object(request.asset_id, manifest->second, spans);
    if (!assembled) return std::unexpected(assembled.error());
    const std::string_view text = assembled->text();
    // The very first character must be the brace; leading white space is refused too.
    if (text.empty() || text.front() != '{') return std::unexpected("Dữ liệu bàn cờ của bài không phải Lesson Bundle");
    auto bundle = lesson::parse_lesson_bundle(text);
    if (!bundle) return std::unexpected(std::string(bundle.error().message));
    return app::open_lesson_board(std::move(*bundle));
}

}  // namespace

// Kind 3 gives no notice, kind 5 asks for a refresh of the content, and other kinds, such as 0, 4
// or 7, give the general text.
std::optional<std::string_view> open_failure_message(std::uint8_t kind) {
    if (kind == kJobStopped) return std::nullopt;
    if (kind == kJobNoVerification) return kNoVerificationData;
    return kOpenFailed;
}

content::SessionGuard account_session_guard(const AccountHost& h) {
    // One flag shared by the guards made here and left false, so they lapse through the generation
    // or the shut-down flag.
    static const auto never_stopped = std::make_shared<std::atomic<bool>>(false);
    return content::capture_session_guard(h.service.generation, h.service.shutdown, never_stopped);
}

// Copies the host's values as they are now, so the job's thread does not read the host while the
// main thread changes it.
MediaPrepareContext media_prepare_context(const AccountHost& h) {
    MediaPrepareContext c;
    c.state_root = h.store_dir;
    c.service_address = h.service_address;
    c.service_id = h.service_id;
    c.device_session = h.device_session;
    c.owner_id = h.owner_id;
    c.guard = account_session_guard(h);
    if (h.session_notifier) c.wake = *h.session_notifier;
    return c;
}

// Both pointers are null after a move, hence the checks. The defaulted move assignment does not
// run this body, so a live stage has to be dropped by reset or emplace; assigning over it would
// leave its thread uncancelled.
BoardStage::~BoardStage() {
    if (cancel) cancel->store(true, std::memory_order_release);
    if (results) results->close();
}

// The order matters: an outdated preparation is stopped before a new one can take its slot, and
// the board is polled last so that a result already there is taken in the same pass. After a
// failed start the remaining steps wait.
void lesson_opening_steps(AccountHost& h) {
    stale_prepare_check(h);
    if (start_step(h)) return;
    stale_board_check(h);
    poll_prepare_step(h);
    poll_board_step(h);
}

void drop_active_lesson(AccountHost& h) { h.lessons.active.reset(); }

void player_open_step(AccountHost& h) {
    app::StoreView& v = h.store_view;
    if (!v.player_open_ticket) return;
    // The ticket stays put while its own item's asset is pending; a pending asset of another item
    // does not hold it.
    if (v.pending_asset_open && v.pending_asset_open->item_id == v.player_open_ticket->item_id) return;
    app::PlayerOpenTicket ticket = std::move(*v.player_open_ticket);
    v.player_open_ticket.reset();
    // Taken out by exchange, so a waiting board is used once. With it the lesson becomes active
    // here, without a media session and without a call to the player.
    if (std::optional<std::pair<std::string, app::LessonBoard>> waiting = std::exchange(v.waiting_board, std::nullopt)) {
        h.lessons.active = ActiveLesson{std::move(waiting->second), std::move(ticket), nullptr};
        h.view_dirty = true;
        return;
    }
    if (auto message = open_lesson_player(h, std::move(ticket))) h.notices.push_back(std::move(*message));
}

void on_asset_data_received(AccountHost& h, std::string_view asset_id, std::uint32_t asset_rev,
                            std::vector<std::uint8_t> bytes) {
    h.store_view.asset_commands.push_back({std::string(asset_id), asset_rev, std::move(bytes)});
}

// Gives the pending asset two retries, then releases the ticket and relays the failure as a
// command without bytes. A failure for another asset is relayed at once.
void on_asset_data_failed(AccountHost& h, std::string_view asset_id, std::uint32_t asset_rev) {
    app::StoreView& v = h.store_view;
    if (v.pending_asset_open && v.pending_asset_open->asset_rev == asset_rev && v.pending_asset_open->asset_id == asset_id) {
        if (v.asset_open_retries < 2) {
            ++v.asset_open_retries;
            // Deadlines count from the opening, not from the failure: opened at 10000 ms, the
            // retries are due at 10500 and 11000. A failure arriving after its deadline is retried
            // at the next check.
            const std::uint64_t step = 500ull * v.asset_open_retries;
            const std::uint64_t start = v.asset_open_started_ms;
            // Near the top of the range the sum is capped at the maximum instead of wrapping to an
            // early time.
            v.store_timer = {true, start > std::numeric_limits<std::uint64_t>::max() - step
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : start + step};
            return;
        }
        v.pending_asset_open.reset();
        v.store_timer = {};
    }
    v.asset_commands.push_back({std::string(asset_id), asset_rev, std::nullopt});
}

void open_lesson_board_asset(AccountHost& h, app::PlayerOpenTicket ticket, const store::AssetMeta& bundle) {
    app::StoreView& v = h.store_view;
    // Copied before the ticket is moved away; `player_open_step` compares this id with the
    // ticket's to hold it.
    const std::string item = ticket.item_id;
    v.player_open_ticket = std::move(ticket);
    v.pending_asset_open = app::PendingAssetOpen{item, bundle.asset_id, bundle.asset_rev};
    v.asset_open_started_ms = h.clocks.wall_ms();
    v.asset_open_retries = 0;
    // Timer and fetch of an earlier asset are cleared, so neither its retry nor its files count
    // for this one.
    v.store_timer = {};
    v.chunk_fetch.reset();
    request_board_asset(h);
}

void take_asset_event(AccountHost& h, const store::AccountEventKind& event) {
    app::StoreView& v = h.store_view;
    if (const auto* opened = std::get_if<store::AssetOpened>(&event)) {
        // In this event `item_id` carries the asset id, so it is compared with the pending asset
        // and not with the catalog item.
        if (!v.pending_asset_open || opened->item_id != v.pending_asset_open->asset_id) return;
        // A copy is needed: `on_asset_data_failed` may reset the pending asset and then still read
        // the id it was given.
        const app::PendingAssetOpen p = *v.pending_asset_open;
        if (opened->status == 200 && !opened->cut)
            on_asset_data_received(h, p.asset_id, p.asset_rev, {opened->body.begin(), opened->body.end()});
        else
            on_asset_data_failed(h, p.asset_id, p.asset_rev);
        return;
    }
    if (!v.chunk_fetch) return;
    app::StoreView::ChunkFetch& f = *v.chunk_fetch;
    if (const auto* ready = std::get_if<store::StoreFileReady>(&event)) {
        if (ready->item_id != f.asset_id || ready->revision != f.asset_rev) return;
        const auto it = std::find(f.awaited.begin(), f.awaited.end(), ready->name);
        // A name reported a second time is no longer awaited and is ignored.
        if (it == f.awaited.end()) return;
        log_board_data("chunk ready", ready->name, f.awaited.size() - 1);
        f.awaited.erase(it);
        if (!f.awaited.empty()) return;
        const auto key = std::pair{f.asset_id, f.asset_rev};
        // The full list is used, not the emptied `awaited`, so chunks a, b, c are read in that
        // order even if they arrived as c, a, b.
        v.board_request = app::BoardDataRequest{key.first, key.second, v.chunk_names[key]};
        v.chunk_fetch.reset();
        return;
    }
    if (const auto* lost = std::get_if<store::StoreFileFailed>(&event)) {
        if (lost->item_id != f.asset_id || lost->revision != f.asset_rev) return;
        // Moved out before the reset, which destroys what `f` refers to.
        const app::StoreView::ChunkFetch failed = std::move(f);
        v.chunk_fetch.reset();
        on_asset_data_failed(h, failed.asset_id, failed.asset_rev);
    }
}

void store_view_asset_step(AccountHost& h) {
    app::StoreView& v = h.store_view;
    // The list is taken out first because a failure inside the loop can append to it; such a
    // command is handled on the next run.
    for (app::AssetDataCommand& c : std::exchange(v.asset_commands, {})) {
        if (!c.bytes) {
            // Relayed after its retries: the held ticket goes on as a plain video.
            log_board_data("asset failed", c.asset_id, c.asset_rev);
            if (v.chunk_fetch && v.chunk_fetch->asset_id == c.asset_id && v.chunk_fetch->asset_rev == c.asset_rev)
                v.chunk_fetch.reset();
            continue;
        }
        std::optional<ChunkedAssetReply> reply = read_chunked_asset_reply(*c.bytes, c.asset_rev);
        if (!reply) {
            // A reply that cannot be read counts as a failed opening and uses up a retry like one.
            on_asset_data_failed(h, c.asset_id, c.asset_rev);
            continue;
        }
        log_board_data("asset opened, chunks", c.asset_id, reply->names.size());
        const auto key = std::pair{c.asset_id, c.asset_rev};
        // Map and names are stored together before the fetch, which reads the names; a later
        // opening of this revision can then skip the service.
        v.manifests[key] = std::move(reply->map);
        v.chunk_names[key] = std::move(reply->names);
        fetch_board_chunks(h, c.asset_id, c.asset_rev);
    }
    if (v.store_timer.armed && h.clocks.wall_ms() >= v.store_timer.deadline_ms) {
        // Disarmed before the request so that one deadline gives one retry; the pending check
        // covers an opening that ended meanwhile.
        v.store_timer = {};
        if (v.pending_asset_open) request_board_asset(h, true);
    }
}

// Reads the fetched chunks from the store and builds the board for the held ticket. The request is
// taken out first, so a failure is not repeated on the next pass.
void load_lesson_board_data(AccountHost& h) {
    app::StoreView& v = h.store_view;
    if (!v.board_request) return;
    const app::BoardDataRequest request = std::move(*v.board_request);
    v.board_request.reset();
    // Tells whether the lesson still waiting is the one these chunks are for. If not, the board is
    // not built and the other lesson's pending mark stays untouched.
    const bool pending_is_this = v.pending_asset_open && v.pending_asset_open->asset_id == request.asset_id &&
                                 v.pending_asset_open->asset_rev == request.asset_rev;
    // The asset id becomes a folder name: only a canonical id may.
    const bool id_ok = content::parse_canonical_ulid(request.asset_id).has_value();
    std::vector<std::vector<std::uint8_t>> chunks;
    chunks.reserve(request.chunk_names.size());
    for (const std::string& name : request.chunk_names) {
        std::optional<std::filesystem::path> path =
            id_ok ? base::join_store_path(h.store_dir, request.asset_id, request.asset_rev, name) : std::nullopt;
        std::optional<std::vector<std::uint8_t>> bytes = path ? read_chunk_file(*path) : std::nullopt;
        if (!bytes) {
            std::fprintf(stderr, "%s%s\n", std::string(kBoardChunkMissing).c_str(), request.asset_id.c_str());
            // The held-back ticket goes on without a board rather than wait for ever.
            if (pending_is_this) v.pending_asset_open.reset();
            return;
        }
        chunks.push_back(std::move(*bytes));
    }
    // With no names the loop above does not run, so a bad id has to be caught here.
    if (!id_ok && request.chunk_names.empty()) {
        std::fprintf(stderr, "%s%s\n", std::string(kBoardChunkMissing).c_str(), request.asset_id.c_str());
        if (pending_is_this) v.pending_asset_open.reset();
        return;
    }
    if (!pending_is_this) return;
    const app::PendingAssetOpen pending = std::move(*v.pending_asset_open);
    // Cleared before the build, so the ticket is released whether or not a board comes out.
    v.pending_asset_open.reset();
    auto board = build_board(v, request, chunks);
    chunks.clear();
    if (!board) {
        v.store_notices.emplace_back(kBoardDataFailed);
        return;
    }
    app::LessonBoardReady ready;
    ready.item_id = pending.item_id;
    if (const store::CatalogItem* item = app::find_catalog_item(v, pending.item_id)) {
        ready.title = item->title;
        ready.summary = item->summary;
    }
    // The queue gets a copy; the original goes to `waiting_board`, where `player_open_step` joins
    // it with the held ticket.
    ready.board = *board;
    v.boards_ready.push_back(std::move(ready));
    v.waiting_board = std::pair{pending.item_id, std::move(*board)};
}

void install_lesson_steps(AccountHost& h) {
    h.steps.lesson_opening = lesson_opening_steps;
    h.steps.player_open = [](AccountHost& host) {
        store_view_asset_step(host);
        player_open_step(host);
    };
    // The previous handler is moved into the new one and runs first, ahead of the asset handling.
    // Installing twice would nest the wrappers and pass each asset event on twice.
    h.steps.dispatch = [inner = std::move(h.steps.dispatch)](AccountHost& host, const HostEvent& e) {
        if (inner) inner(host, e);
        if (const auto* event = std::get_if<store::AccountEventKind>(&e)) take_asset_event(host, *event);
    };
    h.steps.board_data = load_lesson_board_data;
    h.steps.download_poll = poll_lesson_downloads;
    // The notifier is copied at this moment, so it has to be set on the host before the steps are
    // installed; without one, `wake` stays empty.
    h.lessons.downloads.wake = h.session_notifier ? *h.session_notifier : std::function<void()>{};
}

}  // namespace velqa::accounthost

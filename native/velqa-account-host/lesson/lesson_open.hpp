// Opening a video lesson and keeping lessons on the device, as the account host runs them.
// A request the store view queued goes to the media-prepare job ("tarsu-media-prepare"),
// then to the board thread ("tarsu-lesson-board") that turns the lesson's bundle into its
// board, and ends as the active lesson or in the native player. Downloads take the same
// prepare job and then a worker ("tarsu-lesson-download") that stores the lesson's media;
// checks run the service client's download-inspect job.
//
// The jobs get their inputs by value and report through one-result channels and a locked
// progress slot; the steps here run on the main thread inside `handle_host_event`, never
// wait (try-receive, try-lock) and use a result only while the request is still the one
// being opened and the account session that started it still holds.
//
// What fetches and verifies a lesson, what stores its media and what inspects a kept copy
// belong to the service client; they come in through `LessonServices`.
#pragma once

#include "velqa-app/learn/content_watermark.hpp"
#include "velqa-app/learn/lesson_open.hpp"
#include "velqa-base/channel.hpp"
#include "velqa-base/job.hpp"
#include "velqa-content/id.hpp"
#include "velqa-content/session_guard.hpp"
#include "velqa-lesson/bundle.hpp"
#include "velqa-store-net/identity/records.hpp"
#include "velqa-store/account.hpp"
#include "velqa-store/catalog.hpp"
#include "velqa-store-net/media/session.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velqa::accounthost {

struct AccountHost;
struct PlayerFrame;

// The error of the prepare job, the download-inspect job and a session's storing: the service
// client's own.
using MediaJobError = storenet::MediaJobError;
inline constexpr std::uint8_t kMediaJobStarted = 255;
inline constexpr std::uint8_t kJobBadRequest = 0, kJobStopped = 3, kJobNoResult = 4, kJobNoVerification = 5,
                              kJobNoCopy = 7, kJobStoring = 9;

// What a job is started with: the account's state root, the service and this device's
// session, and the account session it serves.
struct MediaPrepareContext {
    std::filesystem::path state_root;
    std::string service_address;
    std::optional<std::string> service_id;
    std::optional<storenet::DeviceSession> device_session;
    std::optional<std::string> owner_id;  // the account's user id
    content::SessionGuard guard;
    std::function<void()> wake;  // the host's: the job's result is polled at once
};

// A lesson ready to open: its bundle (when the lesson has board data), the ticket the player
// opens from, the media session, and whom it was made for.
struct PreparedLesson {
    std::optional<lesson::LessonBundle> bundle;
    bool declares_board = false;  // the release names board data, had or not
    app::PlayerOpenTicket ticket;
    std::shared_ptr<storenet::MediaSession> session;
    std::string lesson_ref;
    std::uint32_t lesson_number = 0;
    std::optional<std::pair<std::string, std::uint32_t>> alternative;  // reference, number
    content::Ulid item_id{};
    bool holds_release = false;
    bool reads_downloaded_copy = false;
};
// For the board thread (found by argument-dependent lookup).
std::optional<lesson::LessonBundle> take_lesson_bundle(PreparedLesson& lesson);
bool lesson_declares_board_data(const PreparedLesson& lesson);

using MediaPrepareResult = std::expected<PreparedLesson, MediaJobError>;
// Fetches and verifies what the lesson needs; runs on the job's thread, `cancel` set when the
// host dropped the job.
using MediaPreparer = std::function<MediaPrepareResult(const MediaPrepareContext&, const app::LessonOpenRequest&,
                                                        const std::atomic<bool>& cancel)>;

// A kept copy of a lesson, as the service client's jobs describe it.
struct StoredCopy {
    std::string item_id;
    std::filesystem::path folder;
    std::uint32_t revision = 0;
    std::uint64_t bytes = 0;
    friend bool operator==(const StoredCopy&, const StoredCopy&) = default;
};

struct DownloadProgress {
    std::uint64_t done_bytes = 0, total_bytes = 0;
    double rate = 0;
    std::uint8_t phase = 255;  // 0 to 2; 255 nothing new
};
// Shared by the worker and the poll; the poll only tries the lock.
struct ProgressSlot {
    std::mutex mutex;
    DownloadProgress value;
};
using ProgressReporter = std::function<void(const DownloadProgress&)>;
using DownloadResult = std::expected<StoredCopy, MediaJobError>;
// The media session's storing operation: given the flag, the reporter and the wall clock.
using MediaStorer =
    std::function<DownloadResult(storenet::MediaSession&, bool flag, const ProgressReporter&, std::uint64_t now_ms)>;

// The download-inspect job: the verified copies of an item in the account's object cache, or
// an error; its handle, or the code that kept it from starting (the service client's job
// codes: 1 no signed-in account, 3 the account busy, 4 no session or thread).
using InspectResult = std::expected<std::vector<storenet::StoredCopy>, MediaJobError>;
using InspectJob = base::JobHandle<InspectResult>;
using DownloadInspect = std::function<std::expected<InspectJob, std::uint8_t>(const MediaPrepareContext&,
                                                                              const content::CanonicalLessonIds&)>;

struct LessonServices {
    MediaPreparer prepare;
    MediaStorer store;
    DownloadInspect inspect;
    // The notes owner of a service and account (the anonymous one without an account).
    std::function<std::optional<std::string>(std::string_view service_id, const std::optional<std::string>& account)>
        notes_owner;
    bool light_appearance = false;
};

struct PrepareStage {
    app::LessonOpenRequest request;
    MediaPrepareContext context;
    std::shared_ptr<std::atomic<bool>> stop;
};
struct PrepareSlot {
    std::optional<base::JobHandle<MediaPrepareResult>> job;  // dropped: cancel set, channel closed
    std::optional<PrepareStage> stage;
    bool running() const { return job.has_value(); }
};

// 255 when started; otherwise the error kind (nothing started).
std::uint8_t start_media_prepare(PrepareSlot& slot, const MediaPreparer& preparer, MediaPrepareContext context,
                                 const app::LessonOpenRequest& request);
struct PrepareNothingYet {};
using PreparePoll = std::variant<PrepareNothingYet, MediaJobError, PreparedLesson>;
// A result empties the slot; a lesson made for another request is closed and is kind 0.
PreparePoll poll_media_prepare(PrepareSlot& slot);
void stop_media_prepare(PrepareSlot& slot);

// The download worker's job record.
struct DownloadJob {
    std::optional<base::JobHandle<DownloadResult>> handle;
    content::SessionGuard guard;
    std::string item_id;
    std::shared_ptr<storenet::MediaSession> session;
    std::shared_ptr<ProgressSlot> progress;
    std::shared_ptr<std::atomic<bool>> stop_requested = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);  // its thread has reported
};
DownloadJob start_download_worker(std::shared_ptr<storenet::MediaSession> session, std::shared_ptr<ProgressSlot> progress,
                                  std::function<void()> wake, MediaStorer store, content::SessionGuard guard,
                                  std::string item_id);
// The worker's body, on its own thread; sends one result.
void run_download_worker(const std::shared_ptr<storenet::MediaSession>& session,
                         const std::shared_ptr<ProgressSlot>& progress, const std::function<void()>& wake,
                         const MediaStorer& store, const std::shared_ptr<base::Channel<DownloadResult>>& results,
                         bool flag, std::uint64_t now_ms);

// The lesson opening ------------------------------------------------------------------------

using BoardJobResult = app::LessonBoardJobResult<PreparedLesson>;
struct BoardStage {
    std::shared_ptr<base::Channel<BoardJobResult>> results;
    app::LessonOpenRequest request;
    content::SessionGuard guard;
    std::shared_ptr<std::atomic<bool>> cancel;
    ~BoardStage();
    BoardStage() = default;
    BoardStage(BoardStage&&) noexcept = default;
    BoardStage& operator=(BoardStage&&) noexcept = default;
};
struct LessonJob {
    PrepareSlot prepare;
    std::optional<BoardStage> board;
};

// The opened lesson: its board, its ticket and its media session (none when it came with a
// waiting board of the store view).
struct ActiveLesson {
    std::optional<app::LessonBoard> board;
    app::PlayerOpenTicket ticket;
    std::shared_ptr<storenet::MediaSession> session;
};

// Downloads -----------------------------------------------------------------------------------

struct DownloadEntry {
    std::optional<StoredCopy> verified_copy;
    std::optional<std::string> message;
    std::uint64_t done_bytes = 0, total_bytes = 0;
    double rate = 0;
    std::uint8_t state = 0;
};
inline bool download_running_state(std::uint8_t s) { return s >= 2 && s <= 6; }

// Dropping it cancels the job and closes its channel.
struct CheckJob {
    std::optional<InspectJob> job;
    content::SessionGuard guard;
    std::string item_id;
};

struct LessonMediaEntry {
    std::weak_ptr<storenet::MediaSession> session;
    bool handled = false;
};

struct LessonDownloads {
    std::optional<CheckJob> check_job;
    PrepareSlot prepare;
    std::optional<DownloadJob> download_job;
    std::optional<DownloadJob> retired_job;
    std::deque<app::LessonOpenRequest> download_queue;
    std::deque<app::LessonOpenRequest> check_queue;
    std::optional<std::string> pending_item;
    std::map<std::string, DownloadEntry, std::less<>> entries;
    std::optional<content::SessionGuard> guard;
    std::function<void()> wake;
    std::map<std::string, LessonMediaEntry, std::less<>> lesson_media_sessions;
    bool hub_was_visible = false;
};

// Everything of lessons the host holds.
struct LessonState {
    LessonServices services;
    LessonJob job;
    std::optional<ActiveLesson> active;
    LessonDownloads downloads;
};

// Texts.
inline constexpr std::string_view kOpenFailed =
    "Chưa mở được nội dung bài học. Tiến độ học vẫn được giữ; hãy kiểm tra kết nối hoặc mở khóa thiết bị rồi thử lại.";
inline constexpr std::string_view kNoVerificationData =
    "Chưa có dữ liệu xác minh bài học. Hãy làm mới nội dung rồi thử lại.";
inline constexpr std::string_view kOpeningDownloadedCopy = "Đang mở bản đã tải về.";
inline constexpr std::string_view kBoardDataFailed =
    "Không mở được dữ liệu bàn cờ của bài; video vẫn xem bình thường.";
inline constexpr std::string_view kBindingChanged = "Quyền xem bài đã thay đổi. Hãy mở lại bài để xác minh.";
inline constexpr std::string_view kSessionChanged = "Phiên học đã thay đổi. Hãy mở lại bài.";
inline constexpr std::string_view kSessionUnverified = "Chưa xác minh được phiên học. Hãy mở lại bài.";
inline constexpr std::string_view kPlayerSessionFailed = "Chưa mở được trình phát. Hãy thử lại.";
inline constexpr std::string_view kPlayerStartFailed =
    "Trình phát video chưa mở được. Tiến độ học vẫn được giữ; hãy thử lại.";
inline constexpr std::string_view kDownloadStopped = "Đã dừng tải. Phần đã tải được giữ để tiếp tục.";
inline constexpr std::string_view kDownloadInterrupted = "Kết nối bị gián đoạn. Phần đã tải được giữ; hãy thử tải tiếp.";
inline constexpr std::string_view kDownloadUnverified = "Bản tải chưa vượt qua kiểm tra. Hãy thử kiểm tra / sửa bản tải.";
inline constexpr std::string_view kDownloadUnwritten =
    "Chưa ghi được bản tải. Hãy kiểm tra dung lượng trống và mở khóa thiết bị rồi thử lại.";
inline constexpr std::string_view kSuspectCopy = "Bản tải cần kiểm tra / sửa trước khi học offline.";
inline constexpr std::string_view kCheckFailed = "Chưa kiểm tra được bản tải.";
inline constexpr std::string_view kNoVerifiedCopy =
    "Chưa có bản tải được xác minh trên thiết bị này. Tệp hiện có vẫn được giữ.";
inline constexpr std::string_view kBoardChunkMissing = "[learn] thiếu chunk dữ liệu bàn cờ ";

// The notice of a failed opening, or none (kind 3).
std::optional<std::string_view> open_failure_message(std::uint8_t kind);

// The host's service context now.
MediaPrepareContext media_prepare_context(const AccountHost& host);
// The account session guard of the host (generation, shut-down flag and no stop flag).
content::SessionGuard account_session_guard(const AccountHost& host);

// The steps of the pass, in their order.
void lesson_opening_steps(AccountHost& host);
void player_open_step(AccountHost& host);
void load_lesson_board_data(AccountHost& host);
// The asset events.
// A lesson prepared without its bundle whose catalog item names a "bundle" asset: the ticket
// waits as the store view's `player_open_ticket` while that asset is opened (`OpenAsset`); its
// reply names the chunk files and the chunk map, the files are fetched into the content store
// and the board step reads them. Known chunks of an earlier opening are read without a request.
void open_lesson_board_asset(AccountHost& host, app::PlayerOpenTicket ticket, const store::AssetMeta& bundle);
// The service client's answers for the asset being opened: its reply (AssetDataReceived or
// AssetDataFailed) and its chunk files (ready, or failed: AssetDataFailed). Others are left.
void take_asset_event(AccountHost& host, const store::AccountEventKind& event);
// The store view's handling of the relayed asset commands and of its timer (a retry of the
// opening once the deadline passed); runs before the player-open step.
void store_view_asset_step(AccountHost& host);
void on_asset_data_received(AccountHost& host, std::string_view asset_id, std::uint32_t asset_rev,
                            std::vector<std::uint8_t> bytes);
void on_asset_data_failed(AccountHost& host, std::string_view asset_id, std::uint32_t asset_rev);

// Opens the ticket's lesson in the player (in its window, or embedded at `frame`); none when
// it opened, else the message for the user.
std::optional<std::string> open_lesson_player(AccountHost& host, app::PlayerOpenTicket ticket,
                                              const PlayerFrame* embedded = nullptr);
// Ends the active lesson of the opening (the host's other lessons close as before).
void drop_active_lesson(AccountHost& host);

// Downloads.
bool poll_lesson_downloads(AccountHost& host, bool learn_hub_visible);
void reset_lesson_downloads(LessonDownloads& downloads);
void clear_finished_statuses(LessonDownloads& downloads);
void set_download_failure(LessonDownloads& downloads, const std::string& item_id, const MediaJobError& error);
// The store actions of a catalog item; a notice for the user when the request cannot be built.
std::optional<std::string> queue_lesson_download(AccountHost& host, std::string_view item_id);
std::optional<std::string> queue_lesson_check(AccountHost& host, std::string_view item_id);
void stop_lesson_download(AccountHost& host, std::string_view item_id);
// Whether the account may download: no operation running, and phase 4, or 0, 1 or 7 and
// above while the client runs signed in.
bool downloads_account_ready(const AccountHost& host);

// Installs the steps above in the host's pass.
void install_lesson_steps(AccountHost& host);

}  // namespace velqa::accounthost

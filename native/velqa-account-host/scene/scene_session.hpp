// A running scene lesson and the per-frame step that opens one: a start request is prepared
// by the service's scene preparation job, the prepared source becomes a `SceneSession`
// (clock and output, narration, pictures, prefetch and offline copy threads), and each frame
// the session is ticked and its position reported to the store view once per whole second.
//
// The playback controls (play, pause, seek, rate, hiding the window, failure) decide when the
// narration plays: only while the learner wants it, the window shows, the pictures of the
// current position are on screen (unless the session plays the board only), nothing failed,
// the session is live and the position is before the end.
//
// Main thread only. Workers are reached through the clock's own operations and the image
// worker's two channels, never waited for; dropping a session stops its clock, which ends the
// detached workers by themselves.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velqa-account-host/host.hpp"
#include "velqa-account-host/scene/scene_clock.hpp"
#include "velqa-account-host/scene/scene_images.hpp"
#include "velqa-account-host/scene/scene_source.hpp"
#include "velqa-app/learn/content_watermark.hpp"
#include "velqa-base/channel.hpp"
#include "velqa-content/session_guard.hpp"

namespace velqa::accounthost {

// The scene reader's error kinds; the object reader's codes map onto them.
enum class SceneReaderError : std::uint8_t { InvalidPlaylist, InvalidOrigin, Unsupported, Cancelled, Network, Corrupt, Storage };
std::string_view scene_reader_error_name(SceneReaderError e);
// 6 (the session closed) Cancelled, 8 (an object failed its checks) Corrupt, any other Storage.
SceneReaderError scene_reader_error_of(std::uint8_t code);

std::string_view scene_playback_error_name(std::uint8_t code);
// The learner's text for a session that ended with a stored failure or stop reason; empty
// for 255 (no reason).
std::string_view scene_failure_notice(std::uint8_t code);

inline constexpr std::string_view kSceneAccessNotice = "Quyền xem đã thay đổi. Hãy mở lại bài để xác minh.";
inline constexpr std::string_view kSceneOutputNotice = "Chưa mở được âm thanh. Kiểm tra thiết bị âm thanh rồi mở lại bài.";
inline constexpr std::string_view kScenePlaybackNotice = "Chưa phát được bài học. Hãy kiểm tra kết nối hoặc mở lại bài.";
inline constexpr std::string_view kSceneMetadataNotice =
    "Chưa có dữ liệu xác minh bài học. Hãy làm mới nội dung rồi thử lại.";
// Refused preparations and failed starts.
inline constexpr std::string_view kSceneOpenNotice = "Chưa mở được bài học. Hãy kiểm tra kết nối rồi mở lại bài.";

// Why a preparation was refused or failed; the payload kinds print by name in parentheses.
struct ScenePrepareError {
    enum class Kind : std::uint8_t {
        InvalidInput,
        IdentityRequired,
        Cancelled,
        Unavailable,
        MetadataRequired,
        Identity,
        Cache,
        Transport,
        Reader
    };
    Kind kind = Kind::Unavailable;
    std::string payload;  // Identity, Cache, Transport, Reader: the inner kind's name
    friend bool operator==(const ScenePrepareError&, const ScenePrepareError&) = default;
};
ScenePrepareError scene_reader_failure(SceneReaderError e);
// "InvalidInput", "Reader(Corrupt)".
std::string scene_prepare_error_text(const ScenePrepareError& e);

using ScenePrepareOutcome = std::expected<std::shared_ptr<SceneSource>, ScenePrepareError>;

// A started preparation: the receiving end of its one result, and its guard (the account
// generation it was started in, its cancel flag and its stop flag).
struct ScenePrepareJob {
    std::shared_ptr<base::Channel<ScenePrepareOutcome>> results;
    content::SessionGuard guard;
};

// What the lesson opening asks for.
struct SceneStartRequest {
    std::string lesson_key;      // first identifying text: the lesson board's key
    std::string item_id;         // the catalog item
    std::string release_sha256;  // the scene release's digest, 64 lower-case hex digits
    std::uint32_t start_ms = 0;
    bool free_item = false;  // prepared on its own thread, no overlay, no offline copy
    std::optional<ScenePrepareJob> job;  // already started by the opening
};

// The service client's side: starts a preparation on "tarsu-scene-free" (free items) or
// "tarsu-scene-prepare", or refuses to set one up.
class ScenePrepareService {
public:
    virtual ~ScenePrepareService() = default;
    virtual std::expected<ScenePrepareJob, ScenePrepareError> start_scene_prepare(
        const SceneStartRequest& request, const std::array<std::uint8_t, 32>& renderer_profile_digest) = 0;
};

struct SceneSession final : SceneLesson {
    std::string lesson_key, item_id;
    bool free_item = false;

    std::shared_ptr<SceneSource> source;
    SceneAudio audio;
    std::optional<content::SessionGuard> guard;
    std::optional<app::LessonWatermark> watermark;
    std::shared_ptr<SceneOfflineCopy> offline_copy = std::make_shared<SceneOfflineCopy>();
    std::shared_ptr<const std::function<void()>> repaint;
    std::function<std::uint64_t()> now_ns;  // the clock's, for the pause instant

    // The pictures.
    std::shared_ptr<base::Channel<SceneImageRequest>> image_requests;
    std::shared_ptr<base::Channel<SceneImageResult>> image_results;
    std::vector<std::uint32_t> wanted_images, loaded_images;
    std::optional<SceneImageResult> image_result;  // accepted, not yet taken by the board
    std::optional<std::pair<std::uint64_t, std::vector<std::uint32_t>>> request_in_flight;
    std::optional<std::uint64_t> displayed_images;
    std::uint64_t image_request_counter = 0;

    std::optional<std::uint64_t> pause_instant;  // ns, when hiding interrupted playing
    std::uint32_t last_second = 0;
    std::uint8_t last_ended = 2;  // 2: nothing reported yet
    std::uint64_t last_underruns = 0, last_starved_ms = 0, last_missed = 0;
    // board_only: the scene has no image layer, so the narration never waits for pictures.
    bool images_stale = true, ready = false, play_wanted = true, visible = true, board_only = true;
    std::uint8_t failure = kSceneNoError;

    SceneSession() = default;
    SceneSession(const SceneSession&) = delete;
    SceneSession& operator=(const SceneSession&) = delete;
    // Sound first, then the clock stopped with the stopped marker and the channels closed.
    ~SceneSession() override;
    void report_final_position(app::StoreView& view, std::uint64_t now_ms) override;
};

// The running scene session of the host, or null.
SceneSession* running_scene_session(AccountHost& host);
// Files a start request: it becomes the host's current scene item.
void request_scene_lesson(AccountHost& host, SceneStartRequest request);

// The per-frame step; true when something changed (the caller redraws).
bool step_scene_session(AccountHost& host, const std::array<std::uint8_t, 32>& renderer_profile_digest,
                        std::uint64_t now_ms);
// The position to the store view, at most once per whole second of position and once more
// when the end is reached or left.
void report_scene_progress(SceneSession& session, app::StoreView& view, std::uint64_t now_ms);

// Guard absent or current, and the source's job token live.
bool scene_session_live(const SceneSession& session);

// Playback control; each error byte is 255 when nothing failed.
std::uint8_t scene_tick(SceneSession& session);
std::uint8_t scene_sync_output(SceneSession& session);
void scene_session_set_running(SceneSession& session, bool running);
std::uint8_t scene_set_playing(SceneSession& session, bool play);
std::uint8_t scene_seek(SceneSession& session, std::uint64_t sample);
std::uint8_t scene_set_rate(SceneSession& session, std::uint32_t permille);
void scene_fail(SceneSession& session, std::uint8_t code);

// The drawing side's hand-over: takes the accepted pictures out of the session and marks
// their request as the one on screen. None while there is nothing new to show.
std::optional<SceneImageResult> scene_take_images(SceneSession& session);

// The window showing the lesson was hidden or shown: remembered for sessions to come and
// passed on to a running one.
void scene_window_visible(AccountHost& host, bool visible);

// Starts a detached worker of a scene session on a thread of that name, counted while it runs.
void start_scene_worker(std::string_view name, std::function<void()> body);
// The scene workers (pictures, narration, prefetch, offline copy) still running in this process;
// each ends by itself once its session is dropped.
int scene_workers_running();

// The offline copy: started while the session is built (Access when it is not live; 255
// when started, already running or complete).
std::uint8_t start_scene_offline_copy(SceneSession& session);
void scene_offline_copy_thread(std::weak_ptr<SceneSource> source, std::shared_ptr<SceneOfflineCopy> state,
                               std::shared_ptr<const std::function<void()>> repaint);

}  // namespace velqa::accounthost

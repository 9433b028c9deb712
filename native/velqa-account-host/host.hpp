// The account host: the part of the application state that follows the account's background
// work (account worker, sign-in and device threads, downloads, study, scene and cover
// workers). Workers hand results over only through channels, small locked slots and shared
// atomic words; `handle_host_event` is the one function that collects them, once per pass, in
// a fixed order and without waiting, applies them to the record and returns the pass's
// notices. Only the main thread touches an `AccountHost`.
//
// The pass's steps (sign-in, devices, account facts, the store core, study, downloads, scenes,
// lesson opening) are `HostSteps` hooks called in their place in the pass: the program fills
// every hook, and tests fill only those they exercise (an empty hook does nothing).
#pragma once

#include "velqa-account-host/covers.hpp"
#include "velqa-account-host/lesson/lesson_open.hpp"
#include "velqa-account-host/player.hpp"
#include "velqa-account-host/store_core.hpp"
#include "velqa-account-host/study/study_events.hpp"
#include "velqa-account-host/scene/scene_context.hpp"
#include "velqa-app/learn/learn_listing.hpp"
#include "velqa-app/learn/store_view.hpp"
#include "velqa-app/library/library_services.hpp"
#include "velqa-content/session_guard.hpp"
#include "velqa-store/account.hpp"
#include "velqa-store/client_link.hpp"
#include "velqa-store-net/identity/records.hpp"
#include "velqa-store-net/media/session.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velqa::accounthost {

// Built by the host itself.
struct CatalogRevision {
    std::uint64_t revision = 0;
    friend bool operator==(const CatalogRevision&, const CatalogRevision&) = default;
};
struct AccountChangedOnMachine {
    friend bool operator==(const AccountChangedOnMachine&, const AccountChangedOnMachine&) = default;
};
using HostEvent = std::variant<store::AccountEventKind, CatalogRevision, AccountChangedOnMachine>;

// What the interface and the store view queue for the service client during a pass: a store
// snapshot to persist, or one of the store requests.
struct SnapshotSave {
    store::StoreSnapshot snapshot;
};
using AccountRequest = std::variant<SnapshotSave, store::StoreRequestKind>;

// After a sign-in with a provider account: its name, and the lesson progress this machine
// held apart from it (signed out, or a guest's) that the account lacks or holds older. It
// joins the account only when the person says so: the sign-in page may have been completed
// by someone else's account.
struct ProgressOffer {
    std::string account_name;
    std::map<std::string, store::StoreProgress, std::less<>> progress;
};

// A snapshot whose save found the identity lock busy (another thread or process holds it a
// moment): tried again by the pass until it is written, replaced by a newer snapshot, or
// dropped when the account moved on. Reported as unsaved only once the lock stayed busy for
// kSnapshotBusyGraceMs.
struct SnapshotRetry {
    store::StoreSnapshot snapshot;
    std::optional<std::string> owner_id;
    std::uint64_t generation = 0;
    content::Instant busy_since;
    content::Instant next_try;
};
inline constexpr std::int64_t kSnapshotBusyGraceMs = 2000;
inline constexpr std::int64_t kSnapshotRetryMs = 100;

// Something open whose drop releases it (a scene's audio output, a preparation job, the media
// server); the work that opens it gives the concrete type.
struct Held {
    virtual ~Held() = default;
};
struct SceneLesson : Held {
    // The scene's last position, reported once to the store view as the lesson closes.
    virtual void report_final_position(app::StoreView& view, std::uint64_t now_ms) = 0;
};
struct ScenePrepare {
    std::shared_ptr<std::atomic<bool>> cancel;
    std::unique_ptr<Held> job;
};

// Code 0 none, 1 and 2 set by the opener, 3 closed; the item for codes 1 to 3.
struct PlayerStatus {
    std::uint32_t code = 0;
    std::uint32_t position_ms = 0;
    std::optional<std::string> item_id;
    friend bool operator==(const PlayerStatus&, const PlayerStatus&) = default;
};

// The viewing session of the lesson in the player: the local media server's session state
// (its active flag) and its deadline on the monotonic clock.
struct PlayerSession {
    std::string item_id;
    std::shared_ptr<content::MediaSessionShared> state;
    std::optional<content::Instant> deadline;
};


// What the store view's tick is given.
struct StoreTick {
    PlayerStatus player_status;
    std::uint64_t now_ms = 0;
    bool learn_hub_visible = false;
    bool owner_idle = false;  // an owner is known and no account operation holds the account
};

struct AccountHost;
struct StudySession;
struct SignInSlot;       // account/sign_in.hpp
struct DeviceState;      // account/devices.hpp
struct DeviceLinkState;  // account/device_link.hpp

struct HostSteps {
    std::function<void(AccountHost&)> sign_in;
    std::function<bool(AccountHost&)> devices;  // true: the device list or link changed
    std::function<void(AccountHost&)> account_refresh;
    std::function<void(AccountHost&)> player_reports;
    std::function<void(AccountHost&, const StoreTick&)> store_tick;
    std::function<void(AccountHost&, const store::AccountEventKind&)> account_facts;
    std::function<bool(AccountHost&)> account_matches_disk;  // false: drop the facts
    std::function<void(AccountHost&, const HostEvent&)> dispatch;
    std::function<void(AccountHost&, AccountRequest)> apply_account_request;
    std::function<std::uint8_t(AccountHost&, const std::string& owner_id)> refresh_study_session;
    std::function<std::vector<StudyEvent>(AccountHost&)> poll_study_session;
    std::function<bool(AccountHost&, bool learn_hub_visible)> download_poll;  // true: changed
    std::function<void(AccountHost&)> scene_step;
    std::function<void(AccountHost&)> lesson_opening;
    std::function<void(AccountHost&)> player_open;
    std::function<void(AccountHost&)> board_data;
};

// The clocks the host reads, replaceable by tests.
struct HostClocks {
    std::function<std::uint64_t()> wall_ms;        // Unix milliseconds, 0 before the epoch
    std::function<content::Instant()> monotonic;  // does not count sleep
};
HostClocks system_clocks();

// Values the service client shares with the shell, stored at start: the longest time
// between two uploads of a playing item's progress, the most consecutive catalog failures
// counted, and the catalog refresh interval without a recent announcement.
struct ServiceShared {
    std::atomic<std::uint64_t> progress_upload_every_ms{0};
    std::atomic<std::uint64_t> catalog_failures_kept{0};
    std::atomic<std::uint64_t> catalog_refresh_fallback_ms{0};
};

inline constexpr std::uint64_t kAccountRefreshEveryMs = 60'000;

struct AccountHost {
    // The service client: where it lives, and the link the host talks through.
    std::filesystem::path store_dir;  // the state root
    std::string service_address;
    bool keys_in_keychain = true;  // no secure element on this platform
    store::ClientLink service = store::new_client_link();
    std::unique_ptr<ServiceShared> service_values = std::make_unique<ServiceShared>();
    std::optional<std::string> service_id;  // of the connected endpoint, once known
    store::PendingAccountState profiles;  // the account state held until the disk takes it
    store::AccountProfiles recovered;     // what the last recovery read back
    // Whose progress the store view holds (none: nobody's); apart from owner_id, which the
    // events move first.
    std::optional<std::string> store_user_id;
    bool account_reset = false;  // a learner's data was dropped; the interface reads and clears it

    // Shared words of the host: the generation + 1 of a sign-in job in progress and of the
    // last forwarded account request of either kind; 0 when none.
    std::shared_ptr<std::atomic<std::uint64_t>> account_busy = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<std::uint64_t>> request_mark_1 = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<std::uint64_t>> request_mark_2 = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<bool>> device_registered = std::make_shared<std::atomic<bool>>(false);

    // Account facts.
    bool owner_known = false;
    std::optional<std::string> owner_id;
    std::shared_ptr<const std::string> owner_name;  // account.json's display name for owner_id, for the watermark
    std::optional<std::pair<content::Instant, std::uint64_t>> last_refresh;  // instant, generation
    std::optional<storenet::DeviceSession> device_session;  // of account.json when it names the owner

    // Texts for the user.
    std::vector<std::string> notices;  // of the pass; handed back and emptied
    std::optional<std::string> account_notice;
    std::optional<ProgressOffer> progress_offer;  // asked in the account section until answered
    std::optional<std::string> catalog_notice;
    bool view_dirty = false;  // the interface reads and clears it
    // The application is the active one, as the shell last said (a change marks the view).
    bool app_active = false;

    // The catalog state and the covers.
    app::StoreView store_view;
    StoreCore store_core;  // when to fetch, what to upload (store_core.hpp)
    std::uint64_t store_view_generation = 1;  // raised with each change the interface must see
    std::deque<AccountRequest> account_requests;  // left by the store view and the interface
    std::vector<std::string> view_changes;                 // item ids the store view changed
    // Raised when a catalog is taken in whose items changed (a run's first too): the idle pass
    // prunes the learning index's segments of lessons that left it, once.
    bool lesson_segments_prune = false;
    std::optional<CoverWorker> covers;
    CoverRequests covers_requested;
    std::shared_ptr<app::CoverCache> cover_cache = std::make_shared<app::CoverCache>();

    // Study.
    std::optional<std::pair<std::string, std::int64_t>> study_day_key;  // key, local day
    std::vector<StudyEvent> study_events;
    std::shared_ptr<StudySession> study;  // the lesson review (study/study_host.hpp installs it)
    bool study_prepare_running = false;
    bool grade_in_flight = false;

    // The account state's progress notice, and how many times a pass has taken it (the
    // shell's offer to save the progress follows this count).
    bool recovery_notice = false;
    std::uint64_t recovery_notices_taken = 0;
    bool save_failed = false;
    std::optional<SnapshotRetry> snapshot_retry;
    bool recovery_pending = false;
    std::uint8_t account_state_status = 0;

    // What is open: the scene lesson, the learn-view lesson and the video player.
    std::unique_ptr<Held> scene_board;
    std::unique_ptr<SceneLesson> scene_session;
    std::unique_ptr<Held> scene_audio;
    std::optional<ScenePrepare> scene_prepare;
    std::unique_ptr<Held> scene_request;
    SceneContext scene;  // the rest of the scene lesson's state (scene/)
    std::optional<std::string> open_lesson_id;
    std::optional<std::string> player_item_id;
    std::optional<PlayerSession> player_session;
    std::unique_ptr<Held> media_server;
    // The session the media server serves the player from; it knows the segments it could
    // not deliver, past which playback counts as not watched (told once per player).
    std::shared_ptr<const storenet::MediaSession> player_media;
    bool player_gap_told = false;
    std::uint64_t player_ticket = 0;
    PlayerStatus player_status;
    // What the player's session reported for the shell: its buttons' commands (taken by the
    // embedded player's placement) and its last board time.
    std::vector<std::uint32_t> player_commands;
    std::optional<std::uint32_t> player_board_time;
    // Where the lesson stood when the learner pressed to leave it: a playing video runs on
    // until the frame that takes the click, and the close keeps the earlier of the two.
    std::optional<std::uint32_t> player_left_at_ms;
    std::deque<std::string> expired_items;
    std::shared_ptr<const std::function<void()>> session_notifier;
    std::shared_ptr<LessonPlayer> player = std::make_shared<NoLessonPlayer>();
    std::shared_ptr<app::PlayerSessionSlot> player_slot = std::make_shared<app::PlayerSessionSlot>();
    LessonState lessons;  // video lessons being opened, the active one, downloads (lesson/)

    // Google sign-in and the account actions (account/sign_in.hpp).
    std::shared_ptr<SignInSlot> sign_in;
    bool deletion_pending = false;  // a deletion request was sent; its outcome clears it
    std::optional<std::string> deletion_notice;
    bool sign_out_requested = false;
    // The account's devices, the approval of a new one, and linking this machine
    // (account/devices.hpp, account/device_link.hpp).
    std::shared_ptr<DeviceState> devices;
    std::shared_ptr<DeviceLinkState> link;

    HostClocks clocks = system_clocks();
    HostSteps steps;
};

// One pass; the notices of the pass, oldest first. Never waits, never fails.
std::vector<std::string> handle_host_event(AccountHost& host, bool learn_hub_visible);

// No account operation, `account_phase` outside 2..6, the owner known and signed in.
bool account_ready(const AccountHost& host);
// Account work under way that the loop should keep an eye on (it wakes every second).
bool account_work_in_flight(const AccountHost& host);
// The earliest instant the host wants a pass of its own: the viewing session's deadline, or
// the next try of a snapshot that met the lock busy.
std::optional<content::Instant> host_wake_deadline(const AccountHost& host);
// Forgets who the account is: owner, refresh time and the device registration.
void drop_account_facts(AccountHost& host);
// True unless account-signed-out.json is absent from the state root (any other failure of
// the metadata call counts as present).
bool signed_out_marker_exists(const std::filesystem::path& state_root);
// ⌊(Unix seconds + 25,200) / 86,400⌋: the day in UTC+7.
std::int64_t learner_day(std::uint64_t unix_ms);

// Continues from what recovery read back (at start, with the owner it names): the progress
// notice when a file did not read and none was pending yet, then the store view rebuilt from
// the snapshot's catalog and progress. No snapshot leaves the view as it is.
void continue_from_recovery(AccountHost& host, store::AccountProfiles recovered);

// Closing what is open ------------------------------------------------------------------------

// Ends the running scene lesson only.
void stop_scene_lesson(AccountHost& host);
// Ends everything that is open: scene lesson, pending scene preparation, learn-view lesson,
// video player.
void close_active_lesson(AccountHost& host);
// Closes the player and its media server and records the final position.
void close_lesson_player(AccountHost& host);
// A player's position as watched: past the start of a segment the media session could not
// deliver, only up to that start.
std::uint32_t watched_position(const AccountHost& host, std::uint32_t position_ms);
// When the player's viewing session no longer holds: closes the player (when it still shows
// that lesson) and queues the item once.
void expire_lesson_session_if_due(AccountHost& host);
// For a lesson served by the local media server: the host is woken when its session ends.
void watch_lesson_session(AccountHost& host, const content::MediaBinding& binding);

}  // namespace velqa::accounthost

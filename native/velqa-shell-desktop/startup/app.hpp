// The application state and the order in which app_new builds it.
//
// App is built once on the main thread after the event loop exists and lives
// until the loop ends; everything in it is touched on the main thread only,
// except what it shares with workers (channels, atomics, the writer's queue).
// Start-up never refuses to run because of a file or a device: each file has a
// fixed fallback and at most one message, and one start-up notice is chosen by
// priority. Only threads the program cannot work without (the engine, the cover
// worker, the large-stack parser) stop it when they cannot start.
//
// What start-up reads from outside (the environment, the arguments, the engine
// thread, the sound device) comes through StartupServices, so tests can hand in
// their own; the libraries are the real ones under the data directory.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velqa-account-host/host.hpp"
#include "velqa-shell-desktop/lesson/lesson_state.hpp"
#include "velqa-shell-desktop/study/lesson_review_state.hpp"
#include "velqa-app/learn/learn_listing.hpp"
#include "velqa-app/learn/learn_mode.hpp"
#include "velqa-app/library/library.hpp"
#include "velqa-app/study/opening.hpp"
#include "velqa-app/study/srs.hpp"
#include "velqa-base/json.hpp"
#include "velqa-base/state_file.hpp"
#include "velqa-engine/client.hpp"
#include "velqa-engine/outside_network.hpp"
#include "velqa-engine/threads.hpp"
#include "velqa-record/session.hpp"
#include "velqa-shell-desktop/learn/pack_requests.hpp"
#include "velqa-shell-desktop/platform/audio_out.hpp"
#include "velqa-shell-desktop/startup/capture_settings.hpp"
#include "velqa-shell-desktop/startup/data_dir.hpp"
#include "velqa-shell-desktop/platform/event_loop.hpp"
#include "velqa-shell-desktop/startup/service_client.hpp"
#include "velqa-shell-desktop/startup/session_file.hpp"
#include "velqa-shell-desktop/startup/settings_file.hpp"
#include "velqa-shell-desktop/startup/startup.hpp"
#include "velqa-world/world.hpp"

struct SDL_Window;

namespace velqa::base {
class FsWriter;
}

namespace velqa::app {
struct LibraryReadCell;
}

namespace velqa::shell {

class SamplePack;
class RecordLibrary;
struct RecordWiring;
struct StudyWiring;
struct WindowState;
struct StudyPrepareCell;
struct RootState;

// Interface preferences ------------------------------------------------------

inline constexpr std::string_view kUiPrefsFile = "ui-preferences.json";

struct UiPrefs {
    std::uint32_t schema = 1;  // the file's own "schema" is not read
    std::string theme = "liquid-light";
    base::JsonObject rest;               // members we do not interpret, carried over by a later write
    std::uint32_t theme_changes = 0;     // counts the changes of the dark flag this run
    std::optional<std::string> message;  // the last failed write, until one succeeds
};

struct UiPrefsRead {
    UiPrefs prefs;
    std::optional<std::string> message;
};

UiPrefsRead read_ui_preferences(const std::filesystem::path& data_dir);
// 0 for "jade-dark", 1 for "liquid-light".
std::uint8_t ui_theme_byte(const UiPrefs& prefs);

// The saved game ---------------------------------------------------------------

struct SavedGameRead {
    std::optional<record::Session> session;
    std::optional<std::string> message;                // "Ván đã lưu không đọc được: ..."
    std::optional<std::filesystem::path> moved_aside;  // a refused file is kept as session.json.corrupt
};

// The guarded read, then start FEN, moves, current node, the game's settings and
// the replay to the current node; a refused file is moved aside so the next
// save cannot overwrite a game that may still be rescued. A game that is over gives no
// saved game and no message.
SavedGameRead read_saved_game(const std::filesystem::path& data_dir);

// Study files ---------------------------------------------------------------------

enum class StudyFileStatus : std::uint8_t { Loaded, Restarted, Unreadable };

// A study store as start-up reads it; the records themselves are the study
// code's, so the parsed JSON value is kept until it reads them.
struct StudyStore {
    StudyFileStatus status = StudyFileStatus::Loaded;
    std::optional<base::Json> value;  // none: empty store
    std::optional<std::string> message;
    base::StateFileLoad guard;  // what the writer must respect before saving
};

// Missing: Loaded and empty. Unreadable: Unreadable, never written this run.
// Not parsing: Restarted (the writer keeps the old file as .corrupt first).
StudyStore read_study_store(const std::filesystem::path& file, std::string_view label);

struct TrainingProgress {
    std::optional<base::Json> value;
    std::optional<std::string> message;
};
TrainingProgress read_opening_training(const std::filesystem::path& file);

// Opening trees ----------------------------------------------------------------------

// The opening-tree workspace; its load error is shown by the opening screens, never a start-up notice.
using OpeningStore = app::OpeningWorkspace;
OpeningStore read_opening_trees(const std::filesystem::path& data_dir);

// Libraries and imports -----------------------------------------------------------------------

// The library workspace as start-up opens it: the personal library (or "Kho tạm" with its
// message), the other catalog libraries, then the private books from the data directory and
// the assets' "books" folder.
app::LibraryState open_libraries_at_start(const std::filesystem::path& data_dir,
                                          const std::filesystem::path& assets_dir);

// Commits what the active library still holds uncommitted; the error text when that fails.
std::optional<std::string> flush_library_at_exit(app::LibraryState& state);

// The library's start-up message: why the personal library is not active, else its notice.
std::optional<std::string> library_startup_message(const app::LibraryState& state);

struct ImportJob {
    std::vector<std::filesystem::path> paths;
};

// Engine start ----------------------------------------------------------------------------

struct EngineStart {
    std::unique_ptr<engine::EngineWorkerHandle> worker;  // none for a fake channel
    std::optional<engine::EngineClient> client;
};
// The real "tarsu-engine" thread; failure is "spawn engine worker".
std::expected<EngineStart, std::string> start_engine_thread();

// The start-up notice: the library's first message, else the settings or saved-game
// message (a saved-game message replaces a settings one), else the preferences
// message, else the study message.
std::optional<std::string> choose_startup_notice(const std::optional<std::string>& library,
                                                 const std::optional<std::string>& settings,
                                                 const std::optional<std::string>& saved_game,
                                                 const std::optional<std::string>& prefs,
                                                 const std::optional<std::string>& study);

// Everything app_new reads from outside, replaceable by tests.
struct StartupServices {
    DataDirEnv data_env = DataDirEnv::from_process();
    CaptureEnv capture_env = CaptureEnv::from_process();
    std::optional<std::string> tarsu_api = env_bytes("TARSU_API");
    std::vector<std::string> arguments;  // argv, the program path first
    engine::SystemInfo system = engine::read_system_info();
    std::function<std::expected<EngineStart, std::string>()> start_engine = start_engine_thread;
    // The sound output on the sample pack; none gives the silent sink (tests).
    std::function<OpenedAudioOut(SamplePack&)> open_audio;
    ServiceStarter start_service = start_service_client;
    ProfileRecovery recover_profiles = storenet::recover_account_profiles;
    std::filesystem::path assets_dir;  // empty: find_assets_dir()
};

struct Game {
    record::Session session;
    std::optional<record::Session> saved_session;
    std::filesystem::path data_dir;
    SessionSaveState save;
};

struct App {
    std::filesystem::path data_dir;
    UiPrefs ui_prefs;
    record::SessionSettings settings;
    SettingsSaveState settings_save;
    std::optional<std::string> notice;
    // The engine's output and errors, the governor's changes and render errors, for the
    // diagnostics; each frame prints the lines added since the last one.
    std::vector<std::string> log_lines;
    std::size_t log_lines_printed = 0;
    std::optional<std::string> held_notice;  // a notice equal to it stays until closed (an import's counts)
    // A notice equal to it only informs: a toast on every screen, never a dialog that blocks.
    std::optional<std::string> passing_notice;

    Game game;
    world::BoardWorld world;
    std::optional<world::BoardWorld> practice_world, stashed_world, spare_world;

    // The handle outlives the client: the client's drop sends Shutdown, then the handle joins.
    std::unique_ptr<engine::EngineWorkerHandle> engine_worker;
    // The content-service client; its drop stops its threads (they end by themselves).
    std::unique_ptr<storenet::ServiceClient> service_client;
    std::optional<engine::EngineClient> engine;  // always set once app_new returns
    engine::ExternalEngine external_engine;
    // The machine as start-up read it (StartupServices::system): the thread counts and
    // hash sizes everything after start-up works from.
    engine::SystemInfo system;

    app::LibraryState library;
    // The book-move source's view of `library`; the opening store holds a second handle.
    std::shared_ptr<app::LibraryReadCell> library_cell;
    std::optional<ImportJob> import_job;
    bool library_screen_open = false;
    OpeningStore opening_store;

    // Learning mode: the learning index with the trees' positions and the panel's cache, the
    // tracker of the machine's moves, the node the context was last rebuilt for and the
    // panel of this frame's position.
    app::LearnContext learn;
    app::LearnModeTracker learn_tracker;
    std::optional<record::NodeId> learn_seen_node;
    std::optional<app::LearnPanel> learn_panel;
    // The machine line of a prepared move started on the board, said once the move is in
    // the game (the rebuild that the new node brings would drop it otherwise).
    struct MachineLine {
        std::size_t ply = 0;
        std::uint8_t picker_code = 0;
        std::optional<std::string> tree;
    };
    std::optional<MachineLine> learn_machine_line;

    TrainingProgress training;
    StudyStore srs, drills, profile;
    // The weakness profile's lines as start-up read them (a review's profile replaces them).
    std::vector<std::string> weakness_lines;
    // The record pack opened last in the collection viewer; the listing shows it read-only.
    std::shared_ptr<app::LibraryPackSession> pack_session;
    PackDownloads pack_downloads;  // a pack being fetched from the service for it
    // The one review schedule of the process (learn-srs.json): the opening trainer and the game
    // review grade and save through it, so neither overwrites the other's cards.
    std::shared_ptr<app::LoadedSrsStore> schedule = std::make_shared<app::LoadedSrsStore>();

    std::unique_ptr<SamplePack> samples;
    std::jthread audio_decode;
    std::unique_ptr<AudioOut> audio;  // a SamplePlayer, or the SilentSink without a device
    bool audio_silent = true;

    CaptureSettings capture;
    PerfLog perf_log;
    FrameTimeRing frame_times;
    float frame_budget_ms = kFrameBudgetMs;

    // The account host: the service client's link, the catalog state it keeps for the learning
    // side (its store view, whose generation the listing carries so the catalog page searches
    // once per change), the covers, and what lesson is open.
    accounthost::AccountHost host;
    // The account section's "Lưu lại tiến độ": offered once the host's progress notice rises
    // (a pass took it), withdrawn when the action has run.
    bool save_progress_offer = false;
    std::uint64_t recovery_notices_seen = 0;
    // The open lesson (lesson/), and the opening of its video in the embedded player.
    LessonShellState lesson;
    // The review of lesson content the study session drives (study/study_events.hpp).
    LessonReviewState lesson_review;
    std::function<std::expected<void, std::string>(const LessonVideoTicket&, const EmbeddedFrame&)> lesson_open_player;
    // The account a study preparation of a catalog lesson runs under (learn/account_media.hpp).
    std::shared_ptr<StudyPrepareCell> study_prepare;

    // The loop's state.
    std::optional<Instant> repaint_time;
    std::optional<Instant> last_frame;
    // The next time the loop advances the frames' work itself (the window draws no frames).
    std::optional<Instant> background_step;
    std::uint8_t screen = 0;
    bool app_active = false;
    // Raised by shell code that ends a practice outside the interface pass; the next
    // about-to-wait closes the practice board.
    bool close_practice_board = false;
    bool bring_window_to_front = false;
    SDL_Window* window = nullptr;  // made when the window opens

    std::unique_ptr<base::FsWriter> writer;
    // The record screen's calls into `library`; outlives the root that uses them.
    std::unique_ptr<RecordLibrary> record_library;
    // The record screen as the window's dispatcher installed it (the close guard reads it).
    std::shared_ptr<RecordWiring> record_wiring;
    // The opening-tree screen, its trainer and the navigation guard as the dispatcher installed them.
    std::shared_ptr<StudyWiring> study_wiring;
    // The interface root's state (ui_root.hpp); made on first use.
    std::unique_ptr<RootState> root;
    // The window, its surface and interface once open_window ran (window.hpp);
    // declared last so it goes first.
    std::unique_ptr<WindowState> win;

    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;
};

std::unique_ptr<App> app_new(StartupServices services);

// Gives the new world the current world's shard specs when it has none, makes it
// the world and hands the old one back.
world::BoardWorld swap_world(App& app, world::BoardWorld next);

// Clones of the wake-up go to every holder whose workers wake the interface.
void install_repaint_callback(App& app, const RepaintCallback& wake);

// The application's activity to the interface state, the account host's own flag, the catalog
// events' switch and a running scene lesson, which plays only while active and shown.
void propagate_activity(App& app, bool active);

// What every about-to-wait does after propagating the activity, with or without a window: the
// account host's pending events, a practice board shell code asked to close, bringing the
// window to the front, and the learning side's pending results.
void run_wake_results(App& app);

// Shell code outside the interface's dispatch works on the pages the window shows: the
// shell holds them only while an action is dispatched.
void on_window_pages(App& app, const std::function<void()>& run);

// One pass of the account host (the learn hub shown or not); its texts go into the notice
// line one after the other, and a change it made asks for a frame. A progress notice the
// pass took raises the offer to save the progress.
void run_host_pass(App& app);
// The account section's "Lưu lại tiến độ": the account state read back and written again;
// the offer withdrawn.
void save_account_progress_action(App& app);

// The application event handler over App.
class AppHandler : public LoopHandler {
public:
    explicit AppHandler(App& app) : app_(app) {}
    void resumed(EventLoop& loop) override;
    void window_event(EventLoop& loop, const SDL_Event& event) override;
    void user_event(EventLoop& loop) override;
    ControlFlow about_to_wait(EventLoop& loop) override;
    void loop_exiting(EventLoop& loop) override;

private:
    App& app_;
};

// Per-thread interface switches turned on as start-up's first step.
bool nav_rail_layout();
bool shelf_palette();

}  // namespace velqa::shell

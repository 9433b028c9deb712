// The program's one window: its creation with the render surface and the 3D
// scene, every window event, board picking and clicks, and the frame step
// (results of workers and the engine, the game's progress, the interface pass,
// render, pacing, the timing log, the governor and capture mode).
//
// Everything here runs on the main thread with exclusive access to App. The
// window's state lives in WindowState, owned by App and dropped before the
// event loop shuts SDL down (close_window).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velqa-gpu/gl_context.hpp"
#include "velqa-screens/home/home.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/frame_governor.hpp"
#include "velqa-ui/render_surface.hpp"
#include "velqa-world/shards.hpp"

union SDL_Event;

namespace velqa::shell {

class EventLoop;
struct ReviewStudyFiles;
struct UiShell;

// Carries out the interface's requests of one frame, in order. The program's
// dispatcher installs itself here; without one, carry_out_ui_actions keeps
// the board playable (page switches, a new game, pause and resume).
using UiActionSink = std::function<void(App&, const screens::UiAction&)>;

// GPU errors not tied to one call, as the device reports them (from any thread), until the
// frame takes them.
struct RenderErrors {
    std::mutex mutex;
    std::vector<std::string> pending;  // guarded by mutex
};
// The device's error handler that keeps its messages for the frame.
std::function<void(const std::string&)> render_error_sink(std::shared_ptr<RenderErrors> errors);

struct WindowState {
    gpu::GlContext gl;  // first: dropped last
    std::unique_ptr<ui::RenderSurface> surface;
    ui::Context ui;
    screens::HomeState home;
    std::vector<ui::InputEvent> ui_input;      // window events not yet given to the interface
    std::string adapter;                       // "OpenGL/<renderer>"
    std::filesystem::path assets_dir;
    std::vector<world::ShardSpec> shard_specs;
    float pixels_per_point = 1.0f;

    std::optional<std::array<double, 2>> cursor, press_point;  // physical pixels
    bool window_focused = true;
    bool window_occluded = false;
    bool continuous_redraw = false;
    bool lecture_moves = false;  // the lesson's lecture moved the board in this wake
    std::optional<Instant> pending_world_since;  // a queued replacement world first seen
    // The game clock has counted real time up to here; none while it stands.
    std::optional<Instant> clock_mark;

    // The dispatcher's own state (opening trees, review flags); none without the program's dispatcher.
    std::shared_ptr<UiShell> ui_shell;
    std::shared_ptr<RenderErrors> render_errors = std::make_shared<RenderErrors>();
    // Close guard: the shelf's pending edits committed on close; the message of a failure
    // that keeps the window open. Unset: nothing pending.
    std::function<std::optional<std::string>(App&)> commit_shelf_on_close;
    bool shelf_close_failed = false;  // the last close stayed open on a failing shelf commit
    // The open opening tree as it stood when a close warned over its unsaved changes: a close
    // over the same tree goes on, one over a tree changed since warns again.
    std::optional<record::CanonicalRecord> tree_close_warned;
    std::optional<std::uint32_t> window_close_ticks;  // SDL's time of the last window close

    // Notice expiry: the text shown and the frame it first appeared in.
    std::optional<std::string> notice_shown;
    std::optional<Instant> notice_since;
    bool notice_was_covered = false;  // the last frame's notice was under the intro or an offer
    std::optional<std::uint8_t> forced_tier;  // TARSU_PERF_LEVEL

    // Frame bookkeeping.
    std::uint64_t frame_counter = 0;
    std::optional<Instant> previous_frame;
    std::optional<Instant> loading_since;  // the window's first (plain) frame, until the first full one
    ui::FrameGovernor governor;
    bool engine_requested = false;
    app::BookMoveRandom book_random;  // the engine side's book moves
    bool finished_saved = false;      // the finished game's one auto-save happened
    std::size_t recorded_plies = 0;
    // Free memory goes back to the system once at each new rest (a screen, the engine idle or
    // searching), after the images, fonts or searches that came before it: on the first still
    // frame, or a second in when the screen keeps moving. The rest last given back on, and the
    // one seen now with the time it began.
    std::optional<std::pair<std::uint8_t, bool>> memory_rest;
    std::optional<std::pair<std::pair<std::uint8_t, bool>, Instant>> memory_rest_seen;

    // Capture mode.
    std::size_t capture_index = 0;
    std::uint32_t capture_frame = 0;
    bool capture_done = false;
    bool capture_requested = false;  // a lesson entry asked for its lesson
    double sum_cpu = 0, sum_gpu = 0, sum_wait = 0;
    std::uint32_t sum_frames = 0, sum_gpu_frames = 0;
    std::function<void(int)> exit_process;  // tests replace the process exit

    // The drill deck, schedule and profile a finished game review writes; read when first needed.
    std::shared_ptr<ReviewStudyFiles> review_study_files;
    // The outside network's choice and its self-test (the settings' network dialog).
    std::unique_ptr<engine::OutsideNetworkState> outside_network;

    UiActionSink ui_actions;
    // Called with a finished game once (never with auto_save_finished off).
    std::function<void(const record::Session&)> save_finished;
};

// Creates the window, the surface, the first (loading) frame and the scene;
// runs the scene test modes. Nothing on a second call; on failure the loop is
// asked to exit.
void open_window(App& app, EventLoop& loop);
// The page changes at once, without the fade (test modes, capture mode).
void show_screen_now(screens::HomeState& home, screens::Screen screen);
// Drops the surface and the window (before SDL shuts down).
void close_window(App& app);

// A quit this soon after a window close (SDL milliseconds) is the same request.
inline constexpr std::uint32_t kOneCloseMs = 250;
void handle_window_event(App& app, EventLoop& loop, const SDL_Event& event);

// The home menu's featured carousel starts again from its first item.
void reset_carousel(screens::HomeState& home);

// Capture mode and the record-editing self-test draw on whatever the window's focus: under a
// test display another window may take it, and the run must still finish.
bool draws_without_focus(const App& app);

// Whether frames come by themselves: the window is focused (or draws without focus) and not
// hidden. Otherwise frames come only for events, and the loop advances the frames' work itself.
bool window_draws(const App& app);

// The redraw rule: the next redraw at once, never sooner than 1/60 s after the
// last frame, never later than one already due.
void schedule_next_redraw(App& app);

// Board picking through the camera; none without a window, a surface, a size
// or a hit.
std::optional<std::array<float, 2>> cursor_board_point(App& app, double x, double y);
// Where the ray under (x, y) is `height` above the board plane.
std::optional<std::array<float, 2>> cursor_point_at(App& app, double x, double y, float height);
// Where the ray under (x, y) meets the set-up trays' pieces' top faces.
std::optional<std::array<float, 2>> cursor_tray_point(App& app, double x, double y);
// The square a click on a board with these pieces picks (pick_board_square).
std::optional<std::array<int, 2>> cursor_board_square(App& app, double x, double y,
                                                      std::span<const core::Piece> pieces);
void handle_board_click(App& app, double x, double y);
// The outside network's record as it now stands and its last message, as the notice.
void take_outside_network_news(App& app);
// Sound and music only while the window is in front, each as its setting says.
void update_audio_switches(App& app);
// The personal game on the play screen: no record screen, library or opening trees over it.
bool normal_play(const App& app);
bool engine_to_move(const world::BoardWorld& world);
bool world_is_animating(const world::BoardWorld& world);

// Drops a path into the library: one job runs, later paths wait their turn.
void start_or_queue_import(App& app, std::vector<std::filesystem::path> paths);
// Once per frame whatever the screen: a finished import is taken and the queued paths start.
void poll_import(App& app);

// One redraw: gather, advance, the interface pass, render, pace, log, govern
// and capture.
void run_frame(App& app, EventLoop& loop);
// Work that frames advance and that must not wait for one: an import (its walk, its slices,
// the queued paths), a library job (search, repair, export), learning mode's index.
bool frame_jobs_running(App& app);
// That work, and the other results frames take (opened files, the outside network's
// self-test), without drawing: the loop's step while the window draws no frames.
void advance_without_frames(App& app);
// The full-window loading card, drawn while the interface or the scene is still being prepared.
void draw_loading_frame(WindowState& w, const world::BoardWorld& world);

// The render errors reported since the last call: "Lỗi khung hình: {}" into the log lines and
// the notice.
void take_render_errors(App& app, RenderErrors& errors);
// The log lines added since the last call, each printed as "[shell] {}"; one holding "lỗi" or
// "error" (in lower case) becomes the notice.
void print_new_log_lines(App& app);

void carry_out_ui_actions(App& app, const std::vector<screens::UiAction>& actions);

// The game clock runs: a clock is set, the play screen is in front and the game goes on unpaused.
bool game_clock_runs(const App& app);
// The side to move's clock takes the monotonic time passed since it last counted, whatever the
// frame rate (frames of a still screen come once a second, and the world's step after an idle
// frame is a fixed 1/60 s). Called before anything that may hand the move over or stop the clock.
void settle_game_clock(App& app, Instant now);

// The world a scene test mode starts with ("smash", "result_cine"), or none.
std::optional<world::BoardWorld> scene_test_world(std::string_view mode);

}  // namespace velqa::shell

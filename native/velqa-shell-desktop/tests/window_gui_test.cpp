// The real window under Xvfb with scripted SDL events: what each event does to
// the application, and board clicks through the camera.
#include <SDL.h>
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <chrono>
#include <thread>
#include <tuple>

#include "scratch_dir.hpp"
#include "velqa-app/library/library.hpp"
#include "velqa-app/study/opening_training.hpp"
#include "velqa-app/study/review_workspace.hpp"
#include "velqa-app/study/srs.hpp"
#include "velqa-base/file_io.hpp"
#include "velqa-base/atomic_file.hpp"
#include "velqa-base/json.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-engine/outside_network.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/hosts/board_arrows.hpp"
#include "velqa-shell-desktop/platform/board_pointer.hpp"
#include "velqa-shell-desktop/startup/capture_steps.hpp"
#include "velqa-shell-desktop/startup/entry.hpp"
#include "velqa-shell-desktop/platform/event_loop.hpp"
#include "velqa-shell-desktop/library/import_thread.hpp"
#include "velqa-shell-desktop/platform/opened_files.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/study/review_forward.hpp"
#include "velqa-shell-desktop/platform/window_shot.hpp"
#include "velqa-shell-desktop/study/review_host.hpp"
#include "velqa-shell-desktop/hosts/route.hpp"
#include "velqa-shell-desktop/study/study_wiring.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/platform/window_rules.hpp"
#include "velqa-scene/camera.hpp"
#include "velqa-scene/scene3d.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/library_info.hpp"
#include "velqa-tsb/query.hpp"
#include "velqa-tsb/storage.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-world/launch_cinematic.hpp"
#include "velqa-world/result_cinematic.hpp"
#include "velqa-world/setup_board.hpp"
#include "velqa-world/tray_physics.hpp"
#include "velqa-world/world_commands.hpp"
#include "velqa-world/world_update.hpp"
#include "window_events.hpp"
#include "window_test_support.hpp"

namespace velqa::shell {
namespace {

class WindowGui : public ::testing::Test {
protected:
    // What the data directory holds before the program starts.
    virtual void prepare_data_dir(const std::filesystem::path&) {}
    void SetUp() override {
        prepare_data_dir(dir_.path());
        ::setenv("TARSU_ASSETS_DIR", (std::string(VELQA_BINARY_DIR) + "/assets").c_str(), 1);
        ::unsetenv("VELQA_TEST");
        auto created = EventLoop::create();
        ASSERT_TRUE(created) << created.error();
        loop_ = std::move(*created);
        if (!loop_->has_video()) GTEST_SKIP() << "no display";
        StartupServices sv;
        sv.data_env = {dir_.path().string(), {}, {}, {}};
        sv.capture_env = {};
        sv.tarsu_api = std::nullopt;
        sv.arguments = {"tarsu"};
        sv.system = engine::SystemInfo{4, std::nullopt, std::nullopt, 8ull << 30};
        sv.start_engine = [this]() -> std::expected<EngineStart, std::string> {
            EngineStart s;
            s.client.emplace(engine::new_engine_client(fake_.commands, fake_.replies, fake_.generation, fake_.waker));
            return s;
        };
        sv.assets_dir = std::string(VELQA_BINARY_DIR) + "/assets";
        app_ = app_new(std::move(sv));
        open_window_ready(*app_, *loop_);
        ASSERT_TRUE(app_->win);
    }
    void TearDown() override {
        if (app_) close_window(*app_);
        app_.reset();
        loop_.reset();
    }

    void send(SDL_Event e) { handle_window_event(*app_, *loop_, e); }
    void button(bool down, int x, int y, std::uint8_t which = SDL_BUTTON_LEFT) {
        testing::send_button(*app_, *loop_, down, x, y, which);
    }
    void click(std::array<int, 2> at, int release_dx = 0) {
        button(true, at[0], at[1]);
        button(false, at[0] + release_dx, at[1]);
    }
    void key(SDL_Keycode k, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = k;
        send(e);
    }
    void window_event(std::uint8_t what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        send(e);
    }
    void drop(const char* path) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        e.drop.file = const_cast<char*>(path);
        send(e);
    }
    std::optional<std::array<int, 2>> point_of_square(int file, int rank) {
        return testing::square_point(*app_, file, rank);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) paced_frame(*app_, *loop_);
    }
    // Until nothing moves on the board and no step waits.
    void settle() {
        const auto busy = [&] {
            const bool queued = app_->record_wiring && !app_->record_wiring->view.steps.pending_steps.empty();
            return app_->world.motion || queued;
        };
        for (int i = 0; i < 200 && busy(); ++i) frames(1);
    }
    void motion(std::array<int, 2> at) { testing::send_motion(*app_, *loop_, at[0], at[1]); }
    // A new empty record on the record screen, editing, its board laid out.
    RecordScreenState& open_record() {
        UiShell& shell = *app_->win->ui_shell;
        shell.services.open_empty_record(*app_, shell);
        frames(4);
        settle();
        EXPECT_TRUE(app_->record_wiring && app_->record_wiring->view.state);
        return *app_->record_wiring->view.state;
    }
    void kifu(screens::KifuTag tag) { app_->root->handlers.handle_kifu_action(*app_, screens::kifu_of(tag)); }
    void play_screen() {
        show_screen_now(app_->win->home, screens::Screen::Play);
        app_->world.launch_cine.reset();
        run_frame(*app_, *loop_);
    }
    // The event loop's own rule for `span`: a frame whenever the repaint time is due, else
    // sleep until it (or the end). The number of frames drawn. Once no repaint is asked for,
    // nothing but an event (and the test sends none meanwhile) would draw again: the rest of
    // the span would be slept through with no frame, so it ends there, unless `whole` (a frame
    // the test draws next then comes at the span's end).
    int pump(std::chrono::milliseconds span, bool whole = false) {
        const auto end = Clock::now() + span;
        int drawn = 0;
        while (Clock::now() < end && (whole || app_->repaint_time)) {
            if (app_->repaint_time && *app_->repaint_time <= Clock::now()) {
                run_frame(*app_, *loop_);
                ++drawn;
            } else {
                std::this_thread::sleep_until(app_->repaint_time ? std::min(*app_->repaint_time, end) : end);
            }
        }
        return drawn;
    }
    // The real loop over the program's handler for at most `span`, until `done` says so: the
    // frames it drew and how often it woke. The window's focus and visibility are what the
    // test sets (the display's own window events are left out), and the window stays open.
    struct LoopRun {
        std::uint64_t frames = 0;
        int wakes = 0;
    };
    LoopRun run_loop(std::chrono::milliseconds span, const std::function<bool()>& done = {}) {
        struct Handler : LoopHandler {
            AppHandler program;
            Instant end;
            const std::function<bool()>& done;
            int wakes = 0;
            Handler(App& app, Instant e, const std::function<bool()>& d) : program(app), end(e), done(d) {}
            void resumed(EventLoop&) override {}
            void window_event(EventLoop& loop, const SDL_Event& e) override {
                if (e.type != SDL_WINDOWEVENT) program.window_event(loop, e);
            }
            void user_event(EventLoop& loop) override { program.user_event(loop); }
            ControlFlow about_to_wait(EventLoop& loop) override {
                ++wakes;
                ControlFlow flow = program.about_to_wait(loop);
                if ((done && done()) || Clock::now() >= end) return {ControlFlow::Kind::Exit, {}};
                if (flow.kind == ControlFlow::Kind::Wait ||
                    (flow.kind == ControlFlow::Kind::WaitUntil && flow.until > end))
                    flow = {ControlFlow::Kind::WaitUntil, end};
                return flow;
            }
            void loop_exiting(EventLoop&) override {}
        } handler(*app_, Clock::now() + span, done);
        // What the display queued as the window opened (shown, the pointer entering it) would
        // draw a frame as any event does: the test sends its own.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        const std::uint64_t before = app_->win->frame_counter;
        loop_->run(handler);
        return {app_->win->frame_counter - before, handler.wakes};
    }
    // Press and release as the window sends them, with no frame in between.
    void click_widget(std::string_view label) {
        const auto at = testing::widget_centre(*app_, label);
        ASSERT_TRUE(at) << label;
        motion(*at);
        click(*at);
    }
    // What the last frame showed: its widgets with their state.
    std::vector<std::tuple<std::string, bool, bool>> shown() const {
        std::vector<std::tuple<std::string, bool, bool>> out;
        for (const auto& w : app_->win->ui.last_widgets()) out.emplace_back(w.label, w.selected, w.enabled);
        return out;
    }

    testing::ScratchDir dir_;
    FakeEngine fake_;
    std::unique_ptr<EventLoop> loop_;
    std::unique_ptr<App> app_;
};

TEST_F(WindowGui, OpensOnceAtItsSizeWithOneSampleOnTheSoftwareRenderer) {
    int w = 0, h = 0;
    SDL_GetWindowSize(app_->window, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 800);
    ASSERT_TRUE(app_->win->surface);
    EXPECT_EQ(app_->win->surface->msaa_samples, 1u);
    EXPECT_TRUE(app_->win->surface->scene_surface.scene)
        << app_->win->surface->scene_surface.last_scene_error.value_or("");
    EXPECT_FALSE(app_->win->shard_specs.empty());
    SDL_Window* first = app_->window;
    open_window_ready(*app_, *loop_);
    EXPECT_EQ(app_->window, first);
}

// The window's interface shell and the screens wired to it go with the program: none keeps
// another alive.
TEST_F(WindowGui, TheWindowsShellEndsWithTheProgram) {
    const std::weak_ptr<UiShell> shell = app_->win->ui_shell;
    ASSERT_FALSE(shell.expired());
    close_window(*app_);
    app_.reset();
    EXPECT_TRUE(shell.expired());
}

TEST_F(WindowGui, SceneTestModesSetUpTheirWorldAndAnyOtherValueShowsNeitherNorTheIntro) {
    struct Case {
        const char* mode;
        bool test_world;
        float time_scale;
    };
    for (const Case c : {Case{"smash", true, 0.12f}, Case{"result_cine", true, 1.0f}, Case{"Smash", false, 1.0f}}) {
        close_window(*app_);
        app_->world = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
        app_->settings.launch_intro = app_->settings.animations = true;
        ::setenv("VELQA_TEST", c.mode, 1);
        open_window_ready(*app_, *loop_);
        ::unsetenv("VELQA_TEST");
        ASSERT_TRUE(app_->win) << c.mode;
        EXPECT_FALSE(app_->world.launch_cine) << c.mode << ": no intro under a test value";
        EXPECT_EQ(bool(app_->world.motion), c.test_world) << c.mode;
        EXPECT_FLOAT_EQ(app_->world.time_scale, c.time_scale) << c.mode;
        EXPECT_EQ(app_->win->home.screen == screens::Screen::Play, c.test_world) << c.mode;
        if (!c.test_world) continue;
        // The game record starts at the test position, so its one move replays.
        const auto start = core::parse_fen_position(app_->game.session.record.start_fen);
        ASSERT_TRUE(start) << c.mode;
        app_->world.time_scale = 1.0f;  // no need to watch the slow motion
        for (int i = 0; i < 600 && app_->world.moves_played.empty(); ++i) frames(1);
        ASSERT_EQ(app_->world.moves_played.size(), 1u) << c.mode;
        EXPECT_TRUE(core::parse_uci_move(start->pieces, start->side_to_move, app_->world.moves_played[0])) << c.mode;
    }
}

TEST_F(WindowGui, WithoutTheShardFileTheWindowOpensWithNoShards) {
    // The assets as shipped, less zi3z-shards.json.
    const std::filesystem::path shipped = std::string(VELQA_BINARY_DIR) + "/assets", bare = dir_.path() / "assets";
    std::filesystem::create_directories(bare);
    for (const auto& entry : std::filesystem::directory_iterator(shipped))
        if (entry.path().filename() != "zi3z-shards.json")
            std::filesystem::create_symlink(entry.path(), bare / entry.path().filename());
    close_window(*app_);
    ::setenv("TARSU_ASSETS_DIR", bare.c_str(), 1);
    open_window_ready(*app_, *loop_);
    ::setenv("TARSU_ASSETS_DIR", shipped.c_str(), 1);
    ASSERT_TRUE(app_->win);
    EXPECT_EQ(app_->win->assets_dir, bare);
    EXPECT_TRUE(app_->win->shard_specs.empty());
    EXPECT_TRUE(app_->world.physics.shard_specs.empty()) << "captures would shatter";
    EXPECT_TRUE(app_->win->surface->scene_surface.scene);
}

TEST_F(WindowGui, DropsImportRecordFilesOneJobAtATimeAndRefuseOthers) {
    drop("/data/Game.PGN");
    ASSERT_TRUE(app_->import_job);
    EXPECT_EQ(app_->import_job->paths, std::vector<std::filesystem::path>{"/data/Game.PGN"});
    EXPECT_TRUE(app_->library_screen_open);
    drop("/data/second.xqf");  // waits for the running job instead of replacing it
    EXPECT_EQ(app_->import_job->paths, std::vector<std::filesystem::path>{"/data/Game.PGN"});
    EXPECT_EQ(root_of(*app_).library.files.import.pending_import_paths,
              std::vector<std::filesystem::path>{"/data/second.xqf"});
    for (const char* refused : {"/data/.pgn", "/data/notes.doc"}) {
        drop(refused);
        EXPECT_EQ(app_->notice, refused_drop_notice(refused));
    }
}

TEST_F(WindowGui, FilesArrivingDuringAnImportStartTogetherWhenItReports) {
    // The first run holds until released, so the later paths must wait for it.
    LibraryImportState& imports = root_of(*app_).library.files.import;
    auto release = std::make_shared<std::atomic<bool>>(false);
    const auto collect = imports.work.collect;
    imports.work.start_walk = nullptr;  // the scripted walk below
    imports.work.collect = [release, collect](const std::filesystem::path& p, const std::string& name, std::any& batch,
                                              const ImportOptions& o) {
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (collect) collect(p, name, batch, o);
    };
    drop("/data/first.pgn");
    queue_opened_file("/data/opened-a.xqf");
    queue_opened_file("/data/opened-b.cbl");
    frames(2);  // the opened files join the running job's queue
    drop("/data/third.pgn");
    ASSERT_TRUE(app_->import_job);
    EXPECT_EQ(app_->import_job->paths, std::vector<std::filesystem::path>{"/data/first.pgn"});
    EXPECT_EQ(imports.runs_started, 1u);
    release->store(true);
    for (int i = 0; i < 400 && imports.runs_started == 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        frames(1);
    }
    EXPECT_EQ(imports.runs_started, 2u);
    const std::vector<std::filesystem::path> together{"/data/opened-a.xqf", "/data/opened-b.cbl", "/data/third.pgn"};
    if (app_->import_job) {
        EXPECT_EQ(app_->import_job->paths, together);
    }
    EXPECT_TRUE(imports.pending_import_paths.empty());
    for (int i = 0; i < 400 && app_->import_job; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        frames(1);
    }
    EXPECT_FALSE(app_->import_job);
}

TEST_F(WindowGui, APressSkipsTheIntroAndIsNoShortcutAReleaseDoesNot) {
    world::board_world_start_launch_cinematic(app_->world);
    ASSERT_EQ(app_->win->home.screen, screens::Screen::Menu);
    key(SDLK_RETURN, false);
    EXPECT_TRUE(app_->world.launch_cine);
    key(SDLK_RETURN, true);
    EXPECT_FALSE(app_->world.launch_cine);
    EXPECT_FALSE(app_->win->home.switching());  // Enter was used up by the skip
    key(SDLK_RETURN, true);
    EXPECT_EQ(app_->win->home.pending_screen, std::uint8_t(screens::Screen::Setup));
}

// Tab to the rail's "Thư viện", then Enter: the library opens, and the menu's Enter shortcut
// does not also start the new-game page behind it.
TEST_F(WindowGui, EnterOnAWidgetReachedByTabActivatesOnlyThatWidget) {
    app_->world.launch_cine.reset();
    frames(3);
    ASSERT_EQ(app_->win->home.screen, screens::Screen::Menu);
    for (int i = 0; i < 2; ++i) {
        key(SDLK_TAB, true);
        key(SDLK_TAB, false);
        frames(2);
    }
    ASSERT_TRUE(app_->win->ui.keyboard_focus_shown());
    key(SDLK_RETURN, true);
    frames(2);
    key(SDLK_RETURN, false);
    frames(3);
    EXPECT_TRUE(app_->library_screen_open) << "Enter did not press the focused entry";
    EXPECT_EQ(app_->win->home.screen, screens::Screen::Menu);
    EXPECT_FALSE(app_->win->home.switching()) << "Enter also started the new-game page";
}

TEST_F(WindowGui, AClickOnTheMenuFadingInSkipsTheIntroAndReachesItsButton) {
    // Before the fade the press only skips; once the menu is in sight its button takes it.
    struct Case {
        double intro_clock;
        bool reaches_button;
    };
    for (const Case c : {Case{1.0, false}, Case{4.5, true}}) {
        show_screen_now(app_->win->home, screens::Screen::Menu);
        app_->world.launch_cine.reset();
        frames(3);
        world::board_world_start_launch_cinematic(app_->world);
        app_->world.launch_cine->clock = c.intro_clock;
        const auto button = testing::widget_centre(*app_, "Bắt đầu ván mới");
        ASSERT_TRUE(button) << "no menu button";
        frames(2);
        click(*button);
        EXPECT_FALSE(app_->world.launch_cine) << c.intro_clock;
        frames(3);
        EXPECT_EQ(app_->win->home.switching() || app_->win->home.screen == screens::Screen::Setup, c.reaches_button)
            << c.intro_clock;
    }
}

TEST_F(WindowGui, LosingFocusClearsTheNextRedrawAndRegainingItSchedulesOne) {
    app_->repaint_time = Clock::now();
    app_->win->home.carousel.index = 2;
    app_->win->home.carousel.next_at = 10.0;
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_FALSE(app_->repaint_time);
    EXPECT_EQ(app_->win->home.carousel.index, 0u);
    EXPECT_FALSE(app_->win->home.carousel.next_at);
    EXPECT_FALSE(app_->win->window_focused);
    window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_TRUE(app_->repaint_time);
}

// Under a test display another program's window may take the focus; the self-test counts
// frames, so it must go on drawing.
TEST_F(WindowGui, TheRecordEditingSelfTestDrawsOnWithoutFocus) {
    start_kifu_self_test(*app_);
    app_->repaint_time = Clock::now();
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_TRUE(app_->repaint_time);
    frames(1);
    EXPECT_TRUE(app_->repaint_time);
}

TEST_F(WindowGui, CloseOnThePlayScreenPausesAndWritesTheGameFirst) {
    play_screen();
    ASSERT_TRUE(record::session_play_move(app_->game.session, "h2e2", std::nullopt));
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    send(e);
    EXPECT_TRUE(app_->world.paused);
    app_->writer->wait_idle();
    auto saved = record::load_session_file(dir_.path() / "session.json");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(saved->paused);
}

TEST_F(WindowGui, CloseOnAFreshGameWritesNothing) {
    play_screen();
    SDL_Event e{};
    e.type = SDL_QUIT;
    send(e);
    app_->writer->wait_idle();
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "session.json"));
}

TEST_F(WindowGui, AShelfCommitFailingEveryTimeKeepsTheWindowOpenOnce) {
    int commits = 0;
    app_->win->commit_shelf_on_close = [&](App&) -> std::optional<std::string> {
        ++commits;
        return "Không lưu được kệ";
    };
    SDL_Event e{};
    e.type = SDL_QUIT;
    send(e);
    EXPECT_FALSE(loop_->exit_requested());
    send(e);
    EXPECT_TRUE(loop_->exit_requested());
    EXPECT_EQ(commits, 2);
}

// A personal store protected by a password: the program starts on the temporary store, and the
// library asks for the password before it shows anything else.
class LockedStoreGui : public WindowGui {
protected:
    void prepare_data_dir(const std::filesystem::path& data) override {
        std::filesystem::create_directories(data / "libraries");
        auto storage = tsb::open_file_storage(data / "libraries" / "Kho cá nhân.v2.tsb", true);
        ASSERT_TRUE(storage);
        tsb::KeySlotSpec spec = tsb::KeySlotSpec::with_password("mật khẩu");
        spec.m_cost_kib = 64;
        spec.t_cost = 1;
        ASSERT_TRUE(tsb::create_tsb_library(std::move(*storage), tsb::library_info_new("Kho khóa"), spec));
    }
    void type(std::string_view text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "%.*s", int(text.size()), text.data());
        send(e);
    }
    // The notice of the library's outcome is a dialog in front of the library.
    void close_notice(std::string_view expected) {
        EXPECT_EQ(app_->notice, expected);
        // The dialog fades in before its button takes clicks.
        for (int i = 0; i < 30 && app_->notice; ++i) {
            frames(1);
            if (const auto close = testing::widget_centre(*app_, "Đóng")) click(*close);
        }
        frames(2);
        EXPECT_FALSE(app_->notice) << "the notice dialog did not close";
    }
    // Focuses the password field, types `text` and submits it with the Enter key or the button.
    void enter_password(std::string_view text, bool by_enter_key) {
        const auto field = testing::widget_centre(*app_, "Mật khẩu");
        ASSERT_TRUE(field) << "no password field";
        click(*field);
        frames(2);
        type(text);
        frames(2);
        if (by_enter_key) {
            key(SDLK_RETURN, true);
            frames(1);
            key(SDLK_RETURN, false);
        } else {
            const auto unlock = testing::widget_centre(*app_, "Mở khóa");
            ASSERT_TRUE(unlock) << "no unlock button";
            click(*unlock);
        }
        frames(3);
    }
};

TEST_F(LockedStoreGui, TheLibraryAsksForThePasswordRefusesAWrongOneAndOpensTheStore) {
    EXPECT_FALSE(app_->library.active_path);
    EXPECT_EQ(app_->notice, "Kho kỳ phổ có mật khẩu. Mở màn Thư viện để nhập mật khẩu.");
    show_screen_now(app_->win->home, screens::Screen::Menu);
    app_->world.launch_cine.reset();
    frames(3);
    const auto library = testing::widget_centre(*app_, "Thư viện kỳ phổ");
    ASSERT_TRUE(library) << "no library card";
    click(*library);
    frames(3);
    ASSERT_TRUE(app_->library_screen_open);
    close_notice("Kho kỳ phổ có mật khẩu. Mở màn Thư viện để nhập mật khẩu.");
    EXPECT_TRUE(app_->win->ui.find_widget("Mở khóa"));

    enter_password("sai", false);
    EXPECT_TRUE(app_->library.needs_password);
    EXPECT_FALSE(app_->library.active_path);
    EXPECT_TRUE(root_of(*app_).library.manager.unlock_password.empty());
    close_notice("Sai mật khẩu");
    EXPECT_TRUE(app_->win->ui.find_widget("Mở khóa"));

    enter_password("mật khẩu", true);
    EXPECT_FALSE(app_->library.needs_password);
    EXPECT_EQ(app_->library.active_path, dir_.path() / "libraries" / "Kho cá nhân.v2.tsb");
    EXPECT_EQ(app_->library.active.info.name, "Kho khóa");
    close_notice("Đã mở khóa thư viện");
    EXPECT_FALSE(app_->win->ui.find_widget("Mở khóa"));  // the shelf of the opened store
    EXPECT_EQ(root_route(*app_), RootRoute::Shelf);
}

TEST_F(WindowGui, ClicksSelectAndMoveARedPiece) {
    play_screen();
    const auto cannon = point_of_square(7, 7), target = point_of_square(4, 7);
    ASSERT_TRUE(cannon && target);
    const std::uint8_t cannon_id = [&] {
        for (const auto& p : app_->world.pieces)
            if (p.file == 7 && p.rank == 7) return p.id;
        return std::uint8_t(0);
    }();

    click(*cannon, 6);  // 6 px apart: a drag, not a click
    EXPECT_FALSE(app_->world.selected);
    click(*cannon, 5);
    EXPECT_EQ(app_->world.selected, cannon_id);

    app_->world.paused = true;  // paused: the move is refused
    click(*target);
    EXPECT_FALSE(app_->world.motion);
    app_->world.paused = false;

    click(*target);
    ASSERT_TRUE(app_->world.motion);
    for (int i = 0; i < 240 && app_->world.moves_played.empty(); ++i) paced_frame(*app_, *loop_);
    ASSERT_EQ(app_->world.moves_played, std::vector<std::string>{"h2e2"});
    EXPECT_EQ(app_->world.side_to_move, core::Side::Black);
    // The move is recorded with its Vietnamese text and saved.
    ASSERT_EQ(app_->game.session.record.root.children.size(), 1u);
    EXPECT_EQ(app_->game.session.record.root.children[0].move_uci, "h2e2");
    EXPECT_TRUE(app_->game.session.record.root.children[0].move_san.has_value());
    app_->writer->wait_idle();
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "session.json"));
}

TEST_F(WindowGui, ClicksDoNothingOnTheEnginesTurnOrAfterTheEnd) {
    play_screen();
    const auto soldier = point_of_square(4, 6);
    ASSERT_TRUE(soldier);
    app_->world.vs_engine = true;
    app_->world.human_side = core::Side::Black;  // red to move: the engine's turn
    click(*soldier);
    EXPECT_FALSE(app_->world.selected);
    app_->world.human_side = core::Side::Red;
    app_->world.result = world::BoardResult::BlackWins;
    click(*soldier);
    EXPECT_FALSE(app_->world.selected);
    app_->world.result = world::BoardResult::Ongoing;
    // The review view and the library own the board while they are open.
    app_->win->ui_shell->review_view_open = true;
    click(*soldier);
    EXPECT_FALSE(app_->world.selected);
    app_->win->ui_shell->review_view_open = false;
    click(*soldier);
    EXPECT_TRUE(app_->world.selected);
}

TEST_F(WindowGui, RecordBoardClicksAddMovesOnlyWhileComposing) {
    RecordScreenState& record = open_record();
    ASSERT_TRUE(record.compose);
    const auto cannon = point_of_square(7, 7), target = point_of_square(4, 7);
    ASSERT_TRUE(cannon && target);
    click(*cannon);
    ASSERT_TRUE(app_->world.selected);
    click(*target);
    ASSERT_EQ(record.session.record.root.children.size(), 1u);
    EXPECT_EQ(record.session.record.root.children[0].move_uci, "h2e2");
    EXPECT_TRUE(record.session.record.root.children[0].move_san);
    EXPECT_TRUE(record.dirty);
    settle();
    frames(3);
    EXPECT_TRUE(app_->game.session.record.root.children.empty()) << "the lent board's move reached the own game";

    // The same move again from the start follows the existing continuation.
    kifu(screens::KifuTag::First);
    settle();
    record.dirty = false;
    click(*cannon);
    click(*target);
    EXPECT_EQ(record.session.record.root.children.size(), 1u);
    EXPECT_EQ(record.session.current, record.session.record.root.children[0].id);
    EXPECT_FALSE(record.dirty);

    // Only viewing: clicks do nothing.
    kifu(screens::KifuTag::First);
    settle();
    record.compose = false;
    click(*cannon);
    EXPECT_FALSE(app_->world.selected);
}

TEST_F(WindowGui, TreeBoardClicksGoToTheOneChildMoveEndingOnTheClickedSquare) {
    carry_out_ui_actions(*app_, {screens::UiAction::plain(screens::UiKind::OpenOpeningTrees)});
    frames(3);
    ASSERT_TRUE(opening_tree_mode(*app_));
    const auto tree = [&](app::OpeningTreeCommand c) {
        EXPECT_TRUE(run_opening_tree_command(*app_, c));
    };
    tree(app::NewTree{});
    ASSERT_TRUE(app_->opening_store.open);
    const record::NodeId root = app_->opening_store.open->record.root.id;
    // Two child moves end on e2 (both cannons), one on g2 (the right horse).
    for (const char* m : {"h2e2", "b2e2", "h0g2"}) {
        tree(app::PlayMove{m});
        tree(app::GoToNode{root});
    }
    for (int i = 0; i < 200 && app_->world.motion; ++i) frames(1);
    frames(3);
    const auto e2 = point_of_square(4, 7), g2 = point_of_square(6, 7);
    ASSERT_TRUE(e2 && g2);
    click(*e2);
    EXPECT_EQ(app_->opening_store.open->current, root) << "two child moves end there: nothing";
    click(*g2);
    const record::RecordNode* at = record::find_node_by_id(app_->opening_store.open->record.root,
                                                           app_->opening_store.open->current);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->move_uci, "h0g2");

    // With the left horse selected, g2 is out of its reach: the child ending there, whoever makes it.
    tree(app::GoToNode{root});
    for (int i = 0; i < 200 && app_->world.motion; ++i) frames(1);
    frames(3);
    const auto b0 = point_of_square(1, 9);
    ASSERT_TRUE(b0);
    click(*b0);
    ASSERT_TRUE(app_->world.selected);
    click(*g2);
    at = record::find_node_by_id(app_->opening_store.open->record.root, app_->opening_store.open->current);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->move_uci, "h0g2");
}

TEST_F(WindowGui, TheSetUpBoardKeepsBothTraysInsideTheBoardRectangle) {
    // The default window, where the board column beside the set-up panel is wide and low.
    SDL_SetWindowSize(app_->win->gl.window(), 1280, 800);
    for (int i = 0; i < 200; ++i) {
        SDL_PumpEvents();
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(app_->win->gl.window(), &w, &h);
        if (w == int(1280 * app_->win->pixels_per_point)) break;
        SDL_Delay(10);
    }
    SDL_Event resized{};
    resized.type = SDL_WINDOWEVENT;
    resized.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    send(resized);
    RecordScreenState& record = open_record();
    scene::CameraState& cam = app_->win->surface->scene_surface.scene->camera;
    // The right tray's outer corners, on the side of the set-up panel.
    const auto right_edge_overhang = [&] {
        float worst = -1;
        for (float z : {-0.36f, 0.36f}) {
            const auto ndc = scene::scene_point_ndc(cam, {0.432f + 0.095f, 0.024f, z});
            worst = std::max(worst, (ndc[0] + 1) / 2 - (cam.board_viewport->x + cam.board_viewport->width));
        }
        return worst;
    };
    kifu(screens::KifuTag::SetupEnter);
    frames(4);
    ASSERT_TRUE(record.setup);
    ASSERT_TRUE(cam.board_viewport);
    EXPECT_LE(right_edge_overhang(), 0.0f);
    kifu(screens::KifuTag::SetupCancel);
    frames(4);
    ASSERT_FALSE(record.setup);
    EXPECT_FALSE(cam.fit_setup_trays) << "the board alone fills the view again";
}

TEST_F(WindowGui, SetUpBoardTakesPiecesByClickOrDragAndTheRightButtonSendsThemBack) {
    RecordScreenState& record = open_record();
    kifu(screens::KifuTag::SetupEnter);
    frames(4);
    ASSERT_TRUE(record.setup);
    world::SetupBoard& board = *record.setup;
    std::uint8_t soldier = 0;
    for (std::size_t i = 0; i < world::kSetupSlots; ++i)
        if (board.slots[i].placed && board.slots[i].file == 4 && board.slots[i].rank == 6) soldier = std::uint8_t(i);
    ASSERT_GE(soldier, 16u);
    const auto home = point_of_square(4, 6), ahead = point_of_square(4, 5);
    ASSERT_TRUE(home && ahead);
    const auto on = [&](int file, int rank) {
        return board.slots[soldier].placed && board.slots[soldier].file == file && board.slots[soldier].rank == rank;
    };

    // Pressed and released 5 px apart: a click, the piece stays in hand; the next press puts it down.
    motion(*home);
    click(*home, 5);
    EXPECT_EQ(board.drag_state, kHoldByClick);
    EXPECT_EQ(board.drag_slot, soldier);
    motion(*ahead);
    frames(2);
    button(true, (*ahead)[0], (*ahead)[1]);
    EXPECT_FALSE(world::setup_dragging(board));
    EXPECT_TRUE(on(4, 5));
    button(false, (*ahead)[0], (*ahead)[1]);
    EXPECT_FALSE(world::setup_dragging(board));
    frames_until_still(*app_, *loop_, 30);  // the piece's hop to its square

    // A drag carries it back and drops it where the button is let go.
    motion(*ahead);
    button(true, (*ahead)[0], (*ahead)[1]);
    EXPECT_EQ(board.drag_state, kHoldByPress);
    for (int k = 1; k <= 4; ++k)
        motion({(*ahead)[0] + ((*home)[0] - (*ahead)[0]) * k / 4, (*ahead)[1] + ((*home)[1] - (*ahead)[1]) * k / 4});
    button(false, (*home)[0], (*home)[1]);
    EXPECT_FALSE(world::setup_dragging(board));
    EXPECT_TRUE(on(4, 6));
    frames_until_still(*app_, *loop_, 30);

    // The right button sends the held piece back; with nothing in hand it changes nothing.
    click(*home);
    ASSERT_EQ(board.drag_state, kHoldByClick);
    button(true, (*home)[0], (*home)[1], SDL_BUTTON_RIGHT);
    EXPECT_FALSE(world::setup_dragging(board));
    button(false, (*home)[0], (*home)[1], SDL_BUTTON_RIGHT);
    EXPECT_FALSE(world::setup_dragging(board));
    EXPECT_TRUE(on(4, 6));

    // Escape sends the held piece back too, and leaves the record screen open.
    click(*home);
    ASSERT_EQ(board.drag_state, kHoldByClick);
    key(SDLK_ESCAPE, true);
    EXPECT_FALSE(world::setup_dragging(board));
    EXPECT_TRUE(app_->record_wiring->view.state);

    // A press on an empty square with nothing in hand records no press.
    motion(*ahead);
    button(true, (*ahead)[0], (*ahead)[1]);
    EXPECT_FALSE(app_->win->press_point);
    EXPECT_FALSE(world::setup_dragging(board));
}

// A press where a tray piece's face is drawn takes that piece, in both themes' cameras: the
// trays lie below the board, so the pick meets the ray at the tray pieces' own top face.
TEST_F(WindowGui, APressOnATrayPiecesDrawnFaceTakesThatPiece) {
    RecordScreenState& record = open_record();
    kifu(screens::KifuTag::SetupEnter);
    frames(4);
    ASSERT_TRUE(record.setup);
    world::SetupBoard& board = *record.setup;
    kifu(screens::KifuTag::SetupClear);  // the sweep lays every piece in its tray
    const auto sweeping = [&] { return board.tray_physics && !board.tray_physics->finished; };
    for (int i = 0; i < 900 && (sweeping() || !board.animations.empty()); ++i) frames(1);
    ASSERT_FALSE(sweeping());
    for (const world::SetupSlot& s : board.slots) ASSERT_FALSE(s.placed);
    scene::Scene3d& scene = *app_->win->surface->scene_surface.scene;
    const std::uint8_t theme = ui::ui_theme();
    for (const bool light : {false, true}) {
        app_->win->surface->scene_surface.light_theme = light;
        scene.light_theme = light;
        ui::set_ui_theme(std::uint8_t(light ? 1 : 0));
        frames(3);
        const scene::CameraState& camera = scene.camera;
        for (int i = 0; i < 600 && (camera.camera_transition || scene::camera_effects_running(camera)); ++i)
            frames(1);
        int w = 0, h = 0;
        SDL_GetWindowSize(app_->window, &w, &h);
        for (std::uint8_t slot = 0; slot < world::kSetupSlots; ++slot) {
            const world::SetupPose spot = world::setup_piece_pose(board, slot);
            const float top = float(spot.y) + 2.0f * world::kPieceHalfHeight;
            // The face's centre and four points 0.018 from it, towards and away from the viewer
            // and to either side (the face's radius is 0.024).
            for (const auto& [dx, dz] : {std::array{0.0f, 0.0f}, {0.0f, 0.018f}, {0.0f, -0.018f}, {0.018f, 0.0f},
                                         {-0.018f, 0.0f}}) {
                const auto ndc = scene::scene_point_ndc(camera, {float(spot.x) + dx, top, float(spot.z) + dz});
                const std::array<int, 2> at{int(std::lround((ndc[0] + 1.0f) * 0.5f * float(w))),
                                            int(std::lround((1.0f - ndc[1]) * 0.5f * float(h)))};
                if (pointer_outside_board(*app_, at[0], at[1])) continue;  // under the side panel
                motion(at);
                button(true, at[0], at[1]);
                EXPECT_TRUE(world::setup_dragging(board) && board.drag_slot == slot)
                    << (light ? "light" : "dark") << " theme, slot " << int(slot) << " face point " << dx << ","
                    << dz << " took " << (world::setup_dragging(board) ? int(board.drag_slot) : -1);
                button(true, at[0], at[1], SDL_BUTTON_RIGHT);  // back to its spot
                button(false, at[0], at[1], SDL_BUTTON_RIGHT);
                button(false, at[0], at[1]);
                ASSERT_FALSE(world::setup_dragging(board));
            }
        }
    }
    ui::set_ui_theme(theme);
}

TEST_F(WindowGui, TheEnginesHintIsAnArrowOnThePlayScreenOnly) {
    play_screen();
    std::uint8_t cannon = 0;
    for (const auto& p : app_->world.pieces)
        if (p.file == 7 && p.rank == 7) cannon = p.id;
    EXPECT_TRUE(frame_board_arrows(*app_).empty());
    app_->engine->hint_move = core::Move{4, 7, cannon};
    const auto arrows = frame_board_arrows(*app_);
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_EQ(arrows[0].kind, scene::SceneArrowKind::FlatArrow);
    EXPECT_EQ(arrows[0].from, (world::MarkSquare{7, 7}));
    EXPECT_EQ(arrows[0].to, (world::MarkSquare{4, 7}));
    show_screen_now(app_->win->home, screens::Screen::Menu);
    EXPECT_TRUE(frame_board_arrows(*app_).empty());
}

TEST_F(WindowGui, AGameClockLosesAtItsLimitAndTheEngineRequestIsCancelledThatFrame) {
    play_screen();
    record::Session& s = app_->game.session;
    s.settings.clock_minutes = 10;
    app_->win->continuous_redraw = false;  // an idle frame: the world moves exactly 1/60 s
    const float clock_before = app_->world.world_clock;
    frames(1);
    EXPECT_NEAR(app_->world.world_clock - clock_before, 1.0f / 60.0f, 1e-4f);
    s.clock_spent_s = {600.0, 0.0};                 // its time is up
    app_->engine->hint_move = core::Move{4, 7, 0};  // stands for the outstanding request
    frames(1);
    EXPECT_EQ(app_->world.result, world::BoardResult::BlackWins);
    EXPECT_EQ(s.timeout_red, std::optional<bool>(true));
    EXPECT_FALSE(app_->engine->hint_move);
    EXPECT_TRUE(app_->world.paused);
    app_->writer->wait_idle();
    auto saved = record::load_session_file(dir_.path() / "session.json");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->timeout_red, std::optional<bool>(true));
    const double spent = s.clock_spent_s[0];
    frames(2);
    EXPECT_EQ(s.clock_spent_s[0], spent) << "a lost clock stops";
}

TEST_F(WindowGui, TheEngineIsToldTheClockOfTheSideToMoveEveryFrame) {
    play_screen();
    record::Session& s = app_->game.session;
    app_->world.paused = true;  // the clock stands still
    struct Case {
        std::uint8_t minutes;
        std::array<double, 2> spent;
        core::Side to_move;
        std::optional<std::uint64_t> clock_ms;
    };
    const Case cases[] = {
        {10, {30.0, 0.0}, core::Side::Red, 570000},
        {10, {30.0, 45.5}, core::Side::Black, 554500},
        {10, {601.0, 0.0}, core::Side::Red, 0},
        {0, {30.0, 0.0}, core::Side::Red, std::nullopt},
    };
    for (const Case& c : cases) {
        s.settings.clock_minutes = c.minutes;
        s.clock_spent_s = c.spent;
        app_->world.side_to_move = c.to_move;
        frames(1);
        EXPECT_EQ(app_->engine->clock_ms, c.clock_ms) << int(c.minutes) << " min, " << c.spent[0] << "/" << c.spent[1];
    }
    // The thread count follows the settings, never above the machine's processors.
    app_->settings.search_custom = true;
    app_->settings.search_threads = 2;
    frames(1);
    EXPECT_EQ(app_->engine->threads_sent, std::optional<std::uint8_t>(2));
    EXPECT_EQ(app_->engine->search_settings.threads, 2u);
}

TEST_F(WindowGui, TheEnginesSidePlaysATreeMoveWithoutASearch) {
    play_screen();
    app_->world.vs_engine = true;
    app_->world.human_side = core::Side::Black;  // red, the engine, to move
    app_->engine->level = 5;
    app::OpeningWorkspace& store = app_->opening_store;
    store.catalog.battle.enabled = true;
    const std::string fen = core::write_fen(app_->world.pieces, core::Side::Red);
    store.tree_index[*core::normalize_fen(fen)] = {app::BookMove{.uci = "h2e2", .notation = "Pháo 2 bình 5"}};
    frames(1);
    // Moving at once (a slow frame may already have finished the move).
    EXPECT_TRUE(app_->world.motion || !app_->world.moves_played.empty());
    EXPECT_FALSE(app_->engine->busy) << "a book move asks the engine nothing";
    for (int i = 0; i < 240 && app_->world.moves_played.empty(); ++i) frames(1);
    EXPECT_EQ(app_->world.moves_played, std::vector<std::string>{"h2e2"});
}

TEST_F(WindowGui, AFinishedGameIsSavedOnceAndNeverWithAutoSaveOffNorOnALessonsBoard) {
    // A lesson's board shows the lecture's line: a repetition there is no game of the learner's.
    struct Case {
        bool auto_save, lesson;
        world::BoardResult result;
        int saves;
    };
    for (const Case c : {Case{false, false, world::BoardResult::RedWins, 0},
                         Case{true, false, world::BoardResult::RedWins, 1},
                         Case{true, false, world::BoardResult::RepetitionDraw, 1},
                         Case{true, true, world::BoardResult::RepetitionDraw, 0}}) {
        play_screen();
        int saves = 0;
        app_->win->save_finished = [&](const record::Session&) { ++saves; };
        app_->win->finished_saved = false;
        app_->settings.auto_save_finished = c.auto_save;
        if (c.lesson) app_->lesson.board.emplace();
        app_->world.result = c.result;
        frames(3);
        EXPECT_EQ(saves, c.saves) << "auto_save_finished=" << c.auto_save << ", lesson=" << c.lesson
                                  << ", result=" << int(c.result);
        app_->world.result = world::BoardResult::Ongoing;
        app_->lesson.board.reset();
    }
}

TEST_F(WindowGui, CaptureShootsAScreenAtFrame90AndANeverReadyLessonAt3600WithItsWindowPicture) {
    const auto shots = dir_.path() / "shots";
    std::filesystem::create_directories(shots);
    app_->capture.capture_dir = shots;
    app_->capture.capture_screens = {*screen_route_named("menu"), *screen_route_named("lesson")};
    std::optional<int> exited;
    app_->win->exit_process = [&](int code) { exited = code; };
    frames(1);  // navigates
    app_->win->capture_frame = 88;
    frames(1);
    EXPECT_FALSE(std::filesystem::exists(shots / "01-Menu.png")) << "shot before frame 90";
    frames(1);
    EXPECT_TRUE(std::filesystem::exists(shots / "01-Menu.png"));
    ASSERT_EQ(app_->win->capture_index, 1u);
    frames(1);
    app_->win->capture_frame = 29;
    frames(2);  // the lesson is asked for again at frame 30 and never shows
    EXPECT_EQ(app_->win->capture_index, 1u);
    EXPECT_EQ(app_->win->home.screen, screens::Screen::Learn);
    app_->win->capture_frame = 3598;
    frames(1);
    EXPECT_FALSE(std::filesystem::exists(shots / "02-lesson.png"));
    EXPECT_FALSE(exited);
    frames(1);
    EXPECT_TRUE(std::filesystem::exists(shots / "02-lesson.png"));
    EXPECT_EQ(exited, std::optional<int>(0));
    // The window's own picture comes from ImageMagick when it is installed.
    if (std::filesystem::exists("/usr/bin/import")) {
        EXPECT_TRUE(std::filesystem::exists(shots / "02-lesson-window.png"));
    }
}

TEST_F(WindowGui, AnIdleWindowWakesEachSecondWithAClockAndEvery50msDuringAnImport) {
    play_screen();
    for (int i = 0; i < 60 && app_->win->continuous_redraw; ++i) frames(1);
    ASSERT_FALSE(app_->win->continuous_redraw) << "the play screen never came to rest";
    const auto wait = [&] {
        frames(1);
        EXPECT_FALSE(app_->win->continuous_redraw);
        return app_->repaint_time ? std::optional(*app_->repaint_time - *app_->last_frame) : std::nullopt;
    };
    EXPECT_EQ(wait(), std::nullopt) << "no clock: sleep until an event";
    // A wheel turn is input like any other: the list under the pointer scrolls in the next frame.
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -1;
    handle_window_event(*app_, *loop_, wheel);
    EXPECT_TRUE(app_->repaint_time) << "a wheel turn waits for some other event";
    for (int i = 0; i < 60 && (i == 0 || app_->win->continuous_redraw); ++i) frames(1);
    app_->game.session.settings.clock_minutes = 10;
    // A running clock wakes it when the shown second changes: at most a second later.
    const auto ticking = wait();
    ASSERT_TRUE(ticking);
    EXPECT_LE(*ticking, Clock::duration(std::chrono::seconds(1)) + std::chrono::milliseconds(1));
    EXPECT_GE(*ticking, Clock::duration(std::chrono::milliseconds(1)));
    LibraryImportState& imports = root_of(*app_).library.files.import;
    auto hold = std::make_shared<std::atomic<bool>>(false);
    imports.work.collect = [hold](const std::filesystem::path&, const std::string&, std::any&, const ImportOptions&) {
        while (!hold->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    start_or_queue_import(*app_, {"/data/a.pgn"});
    app_->library_screen_open = false;  // the play screen stays in front
    EXPECT_EQ(wait(), std::optional(Clock::duration(std::chrono::milliseconds(50))));
    hold->store(true);
}

// A window in the background draws nothing by itself, yet an import goes on to its end with
// every game, whether the window lost the focus or was minimised; then it rests again.
TEST_F(WindowGui, AnImportInTheBackgroundEndsWithAllItsGamesAndDrawsNoFrame) {
    struct Case {
        const char* name;
        std::uint8_t away, back;
    };
    const Case cases[] = {
        {"focus lost", SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED},
        {"minimised", SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED},
    };
    // Games of 81 openings, so that few of them look alike.
    constexpr const char* kRed[] = {"h2e2", "b2e2", "h0g2", "b0c2", "c3c4", "g3g4", "a3a4", "i3i4", "e3e4"};
    constexpr const char* kBlack[] = {"h9g7", "b9c7", "h7e7", "b7e7", "c6c5", "g6g5", "a6a5", "i6i5", "e6e5"};
    testing::ScratchDir src;
    constexpr int kFiles = 4, kGames = 150;
    for (const Case& c : cases) {
        const std::filesystem::path folder = src.path() / c.name;
        std::filesystem::create_directories(folder);
        for (int f = 0; f < kFiles; ++f) {
            std::string pgn;
            for (int g = 0; g < kGames; ++g) {
                const int n = f * kGames + g;
                pgn += fmt::format("[Red \"{} {}.{}\"]\n[Black \"Đen\"]\n\n1. {} {} *\n\n", c.name, f, g, kRed[n % 9],
                                   kBlack[n / 9 % 9]);
            }
            testing::write_text(folder / fmt::format("{:02}.pgn", f), pgn);
        }
        ASSERT_TRUE(app_->library.active_path) << c.name;
        const std::uint64_t before = tsb::count_library_records(app_->library.active, tsb::Query{});
        start_or_queue_import(*app_, {folder});
        window_event(c.away);
        ASSERT_FALSE(window_draws(*app_)) << c.name;
        const auto importing = [&] { return app_->import_job || root_of(*app_).import_run; };
        const LoopRun run = run_loop(std::chrono::seconds(60), [&] { return !importing(); });
        EXPECT_FALSE(importing()) << c.name << ": the import stood still";
        EXPECT_EQ(run.frames, 0u) << c.name;
        EXPECT_EQ(tsb::count_library_records(app_->library.active, tsb::Query{}), before + kFiles * kGames) << c.name;
        EXPECT_TRUE(app_->notice && app_->notice->starts_with(fmt::format("{} ván đọc được", kFiles * kGames)))
            << c.name << ": " << app_->notice.value_or("");
        // Nothing runs: the loop sleeps until its heartbeat (a step every 50 ms would be 30 wakes).
        const LoopRun rest = run_loop(std::chrono::milliseconds(1500));
        EXPECT_EQ(rest.frames, 0u) << c.name;
        EXPECT_LE(rest.wakes, 5) << c.name;
        window_event(c.back);
        EXPECT_TRUE(window_draws(*app_)) << c.name;
        frames(1);
    }
}

// Unfocused, or minimised (even after an event asked for a frame meanwhile), with nothing
// running: the window draws nothing and the loop wakes only for its heartbeat.
TEST_F(WindowGui, AnIdleWindowWithoutFocusDrawsNoFrame) {
    play_screen();
    struct Case {
        const char* name;
        std::uint8_t away, back;
        bool event_meanwhile;
    };
    const Case cases[] = {
        {"focus lost", SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED, false},
        {"minimised", SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED, true},
    };
    for (const Case& c : cases) {
        window_event(c.away);
        // A scene lesson pauses while the window is minimised, not while it only lost the focus.
        EXPECT_EQ(app_->host.scene.window_visible, c.away != SDL_WINDOWEVENT_MINIMIZED) << c.name;
        if (c.event_meanwhile) schedule_next_redraw(*app_);  // as a worker's wake-up does
        const LoopRun rest = run_loop(std::chrono::milliseconds(2500));
        EXPECT_EQ(rest.frames, 0u) << c.name;
        EXPECT_LE(rest.wakes, 6) << c.name;
        window_event(c.back);
        EXPECT_TRUE(app_->host.scene.window_visible) << c.name;
        frames(1);
    }
}

// An account event posted on another thread wakes the resting loop: the host's pass takes it
// in the wake-up itself, the next frame is due at once and shows the pass's notice as the
// toast. Before it, the still play screen draws nothing. VELQA_HOST_TOAST_PNG names where the
// window's picture goes, to look at.
TEST_F(WindowGui, AnotherThreadsAccountEventWakesTheLoopAndItsNoticeIsTheToast) {
    install_repaint_callback(*app_, loop_->make_repaint_callback());
    play_screen();
    const std::string text = "Danh mục bài học vừa được cập nhật.";
    std::optional<Instant> taken;
    app_->host.steps.dispatch = [&](accounthost::AccountHost& h, const accounthost::HostEvent& e) {
        // Only the worker below: the catalog thread's own fetches have no service to reach here.
        const auto* k = std::get_if<store::AccountEventKind>(&e);
        const auto* fetched = k ? std::get_if<store::CatalogFetched>(k) : nullptr;
        if (fetched && fetched->status == 200) {
            taken = Clock::now();
            h.notices.push_back(text);
        }
    };
    app_->repaint_time = Clock::now();
    pump(std::chrono::milliseconds(1000));
    EXPECT_EQ(run_loop(std::chrono::milliseconds(2000)).frames, 0u);  // at rest

    std::atomic<std::int64_t> posted_ns{0};
    std::jthread worker([&, events = app_->host.service.events, repaint = app_->host.service.repaint] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        posted_ns = Clock::now().time_since_epoch().count();
        events->send(store::AccountEvent{std::nullopt, store::CatalogFetched{"{}", 200}});
        (*repaint)();
    });
    const LoopRun run = run_loop(std::chrono::seconds(20), [&] { return app_->win->notice_shown == text; });
    worker.join();
    ASSERT_TRUE(taken.has_value());
    const auto waited = *taken - Instant(Clock::duration(posted_ns.load()));
    // The wake-up ran the pass, not the next one-second heartbeat (room for a loaded machine).
    EXPECT_LT(waited, std::chrono::milliseconds(500));
    EXPECT_EQ(run.frames, 1u);
    EXPECT_EQ(app_->notice, text);
    EXPECT_EQ(app_->win->notice_shown, text);
    if (const char* png = std::getenv("VELQA_HOST_TOAST_PNG")) shoot_system_window(app_->window, png);
}

// The fake engine answers each review request with a legal move and a small score, frame by
// frame, until the review's chain is done.
struct ReviewAnswers {
    std::size_t asked = 0, in_flight_max = 0;
};
ReviewAnswers answer_review(WindowGui& gui, FakeEngine& fake, app::ReviewSession& screen,
                            const std::function<void(int)>& frames) {
    ReviewAnswers out;
    for (int i = 0; i < 400 && screen.review.run; ++i) {
        std::size_t in_flight = 0;
        while (auto cmd = fake.commands->try_receive()) {
            const auto* search = std::get_if<engine::CmdSearch>(&*cmd);
            if (!search) continue;
            EXPECT_EQ(search->request.purpose, engine::SearchPurpose::Review);
            ++out.asked;
            ++in_flight;
            auto pos = core::parse_fen_position(search->request.fen);
            EXPECT_TRUE(pos) << search->request.fen;
            if (!pos) return out;
            const auto legal = core::legal_moves(pos->pieces, pos->side_to_move);
            EXPECT_FALSE(legal.empty());
            if (legal.empty()) return out;
            const std::string best = core::format_move_uci(pos->pieces, legal.front());
            engine::ReplyFinished done;
            done.bestmove = best;
            done.lines = {engine::PvLine{best, {best}, 20, std::nullopt, 8}};
            done.generation = search->request.generation;
            fake.replies->send(engine::EngineReply{std::move(done)});
        }
        out.in_flight_max = std::max(out.in_flight_max, in_flight);
        frames(1);
    }
    (void)gui;
    return out;
}

TEST_F(WindowGui, TheGameReviewIsScoredByTheEngineOnePositionAtATime) {
    play_screen();
    for (const char* m : {"h2e2", "h9g7", "h0g2", "i9h9"})
        ASSERT_TRUE(record::session_play_move(app_->game.session, m, std::nullopt));
    carry_out_ui_actions(*app_, {screens::UiAction::plain(screens::UiKind::StartGameReview)});
    ASSERT_TRUE(app_->study_wiring && app_->study_wiring->review);
    app::ReviewSession& screen = *app_->study_wiring->review;
    ASSERT_TRUE(screen.review.run) << screen.review.status.value_or("");
    const std::size_t needed = screen.review.run->needed.size();
    ASSERT_GT(needed, 0u);

    const ReviewAnswers answers = answer_review(*this, fake_, screen, [this](int n) { frames(n); });
    const std::size_t asked = answers.asked, in_flight_max = answers.in_flight_max;
    EXPECT_FALSE(screen.review.run) << screen.review.status.value_or("");
    EXPECT_FALSE(screen.review.status_is_error) << screen.review.status.value_or("");
    EXPECT_EQ(asked, needed) << "each needed position is asked once";
    EXPECT_EQ(in_flight_max, 1u);
    ASSERT_TRUE(screen.analysis);
    EXPECT_EQ(screen.analysis->moves.size(), 4u);
    EXPECT_EQ(app_->engine->pending_kind, engine::PENDING_NONE);
    // The finished review's summary is in the weakness profile, the study files written.
    ASSERT_TRUE(app_->win->review_study_files);
    EXPECT_EQ(app_->win->review_study_files->profile.profile.games.size(), 1u);
    for (const char* f : {"learn-drills.json", "learn-srs.json", "learn-profile.json"})
        EXPECT_TRUE(std::filesystem::exists(dir_.path() / f)) << f;
}

// A review pass from the learning home over a reviewed game's drill cards: "Bắt đầu ôn" puts
// the first on the main board with its card, "Xem nước được nhận" shows the answer, "Thẻ
// tiếp theo" goes on, the last card ends the pass with its line (a guest: the drill part's)
// and the learner's game comes back; the grades are in learn-srs.json.
TEST_F(WindowGui, AReviewPassPutsTheReviewedGamesCardsOnTheBoardOneAtATime) {
    play_screen();
    for (const char* m : {"h2e2", "h9g7", "h0g2", "i9h9"})
        ASSERT_TRUE(record::session_play_move(app_->game.session, m, std::nullopt));
    carry_out_ui_actions(*app_, {screens::UiAction::plain(screens::UiKind::StartGameReview)});
    ASSERT_TRUE(app_->study_wiring && app_->study_wiring->review);
    (void)answer_review(*this, fake_, *app_->study_wiring->review, [this](int n) { frames(n); });
    carry_out_ui_actions(*app_, {screens::UiAction::plain(screens::UiKind::CloseGameReview)});
    const std::size_t cards = app_->win->review_study_files->deck.deck.cards.size();
    ASSERT_GT(cards, 0u);
    const std::string game_fen = app_->game.session.record.start_fen;
    const std::vector<std::string> game_line =
        record::node_path_uci_moves(app_->game.session.record, app_->game.session.current);

    app_->win->ui.set_recording(true);
    const auto press = [&](std::string_view label) {
        for (int i = 0; i < 120 && !testing::widget_centre(*app_, label); ++i) frames(1);
        click_widget(label);
        frames(2);
    };
    const auto shows_text = [&](std::string_view text, int wait) {
        for (int i = 0; i < wait; ++i) {
            frames(1);
            for (const auto& [layer, s] : app_->win->ui.recorded_shapes())
                if (auto* t = std::get_if<ui::TextShape>(&s))
                    for (const auto& row : t->galley.rows)
                        if (row.text.find(text) != std::string::npos) return true;
        }
        return false;
    };
    // The window as the next frame draws it, kept in VELQA_TEST_SHOTS when set.
    const auto shoot = [&](const std::string& name) {
        const std::filesystem::path png = dir_.path() / (name + ".png");
        app_->win->surface->capture_path = png.string();
        frames(2);
        EXPECT_TRUE(std::filesystem::exists(png)) << png;
        if (const char* out = std::getenv("VELQA_TEST_SHOTS"))
            std::filesystem::copy_file(png, std::filesystem::path(out) / png.filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    };
    show_screen_now(app_->win->home, screens::Screen::Learn);
    press("Bắt đầu ôn");
    const std::string heading = fmt::format("ÔN TẬP · THẺ 1 / {}", std::min<std::size_t>(cards, 10));
    ASSERT_TRUE(shows_text(heading, 60)) << heading;
    EXPECT_EQ(app_->win->home.screen, screens::Screen::Play);
    shoot("review-card-1");
    press("Xem nước được nhận");
    EXPECT_TRUE(shows_text("Nước được nhận: ", 30));
    shoot("review-card-answer");
    for (std::size_t i = 1; i < std::min<std::size_t>(cards, 10); ++i) {
        press("Thẻ tiếp theo");
    }
    if (cards > 1) shoot("review-card-last");
    press("Hoàn thành phiên ôn");
    EXPECT_EQ(app_->notice, fmt::format("Đã hoàn thành phiên ôn {} thẻ. Lịch ôn đã được cập nhật.",
                                        std::min<std::size_t>(cards, 10)));
    EXPECT_EQ(app_->game.session.record.start_fen, game_fen);
    EXPECT_EQ(record::node_path_uci_moves(app_->game.session.record, app_->game.session.current), game_line);
    shoot("review-pass-done");
    // The first card was revealed: graded 1 in the schedule file.
    const auto bytes = base::read_file_if_present(dir_.path() / "learn-srs.json");
    ASSERT_EQ(bytes.kind, base::FileRead::Kind::Read);
    auto srs = app::read_srs_store_json(bytes.bytes);
    ASSERT_TRUE(srs) << srs.error();
    EXPECT_TRUE(std::ranges::any_of(srs->cards, [](const auto& kv) { return kv.second.schedule.has_value(); }));
}

// The review screen in the window: shown once "Đánh giá ván" is asked for, walked with the
// arrow keys and a line, then a replay quiz answered by clicks on the 3D board, confirmed
// twice (once more while the move is being graded), finished; the card's grade reaches
// the schedule once.
TEST_F(WindowGui, TheReviewScreenWalksTheGameAndRunsTheQuizByBoardClicks) {
    play_screen();
    for (const char* m : {"h2e2", "h9g7", "h0g2", "i9h9"})
        ASSERT_TRUE(record::session_play_move(app_->game.session, m, std::nullopt));
    carry_out_ui_actions(*app_, {screens::UiAction::plain(screens::UiKind::StartGameReview)});
    frames(2);
    ASSERT_EQ(root_route(*app_), RootRoute::PracticeReview);
    ASSERT_NE(app_->win->ui.find_widget("Phân tích cả ván"), nullptr);
    app::ReviewSession& session = *app_->study_wiring->review;
    answer_review(*this, fake_, session, [this](int n) { frames(n); });
    ASSERT_TRUE(session.analysis);
    frames(2);
    ASSERT_TRUE(session.workspace);
    app::ReviewWorkspace& ws = *session.workspace;
    // The board shows through the screen's hole.
    ASSERT_TRUE(review_board_viewport(*app_));

    // A key pressed and let go a frame later, as a hand does.
    const auto tap = [&](SDL_Keycode k) {
        key(k, true);
        frames(1);
        key(k, false);
        frames(1);
    };
    const std::uint32_t start = ws.ply;
    tap(SDLK_RIGHT);
    EXPECT_EQ(ws.ply, start + 1);
    tap(SDLK_RIGHT);
    tap(SDLK_LEFT);
    EXPECT_EQ(ws.ply, start + 1);
    frames(1);

    // The engine's line of the viewed position, then back to the game.
    click_widget("Xem phương án");
    frames(3);
    EXPECT_EQ(ws.view, 1);
    ASSERT_NE(app_->win->ui.find_widget("Phương án gợi ý · sau 1 nửa nước"), nullptr);
    click_widget("Về ván gốc");
    frames(2);
    EXPECT_EQ(ws.view, 0);

    // The phase mode, then the quiz over the game's turning points.
    click_widget("Giai đoạn");
    frames(2);
    EXPECT_EQ(ws.mode, 1);
    click_widget("Chơi lại");
    frames(3);
    ASSERT_EQ(ws.mode, 2) << session.board_status.value_or("");
    ASSERT_TRUE(ws.exercise);
    const std::string card = ws.exercise->card.id;
    // A legal move that is no accepted answer, so that the engine grades it.
    std::optional<core::Move> wrong;
    for (const core::Move& m : core::legal_moves(ws.world.pieces, ws.world.side_to_move)) {
        const core::Piece* p = nullptr;
        for (const auto& q : ws.world.pieces)
            if (q.id == m.piece_id) p = &q;
        const std::string uci = core::format_move_uci(ws.world.pieces, m);
        bool accepted = false;
        for (const auto& a : ws.exercise->card.accepted) accepted = accepted || a.uci == uci;
        if (p && !accepted) {
            wrong = m;
            break;
        }
    }
    ASSERT_TRUE(wrong);
    std::uint8_t from_file = 0, from_rank = 0;
    for (const auto& q : ws.world.pieces)
        if (q.id == wrong->piece_id) from_file = q.file, from_rank = q.rank;
    const auto from = point_of_square(from_file, from_rank);
    const auto to = point_of_square(wrong->to_file, wrong->to_rank);
    ASSERT_TRUE(from && to);
    motion(*from);
    click(*from);
    frames(2);
    EXPECT_EQ(ws.chosen_piece, wrong->piece_id);
    motion(*to);
    click(*to);
    frames(3);
    ASSERT_TRUE(ws.chosen_move) << ws.notice.value_or("");
    ASSERT_NE(app_->win->ui.find_widget("Xác nhận nước đi"), nullptr);
    EXPECT_TRUE(app_->win->ui.find_widget("Xác nhận nước đi")->enabled);

    tap(SDLK_RETURN);
    ASSERT_EQ(ws.exercise->status, app::ExerciseStatus::Scoring);
    frames(1);
    // The grading request went out; Enter again while grading plays nothing more.
    tap(SDLK_RETURN);
    EXPECT_EQ(ws.exercise->status, app::ExerciseStatus::Scoring);
    std::size_t graded_requests = 0;
    for (int i = 0; i < 50 && ws.exercise->status == app::ExerciseStatus::Scoring; ++i) {
        while (auto cmd = fake_.commands->try_receive()) {
            const auto* search = std::get_if<engine::CmdSearch>(&*cmd);
            if (!search) continue;
            ++graded_requests;
            engine::ReplyFinished done;
            done.bestmove = "a0a1";
            done.lines = {engine::PvLine{"a0a1", {"a0a1"}, -150, std::nullopt, 8}};
            done.generation = search->request.generation;
            fake_.replies->send(engine::EngineReply{std::move(done)});
        }
        frames(1);
    }
    EXPECT_EQ(graded_requests, 1u);
    EXPECT_NE(ws.exercise->status, app::ExerciseStatus::Scoring);
    frames(2);

    // Finish: skip to the end of the run, then leave the summary.
    for (int i = 0; i < 10 && !ws.sequence_done; ++i) {
        const char* labels[] = {"Hoàn thành", "Thế tiếp theo", "Bỏ qua và kết thúc", "Bỏ qua thế này"};
        for (const char* l : labels)
            if (testing::widget_centre(*app_, l)) {
                click_widget(l);
                break;
            }
        frames(2);
    }
    ASSERT_TRUE(ws.sequence_done);
    frames(2);
    ASSERT_NE(app_->win->ui.find_widget("Đã kết thúc phiên chơi lại"), nullptr);
    const app::SrsStore& srs = app_->win->review_study_files->srs->store;
    ASSERT_TRUE(srs.cards.contains(card));
    ASSERT_TRUE(srs.cards.at(card).schedule);
    EXPECT_EQ(srs.cards.at(card).schedule->reps, 1u) << "the card is graded once";
    click_widget("Đóng phân tích");
    frames(2);
    EXPECT_FALSE(app_->win->ui_shell->review_view_open);
    EXPECT_NE(root_route(*app_), RootRoute::PracticeReview);
}

// The opening trainer and the game review both write learn-srs.json: reviews and trainer
// grades made in turn all end up in the file, which holds the program's one schedule.
TEST_F(WindowGui, TrainerGradesAndGameReviewsInTurnLoseNoCardOfLearnSrs) {
    const auto review_a_game = [&] {
        play_screen();
        app_->game.session = record::new_session(record::SessionSettings{}, 7);
        for (const char* m : {"h2e2", "h9g7", "h0g2", "i9h9"})
            ASSERT_TRUE(record::session_play_move(app_->game.session, m, std::nullopt));
        carry_out_ui_actions(*app_, {screens::UiAction::plain(screens::UiKind::StartGameReview)});
        ASSERT_TRUE(app_->study_wiring && app_->study_wiring->review);
        app::ReviewSession& screen = *app_->study_wiring->review;
        answer_review(*this, fake_, screen, [this](int n) { frames(n); });
        ASSERT_FALSE(screen.review.run);
        ASSERT_TRUE(screen.analysis);
    };
    // A tree with one learner move, due today.
    app::OpeningTree tree;
    tree.id = "t";
    tree.human_red = true;
    tree.level = 1;
    tree.record.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
    record::RecordNode first;
    first.id = record::node_id_from_number(1);
    first.move_uci = "h2e2";
    tree.record.root.id = record::node_id_from_number(100);
    tree.record.root.children.push_back(first);
    const std::string card = "tree:t:" + std::string(first.id.str());

    app::OpeningTrainer& trainer = app_->study_wiring->trainer;
    review_a_game();
    ASSERT_TRUE(app::opening_tree_due_review(trainer, tree, app::srs_now_seconds(), false));
    app::opening_training_answer(trainer, "h2e2");
    ASSERT_FALSE(trainer.save_error) << *trainer.save_error;
    review_a_game();

    auto bytes = base::read_file_if_present(dir_.path() / "learn-srs.json");
    ASSERT_EQ(bytes.kind, base::FileRead::Kind::Read);
    auto saved = app::read_srs_store_json(bytes.bytes);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(saved->cards.contains(card)) << "the trainer's grade was overwritten by the review";
    EXPECT_EQ(*saved, trainer.srs());
    EXPECT_EQ(*saved, app_->win->review_study_files->srs->store);
}

TEST_F(WindowGui, TheNetworkSelfTestsReportBecomesTheNoticeAndTheEngineKeepsItsOwnNetwork) {
    ASSERT_TRUE(app_->win->outside_network);
    engine::OutsideNetworkState& net = *app_->win->outside_network;
    const auto file = dir_.path() / "not-a-network.nnue";
    std::ofstream(file) << "not a network";
    net.open_file_dialog = [&](const engine::OpenFileRequest&) { return std::vector<std::filesystem::path>{file}; };
    const auto command = [&](std::uint8_t c) {
        carry_out_ui_actions(*app_, {screens::UiAction::byte(screens::UiKind::ExternalNetwork, c)});
    };
    command(2);  // choosing a file before consenting
    EXPECT_EQ(app_->notice, std::optional<std::string>("Hãy đọc cảnh báo và đánh dấu đồng ý trước."));
    EXPECT_FALSE(net.pending);
    command(1);  // the consent box ticked
    EXPECT_TRUE(app_->external_engine.accepted);
    command(2);
    ASSERT_TRUE(net.pending);
    EXPECT_EQ(app_->notice, std::optional<std::string>("Đang tự kiểm mạng NNUE…"));
    const std::uint64_t generation = fake_.generation->load();
    for (int i = 0; i < 600 && net.pending; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        frames(1);
    }
    ASSERT_FALSE(net.pending) << "the self-test never reported";
    ASSERT_TRUE(app_->notice);
    EXPECT_EQ(app_->notice, app_->external_engine.failure_text);
    EXPECT_FALSE(app_->external_engine.enabled);
    // The choice was saved and the engine told again which network is in force: none.
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "external-engine.json"));
    EXPECT_GT(fake_.generation->load(), generation);
    EXPECT_FALSE(app_->engine->busy);
}

TEST_F(WindowGui, ContinuousDrawingRunsAt30OnlyWhileTheBoardIsTheHomeBackdrop) {
    app_->capture.capture_dir = dir_.path();  // capture mode draws continuously; no entries to shoot
    app_->world.launch_cine.reset();
    struct Case {
        const char* name;
        screens::Screen screen;
        bool library;
        std::chrono::nanoseconds wait;
    };
    const Case cases[] = {
        {"menu", screens::Screen::Menu, false, std::chrono::nanoseconds(33'333'333)},
        {"setup", screens::Screen::Setup, false, std::chrono::nanoseconds(33'333'333)},
        {"settings", screens::Screen::Settings, false, std::chrono::nanoseconds(16'666'667)},
        {"play", screens::Screen::Play, false, std::chrono::nanoseconds(16'666'667)},
        {"menu under the library", screens::Screen::Menu, true, std::chrono::nanoseconds(16'666'667)},
    };
    for (const Case& c : cases) {
        show_screen_now(app_->win->home, c.screen);
        app_->win->home.instant_switch = false;
        app_->library_screen_open = c.library;
        frames(1);
        ASSERT_TRUE(app_->win->continuous_redraw) << c.name;
        ASSERT_TRUE(app_->repaint_time) << c.name;
        EXPECT_EQ(*app_->repaint_time - *app_->last_frame, c.wait) << c.name;
    }
    app_->library_screen_open = false;
}

TEST_F(WindowGui, LessonCaptureStepsWithoutALessonBoard) {
    play_screen();
    ::testing::internal::CaptureStdout();
    capture_named_step(*app_, "lesson-back");
    capture_named_step(*app_, "lesson-seek");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[capture] rời ván luyện\n[capture] tua tới 0 ms\n");
    frames(2);
    EXPECT_EQ(app_->win->home.screen, screens::Screen::Learn);
}

TEST_F(WindowGui, TimingLogLinesAreJsonWithoutGpuTimes) {
    const auto log = dir_.path() / "perf.jsonl";
    app_->perf_log = open_perf_log(log.string());
    ASSERT_TRUE(app_->perf_log.file);
    // Without GPU timing, as on a device that has no timestamp queries.
    app_->win->surface->timing_slots.clear();
    for (int i = 0; i < 3; ++i) run_frame(*app_, *loop_);
    app_->perf_log.file.reset();
    std::ifstream in(log);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        auto v = base::parse_json(line);
        ASSERT_TRUE(v) << line;
        const auto* o = v->if_object();
        ASSERT_TRUE(o);
        ASSERT_TRUE(o->contains("gpu_ms"));
        EXPECT_TRUE(o->at("gpu_ms").is_null());
        EXPECT_EQ(*o->at("governor_source").if_string(), "cpu_encode_and_excess_present_wait_estimate");
        // The phases are all there, none negative, and add up to the frame's time.
        const auto* phases = o->at("phases_ms").if_object();
        ASSERT_TRUE(phases) << line;
        const auto ms_of = [](const base::Json& v) {
            if (const double* d = v.if_float()) return *d;
            if (const std::uint64_t* u = v.if_uint()) return double(*u);
            return -1.0;
        };
        double sum = 0;
        for (const char* key : {"update", "model", "ui_build", "scene", "textures", "glass", "ui_draw", "readback",
                                "wait", "other"}) {
            ASSERT_TRUE(phases->contains(key)) << key;
            const double ms = ms_of(phases->at(key));
            EXPECT_GE(ms, 0.0) << key;
            sum += ms;
        }
        EXPECT_EQ(phases->size(), 10u);
        EXPECT_NEAR(sum, ms_of(o->at("frame_ms")), 0.05) << line;
        EXPECT_GT(ms_of(phases->at("ui_build")) + ms_of(phases->at("ui_draw")), 0.0);
    }
    EXPECT_EQ(lines, 3);
}

// A click that changes the screen is drawn by the loop itself: once the pointer is still and
// nothing moves, one more frame would show nothing new.
TEST_F(WindowGui, WhatAClickChangesIsOnScreenWithoutMovingThePointer) {
    app_->world.launch_cine.reset();
    struct Step {
        const char* name;
        screens::Screen screen;  // the page the click is made on
        const char* label;
    };
    const Step steps[] = {
        {"two players on the new-game page", screens::Screen::Setup, "Hai người"},
        {"the rail's record editor from the menu", screens::Screen::Menu, "Soạn phổ"},
        {"the rail's home from the record editor", screens::Screen::Menu, "Trang chủ"},
    };
    for (const Step& s : steps) {
        if (s.label != std::string_view("Trang chủ")) show_screen_now(app_->win->home, s.screen);
        app_->repaint_time = Clock::now();
        pump(std::chrono::milliseconds(1500));
        click_widget(s.label);
        // To the end: what would show late without asking for a repaint is seen in the next frame.
        pump(std::chrono::milliseconds(2500), true);
        const auto drawn = shown();
        frames(1);
        EXPECT_EQ(shown(), drawn) << s.name << ": the window still shows the frame before the click";
    }
}

// On a still board the loop draws nothing: after a move has landed, on the result card, and
// while paused in the middle of a check flash.
TEST_F(WindowGui, AStillBoardDrawsNoFrames) {
    play_screen();
    struct Case {
        const char* name;
        std::function<void()> set_up;
    };
    const auto settle = [&] {
        for (int i = 0; i < 400 && (app_->world.motion || app_->world.new_game_drop); ++i) frames(1);
    };
    const Case cases[] = {
        {"the user's move landed, the engine thinking",
         [&] {
             for (const auto& p : app_->world.pieces)
                 if (p.file == 7 && p.rank == 7)  // the red cannon, h2e2
                     world::board_world_apply(app_->world, world::WorldCommand::move(core::Move{4, 7, p.id}));
             ASSERT_TRUE(app_->world.motion);
             settle();
             ASSERT_EQ(app_->world.moves_played.size(), 1u);
         }},
        {"the result card",
         [&] {
             app_->world = *scene_test_world("result_cine");
             app_->world.human_side = core::Side::Black;
             world::board_world_apply(app_->world, world::WorldCommand::move(core::Move{8, 0, 4}));
             settle();
             ASSERT_TRUE(app_->world.result_cine);
             world::board_world_settle(app_->world);
             frames(1);
         }},
        {"paused during a check flash",
         [&] {
             app_->world.check_flash = 0.2f;
             app_->world.paused = true;
         }},
    };
    for (const Case& c : cases) {
        c.set_up();
        app_->repaint_time = Clock::now();
        pump(std::chrono::milliseconds(1000));  // what ends within a second may end
        EXPECT_LE(pump(std::chrono::milliseconds(2000)), 1) << c.name;
        app_->world.paused = false;
    }
}

// The scene's camera blend keeps the window drawing until it has ended, then the loop rests.
TEST_F(WindowGui, ACameraTransitionIsDrawnToItsEnd) {
    play_screen();
    pump(std::chrono::milliseconds(1500));
    scene::scene_begin_camera_transition(app_->win->surface->scene_surface);
    app_->repaint_time = Clock::now();
    // Counted to the transition's end rather than over a fixed second, so that a loaded
    // machine's slow frames still show the window drawing by itself until the end is drawn.
    const auto& camera = app_->win->surface->scene_surface.scene->camera;
    const auto began = Clock::now();
    int drawn = pump(std::chrono::milliseconds(100));
    if (scene::camera_effects_running(camera)) {
        EXPECT_TRUE(app_->win->continuous_redraw);
    }
    while (scene::camera_effects_running(camera) && Clock::now() - began < std::chrono::seconds(30))
        drawn += pump(std::chrono::milliseconds(100));
    EXPECT_FALSE(scene::camera_effects_running(camera));
    EXPECT_GE(drawn, 2);
    pump(std::chrono::milliseconds(600));
    EXPECT_FALSE(app_->win->continuous_redraw);
    EXPECT_LE(pump(std::chrono::milliseconds(1000)), 1);
}

// While the governor holds a lever down the play screen says so; without one it does not.
TEST_F(WindowGui, TheGovernorsNoticeShowsWhileALeverIsDown) {
    play_screen();
    const auto painted = [&] {
        app_->win->ui.set_recording(true);
        frames(1);
        app_->win->ui.set_recording(false);
        for (const auto& [layer, shape] : app_->win->ui.recorded_shapes())
            if (const auto* t = std::get_if<ui::TextShape>(&shape))
                for (const auto& row : t->galley.rows)
                    if (row.text == "Đang giảm chất lượng để giữ mượt") return true;
        return false;
    };
    EXPECT_FALSE(painted());
    app_->win->governor.levels[0] = 3;
    ui::set_quality_tier(*app_->win->surface, 3);
    EXPECT_TRUE(painted());
    app_->win->governor.levels[0] = 0;
    app_->win->governor.levels[1] = 1;
    EXPECT_TRUE(painted());
}

// The device-lost callback is on the window's GPU device: a reset is reported and raises
// the flag, the program's own release of the device says nothing.
TEST_F(WindowGui, AGpuResetIsReportedAndTheDevicesReleaseIsNot) {
    ui::RenderSurface& rs = *app_->win->surface;
    const auto lost = rs.gpu_lost;
    ::testing::internal::CaptureStderr();
    rs.device->report_lost(DeviceLostReason::Reset, "GL context reset");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[gpu] device lost (Reset): GL context reset\n");
    EXPECT_TRUE(lost->load());
    close_window(*app_);
    open_window_ready(*app_, *loop_);
    ::testing::internal::CaptureStderr();
    close_window(*app_);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// "Thử lại" on the 3D failure card builds the scene again once the assets are back.
TEST_F(WindowGui, RetryAfterAFailedSceneBuildsItAgain) {
    const std::filesystem::path shipped = std::string(VELQA_BINARY_DIR) + "/assets", bare = dir_.path() / "assets";
    std::filesystem::create_directories(bare);
    std::filesystem::create_symlink(shipped / "zi3z-shards.json", bare / "zi3z-shards.json");
    close_window(*app_);
    ::setenv("TARSU_ASSETS_DIR", bare.c_str(), 1);
    open_window_ready(*app_, *loop_);
    ASSERT_TRUE(app_->win);
    ASSERT_FALSE(app_->win->surface->scene_surface.scene);
    play_screen();
    frames(2);
    click_widget("Thử lại");
    frames(2);
    EXPECT_FALSE(app_->win->surface->scene_surface.scene) << "still no models";
    ASSERT_TRUE(app_->notice);
    EXPECT_TRUE(app_->notice->starts_with("Scene 3D lỗi: ")) << *app_->notice;
    ::setenv("TARSU_ASSETS_DIR", shipped.c_str(), 1);
    frames(2);
    click_widget("Thử lại");
    frames(2);
    EXPECT_TRUE(app_->win->surface->scene_surface.scene)
        << app_->win->surface->scene_surface.last_scene_error.value_or("");
    EXPECT_FALSE(app_->notice);
}

// ---- the library as a person goes through it ----

record::CanonicalRecord own_game(std::string title, std::string move) {
    record::CanonicalRecord r;
    r.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
    r.meta.title = std::move(title);
    record::RecordNode child;
    child.id = record::node_id_from_number(1);
    child.move_uci = std::move(move);
    r.root.children.push_back(std::move(child));
    return r;
}

class LibraryWindowGui : public WindowGui {
protected:
    // Games saved as play saves them: in no folder.
    void save_own_games() {
        for (const auto& [title, move] : {std::pair{"Ván một", "h2e2"}, {"Ván hai", "b2e2"}, {"Ván ba", "c3c4"}})
            ASSERT_TRUE(app::save_session_game_to_library(app_->library, "", own_game(title, move)).has_value());
    }
    void open_library_from_menu() {
        show_screen_now(app_->win->home, screens::Screen::Menu);
        app_->world.launch_cine.reset();
        frames(3);
        click_widget("Thư viện kỳ phổ");
        frames(4);
        ASSERT_TRUE(app_->library_screen_open);
    }
    void open_manager() {
        click_widget("Quản lý kho");  // the shelf header's menu
        frames(4);
        // The menu's entry, drawn after the header's button of the same name.
        std::optional<std::array<int, 2>> chip;
        for (const auto& w : app_->win->ui.last_widgets())
            if (w.label == "Quản lý kho")
                chip = std::array<int, 2>{int(w.rect.center().x * app_->win->pixels_per_point),
                                          int(w.rect.center().y * app_->win->pixels_per_point)};
        ASSERT_TRUE(chip);
        motion(*chip);
        click(*chip);
        frames(4);
        ASSERT_TRUE(root_of(*app_).library_manager);
    }
};

TEST_F(LibraryWindowGui, OwnGamesAreAnItemOfTheLibraryHomeThatOpensAsACollection) {
    save_own_games();
    open_library_from_menu();
    ASSERT_TRUE(app_->win->ui.find_widget("Ván của tôi")) << "the games saved from play are on no shelf";
    click_widget("Ván của tôi");
    frames(3);
    click_widget("Mở tập kỳ phổ");
    frames(6);
    EXPECT_TRUE(app_->win->ui.find_widget("Ván hai")) << "the collection does not list its games";
}

TEST_F(LibraryWindowGui, TheRecordScreensBackReturnsToTheManagerAsItWasLeft) {
    save_own_games();
    open_library_from_menu();
    open_manager();
    ManagerState& m = root_of(*app_).library.manager;
    frames(3);
    click_widget("Ván hai");
    frames(3);
    ASSERT_EQ(m.screen.focused_game.has_value(), true) << "no focused row";
    const std::string focused = *m.screen.focused_game;
    click_widget("Mở");
    frames(4);
    ASSERT_TRUE(app_->record_wiring && app_->record_wiring->view.state) << "the game did not open";
    EXPECT_FALSE(app_->library_screen_open);
    click_widget("Thư viện");
    frames(4);
    EXPECT_FALSE(app_->record_wiring->view.state);
    EXPECT_TRUE(app_->library_screen_open) << "back went to the home menu";
    EXPECT_TRUE(root_of(*app_).library_manager);
    ASSERT_TRUE(root_of(*app_).library.manager.screen.focused_game);
    EXPECT_EQ(*root_of(*app_).library.manager.screen.focused_game, focused);
}

TEST_F(LibraryWindowGui, ACommandsResultAndFailureAreTheWindowsNotice) {
    save_own_games();
    open_library_from_menu();
    open_manager();
    frames(3);
    click_widget("Ván hai");
    frames(3);
    click_widget("Đưa vào Thùng rác");
    frames(4);
    EXPECT_EQ(app_->notice, std::optional<std::string>("Đã đưa 1 ván vào Thùng rác"));
    EXPECT_TRUE(app_->win->ui.find_widget("Đóng")) << "the notice is not drawn";
    // A failure: a tag of spaces, refused by the library before anything changes.
    app_->notice.reset();
    root_of(*app_).handlers.library_command(*app_, LibraryCommand::AddTag{{}, "  "});
    frames(3);
    EXPECT_EQ(app_->notice, std::optional<std::string>("Tag trống"));
}

TEST_F(LibraryWindowGui, EscapeClosesAManagerMenuAndLeavesTheLibraryOpen) {
    open_library_from_menu();
    open_manager();
    frames(3);
    click_widget("Xuất");  // the toolbar's export choice
    frames(3);
    ASSERT_TRUE(app_->win->ui.find_widget("Tiếp tục xuất")) << "the export choice did not open";
    key(SDLK_ESCAPE, true);
    key(SDLK_ESCAPE, false);
    frames(3);
    EXPECT_FALSE(app_->win->ui.find_widget("Tiếp tục xuất")) << "Escape left the menu open";
    EXPECT_TRUE(app_->library_screen_open) << "Escape left the library";
    EXPECT_TRUE(root_of(*app_).library_manager);
    key(SDLK_ESCAPE, true);  // with nothing open over it, Escape leaves the library as before
    key(SDLK_ESCAPE, false);
    frames(2);
    EXPECT_FALSE(app_->library_screen_open);
}

// Escape closes the topmost dialog first: the window's notice over the trash dialog, then the
// trash dialog; only then does it leave the library, and the trash dialog is not waiting there
// on the way back.
TEST_F(LibraryWindowGui, EscapeClosesTheTopmostDialogBeforeLeaving) {
    save_own_games();
    open_library_from_menu();
    open_manager();
    ManagerState& m = root_of(*app_).library.manager;
    frames(3);
    click_widget("Thùng rác");
    frames(4);
    ASSERT_TRUE(m.screen.edited_filter && m.screen.edited_filter->scope.kind == 3) << "not in the trash";
    ASSERT_FALSE(m.screen.trash_dismissed);
    app_->notice = "Đã đưa 1 ván vào Thùng rác";
    frames(3);
    key(SDLK_ESCAPE, true);
    key(SDLK_ESCAPE, false);
    frames(3);
    EXPECT_FALSE(app_->notice) << "Escape left the notice open";
    EXPECT_FALSE(m.screen.trash_dismissed) << "one Escape closed two dialogs";
    EXPECT_TRUE(app_->library_screen_open);
    key(SDLK_ESCAPE, true);
    key(SDLK_ESCAPE, false);
    frames(3);
    EXPECT_TRUE(m.screen.trash_dismissed) << "Escape left the trash dialog open";
    EXPECT_TRUE(app_->library_screen_open) << "Escape over the trash dialog left the library";
    EXPECT_TRUE(root_of(*app_).library_manager);
}

// An import's counts on the library home stay until the person closes them: past the five
// seconds another notice lives, and gone with "Đóng".
TEST_F(LibraryWindowGui, AnImportsCountsStayUntilClosed) {
    open_library_from_menu();
    const std::string counts = "0 ván đọc được · 2 trùng";
    app_->notice = counts;
    app_->held_notice = counts;
    frames(3);
    ASSERT_TRUE(app_->win->notice_since);
    *app_->win->notice_since -= kNoticeLife + std::chrono::seconds(10);
    frames(3);
    EXPECT_EQ(app_->notice, std::optional<std::string>(counts)) << "the counts went by themselves";
    ASSERT_TRUE(app_->win->ui.find_widget("Đóng"));
    click_widget("Đóng");
    frames(3);
    EXPECT_FALSE(app_->notice);
}

// The notice's "Đóng" lies over the filter's "Thùng rác" row: a click meant for it, however long
// the notice has been shown, closes the notice and reaches nothing under it. A notice that went
// by its time left the click to the row.
TEST_F(LibraryWindowGui, AClickOnANoticesCloseReachesNothingUnderIt) {
    save_own_games();
    open_library_from_menu();
    open_manager();
    ManagerState& m = root_of(*app_).library.manager;
    frames(3);
    const std::optional<std::array<int, 2>> row = testing::widget_centre(*app_, "Thùng rác");
    ASSERT_TRUE(row);
    app_->notice = "Đã đưa 1 ván vào Thùng rác";
    frames(3);
    const std::optional<std::array<int, 2>> close = testing::widget_centre(*app_, "Đóng");
    ASSERT_TRUE(close);
    motion(*close);
    frames(1);
    ASSERT_TRUE(app_->win->notice_since);
    *app_->win->notice_since -= kNoticeLife + std::chrono::seconds(1);
    frames(3);
    EXPECT_EQ(app_->notice, std::optional<std::string>("Đã đưa 1 ván vào Thùng rác"))
        << "the notice went under the pointer on its way to \"Đóng\"";
    click(*close);
    frames(3);
    EXPECT_FALSE(app_->notice);
    EXPECT_FALSE(m.screen.edited_filter && m.screen.edited_filter->scope.kind == 3) << "the click reached the trash";
    // And the row itself, under the place the notice held, still answers its own click.
    motion(*row);
    frames(1);
    click(*row);
    frames(4);
    EXPECT_TRUE(m.screen.edited_filter && m.screen.edited_filter->scope.kind == 3);
}

// Games saved while the library is closed are all in the manager's list when it opens again,
// its count and its information panel from the same state.
TEST_F(LibraryWindowGui, TheManagerOpensOnTheGamesSavedSinceItWasLeft) {
    ASSERT_TRUE(app::save_session_game_to_library(app_->library, "", own_game("Ván một", "h2e2")).has_value());
    open_library_from_menu();
    open_manager();
    frames(3);
    key(SDLK_ESCAPE, true);
    key(SDLK_ESCAPE, false);
    frames(3);
    ASSERT_FALSE(app_->library_screen_open);
    ASSERT_TRUE(app::save_session_game_to_library(app_->library, "", own_game("Ván hai", "b2e2")).has_value());
    ASSERT_TRUE(app::save_session_game_to_library(app_->library, "", own_game("Ván ba", "c3c4")).has_value());
    open_library_from_menu();  // back where it was left: on the manager
    ASSERT_TRUE(root_of(*app_).library_manager);
    frames(3);
    ManagerState& m = root_of(*app_).library.manager;
    ASSERT_TRUE(m.view.cached_view);
    const screens::LibraryView& v = *m.view.cached_view;
    EXPECT_EQ(v.count_all, 3u);
    EXPECT_EQ(v.total, 3u);
    EXPECT_EQ(v.rows.size(), 3u);
    for (const char* title : {"Ván một", "Ván hai", "Ván ba"}) EXPECT_TRUE(app_->win->ui.find_widget(title)) << title;
    ASSERT_TRUE(m.screen.focused_game);
    bool focused_listed = false;
    for (const auto& row : v.rows) focused_listed = focused_listed || row.key == *m.screen.focused_game;
    EXPECT_TRUE(focused_listed) << "the information panel shows a game the list does not";
}

TEST_F(LibraryWindowGui, TheNarrowManagerHasAWayBackAndItsChoicesReadWhole) {
    // Below the window's minimum, as a window manager that ignores it allows.
    SDL_SetWindowMinimumSize(app_->win->gl.window(), 600, 600);
    SDL_SetWindowSize(app_->win->gl.window(), 760, 800);
    // The X server applies the size a moment later.
    for (int i = 0; i < 200; ++i) {
        SDL_PumpEvents();
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(app_->win->gl.window(), &w, &h);
        if (w == int(760 * app_->win->pixels_per_point)) break;
        SDL_Delay(10);
    }
    SDL_Event resized{};
    resized.type = SDL_WINDOWEVENT;
    resized.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    send(resized);
    open_library_from_menu();
    click_widget("Thêm");  // the narrow header's menu
    frames(4);
    click_widget("Quản lý kho");
    frames(4);
    ASSERT_TRUE(root_of(*app_).library_manager);
    const ui::LabelledWidget* back = app_->win->ui.find_widget("‹ Thư viện");
    ASSERT_TRUE(back) << "the narrow manager has no way back to the shelf";
    // Kept off the navigation's edge.
    const ui::LabelledWidget* search = app_->win->ui.find_widget("Thư mục");
    ASSERT_TRUE(search);
    EXPECT_GE(search->rect.min.x, 196.0f + 12.0f);
    // The encoding's face fits its box.
    const ui::LabelledWidget* encoding = app_->win->ui.find_widget("Bảng mã nhập");
    ASSERT_TRUE(encoding);
    const float face = ui::text_size(app_->win->ui.fonts(), "Bảng mã tự động  ▾", ui::FontId{15.0f}).x;
    EXPECT_GT(encoding->rect.width(), face) << "\"Bảng mã tự động\" is cut";
    click_widget("‹ Thư viện");
    frames(4);
    EXPECT_FALSE(root_of(*app_).library_manager);
    EXPECT_TRUE(app_->library_screen_open);
}

}  // namespace
}  // namespace velqa::shell

#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "test_dir.hpp"
#include "velqa-base/atomic_file.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/platform/event_loop.hpp"
#include "velqa-shell-desktop/platform/opened_files.hpp"

namespace velqa::shell {
namespace {

// Ends the run once `want` ShellEvents arrived, or after a generous guard.
struct CountingHandler : LoopHandler {
    int want = 0;
    int user_events = 0;
    int resumed_calls = 0;
    bool exiting = false;
    Instant guard = Clock::now() + std::chrono::seconds(20);
    std::vector<std::thread::id> task_threads;

    void resumed(EventLoop&) override { ++resumed_calls; }
    void window_event(EventLoop&, const SDL_Event&) override {}
    void user_event(EventLoop&) override { ++user_events; }
    ControlFlow about_to_wait(EventLoop&) override {
        if (user_events >= want || Clock::now() > guard) return {ControlFlow::Kind::Exit, {}};
        return {ControlFlow::Kind::WaitUntil, guard};
    }
    void loop_exiting(EventLoop&) override { exiting = true; }
};

TEST(EventLoopGui, PostsFromFourThreadsWakeTheLoop) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    EXPECT_EQ(EventLoop::create().error(), "tạo EventLoop");  // one loop at a time

    const RepaintCallback wake = (*loop)->make_repaint_callback();
    CountingHandler handler;
    handler.want = 4 * 250;
    std::vector<std::jthread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([wake] {
            for (int i = 0; i < 250; ++i) (*wake)();
        });
    }
    (*loop)->run(handler);
    posters.clear();
    EXPECT_EQ(handler.resumed_calls, 1);
    EXPECT_EQ(handler.user_events, 4 * 250);
    EXPECT_TRUE(handler.exiting);

    loop->reset();
    (*wake)();  // after the loop ended: nothing happens, nothing fails
    std::jthread late([wake] { (*wake)(); });
}

TEST(EventLoopGui, MainThreadHandOverRunsOnTheLoop) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value());
    struct Handler : CountingHandler {
        std::jthread worker;
        std::thread::id ran_on;
        bool worker_active = true;
        void resumed(EventLoop& l) override {
            CountingHandler::resumed(l);
            worker = std::jthread([this] {
                run_on_main_thread([this] { ran_on = std::this_thread::get_id(); });
                worker_active = is_app_active(nullptr);
                queue_opened_file("/tmp/a.pgn");  // wakes the loop through the installed callback
            });
        }
    } handler;
    handler.want = 1;
    install_opened_files_waker((*loop)->make_repaint_callback());
    (*loop)->run(handler);
    handler.worker.join();
    EXPECT_EQ(handler.ran_on, std::this_thread::get_id());
    EXPECT_FALSE(handler.worker_active);
    EXPECT_EQ(take_opened_files(), std::vector<std::filesystem::path>{"/tmp/a.pgn"});
    install_opened_files_waker(nullptr);
}

StartupServices quiet_services(const std::filesystem::path& dir) {
    StartupServices sv;
    sv.data_env = {dir.string(), {}, {}, {}};
    sv.capture_env = {};
    sv.arguments = {"tarsu"};
    auto commands = std::make_shared<engine::CommandChannel>();
    sv.start_engine = [commands]() -> std::expected<EngineStart, std::string> {
        EngineStart s;
        s.client.emplace(engine::new_engine_client(commands, std::make_shared<engine::ReplyChannel>(),
                                                   std::make_shared<std::atomic<std::uint64_t>>(0),
                                                   std::make_shared<engine::WakerCell>()));
        return s;
    };
    sv.assets_dir = dir / "assets";
    return sv;
}

TEST(EventLoopGui, ExitWaitsForTheWriter) {
    TestDir dir;
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value());
    auto app = app_new(quiet_services(dir.path));
    const RepaintCallback wake = (*loop)->make_repaint_callback();
    install_repaint_callback(*app, wake);
    {
        std::lock_guard lock(app->engine->waker->mutex);
        EXPECT_EQ(app->engine->waker->wake, wake);  // the engine worker wakes the loop after each reply
    }
    std::vector<std::filesystem::path> files;
    const std::string big(4u << 20, 'x');
    for (int i = 0; i < 8; ++i) {
        files.push_back(dir.path / ("f" + std::to_string(i)));
        app->writer->queue_file_write(files.back(), big);
    }
    std::jthread closer([] {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    AppHandler handler(*app);
    (*loop)->run(handler);
    // The run has returned: every queued file is already whole on disk.
    for (const auto& f : files) {
        std::error_code ec;
        EXPECT_EQ(std::filesystem::file_size(f, ec), big.size()) << f;
    }
}

// A failed background write becomes the notice once; the next wait leaves a newer notice alone;
// an error still pending at exit goes to standard error.
TEST(EventLoopGui, WriterErrorsSurfaceOnce) {
    TestDir dir;
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value());
    auto app = app_new(quiet_services(dir.path));
    std::ofstream(dir.path / "plain") << "a file, not a folder";
    AppHandler handler(*app);
    app->writer->queue_file_write(dir.path / "plain/inside.json", "{}");
    app->writer->wait_idle();
    handler.about_to_wait(**loop);
    ASSERT_TRUE(app->notice.has_value());
    EXPECT_TRUE(app->notice->starts_with("Không ghi được tệp: ")) << *app->notice;
    app->notice = "khác";
    handler.about_to_wait(**loop);
    EXPECT_EQ(app->notice, "khác");

    app->writer->queue_file_write(dir.path / "plain/again.json", "{}");
    ::testing::internal::CaptureStderr();
    handler.loop_exiting(**loop);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("[shell] không ghi được tệp khi thoát: ")) << err;
}

// Every about-to-wait does its duties with no window to draw in: the activity reaches the
// account host and the catalog events' switch (which closes an open stream once), the host's
// notices come in, and a lesson practice whose session ended closes on the next wake.
TEST(EventLoopGui, AboutToWaitDoesItsDutiesWithoutAWindow) {
    TestDir dir;
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value());
    auto app = app_new(quiet_services(dir.path));
    app->win = std::make_unique<WindowState>();  // the interface's state; no window, nothing drawn
    app->win->window_occluded = true;
    auto shell = std::make_shared<UiShell>();
    app->win->ui_shell = shell;
    app->host.app_active = true;
    store::CatalogEventsControl& events = *app->host.service.catalog_events;
    const std::uint64_t reconnects = events.reconnect.load();
    app->host.notices.push_back("Tin của tài khoản");
    content::SessionGuard guard = content::new_session_guard();
    guard.generation->fetch_add(1);  // the lesson's viewing session ended
    app->lesson.practice = LessonPracticeOrigin{app->game.session.current, guard};
    shell->board_lent = true;

    AppHandler handler(*app);
    handler.about_to_wait(**loop);
    EXPECT_FALSE(app->app_active);
    EXPECT_FALSE(app->host.app_active);
    EXPECT_FALSE(events.enabled.load());
    EXPECT_EQ(events.reconnect.load(), reconnects + 1);
    EXPECT_EQ(app->notice, "Tin của tài khoản");
    EXPECT_FALSE(app->lesson.practice);
    EXPECT_TRUE(app->close_practice_board);  // left for the next wake
    EXPECT_TRUE(shell->board_lent);

    handler.about_to_wait(**loop);
    EXPECT_FALSE(app->close_practice_board);
    EXPECT_FALSE(shell->board_lent);  // the practice board is closed
    EXPECT_EQ(events.reconnect.load(), reconnects + 1);
}

}  // namespace
}  // namespace velqa::shell

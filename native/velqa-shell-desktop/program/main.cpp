// The program's entry: announce, run a sound test mode when asked, else build
// the application inside the event loop and run it until the loop ends.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "velqa-account-host/scene/scene_session.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/platform/audio_out.hpp"
#include "velqa-shell-desktop/platform/audio_samples.hpp"
#include "velqa-shell-desktop/platform/audio_test_modes.hpp"
#include "velqa-shell-desktop/startup/data_dir.hpp"
#include "velqa-shell-desktop/startup/entry.hpp"
#include "velqa-shell-desktop/startup/startup.hpp"
#include "velqa-shell-desktop/platform/event_loop.hpp"

using namespace velqa::shell;

int main(int argc, char** argv) {
    drop_developer_environment(developer_switches());
    std::printf("%s\n", std::string(kStartLine).c_str());
    std::fflush(stdout);

    switch (test_mode_of(env_bytes("VELQA_TEST"))) {
        case TestMode::AudioDump: run_audio_dump(); return 0;
        case TestMode::LaunchAudio: {
            SamplePack pack;
            run_launch_audio(pack);
            return 0;
        }
        case TestMode::None: break;
    }

    // A launch with record files for a data directory that a running program
    // already serves hands them over and ends before any window opens.
    std::vector<std::string> arguments(argv, argv + argc);
    OneProgram one = settle_one_program(arguments, resolve_data_dir(DataDirEnv::from_process()),
                                        env_bytes("XDG_RUNTIME_DIR"));
    if (one.handed_over) return 0;

    auto loop = EventLoop::create();
    if (!loop) {
        std::fprintf(stderr, "%s\n", loop.error().c_str());
        return 1;
    }

    StartupServices services;
    services.arguments = std::move(arguments);
    services.open_audio = [](SamplePack& pack) { return open_audio_out(pack); };
    std::unique_ptr<App> app = app_new(std::move(services));
    install_repaint_callback(*app, (*loop)->make_repaint_callback());

    {
        AppHandler handler(*app);
        (*loop)->run(handler);
    }
    // No more hand-overs once the loop has ended: a later launch starts afresh.
    one.server.reset();
    // The loop goes first, then the application with its workers and files.
    loop->reset();
    app.reset();
    // A scene lesson's workers end by themselves once its session is gone; they end before the process.
    for (int i = 0; i < 2000 && velqa::accounthost::scene_workers_running() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

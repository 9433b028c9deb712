// Shell test support: opening the program's window, and an engine that is only channels.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "velqa-shell-desktop/platform/window.hpp"

namespace velqa::shell {

// The window's fonts bake on a worker and frames show the loading card until they are in:
// tests that count frames from the first wait for them.
inline void open_window_ready(App& app, EventLoop& loop) {
    open_window(app, loop);
    for (int i = 0; i < 6000 && app.win && !app.win->ui.fonts_ready(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// One wake's results and its frame; when the frame only repeated what the window shows (nothing drawn, next to no time),
// the time a drawn frame takes passes too, at most a frame at 30 a second, as the loop would
// wait for its repaint time or an event: the tests count frames, and a camera's turn, a
// notice's fade or the engine's answer runs on the clock.
inline void paced_frame(App& app, EventLoop& loop) {
    run_wake_results(app);  // as the loop's wake does before its frame
    run_frame(app, loop);
    if (!app.win || !app.win->surface || !app.win->surface->frame_repeated) return;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(33);
    if (app.repaint_time) until = std::min<std::chrono::steady_clock::time_point>(*app.repaint_time, until);
    std::this_thread::sleep_until(until);
}

// Frames until the window would stop drawing by itself (nothing moves, no page switch, no
// camera transition), at most `limit`: under a software renderer each frame costs a good part
// of a second, so a wait for a still picture ends with it. The number of frames drawn.
inline int frames_until_still(App& app, EventLoop& loop, int limit) {
    int drawn = 0;
    while (drawn < limit) {
        paced_frame(app, loop);
        ++drawn;
        if (!app.win || !app.win->continuous_redraw) break;
    }
    return drawn;
}

// A channel the engine client writes into and nothing reads: the test looks at what arrived.
struct FakeEngine {
    std::shared_ptr<engine::CommandChannel> commands = std::make_shared<engine::CommandChannel>();
    std::shared_ptr<engine::ReplyChannel> replies = std::make_shared<engine::ReplyChannel>();
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<engine::WakerCell> waker = std::make_shared<engine::WakerCell>();

    std::vector<engine::EngineCommand> sent() {
        std::vector<engine::EngineCommand> out;
        while (auto c = commands->try_receive()) out.push_back(std::move(*c));
        return out;
    }
};

}  // namespace velqa::shell

// Opening the program's window in tests.
#pragma once
#include <chrono>
#include <thread>

#include "velqa-shell-desktop/platform/window.hpp"

namespace velqa::shell {

// The window's fonts bake on a worker and frames show the loading card until they are in:
// tests that count frames from the first wait for them.
inline void open_window_ready(App& app, EventLoop& loop) {
    open_window(app, loop);
    for (int i = 0; i < 6000 && app.win && !app.win->ui.fonts_ready(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace velqa::shell

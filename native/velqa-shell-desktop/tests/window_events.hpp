// Scripted SDL events for the real window, and board squares found through the camera,
// shared by the window tests.
#pragma once

#include <SDL.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "velqa-shell-desktop/app.hpp"
#include "velqa-shell-desktop/event_loop.hpp"
#include "velqa-shell-desktop/window.hpp"

namespace velqa::shell::testing {

inline void send_button(App& app, EventLoop& loop, bool down, int x, int y, std::uint8_t which = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = which;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    handle_window_event(app, loop, e);
}

// A window point over the centre of a board square (the board world's numbering).
inline std::optional<std::array<int, 2>> square_point(App& app, int file, int rank) {
    int w = 0, h = 0;
    SDL_GetWindowSize(app.window, &w, &h);
    std::optional<std::array<int, 2>> best;
    float best_d = 0.012f;
    const float cx = (float(file) - 4.0f) * 0.06f, cz = (float(rank) - 4.5f) * 0.06f;
    for (int y = 0; y < h; y += 3)
        for (int x = 0; x < w; x += 3)
            if (auto p = cursor_board_point(app, x, y)) {
                const float d = std::hypot((*p)[0] - cx, (*p)[1] - cz);
                if (d < best_d) best_d = d, best = std::array{x, y};
            }
    return best;
}

}  // namespace velqa::shell::testing

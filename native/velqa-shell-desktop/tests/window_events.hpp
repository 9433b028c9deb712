// Scripted SDL events for the real window, and board squares found through the camera,
// shared by the window tests.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/platform/event_loop.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/platform/window_rules.hpp"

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

// A window point over a point of the board plane (within 0.012), the nearest on a 3 px grid.
// The plane is a perspective picture of the board, so its distance to the point has one valley:
// a 12 px grid finds it, and the 3 px grid is searched only around there (each probe unprojects
// through the camera, and a whole-window 3 px search cost a window test seconds of CPU).
inline std::optional<std::array<int, 2>> plane_point(App& app, float cx, float cz) {
    int w = 0, h = 0;
    SDL_GetWindowSize(app.window, &w, &h);
    const auto distance = [&](int x, int y) -> std::optional<float> {
        if (auto p = cursor_board_point(app, x, y)) return std::hypot((*p)[0] - cx, (*p)[1] - cz);
        return std::nullopt;
    };
    std::optional<std::array<int, 2>> coarse;
    float coarse_d = 0.0f;
    for (int y = 0; y < h; y += 12)
        for (int x = 0; x < w; x += 12)
            if (auto d = distance(x, y); d && (!coarse || *d < coarse_d)) coarse_d = *d, coarse = std::array{x, y};
    if (!coarse) return std::nullopt;
    std::optional<std::array<int, 2>> best;
    float best_d = 0.012f;
    constexpr int kReach = 36;
    for (int y = std::max(0, (*coarse)[1] - kReach); y < std::min(h, (*coarse)[1] + kReach + 1); y += 3)
        for (int x = std::max(0, (*coarse)[0] - kReach); x < std::min(w, (*coarse)[0] + kReach + 1); x += 3)
            if (auto d = distance(x, y); d && *d < best_d) best_d = *d, best = std::array{x, y};
    return best;
}

// A window point over the centre of a board square (the board world's numbering).
inline std::optional<std::array<int, 2>> square_point(App& app, int file, int rank) {
    return plane_point(app, (float(file) - 4.0f) * 0.06f, (float(rank) - 4.5f) * 0.06f);
}

// A window point over the top face of a piece standing on the square whose ray meets
// the board plane on another square (a piece further back), searched on a 2 px grid.
inline std::optional<std::array<int, 2>> piece_top_point(App& app, int file, int rank) {
    int w = 0, h = 0;
    SDL_GetWindowSize(app.window, &w, &h);
    const float cx = (float(file) - 4.0f) * 0.06f, cz = (float(rank) - 4.5f) * 0.06f;
    std::optional<std::array<int, 2>> best;
    float best_d = 0.012f;
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
            const auto top = cursor_point_at(app, x, y, board_piece_top_height());
            const auto plane = cursor_board_point(app, x, y);
            if (!top || !plane) continue;
            const auto below = board_square_of_point((*plane)[0], (*plane)[1]);
            if (below && (*below)[0] == file && (*below)[1] == rank) continue;
            const float d = std::hypot((*top)[0] - cx, (*top)[1] - cz);
            if (d < best_d) best_d = d, best = std::array{x, y};
        }
    return best;
}

// The window point (logical pixels) at the centre of the last frame's widget carrying `label`.
inline std::optional<std::array<int, 2>> widget_centre(App& app, std::string_view label) {
    const auto* w = app.win->ui.find_widget(label);
    if (!w || !w->enabled) return std::nullopt;
    int ww = 0, wh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(app.window, &ww, &wh);
    SDL_GL_GetDrawableSize(app.window, &pw, &ph);
    const float scale = pw > 0 ? app.win->pixels_per_point * float(ww) / float(pw) : 1.0f;
    const float cx = (w->rect.min.x + w->rect.max.x) * 0.5f, cy = (w->rect.min.y + w->rect.max.y) * 0.5f;
    return std::array{int(std::lround(cx * scale)), int(std::lround(cy * scale))};
}

inline void send_motion(App& app, EventLoop& loop, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    handle_window_event(app, loop, e);
}

}  // namespace velqa::shell::testing

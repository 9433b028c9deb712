/*
 * Passes file paths from whichever thread queues them to the one that takes them, through one
 * mutex-guarded queue. Without a wake-up installed, paths simply wait for the next take.
 */
#include "velqa-shell-desktop/platform/opened_files.hpp"

#include <mutex>
#include <utility>

#include <SDL.h>

namespace velqa::shell {
namespace {

struct OpenedFiles {
    std::mutex mutex;
    std::vector<std::filesystem::path> paths;
    RepaintCallback wake;
};

OpenedFiles& opened_files() {
    static OpenedFiles queue;
    return queue;
}

}  // namespace

void queue_opened_file(std::filesystem::path path) {
    RepaintCallback wake;
    {
        auto& q = opened_files();
        std::lock_guard lock(q.mutex);
        q.paths.push_back(std::move(path));
        wake = q.wake;
    }
    // Called after the lock is released, so the callback may itself take the queue without
    // deadlock.
    if (wake && *wake) (*wake)();
}

std::vector<std::filesystem::path> take_opened_files() {
    auto& q = opened_files();
    std::lock_guard lock(q.mutex);
    return std::exchange(q.paths, {});
}

void install_opened_files_waker(RepaintCallback wake) {
    // Declared outside the locked block so the old wake-up is released after the mutex.
    RepaintCallback old;
    {
        auto& q = opened_files();
        std::lock_guard lock(q.mutex);
        old = std::exchange(q.wake, std::move(wake));
    }
}

bool is_app_active(SDL_Window* window) {
    if (!on_main_thread() || window == nullptr) return false;
    return (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

}  // namespace velqa::shell

/*
 * Looks up the window's X11 id through SDL, starts the import tool with that id and the output
 * path, and blocks until it exits.
 */
#include "velqa-shell-desktop/platform/window_shot.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <spawn.h>
#include <sys/wait.h>
#include <cerrno>
#include <string>

extern char** environ;

namespace velqa::shell {

void shoot_system_window(SDL_Window* window, const std::filesystem::path& png) {
    SDL_SysWMinfo info;
    // SDL reads this version to know the struct's layout, so it must be set before the query.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || info.info.x11.window == 0)
        return;
    // By absolute path with an argv: no shell and no search path.
    std::string tool = "/usr/bin/import", flag = "-window", id = std::to_string(info.info.x11.window);
    std::string out = png.string();
    char* argv[] = {tool.data(), flag.data(), id.data(), out.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ) != 0) return;
    int status = 0;
    // A signal can interrupt the wait; trying again ensures the child is reaped and has finished
    // with the file.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

}  // namespace velqa::shell

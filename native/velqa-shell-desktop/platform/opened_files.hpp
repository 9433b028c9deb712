// Files the desktop asks the running program to open, and whether the program
// is the active application.
//
// The queue is process-wide: paths are appended under its mutex and the loop
// is woken through the callback installed last; the frame step takes the
// whole queue and imports it like dropped files. On this desktop a file
// opened while the program runs reaches it as a later launch, which hands its
// paths over the instance socket (instance_socket.hpp) to this queue.
#pragma once

#include <filesystem>
#include <vector>

#include "velqa-shell-desktop/platform/event_loop.hpp"

struct SDL_Window;

namespace velqa::shell {

void queue_opened_file(std::filesystem::path path);
std::vector<std::filesystem::path> take_opened_files();
// Replaces (and releases) the wake-up held before.
void install_opened_files_waker(RepaintCallback wake);

// Only on the main thread, and only while our window holds input focus.
bool is_app_active(SDL_Window* window);

}  // namespace velqa::shell

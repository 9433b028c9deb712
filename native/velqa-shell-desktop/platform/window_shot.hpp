// The window's own picture as the window system shows it, beside the frame capture mode
// reads back: ImageMagick's `import` takes it from the X server. Main thread; waits for the
// tool. Nothing happens without an X window or without the tool; its output is not read.
#pragma once

#include <filesystem>

struct SDL_Window;

namespace velqa::shell {

void shoot_system_window(SDL_Window* window, const std::filesystem::path& png);

}  // namespace velqa::shell

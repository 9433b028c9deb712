// Window events of SDL2 as toolkit input. Window coordinates are points (the window is
// created high-DPI aware, so pixels = points x pixels-per-point).
#pragma once
#include <optional>
#include <vector>

#include "velqa-ui/context.hpp"

union SDL_Event;

namespace velqa::ui {

// Appends what `e` means to the toolkit (nothing for events it does not use).
void append_sdl_event(const SDL_Event& e, std::vector<InputEvent>& out);
// The toolkit key of an SDL key code, if it has one.
std::optional<Key> key_from_sdl(int sdl_keycode);

}  // namespace velqa::ui

// Another program's window for the window tests (built on its own: Xlib's macros stay out of
// the test units).
#pragma once

namespace velqa::shell::testing {

// A window on a display connection of its own takes the keyboard focus, as a file dialog
// does, and closes: with no window manager the focus falls to the root window. False when the
// display cannot be opened.
bool foreign_window_takes_focus_and_closes();

}  // namespace velqa::shell::testing

/*
 * Drives a bare X11 window through map, focus and destroy, syncing with the server between the
 * steps.
 */
#include "foreign_window.hpp"

#include <X11/Xlib.h>

namespace velqa::shell::testing {

bool foreign_window_takes_focus_and_closes() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 400, 300, 0, 0, 0);
    XSelectInput(d, w, StructureNotifyMask);
    XMapWindow(d, w);
    // Focusing a window that is not yet viewable is a BadMatch error, so wait for MapNotify.
    for (XEvent e;;) {
        XWindowEvent(d, w, StructureNotifyMask, &e);
        if (e.type == MapNotify) break;
    }
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    XDestroyWindow(d, w);
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

}  // namespace velqa::shell::testing

// The manager page's 3D board preview: after each frame the shell reads the screen's
// `board_preview` (where the board shows, as fractions of the window) and, when
// `preview_changed` is set, puts the previewed game on the board. The board is lent like
// the record screen's: the personal game's world is set aside in `practice_world` once and
// comes back when the preview goes or the manager is left. Main thread only.
#pragma once

#include <optional>

#include "velqa-scene/camera.hpp"

namespace velqa::shell {

struct App;
struct UiShell;

// True while the library manager itself (not the shelf, nor the unlock prompt) is shown.
bool library_manager_shown(const App& app);
// The viewport the scene takes after a manager frame: the preview's rectangle on the wide
// page (the narrow arrangement keeps the last one but shows no board), the whole window
// otherwise, nothing when the manager is not shown. `window_width` is in points.
std::optional<scene::BoardViewport> library_preview_viewport(const App& app, float window_width);
// Whether that viewport is the preview's rectangle on the wide page, which covers the rest of
// the window: the scene shows only through it.
bool library_preview_only_in_viewport(const App& app, float window_width);
// The preview game onto the board when it changed; the board back when the preview or the
// manager went. A game that does not open leaves the board as it is.
void follow_library_preview(App& app, UiShell& shell);
// Each frame: the manager's preview and the shelf's open collection both borrow the board;
// the one no longer shown gives it back before the other takes it.
void sync_library_boards(App& app, UiShell& shell);
// The personal world back from the preview, before another screen (the record screen opening
// a library game) borrows the board; nothing when the preview does not hold it.
void return_library_board(App& app, UiShell& shell);

}  // namespace velqa::shell

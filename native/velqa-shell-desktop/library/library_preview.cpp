/*
 * Lends the board to the game previewed in the library manager and gives it back afterwards. Once
 * per call, follow_library_preview compares the wanted game with the last one loaded. The first
 * preview moves the personal world into practice_world, later ones replace just the shown world,
 * and board_lent records that a return is due.
 */
#include "velqa-shell-desktop/library/library_preview.hpp"


#include <utility>

#include "velqa-screens/library/library_screen.hpp"
#include "velqa-shell-desktop/hosts/shell_ops.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/library/shelf_board.hpp"
#include "velqa-shell-desktop/record/record_board.hpp"
#include "velqa-shell-desktop/startup/app.hpp"

namespace velqa::shell {

// The flag is cleared as it is read, so repeated calls give the board back once.
void return_library_board(App& app, UiShell& shell) {
    if (!app.root) return;
    LibraryHost& lib = app.root->library;
    lib.preview.pending_key.reset();  // shown again, the preview is loaded again
    if (std::exchange(lib.board_lent, false)) return_board_from_library(app, shell);
}

bool library_manager_shown(const App& app) {
    return app.library_screen_open && app.root && app.root->library_manager && !app.library.needs_password;
}

// None when the manager is hidden; the full area (0, 0, 1, 1) when the window is narrow or no
// preview rectangle is set.
std::optional<scene::BoardViewport> library_preview_viewport(const App& app, float window_width) {
    if (!library_manager_shown(app)) return std::nullopt;
    const auto& r = app.root->library.manager.screen.board_preview;
    if (!r || window_width < screens::kLibraryWideWidth) return scene::BoardViewport{0.0f, 0.0f, 1.0f, 1.0f};
    return scene::BoardViewport{r->x, r->y, r->width, r->height};
}

bool library_preview_only_in_viewport(const App& app, float window_width) {
    return library_manager_shown(app) && app.root->library.manager.screen.board_preview &&
           window_width >= screens::kLibraryWideWidth;
}

void follow_library_preview(App& app, UiShell& shell) {
    if (!app.root) return;
    LibraryHost& lib = app.root->library;
    // Someone else took the personal world back (Escape closes the library that way).
    if (lib.board_lent && !app.practice_world) {
        lib.board_lent = false;
        lib.preview.pending_key.reset();
    }
    screens::LibraryScreenState& screen = lib.manager.screen;
    if (!library_manager_shown(app)) {
        screen.preview_changed = false;
        return_library_board(app, shell);
        return;
    }
    // A changed preview, or the manager shown again after another screen had the board.
    const bool changed = std::exchange(screen.preview_changed, false);
    // Nothing to do while the same game is wanted. Returning the board empties pending_key, so the
    // same game then differs and loads again.
    if (!changed && lib.preview.pending_key == screen.preview_game) return;
    if (!screen.preview_game || !app.record_library) {
        return_library_board(app, shell);
        return;
    }
    lib.preview.preview_requested = true;
    lib.preview.pending_key = *screen.preview_game;
    std::optional<world::BoardWorld> world = library_preview_world(lib.preview, *app.record_library);
    // Without a world the board keeps what it was showing.
    if (!world) return;
    // The viewer keeps where the previewed game is listed: its folder, page and total.
    const screens::LibraryViewState& listed = lib.manager.view;
    const std::uint64_t total = listed.cached_view ? listed.cached_view->total : 0;
    // Page and total are capped, not cut: 5000000000 becomes 4294967295, where a plain cast would
    // give 705032704.
    library_breadcrumb(lib.preview, *app.record_library, listed.filter.scope.folder,
                       std::uint32_t(std::min<std::uint64_t>(listed.filter.page, UINT32_MAX)),
                       std::uint32_t(std::min<std::uint64_t>(total, UINT32_MAX)));
    // Must come before app.world is replaced, since the specs and clocks are taken from it.
    world::BoardWorld shown = world::board_world_inherit_shard_specs(std::move(*world), app.world);
    shown.time_scale = app.world.time_scale;
    shown.world_clock = app.world.world_clock;
    shown.physics_clock = app.world.physics_clock;
    // The personal game's world waits in practice_world (once) with its return node.
    if (app.practice_world) {
        app.world = std::move(shown);
    } else {
        // Taken while app.world is still the personal game, before the exchange below.
        shell.practice_marker = current_return_node(app, shell);
        app.practice_world = std::exchange(app.world, std::move(shown));
    }
    lib.board_lent = true;
}

// The preview takes the board after the shelf's sync and gives it back before it.
void sync_library_boards(App& app, UiShell& shell) {
    if (library_manager_shown(app)) {
        sync_shelf_board(app, shell);
        follow_library_preview(app, shell);
    } else {
        follow_library_preview(app, shell);
        sync_shelf_board(app, shell);
    }
}

}  // namespace velqa::shell

/*
 * Keeps the 3D board in step with the shelf's open collection and gives the personal game its
 * world back afterwards. The sync compares the open game's key and node with the pair last shown,
 * so a frame without a change stops at that comparison. On a change it replaces the world outright
 * for a newly opened entry, and plans steps when only the node moved. The viewport function turns
 * the placement reported by the view into window fractions, and the menu closer works from the
 * topmost layer down.
 */
#include "velqa-shell-desktop/library/shelf_board.hpp"

#include <utility>

#include "velqa-core/rules.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/library/library_host.hpp"
#include "velqa-shell-desktop/record/record_board.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/study/study_wiring.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::shell {
namespace {

// The personal game's world goes aside (kept when no other board holds that place) and a
// fresh board with the same clocks, pace and shards stands in.
void lend_board_to_shelf(App& app, UiShell& shell) {
    world::BoardWorld fresh = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    // The shards, pace and clocks must be read before the exchange below moves `app.world` away.
    fresh = world::board_world_inherit_shard_specs(std::move(fresh), app.world);
    fresh.time_scale = app.world.time_scale;
    fresh.world_clock = app.world.world_clock;
    fresh.physics_clock = app.world.physics_clock;
    // A filled `practice_world` already holds the personal game; storing into it again would
    // replace that game with a borrowed board.
    if (!app.practice_world) {
        // The return node is taken first, because after the exchange `app` already holds the fresh
        // board.
        shell.practice_marker = current_return_node(app, shell);
        app.practice_world = std::exchange(app.world, std::move(fresh));
    } else {
        app.world = std::move(fresh);
    }
}

}  // namespace

// Returns true when something was closed. Closing a popup does not end the call but sets `closed`,
// which keeps the inspector, the manager's notice or the shelf's dialog for a later call.
bool close_library_menus(App& app, ui::Context& ui) {
    // The topmost first: the window's notice is drawn over everything of the library.
    if (app.notice && notice_in_dialog(app)) {
        app.notice.reset();
        return true;
    }
    bool closed = false;
    if (ui.popup_open()) {
        ui.close_popups();
        closed = true;
    }
    if (!app.root) return closed;
    LibraryHost& lib = app.root->library;
    if (app.root->library_manager) {
        screens::LibraryViewState& view = lib.manager.view;
        if (view.inspector && !closed) {
            view.inspector.reset();
            view.inspector_note.reset();
            view.cached_view.reset();
            return true;
        }
        if (view.notice && !app.root->import_run && !closed) {
            view.notice.reset();
            view.cached_view.reset();
            return true;
        }
        // The call stands left of `||` so that it runs even when a popup was closed; the other way
        // round it would be skipped.
        closed = screens::library_screen_escape(lib.manager.screen) || closed;
    } else if (lib.shelf.dialog && !closed) {
        lib.shelf.dialog.reset();
        closed = true;
    }
    return closed;
}

bool shelf_collection_shown(const App& app) {
    return app.library_screen_open && app.root && !app.root->library_manager &&
           app.root->library.shelf.open_game.has_value();
}

void sync_shelf_board(App& app, UiShell& shell) {
    if (!app.root) return;
    ShelfBoardState& board = app.root->library.shelf_host.board;
    if (!shelf_collection_shown(app)) {
        if (!board.lent) return;
        // The reset drops the queued steps and the shown node along with `lent`, so the next
        // collection counts as a first showing.
        board = ShelfBoardState{};
        // A library closed by Escape has given the board back already.
        return_board_from_library(app, shell);
        return;
    }
    const screens::ShelfState& s = app.root->library.shelf;
    const bool first = !board.lent;
    if (first) {
        lend_board_to_shelf(app, shell);
        board.lent = true;
    }
    if (!first && board.shown_node && *board.shown_node == s.open_game->current && board.shown_game == s.game_key)
        return;
    // Compared before the next line overwrites `shown_game`. The node is also recorded before the
    // record is opened, so a position that fails gives its notice once and is not tried again each
    // frame.
    const bool other_game = board.shown_game != s.game_key;
    board.shown_game = s.game_key;
    board.shown_node = s.open_game->current;
    auto target = world::world_at_record_node(*s.open_game);
    if (!target) {
        app.notice = target.error();
        return;
    }
    target->paused = false;
    if (first || other_game) {
        // Another entry starts from its own position: no steps from the last one.
        board.steps = {};
        world::BoardWorld next = world::board_world_inherit_shard_specs(std::move(*target), app.world);
        next.time_scale = app.world.time_scale;
        next.world_clock = app.world.world_clock;
        next.physics_clock = app.world.physics_clock;
        app.world = std::move(next);
        return;
    }
    (void)world::plan_board_steps(board.steps, app.world, std::move(*target));
}

void open_shelf_review(App& app, UiShell& shell) {
    if (!app.root) return;
    const std::optional<record::Session> game = screens::shelf_take_pending_open(app.root->library.shelf);
    if (!game || !app.study_wiring) return;
    start_review_of(app, shell, *game);
    shell.review_view_open = true;
}

std::optional<scene::BoardViewport> shelf_board_viewport(const App& app, float lw, float lh) {
    // The negated comparison turns away NaN as well as zero and negative sizes, which the
    // divisions below rely on.
    if (!shelf_collection_shown(app) || !(lw > 0.0f) || !(lh > 0.0f)) return std::nullopt;
    const ShelfHostState& host = app.root->library.shelf_host;
    if (!host.viewer) return std::nullopt;
    const auto [fx, fy, fw, fh] = *host.viewer;
    // For a shelf from x 200 to 1000 in a window 1000 wide, a placement with fx 0.25 and fw 0.5
    // gives x (200 + 200) / 1000 = 0.4 and width 400 / 1000 = 0.4.
    const ui::Rect r = host.rect;
    return scene::BoardViewport{(r.min.x + fx * r.width()) / lw, (r.min.y + fy * r.height()) / lh, fw * r.width() / lw,
                                fh * r.height() / lh};
}

}  // namespace velqa::shell

/*
 * Turns a click at window coordinates into a selection or a move on the board. handle_board_click
 * first rules out the screens and states where the board takes no clicks, then maps the point to a
 * square and compares what stands there with the side to move. A move travels one of two ways:
 * with a record open it goes through play_board_move into the record's session, otherwise straight
 * to the world as a command. Both work on the piece held in the world's selection, so a piece has
 * to be selected before a target square means anything.
 */
#include "velqa-shell-desktop/board_click.hpp"

#include "velqa-core/notation.hpp"
#include "velqa-render/ui/context_queries.hpp"
#include "velqa-shell-desktop/board_pointer.hpp"
#include "velqa-shell-desktop/record_wiring.hpp"
#include "velqa-shell-desktop/ui_actions.hpp"
#include "velqa-shell-desktop/window.hpp"
#include "velqa-shell-desktop/window_rules.hpp"
#include "velqa-world/session_board.hpp"
#include "velqa-world/world_commands.hpp"

namespace velqa::shell {
namespace {

RecordScreenState* open_record(App& app) {
    return app.record_wiring && app.record_wiring->view.state ? app.record_wiring->view.state.get() : nullptr;
}

const core::Piece* piece_with_id(const world::BoardWorld& world, std::uint8_t id) {
    for (const auto& p : world.pieces)
        if (p.id == id) return &p;
    return nullptr;
}

}  // namespace

// The target file lies in bits 0 to 7, the target rank in bits 8 to 15 and the piece id in bits 16
// to 23. The start square is where the piece stands now, so the text has to be made before the
// move is played. An id that no piece has gives an empty text.
std::string packed_move_text(const App& app, std::uint32_t packed) {
    const core::Piece* p = piece_with_id(app.world, std::uint8_t(packed >> 16));
    if (!p) return {};
    const auto square = [](unsigned file, unsigned rank) {
        // Ranks count downwards in the text: file 7, rank 2 becomes "h7", and rank 0 becomes '9'.
        return std::string{char('a' + file), char('0' + (9 - rank))};
    };
    return square(p->file, p->rank) + square(packed & 0xFF, (packed >> 8) & 0xFF);
}

bool play_board_move(App& app, std::uint32_t packed) {
    const auto piece = std::uint8_t(packed >> 16);
    const std::string text = packed_move_text(app, packed);
    RecordScreenState* st = open_record(app);
    if (st && st->compose && !text.empty() && world::record_node_accepts_move(st->session, text)) {
        std::optional<std::string> vietnamese;
        if (auto mv = core::parse_uci_move(app.world.pieces, app.world.side_to_move, text))
            vietnamese = core::format_move_vietnamese(app.world.pieces, *mv);
        // The node count before and after tells whether the tree grew; a played move that adds no
        // node does not mark the record as changed.
        const std::size_t before = record::count_subtree_nodes(st->session.record.root);
        if (auto played = record::session_play_move(st->session, text, vietnamese); played) {
            if (record::count_subtree_nodes(st->session.record.root) > before) mark_record_changed(*st);
            RecordWiring& wiring = *app.record_wiring;
            if (wiring.services.rebuild_board) wiring.services.rebuild_board(*st);
            mirror_record_host(app, wiring);
            return true;
        }
    }
    // Reached with no composing record, an empty text, or a move that the node or the session
    // refused: the piece is selected instead.
    world::board_world_apply(app.world, world::WorldCommand::select(piece));
    return false;
}

void handle_board_click(App& app, double x, double y) {
    if (!app.win) return;
    WindowState& w = *app.win;
    if (app.library_screen_open || (w.ui_shell && w.ui_shell->review_view_open)) return;
    RecordScreenState* record = open_record(app);
    if (record) {
        if (record->setup || !record->compose) return;
    } else if (w.ui_shell && w.ui_shell->opening_tree_mode) {
        return;  // the tree screen's board answers through its own commands
    } else if (w.home.screen != render::Screen::Play || w.home.switching() ||
               !std::holds_alternative<std::monostate>(w.home.replace_pending)) {
        return;
    }
    const world::BoardWorld& world = app.world;
    if (world.paused || world.result != world::BoardResult::Ongoing || engine_to_move(world)) return;
    if (w.surface->scene_surface.scene) {
        // With a record open, a dialog or a pointer off the board stops the click; otherwise the
        // interface's own use of the pointer does.
        if (record ? render::open_dialog_ids(w.ui) || pointer_outside_board(app, x, y) : w.ui.is_using_pointer())
            return;
    }
    const auto point = cursor_board_point(app, x, y);
    if (!point) return;
    const auto square = board_square_of_point((*point)[0], (*point)[1]);
    if (!square) return;
    const auto file = std::uint8_t((*square)[0]), rank = std::uint8_t((*square)[1]);
    const core::Piece* on_square = nullptr;
    for (const auto& p : world.pieces)
        if (p.file == file && p.rank == rank) on_square = &p;
    // A piece of the side to move is selected even when another one already is, so this click
    // switches the selection and is not tried as a move.
    if (on_square && on_square->side == world.side_to_move) {
        world::board_world_apply(app.world, world::WorldCommand::select(on_square->id));
        return;
    }
    if (!world.selected) return;
    if (record) {
        (void)play_board_move(app, pack_board_move(file, rank, *world.selected));
        return;
    }
    world::board_world_apply(app.world, world::WorldCommand::move(core::Move{file, rank, *world.selected}));
}

}  // namespace velqa::shell

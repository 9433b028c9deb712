/*
 * Turns a board click into a selection, a move or a step in the opening tree. handle_board_click
 * first rules out states and pointer positions that take no click, then finds the square and acts
 * for the record, the tree or the personal game, in that order of precedence. The world's
 * selection links one click to the next: the first selects a piece, a later one sends it to a
 * square. Record and tree moves are tested against their session as coordinate text, while the
 * personal game's move goes to the world as a command.
 */
#include "velqa-shell-desktop/platform/board_click.hpp"

#include "velqa-app/study/opening.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-screens/opening/opening_editor.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-shell-desktop/hosts/shell_ops.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/platform/board_pointer.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/platform/window_rules.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/study/study_wiring.hpp"
#include "velqa-ui/context_queries.hpp"
#include "velqa-world/session_board.hpp"
#include "velqa-world/world_commands.hpp"

namespace velqa::shell {
namespace {

// Null when there is no wiring or no state. A non-null result puts the click in record mode, even
// if tree mode is on as well.
RecordScreenState* open_record(App& app) {
    return app.record_wiring && app.record_wiring->view.state ? app.record_wiring->view.state.get() : nullptr;
}

// The result points into world.pieces, so it must not be kept across a command that may change the
// pieces.
const core::Piece* piece_with_id(const world::BoardWorld& world, std::uint8_t id) {
    for (const auto& p : world.pieces)
        if (p.id == id) return &p;
    return nullptr;
}

// Either flag is enough: the app's own state or the one held by the window's shell.
bool in_tree_mode(const App& app) {
    return opening_tree_mode(app) || (app.win && app.win->ui_shell && app.win->ui_shell->opening_tree_mode);
}

// The note typed in the editor lands on its node before a board move changes the node.
void commit_typed_note(App& app) {
    if (!app.root) return;
    if (auto note = screens::board_move_note_commit(app.root->opening, app.opening_store))
        (void)run_opening_tree_command(app, *note);
}

void go_to_node(App& app, record::NodeId id) {
    // Going to the current node again moves nowhere, so the typed note is left alone, but the
    // command below still runs.
    if (app.opening_store.open && id != app.opening_store.open->current) commit_typed_note(app);
    (void)run_opening_tree_command(app, app::OpeningTreeCommand{app::GoToNode{id}});
}

// The tree's child moves a click designates: those leaving the clicked square when it holds
// the selected piece, those ending there when it holds no own piece and nothing is selected.
std::vector<app::ChildMove> designated_children(const App& app, std::uint8_t file, std::uint8_t rank,
                                                const core::Piece* on_square) {
    const world::BoardWorld& world = app.world;
    const bool selected_here = on_square && world.selected == on_square->id;
    // An empty square counts as not own, so it can be the destination of a child move.
    const bool own = on_square && on_square->side == world.side_to_move;
    std::vector<app::ChildMove> out;
    for (const app::ChildMove& c : app::opening_tree_child_moves(app.opening_store)) {
        if (selected_here && c.from_file == file && c.from_rank == rank) out.push_back(c);
        // This needs an empty selection and the test above needs a selected piece, so no child is
        // added twice.
        if (!own && !world.selected && c.to_file == file && c.to_rank == rank) out.push_back(c);
    }
    return out;
}

// A move of the selected piece on the tree's board: played into the tree, or, when the
// tree's position refuses it, the single child move ending on the square (else the current
// node again, which drops the selection); during training the trainer judges it.
void tree_board_move(App& app, std::uint8_t file, std::uint8_t rank, std::uint8_t piece) {
    const record::Session& tree = *app.opening_store.open;
    // The text is built from the piece's present square, so it is made before any command moves
    // the piece.
    const std::string uci = core::format_move_uci(app.world.pieces, core::Move{file, rank, piece});
    const bool accepted = world::record_node_accepts_move(tree, uci);
    if (opening_training_active(app)) {
        if (!accepted) {
            // The piece is already selected; selecting it again drops the selection, and the
            // trainer never gets a move the position refuses.
            world::board_world_apply(app.world, world::WorldCommand::select(piece));
            return;
        }
        answer_training_move(app, uci, PendingTrainingAnswer{file, rank, piece});
        return;
    }
    if (accepted) {
        commit_typed_note(app);
        // The add-branch dialog asked for this move: it closes as after a typed one.
        if (app.root) app.root->opening.add_dialog_open = false;
        (void)run_opening_tree_command(app, app::OpeningTreeCommand{app::PlayMove{uci}});
        return;
    }
    // Holds the last match and is read only when exactly one was counted. If two pieces have child
    // moves ending on the clicked square, ending is 2 and the tree stays at its current node.
    std::optional<record::NodeId> only;
    int ending = 0;
    for (const app::ChildMove& c : app::opening_tree_child_moves(app.opening_store))
        if (c.to_file == file && c.to_rank == rank) ++ending, only = c.id;
    go_to_node(app, ending == 1 ? *only : tree.current);
}

}  // namespace

std::string packed_move_text(const App& app, std::uint32_t packed) {
    // With file 4, rank 7 and piece 3 the packed value is 4 + 1792 + 196608 = 198404, and shifting
    // right by 16 gives back 3. The origin is not packed; it comes from the piece's place on the
    // board.
    const core::Piece* p = piece_with_id(app.world, std::uint8_t(packed >> 16));
    if (!p) return {};
    const auto square = [](unsigned file, unsigned rank) {
        // File 1, rank 7 gives "b2": letters count up from a, digits count down from 9, so rank 0
        // is 9 and rank 9 is 0.
        return std::string{char('a' + file), char('0' + (9 - rank))};
    };
    return square(p->file, p->rank) + square(packed & 0xFF, (packed >> 8) & 0xFF);
}

// An empty text, a record not being edited, a refused move and a failed play all fall through to
// the same end, where the selection is dropped and the result is false.
bool play_board_move(App& app, std::uint32_t packed) {
    const auto piece = std::uint8_t(packed >> 16);
    const std::string text = packed_move_text(app, packed);
    RecordScreenState* st = open_record(app);
    if (st && st->compose && !text.empty() && world::record_node_accepts_move(st->session, text)) {
        std::optional<std::string> vietnamese;
        // The notation needs the pieces as they stand before the move, so it is formed ahead of
        // playing and of the board rebuild.
        if (auto mv = move_from_uci_text(st->session, text))
            vietnamese = core::format_move_vietnamese(app.world.pieces, *mv);
        // The node count tells a new move from a followed one: 12 nodes becoming 13 marks the
        // record changed, while 12 staying 12 only moved along an existing line.
        const std::size_t before = record::count_subtree_nodes(st->session.record.root);
        if (auto played = record::session_play_move(st->session, text, vietnamese); played) {
            if (record::count_subtree_nodes(st->session.record.root) > before) mark_record_changed(*st);
            RecordWiring& wiring = *app.record_wiring;
            if (wiring.services.rebuild_board) wiring.services.rebuild_board(*st);
            mirror_record_host(app, wiring);
            return true;
        }
    }
    world::board_world_apply(app.world, world::WorldCommand::select(piece));
    return false;
}

// Each early return leaves the world and the selection as they were.
void handle_board_click(App& app, double x, double y) {
    if (!app.win) return;
    WindowState& w = *app.win;
    if (app.library_screen_open || (w.ui_shell && w.ui_shell->review_view_open)) return;
    RecordScreenState* record = open_record(app);
    if (record) {
        // A record on screen takes moves only while it is being edited, and not while its set-up
        // board is open, which has its own press handling.
        if (record->setup || !record->compose) return;
    } else if (in_tree_mode(app)) {
        // The trainer's dialogs and its expanded graph keep the board from taking a move.
        if (!app.opening_store.open || (app.root && screens::opening_board_blocked(app.root->opening))) return;
    } else if (w.home.screen != screens::Screen::Play || w.home.switching() ||
               !std::holds_alternative<std::monostate>(w.home.replace_pending)) {
        return;
    }
    const world::BoardWorld& world = app.world;
    // These stops hold for all three modes, the record and the tree included.
    if (world.paused || world.result != world::BoardResult::Ongoing || engine_to_move(world)) return;
    const bool tree = !record && in_tree_mode(app);
    if (w.surface->scene_surface.scene) {
        // Each mode has its own test for a pointer held by the interface. The record and the tree
        // also refuse a click outside the board's rectangle, as their board fills only part of the
        // window.
        const bool claimed = record ? record_pointer_test(w.ui, *record, kRecordScreenByte) ||
                                          pointer_outside_board(app, x, y)
                             // The graph's floating search field is a window too: only one over the
                             // pointer (a dialog's scrim covers all) keeps the click.
                             : tree ? ui::front_window_at(w.ui, ui::Vec2{float(x / w.pixels_per_point),
                                                                         float(y / w.pixels_per_point)}) ||
                                          pointer_outside_board(app, x, y)
                                    : w.ui.is_using_pointer();
        if (claimed) return;
    }
    const auto square = cursor_board_square(app, x, y, world.pieces);
    if (!square) return;
    const auto file = std::uint8_t((*square)[0]), rank = std::uint8_t((*square)[1]);
    const core::Piece* on_square = nullptr;
    for (const auto& p : world.pieces)
        if (p.file == file && p.rank == rank) on_square = &p;
    if (tree && !opening_training_active(app)) {
        // One match is followed at once. With two or more the click goes on to the ordinary
        // selection below, so the user can say which piece is meant. Training skips this shortcut,
        // so that every answer goes through the trainer.
        if (const auto children = designated_children(app, file, rank, on_square); children.size() == 1) {
            go_to_node(app, children[0].id);
            return;
        }
    }
    // Comes before the move steps, so clicking another own piece changes the selection and is
    // never tried as a move onto it.
    if (on_square && on_square->side == world.side_to_move) {
        world::board_world_apply(app.world, world::WorldCommand::select(on_square->id));
        return;
    }
    // The moves below dereference the selection and rely on this test.
    if (!world.selected) return;
    if (record) {
        (void)play_board_move(app, pack_board_move(file, rank, *world.selected));
        return;
    }
    if (tree) {
        tree_board_move(app, file, rank, *world.selected);
        return;
    }
    world::board_world_apply(app.world, world::WorldCommand::move(core::Move{file, rank, *world.selected}));
}

}  // namespace velqa::shell

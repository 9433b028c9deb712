/*
 * Collects the arrows and rings for one frame from a single source, chosen by order: the open
 * record, the shelf's collection, the opening tree, a review card's answer, then the engine's
 * hint. The first source that applies returns at once, even with an empty list, so nothing of a
 * later one shows through. The list is built anew on each call, from the application's state,
 * which is not changed.
 */
#include "velqa-shell-desktop/hosts/board_arrows.hpp"

#include "velqa-app/study/opening.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-shell-desktop/library/library_host.hpp"
#include "velqa-shell-desktop/library/shelf_board.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/study/review_card.hpp"
#include "velqa-shell-desktop/study/study_wiring.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::shell {
namespace {

// The lesson board's arrows and rings, while the record screen stands where the lesson's
// board does. A ring names its piece by the id it has in the lesson node's position, so that
// position says where it stands.
void add_lesson_marks(std::vector<scene::SceneArrow>& out, const App& app, const record::Session& shown) {
    const LessonShellState& l = app.lesson;
    if (!l.lesson_active || !l.board || !l.board->shown) return;
    const record::Session& lesson = *l.board->shown;
    // The marks belong to one node of one game, so both the current node and the starting position
    // must agree with the record on screen.
    if (lesson.current != shown.current || lesson.record.start_fen != shown.record.start_fen) return;
    std::optional<core::Position> position;
    for (const app::BoardOverlayMark& m : app::lesson_board_marks(*l.board)) {
        if (m.kind == app::BoardOverlayMark::kArrow) {
            out.push_back({scene::SceneArrowKind::FlatArrow, {m.from_file, m.from_rank}, {m.to_file, m.to_rank},
                           m.colour, m.index});
            continue;
        }
        if (m.kind != app::BoardOverlayMark::kRing || !l.board->view.node_id) continue;
        // The position is parsed at the first ring and reused for the later ones; a lesson with
        // arrows alone does not parse it. When the node or its position cannot be read, the ring
        // is skipped and the arrows stay.
        if (!position) {
            const lesson::LessonTreeNode* node = lesson::lesson_bundle_find_node(l.board->bundle, *l.board->view.node_id);
            if (!node) continue;
            auto parsed = core::parse_fen_position(node->fen);
            if (!parsed) continue;
            position = std::move(*parsed);
        }
        for (const core::Piece& p : position->pieces)
            if (p.id == m.id) {
                const world::MarkSquare at{std::uint8_t(p.file), std::uint8_t(p.rank)};
                // A ring has one square, given as both its start and its end.
                out.push_back({scene::SceneArrowKind::Ring, at, at, app::kLessonArrowColour, 0});
                break;
            }
    }
}

void add_children(std::vector<scene::SceneArrow>& out, const std::vector<world::BoardArrow>& arrows) {
    for (const world::BoardArrow& a : arrows) out.push_back(scene::scene_arrow_of(a));
}

}  // namespace

std::vector<scene::SceneArrow> frame_board_arrows(const App& app) {
    std::vector<scene::SceneArrow> out;
    if (app.record_wiring && app.record_wiring->view.state) {
        const RecordScreenState& st = *app.record_wiring->view.state;
        // While a position is being set up the list stays empty.
        if (!st.setup) add_children(out, world::record_node_child_arrows(st.session));
        if (!st.setup) add_lesson_marks(out, app, st.session);
        return out;
    }
    if (shelf_collection_shown(app)) {
        add_children(out, world::record_node_child_arrows(*app.root->library.shelf.open_game));
        return out;
    }
    // The mode may be on in the application's state or in the window's shell; either is enough.
    const bool tree = opening_tree_mode(app) || (app.win && app.win->ui_shell && app.win->ui_shell->opening_tree_mode);
    if (tree) {
        // Training shows no child moves, which would give the answers away.
        if (opening_training_active(app)) return out;
        for (const app::ChildArrow& c : app::opening_tree_child_arrows(app.opening_store))
            out.push_back(
                scene::scene_arrow_of({2, c.from_file, c.from_rank, c.to_file, c.to_rank, c.index, c.r, c.g, c.b}));
        return out;
    }
    if (!normal_play(app)) return out;
    // A review card's shown answer, from the card's position.
    if (const auto sq = review_answer_squares(app)) {
        out.push_back({scene::SceneArrowKind::FlatArrow, {(*sq)[0], (*sq)[1]}, {(*sq)[2], (*sq)[3]}, kHintArrowColour, 0});
        return out;
    }
    if (!app.engine || !app.engine->hint_move) return out;
    // Learning mode's first hint stage is text only.
    const auto* shell = app.win ? app.win->ui_shell.get() : nullptr;
    // Without a window shell there is no stage to read, so the arrow is drawn.
    if (app.game.session.settings.learning_mode && shell && shell->hint_stage < 2) return out;
    const core::Move& mv = *app.engine->hint_move;
    // The hint names its piece by id and holds just the target, so the start square comes from
    // where that piece stands now. If no piece has the id, no arrow is drawn.
    for (const core::Piece& p : app.world.pieces) {
        if (p.id != mv.piece_id) continue;
        out.push_back(
            {scene::SceneArrowKind::FlatArrow, {p.file, p.rank}, {mv.to_file, mv.to_rank}, kHintArrowColour, 0});
        break;
    }
    return out;
}

}  // namespace velqa::shell

/*
 * Rebuilds a position from a game's start FEN and the moves leading to the selected node, then
 * paints it with navigation buttons below. Nodes name only their parent, so pack_path_moves climbs
 * from the node to the root and pack_position replays that list in reverse. Lines and pieces share
 * one geometry, set by pack_board_layout and read through pack_board_point. The buttons do not
 * touch the session: they append store actions to the caller's list.
 */
#include "velqa-screens/learn/pack_board.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/learn/pack_actions.hpp"
#include "velqa-screens/lesson/content_watermark.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/painter.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::kSecondary;
using ui::paint_accent_chip;
using ui::Painter;
using ui::Rect;
using ui::Stroke;
using ui::themed_button;
using ui::Ui;
using ui::Vec2;

namespace {

constexpr float kPackNarrowBoard = 380.0f, kPackWideBoard = 420.0f;

// The first node of each id, by position in the list.
std::unordered_map<std::uint64_t, std::size_t> pack_first_index_by_id(const std::vector<app::PackNode>& nodes) {
    std::unordered_map<std::uint64_t, std::size_t> index;
    index.reserve(nodes.size());
    // emplace leaves an existing key alone: for ids 7, 9, 7 the entry for 7 stays at index 0, the
    // same node pack_first_node finds.
    for (std::size_t i = 0; i < nodes.size(); ++i) index.emplace(nodes[i].id, i);
    return index;
}

const app::PackNode* pack_first_node(const app::PackGameView& game, std::uint64_t id) {
    for (const app::PackNode& n : game.nodes)
        if (n.id == id) return &n;
    return nullptr;
}

void pack_paint_lines(Painter& p, const PackBoardLayout& b, Color32 colour) {
    const Stroke line{1.0f, colour};
    auto at = [&](int f, int r) { return pack_board_point(b, f, r); };
    for (int r = 0; r < 10; ++r) p.line_segment(at(0, r), at(8, r), line);
    p.line_segment(at(0, 0), at(0, 9), line);
    p.line_segment(at(8, 0), at(8, 9), line);
    // The inner files stop at the river.
    for (int f = 1; f < 8; ++f) {
        p.line_segment(at(f, 0), at(f, 4), line);
        p.line_segment(at(f, 5), at(f, 9), line);
    }
    // The two palaces, each crossed by two diagonals between files 3 and 5, over ranks 0 to 2 and
    // 7 to 9.
    for (int r0 : {0, 7}) {
        p.line_segment(at(3, r0), at(5, r0 + 2), line);
        p.line_segment(at(5, r0), at(3, r0 + 2), line);
    }
}

void pack_paint_pieces(Painter& p, const PackBoardLayout& b, const core::Position& pos) {
    const float r = 0.42f * b.cell;
    for (const core::Piece& piece : pos.pieces) {
        // A piece off the board is skipped rather than drawn outside the grid.
        if (piece.file >= core::kFiles || piece.rank >= core::kRanks) continue;
        const Vec2 at = pack_board_point(b, piece.file, piece.rank);
        const bool red = piece.side == core::Side::Red;
        const Color32 ink = red ? kPackRedPiece : kPackBlackPiece;
        p.circle(at, r, kPackPieceFace, Stroke{1.5f, ink});
        // Caps the index at 6 so that a larger kind value cannot read past the seventh glyph.
        const auto kind = std::min<std::size_t>(std::size_t(piece.kind), 6);
        p.text(at, Align2::center_center(), red ? kPackRedGlyphs[kind] : kPackBlackGlyphs[kind], FontId{0.65f * b.cell},
               ink);
    }
}

}  // namespace

// With nothing selected the first node counts as current for navigation, although pack_position
// then shows the start position.
std::optional<std::uint64_t> pack_current_node(const app::PackGameView& game) {
    if (game.selected_node) return game.selected_node;
    if (!game.nodes.empty()) return game.nodes.front().id;
    return std::nullopt;
}

// The moves come back last first. They are views, not copies, so the game's data has to outlive
// them.
std::expected<std::vector<std::string_view>, PackPathError> pack_path_moves(const app::PackGameView& game,
                                                                            std::uint64_t node) {
    const auto index = pack_first_index_by_id(game.nodes);
    std::vector<std::string_view> moves;
    std::unordered_set<std::uint64_t> visited{node};
    std::uint64_t current = node;
    // Counts the nodes walked: the visited set also holds the next parent, one ahead.
    for (std::size_t walked = 0;; ++walked) {
        // A path of exactly kPackPathLimit nodes still succeeds, since it returns before this test
        // is reached again.
        if (walked == kPackPathLimit) return std::unexpected(PackPathError::TooLong);
        const auto it = index.find(current);
        if (it == index.end()) return std::unexpected(PackPathError::MissingNode);
        const app::PackNode& n = game.nodes[it->second];
        if (!n.move_text.empty()) moves.push_back(n.move_text);
        if (!n.parent) return moves;
        current = *n.parent;
        // The starting node is already in the set, so a node that names itself as parent is caught
        // on the first step.
        if (!visited.insert(current).second) return std::unexpected(PackPathError::Cycle);
    }
}

std::expected<core::Position, PackPathError> pack_position(const app::PackGameView& game) {
    auto start = core::parse_fen_position(game.start_fen);
    if (!start) return std::unexpected(PackPathError::BadFen);
    core::Position pos = std::move(*start);
    if (!game.selected_node) return pos;
    auto moves = pack_path_moves(game, *game.selected_node);
    if (!moves) return std::unexpected(moves.error());
    for (auto m = moves->rbegin(); m != moves->rend(); ++m) {
        // Each move is read against the pieces and side to move at that point, so the moves before
        // it must already be applied. A failure returns the error, not a half-played position.
        auto mv = core::parse_uci_move(pos.pieces, pos.side_to_move, *m);
        if (!mv) return std::unexpected(PackPathError::IllegalMove);
        core::apply_move_in_place(pos.pieces, *mv);
        pos.side_to_move = core::opponent(pos.side_to_move);
    }
    return pos;
}

float pack_board_width(float available, bool narrow) {
    // With 400 available, a narrow layout gets 380 and a wide one 400; negative space gives 0.
    return std::max(0.0f, std::min(available, narrow ? kPackNarrowBoard : kPackWideBoard));
}

PackBoardLayout pack_board_layout(Vec2 origin, float width) {
    PackBoardLayout b;
    // Nine files by ten ranks: a width of 360 gives a height of 400 and square cells of 40.
    b.rect = Rect::from_min_size(origin, {width, width * 10.0f / 9.0f});
    b.cell = std::min(b.rect.width() / 9.0f, b.rect.height() / 10.0f);
    b.grid = Rect::from_center_size(b.rect.center(), {9.0f * b.cell, 10.0f * b.cell});
    return b;
}

Vec2 pack_board_point(const PackBoardLayout& b, int file, int rank) {
    // Points sit at cell centres, which leaves half a cell of border for the edge pieces. With
    // cells of 40, file 0 is 20 from the left and file 8 is 340.
    return {b.grid.min.x + (float(file) + 0.5f) * b.cell, b.grid.min.y + (float(rank) + 0.5f) * b.cell};
}

float pack_move_list_height(bool narrow) { return narrow ? 190.0f : 480.0f; }

void pack_board(Ui& ui, const app::PackSession& session, const app::PackGameView& game, bool narrow,
                std::vector<StoreAction>& actions) {
    if (!session.is_valid()) return;
    const auto pos = pack_position(game);
    if (pos) {
        const float width = pack_board_width(ui.available_width(), narrow);
        const Rect rect = ui.allocate_exact_size({width, width * 10.0f / 9.0f});
        const PackBoardLayout b = pack_board_layout(rect.min, width);
        Painter p = ui.painter();
        p.rect_filled(b.rect, CornerRadius::same(12), kPackBoardFill.pick());
        pack_paint_lines(p, b, kPackBoardLine.pick());
        pack_paint_pieces(p, b, *pos);
        if (const auto mark = session.watermark(); mark && mark->shown()) content_watermark_text(ui, b.rect, *mark);
    } else {
        learn_note_line(ui, kPackPositionNote);
    }
    // Drawn even when the position could not be built, so the user can still step away from that
    // node.
    if (game.selected_node || !game.nodes.empty()) pack_move_nav(ui, pack_current_node(game), game, actions);
}

void pack_move_nav(Ui& ui, std::optional<std::uint64_t> current_node, const app::PackGameView& game,
                   std::vector<StoreAction>& actions) {
    const app::PackNode* current = current_node ? pack_first_node(game, *current_node) : nullptr;
    const std::optional<std::uint64_t> parent = current ? current->parent : std::nullopt;
    std::optional<std::uint64_t> child;
    // Where several nodes share this parent, the first in list order is taken, so the forward
    // button follows that one branch.
    if (current_node)
        for (const app::PackNode& n : game.nodes)
            if (n.parent == current_node) {
                child = n.id;
                break;
            }
    ui.horizontal([&](Ui& row) {
        if (themed_button(row, "‹ Nước trước", kSecondary, parent.has_value(), false) && parent)
            actions.push_back(pack_select_node_action(game.game_id, *parent));
        if (paint_accent_chip(row, "Bắt đầu", false)) actions.push_back(pack_open_game_action(game.game_id));
        if (themed_button(row, "Nước sau ›", kSecondary, child.has_value(), false) && child)
            actions.push_back(pack_select_node_action(game.game_id, *child));
    });
}

}  // namespace velqa::screens

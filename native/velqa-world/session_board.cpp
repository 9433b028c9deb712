/*
 * Turns a recorded session into board positions by walking from the record's start FEN along the
 * path to the current node. Two walks carry a FEN string from move to move, one applies parsed
 * moves to a plain piece list, and one drives a BoardWorld through its own command and update
 * cycle. They differ in how they meet a bad node: step over it, stop there, or give up. The
 * session is read through a const reference throughout.
 */
#include "velqa-world/session_board.hpp"

#include <cmath>

#include "velqa-core/fen.hpp"
#include "velqa-core/move_text.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-world/world_commands.hpp"
#include "velqa-world/world_update.hpp"

namespace velqa::world {
namespace {

// The key's presence alone marks the node; its value is not read.
bool node_invalid(const record::RecordNode& node) { return node.ext.contains(kNodeInvalidKey); }

constexpr float kPalette[6][3] = {
    {28, 218, 203}, {243, 182, 73}, {243, 93, 112}, {174, 120, 245}, {79, 200, 137}, {241, 141, 71},
};

}  // namespace

std::expected<BoardWorld, std::string> world_from_session_replay(const record::Session& session) {
    auto position = core::parse_fen_position(session.record.start_fen);
    if (!position) return std::unexpected(core::fen_error_text(position.error()));
    BoardWorld world = board_world_new(std::move(position->pieces), position->side_to_move, session.settings.vs_ai);
    world.human_side = session.settings.human_red ? core::Side::Red : core::Side::Black;
    for (const std::string& uci : record::node_path_uci_moves(session.record, session.current)) {
        // Each move is parsed against the world the earlier moves left, so every step must have
        // settled before the next is read.
        auto mv = core::parse_uci_move(world.pieces, world.side_to_move, uci);
        if (!mv) return std::unexpected(mv.error());
        // The ply count tells whether the world took the move: it must rise by exactly one during
        // the update, or the replay fails.
        const std::uint32_t before = world.plies;
        board_world_apply(world, WorldCommand::move(*mv));
        board_world_update(world, 2.0f);  // the motion ends within this step
        if (world.plies != before + 1) return std::unexpected("Không thể phục hồi nước " + uci);
    }
    // Copied after the loop, so the replay itself runs with the flag as board_world_new left it.
    if (session.paused) world.paused = true;
    world.events.clear();
    world.sound_cues.clear();
    return world;
}

std::expected<BoardWorld, std::string> world_at_record_node(const record::Session& session) {
    std::string fen = session.record.start_fen;
    if (auto path = record::path_to_node(session.record.root, session.current)) {
        // Index 0 is the root, whose position is the start FEN itself, so the moves begin at 1.
        for (std::size_t i = 1; i < path->size(); ++i) {
            const record::RecordNode& node = *(*path)[i];
            // Skipping leaves fen untouched, so the following node is resolved against the
            // position before the invalid one.
            if (node_invalid(node)) continue;
            auto resolved = core::resolve_move_text(fen, node.move_uci);
            if (!resolved) break;
            fen = std::move(resolved->fen_after);
        }
    }
    auto position = core::parse_fen_position(fen);
    if (!position) return std::unexpected(core::fen_error_text(position.error()));
    return board_world_new(std::move(position->pieces), position->side_to_move, false);
}

// Each path move is resolved from the FEN the last one produced, and move_text is tried on the
// result. If a path move does not resolve, the answer is false whatever move_text holds.
bool record_node_accepts_move(const record::Session& session, std::string_view move_text) {
    std::string fen = session.record.start_fen;
    for (const std::string& uci : record::node_path_uci_moves(session.record, session.current)) {
        auto resolved = core::resolve_move_text(fen, uci);
        if (!resolved) return false;
        fen = std::move(resolved->fen_after);
    }
    return core::resolve_move_text(fen, move_text).has_value();
}

void child_arrow_colour(std::size_t index, float& r, float& g, float& b) {
    if (index < 6) {
        r = kPalette[index][0] / 255.0f;
        g = kPalette[index][1] / 255.0f;
        b = kPalette[index][2] / 255.0f;
        return;
    }
    // Past the palette, the hue advances by the golden angle, which keeps neighbouring children
    // far apart: index 6 gives 31 degrees, index 7 gives 168.507764. The fmod keeps h below 360,
    // so the default case below is the sector from 300 up.
    const double h = std::fmod(double(index - 6) * 137.507764 + 31.0, 360.0);
    const double c = 0.76;
    const double x = c * (1.0 - std::fabs(std::fmod(h / 60.0, 2.0) - 1.0));
    double rgb[3] = {0, 0, 0};
    switch (static_cast<int>(std::floor(h / 60.0))) {
        case 0: rgb[0] = c, rgb[1] = x; break;
        case 1: rgb[0] = x, rgb[1] = c; break;
        case 2: rgb[1] = c, rgb[2] = x; break;
        case 3: rgb[1] = x, rgb[2] = c; break;
        case 4: rgb[0] = x, rgb[2] = c; break;
        default: rgb[0] = c, rgb[2] = x; break;
    }
    // Halves away from zero, the one rounding every arrow colour uses.
    auto channel = [](double v) { return static_cast<float>(std::round((v + 0.12) * 255.0) / 255.0); };
    // Adding 0.12 keeps channels between 0.12 and 0.88 before rounding to a 255th. Index 6 has c =
    // 0.76 and x of about 0.393, which gives 224, 131 and 31 over 255.
    r = channel(rgb[0]);
    g = channel(rgb[1]);
    b = channel(rgb[2]);
}

std::vector<BoardArrow> record_node_child_arrows(const record::Session& session) {
    auto path = record::path_to_node(session.record.root, session.current);
    // Invalid children count here, so a node with one valid and one invalid child passes and can
    // yield a single arrow.
    if (!path || path->back()->children.size() < 2) return {};
    auto position = core::parse_fen_position(session.record.start_fen);
    if (!position) return {};
    std::vector<core::Piece> pieces = std::move(position->pieces);
    core::Side side = position->side_to_move;
    for (std::size_t i = 1; i < path->size(); ++i) {
        const record::RecordNode& node = *(*path)[i];
        // Child moves need the exact position to be parsed, so a gap in the path gives no arrows,
        // where world_at_record_node would step over it.
        if (node_invalid(node)) return {};
        auto mv = core::parse_uci_move(pieces, side, node.move_uci);
        if (!mv) return {};
        core::apply_move_in_place(pieces, *mv);
        side = core::opponent(side);
    }
    std::vector<BoardArrow> out;
    const auto& children = path->back()->children;
    for (std::size_t i = 0; i < children.size(); ++i) {
        // Skipped children still use up an index, so the colour and child_index of the others stay
        // tied to their place in the list.
        if (node_invalid(children[i])) continue;
        auto mv = core::parse_uci_move(pieces, side, children[i].move_uci);
        if (!mv) continue;
        // pieces still holds the position before the child's move, so the piece with the move's id
        // stands on the arrow's starting square.
        const core::Piece* mover = nullptr;
        for (const core::Piece& p : pieces) {
            if (p.id == mv->piece_id) {
                mover = &p;
                break;
            }
        }
        if (mover == nullptr) continue;
        BoardArrow a;
        a.from_file = mover->file;
        a.from_rank = mover->rank;
        a.to_file = mv->to_file;
        a.to_rank = mv->to_rank;
        a.child_index = static_cast<std::uint16_t>(i);
        child_arrow_colour(i, a.r, a.g, a.b);
        out.push_back(a);
    }
    return out;
}

// The list is empty when no piece stands on the exercise square, when none of the moves for `side`
// belongs to that piece, or when exact_target is not among its targets. A reachable exact_target
// comes back as the only entry.
std::vector<core::Square> selected_piece_targets(const std::vector<core::Piece>& pieces, core::Side side,
                                                 const PieceExercise& exercise) {
    const core::Piece* piece = core::piece_on(pieces, exercise.piece.file, exercise.piece.rank);
    if (piece == nullptr) return {};
    std::vector<core::Square> kept;
    for (const core::Move& m : core::legal_moves(pieces, side)) {
        if (m.piece_id == piece->id) kept.push_back({m.to_file, m.to_rank});
    }
    if (!exercise.exact_target) return kept;
    for (const core::Square& s : kept) {
        if (s == *exercise.exact_target) return {s};
    }
    return {};
}

}  // namespace velqa::world

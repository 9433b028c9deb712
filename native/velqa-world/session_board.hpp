// Board state from game sessions and records: the world of a session rebuilt
// by replay, a record node's position without animation, whether a typed move
// fits at the current node, the arrows of the current node's variations, and
// the targets of one piece for the try-it exercises. Pure: nothing here
// changes the session.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-core/rules.hpp"
#include "velqa-record/session.hpp"
#include "velqa-world/world.hpp"

namespace velqa::world {

// A node that failed validation when its record was read.
inline constexpr std::string_view kNodeInvalidKey = "validation.errors";

struct BoardArrow {
    std::uint8_t style = 2;  // 2: a child move
    std::uint8_t from_file = 0, from_rank = 0, to_file = 0, to_rank = 0;
    std::uint16_t child_index = 0;  // among all children, invalid ones counted
    float r = 0, g = 0, b = 0;
    friend bool operator==(const BoardArrow&, const BoardArrow&) = default;
};

// The world at the current node, every move on the path replayed and settled;
// a paused session stays paused; the replay's sounds and effects are dropped.
// Errors: the FEN's text, the move parser's text, or "Không thể phục hồi nước
// <move>" when the world refused a move.
std::expected<BoardWorld, std::string> world_from_session_replay(const record::Session& session);

// The position of the current node (invalid nodes skipped, the walk stopping at
// the first move that does not resolve), no motion and no events.
std::expected<BoardWorld, std::string> world_at_record_node(const record::Session& session);

bool record_node_accepts_move(const record::Session& session, std::string_view move_text);

// Arrows for a current node with two or more children; empty otherwise or when
// the path holds an invalid node or a move that does not parse.
std::vector<BoardArrow> record_node_child_arrows(const record::Session& session);

// Colour of the i-th child's arrow (channels 0..1).
void child_arrow_colour(std::size_t index, float& r, float& g, float& b);

struct PieceExercise {
    core::Square piece;
    std::optional<core::Square> exact_target;
};

std::vector<core::Square> selected_piece_targets(const std::vector<core::Piece>& pieces, core::Side side,
                                                 const PieceExercise& exercise);

}  // namespace velqa::world

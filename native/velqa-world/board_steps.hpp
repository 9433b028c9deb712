// The board step planner: when the shown position must change to another, it
// animates the one or two real moves that lead there through the board world
// and queues the rest; with no such short path it replaces the world by the
// target. Ids are ignored: positions are compared by placement.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "velqa-core/rules.hpp"
#include "velqa-world/world.hpp"

namespace velqa::world {

struct BoardStep {
    std::vector<core::Piece> pieces;  // the position the step starts from
    core::Move mv{};
};

// Kept by the shell beside its current world.
struct BoardStepQueue {
    std::deque<BoardStep> pending_steps;
    std::optional<BoardWorld> pending_world;  // swapped in once the queued steps have run
};

// The world was replaced by the target.
struct BoardReplaced {};

// Either the move now animating (in flight or just started) or the replacement.
using BoardStepResult = std::variant<core::Move, BoardReplaced>;

using Placement = std::array<std::uint8_t, 4>;  // side, kind, file, rank

std::vector<Placement> sorted_placement(std::span<const core::Piece> pieces);
bool same_placement(std::span<const core::Piece> a, std::span<const core::Piece> b);

// The first legal move of `side` whose result has the target's placement.
std::optional<core::Move> find_move_reaching(std::span<const core::Piece> pieces, core::Side side,
                                             std::span<const core::Piece> target_pieces);

BoardStepResult step_world_toward(BoardWorld& world, BoardWorld target);
BoardStepResult plan_board_steps(BoardStepQueue& queue, BoardWorld& world, BoardWorld target);
// Plays `mv` first, then continues towards `target`.
BoardStepResult plan_board_steps_after_move(BoardStepQueue& queue, BoardWorld& world, BoardWorld target,
                                            const core::Move& mv);

}  // namespace velqa::world

/*
 * Turns a jump from the shown position to a target into animated moves where one or two legal
 * moves bridge the gap, and otherwise puts the target in place of the world. The planners start
 * from what the board will show once the move in flight has landed, and use the side to move as a
 * parity test: a different side means one move, the same side two. The first move runs in the
 * world itself; what must follow waits in the queue, whose old contents each plan discards.
 */
#include "velqa-world/board_steps.hpp"

#include <algorithm>
#include <utility>

#include "velqa-world/world_commands.hpp"

namespace velqa::world {

namespace {

struct Shown {
    std::vector<core::Piece> pieces;
    core::Side side;
};

// The position the world will show once the motion in flight has landed.
Shown shown_position(const BoardWorld& w) {
    // While a move is in flight, the world's pieces and side still describe the board before it,
    // so the move is applied to a copy.
    if (!w.motion) return {w.pieces, w.side_to_move};
    return {core::with_move_applied(w.pieces, w.motion->mv), core::opponent(w.side_to_move)};
}

void silence(BoardWorld& w) { w.replay = true; }

BoardStepResult replace_world(BoardWorld& world, BoardWorld target) {
    // The target takes the shard specs over from the old world, so this has to happen before that
    // world is overwritten.
    world = board_world_inherit_shard_specs(std::move(target), world);
    return BoardReplaced{};
}

}  // namespace

std::vector<Placement> sorted_placement(std::span<const core::Piece> pieces) {
    std::vector<Placement> out;
    out.reserve(pieces.size());
    for (const core::Piece& p : pieces)
        out.push_back({static_cast<std::uint8_t>(p.side), static_cast<std::uint8_t>(p.kind), p.file, p.rank});
    std::sort(out.begin(), out.end());
    return out;
}

bool same_placement(std::span<const core::Piece> a, std::span<const core::Piece> b) {
    return a.size() == b.size() && sorted_placement(a) == sorted_placement(b);
}

// Tries each legal move on a copy of the board. The side to move of the target is not checked
// here, so callers compare sides first.
std::optional<core::Move> find_move_reaching(std::span<const core::Piece> pieces, core::Side side,
                                             std::span<const core::Piece> target_pieces) {
    if (pieces.empty()) return std::nullopt;
    const auto want = sorted_placement(target_pieces);
    for (const core::Move& m : core::legal_moves(pieces, side)) {
        const auto after = core::with_move_applied(pieces, m);
        // The count check spares the sort when only one of the two positions reflects a capture.
        if (after.size() == target_pieces.size() && sorted_placement(after) == want) return m;
    }
    return std::nullopt;
}

BoardStepResult step_world_toward(BoardWorld& world, BoardWorld target) {
    silence(world);
    silence(target);
    // One move flips the side to move, so equal sides rule out a single-move path.
    if (!world.motion && world.side_to_move != target.side_to_move) {
        if (auto m = find_move_reaching(world.pieces, world.side_to_move, target.pieces)) {
            board_world_apply(world, WorldCommand::move(*m));
            // The move counts as started only when the world reports it as its motion; otherwise
            // the checks below decide.
            if (world.motion && world.motion->mv == *m) return *m;
        }
    }
    if (world.motion) {
        const Shown after = shown_position(world);
        if (same_placement(after.pieces, target.pieces) && target.side_to_move == after.side) return world.motion->mv;
    }
    return replace_world(world, std::move(target));
}

BoardStepResult plan_board_steps(BoardStepQueue& queue, BoardWorld& world, BoardWorld target) {
    queue.pending_steps.clear();
    queue.pending_world.reset();
    silence(world);
    silence(target);
    const Shown shown = shown_position(world);
    const bool moving = world.motion.has_value();

    if (moving && same_placement(shown.pieces, target.pieces) && target.side_to_move == shown.side)
        return world.motion->mv;

    // Same side to move means two plies: m1 by that side, then a reply m2 that lands on the
    // target.
    if (target.side_to_move == shown.side) {
        const core::Side reply_side = core::opponent(shown.side);
        for (const core::Move& m1 : core::legal_moves(shown.pieces, shown.side)) {
            auto p1 = core::with_move_applied(shown.pieces, m1);
            const auto m2 = find_move_reaching(p1, reply_side, target.pieces);
            if (!m2) continue;
            // The running move must finish first, so both found moves are queued behind it.
            if (moving) {
                queue.pending_steps.push_back({shown.pieces, m1});
                queue.pending_steps.push_back({std::move(p1), *m2});
                return world.motion->mv;
            }
            BoardWorld middle = board_world_new(p1, reply_side, false);
            const BoardStepResult first = step_world_toward(world, std::move(middle));
            // The world now holds the middle position, so leave the search and replace it with the
            // target below.
            if (std::holds_alternative<BoardReplaced>(first)) break;
            queue.pending_steps.push_back({std::move(p1), *m2});
            return first;
        }
        return replace_world(world, std::move(target));
    }

    if (!moving) return step_world_toward(world, std::move(target));
    if (auto m = find_move_reaching(shown.pieces, shown.side, target.pieces)) {
        queue.pending_steps.push_back({shown.pieces, *m});
        return world.motion->mv;
    }
    return replace_world(world, std::move(target));
}

BoardStepResult plan_board_steps_after_move(BoardStepQueue& queue, BoardWorld& world, BoardWorld target,
                                            const core::Move& mv) {
    queue.pending_steps.clear();
    queue.pending_world.reset();
    silence(world);
    silence(target);
    if (!world.motion) {
        BoardWorld next = board_world_new(core::with_move_applied(world.pieces, mv), core::opponent(world.side_to_move),
                                          false);
        if (std::holds_alternative<BoardReplaced>(step_world_toward(world, std::move(next))))
            return replace_world(world, std::move(target));
    }
    // A motion exists here: it was either in flight already or just started by step_world_toward,
    // which otherwise reports a replacement.
    const core::Move c = world.motion->mv;
    const Shown after = shown_position(world);
    if (target.side_to_move != after.side) {
        if (auto m = find_move_reaching(after.pieces, after.side, target.pieces)) {
            queue.pending_steps.push_back({after.pieces, *m});
            return c;
        }
    } else if (same_placement(after.pieces, target.pieces)) {
        return c;
    }
    // No single move leads on from here, so the whole target waits until the running move is over.
    queue.pending_world = std::move(target);
    return c;
}

}  // namespace velqa::world

/*
 * Feeds queued moves and a delayed replacement world into the live board, at most one per call.
 */
#include "velqa-shell-desktop/play/pending_moves.hpp"

#include "velqa-world/world_commands.hpp"

namespace velqa::shell {

bool step_pending_moves(world::BoardStepQueue& queue, world::BoardWorld& world) {
    if (world.motion || queue.pending_steps.empty()) return false;
    world::BoardStep step = std::move(queue.pending_steps.front());
    queue.pending_steps.pop_front();
    // The step was made for another position, so it and the steps queued behind it are dropped
    // together.
    if (step.pieces != world.pieces) {
        queue.pending_steps.clear();
        return false;
    }
    const bool paused = world.paused;
    // The pause is lifted just for this move and then restored.
    world.paused = false;
    world::board_world_apply(world, world::WorldCommand::move(step.mv));
    world.paused = paused;
    return true;
}

bool step_pending_world(world::BoardStepQueue& queue, std::optional<Instant>& seen_at, world::BoardWorld& world,
                        Instant now) {
    if (!queue.pending_world) {
        // Clearing the time gives the next pending world its own full delay.
        seen_at.reset();
        return false;
    }
    if (!seen_at) seen_at = now;
    if (now - *seen_at < kPendingWorldDelay) return false;
    // The old world is still needed here as the source of the shard specs, so it is overwritten
    // last.
    world = world::board_world_inherit_shard_specs(std::move(*queue.pending_world), world);
    queue.pending_world.reset();
    seen_at.reset();
    return true;
}

}  // namespace velqa::shell

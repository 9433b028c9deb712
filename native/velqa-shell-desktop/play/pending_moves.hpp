// The board's queued steps towards a screen's position, run by the frame: one move at a time
// while nothing moves, and the replacement world once it has waited its 0.9 s. A step made
// for another position than the one shown (the user moved in between) drops the whole
// queue, so a stale queue never replays moves onto another position. Main thread.
#pragma once

#include <optional>

#include "velqa-shell-desktop/platform/shell_event.hpp"
#include "velqa-world/board_steps.hpp"

namespace velqa::shell {

inline constexpr std::chrono::milliseconds kPendingWorldDelay{900};

// The first queued move when the world is still: applied when the world shows the pieces it
// expects (paused or not), else the queue is emptied. True when a move was applied.
bool step_pending_moves(world::BoardStepQueue& queue, world::BoardWorld& world);

// The replacement world, stamped when first seen, replaces the world 0.9 s later; it keeps
// the old world's shard specifications when it has none. True when it replaced the world.
bool step_pending_world(world::BoardStepQueue& queue, std::optional<Instant>& seen_at, world::BoardWorld& world,
                        Instant now);

}  // namespace velqa::shell

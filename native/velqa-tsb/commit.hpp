// Committing a container: every change since the last commit becomes durable, in an order
// that leaves the previous commit intact whatever point a crash stops it at.
#pragma once

#include "velqa-tsb/container.hpp"

namespace velqa::tsb {

// The new generation. On failure the container's manifest, counters and offsets are as
// before; frames already appended lie behind the last trailer until the next append cuts them.
TsbResult<std::uint64_t> commit_v3(TsbContainer& c);

}  // namespace velqa::tsb

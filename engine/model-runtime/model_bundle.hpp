// The engine's two networks in one heap record, owned by engine control while the engine
// runs. Dropping it wipes every weight array before the memory is freed.
#pragma once

#include <memory>

#include "model-runtime/nnue.hpp"
#include "model-runtime/policy.hpp"

namespace modelrt {

struct ModelBundle {
    NnueNetwork nnue;
    PolicyNetwork policy;
};

// A new, empty bundle; the process aborts if the allocation fails.
std::unique_ptr<ModelBundle> alloc_nnue_network() noexcept;
// Wipes both networks, then frees them and the record.
void drop_nnue_network(std::unique_ptr<ModelBundle> bundle) noexcept;

}  // namespace modelrt

/*
 * Creates and disposes of the heap record holding both networks; callers get sole ownership and
 * hand it back to be wiped and freed.
 */
#include "model-runtime/model_bundle.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace modelrt {

std::unique_ptr<ModelBundle> alloc_nnue_network() noexcept {
    // Null instead of an exception lets the failure be reported before aborting.
    auto* b = new (std::nothrow) ModelBundle();
    if (b == nullptr) {
        std::fprintf(stderr, "[nnue] out of memory for the network bundle\n");
        std::abort();
    }
    return std::unique_ptr<ModelBundle>(b);
}

void drop_nnue_network(std::unique_ptr<ModelBundle> bundle) noexcept {
    if (!bundle) return;
    wipe_nnue_network(bundle->nnue);
    bundle->policy = PolicyNetwork();  // the old parameters are wiped on the way out
    bundle.reset();
}

}  // namespace modelrt

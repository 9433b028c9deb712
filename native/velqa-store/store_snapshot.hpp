// Records of the account's saved store state.
#pragma once

#include <cstdint>

namespace velqa::store {

// The saved progress of one lesson. `position_ms`, `completed` and `updated_ms` are what the
// progress upload sends; the other three exist only on this machine.
struct StoreProgress {
    std::uint32_t position_ms = 0;
    std::uint32_t duration_ms = 0;
    bool completed = false;
    std::uint64_t updated_ms = 0;
    bool dirty = false;
    std::uint64_t last_put_ms = 0;

    friend bool operator==(const StoreProgress&, const StoreProgress&) = default;
};

}  // namespace velqa::store

/*
 * Converts clock times to unsigned milliseconds, with negative counts held at 0 because the cast
 * would make them huge.
 */
#include "velqa-base/unix_time.hpp"

namespace velqa::base {

std::uint64_t unix_ms(std::chrono::system_clock::time_point at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

std::uint64_t now_unix_ms() { return unix_ms(std::chrono::system_clock::now()); }

}  // namespace velqa::base

/*
 * Does the wiping behind the header's overloads, skipping null or empty ranges.
 */
#include "velqa-base/wipe.hpp"

#include <string.h>

namespace velqa::base {

void secure_wipe(void* p, std::size_t n) noexcept {
    if (p != nullptr && n != 0) explicit_bzero(p, n);
}

}  // namespace velqa::base

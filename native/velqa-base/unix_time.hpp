// The wall clock as the account's records and the content service count it: whole
// milliseconds since 1970-01-01 UTC, 0 for a clock set before that.
#pragma once

#include <chrono>
#include <cstdint>

namespace velqa::base {

std::uint64_t unix_ms(std::chrono::system_clock::time_point at);
std::uint64_t now_unix_ms();

}  // namespace velqa::base

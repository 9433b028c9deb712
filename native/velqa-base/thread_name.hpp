// Names of the program's threads. The system keeps at most 15 bytes of a thread's name (what
// `top`, `gdb` and /proc/self/task/*/comm show), while the program's names ("tarsu-lesson-board")
// can be longer: the system gets the first 15 bytes, cut at a character boundary, and a name
// that had to be cut is logged once whole beside its short form, so the two can be matched.
// The full name also stays readable on the thread itself for its own log lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velqa::base {

inline constexpr std::size_t kThreadNameBytes = 15;

// The name as the system keeps it: at most 15 bytes, never half a UTF-8 character.
std::string system_thread_name(std::string_view name);

// Names the calling thread; call it first thing in the thread's body.
void name_this_thread(std::string_view name);

// The full name given to the calling thread, empty when it was never named.
const std::string& this_thread_name();

}  // namespace velqa::base

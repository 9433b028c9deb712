// Wiping secrets (keys, passwords, network weights) with stores the compiler may not drop.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velqa::base {

// Overwrites n bytes at p with zeros; never optimised away (explicit_bzero).
void secure_wipe(void* p, std::size_t n) noexcept;

template <class T, class Alloc>
void secure_wipe(std::vector<T, Alloc>& v) noexcept {
    // The used elements first, then the whole allocation.
    secure_wipe(v.data(), v.size() * sizeof(T));
    secure_wipe(v.data(), v.capacity() * sizeof(T));
}

inline void secure_wipe(std::string& s) noexcept { secure_wipe(s.data(), s.capacity()); }

}  // namespace velqa::base

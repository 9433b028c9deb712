// Zobrist values of the engine board: one per piece code and square, fixed at
// compile time (they never leave the engine), and the side-to-move constant.
#pragma once

#include <array>
#include <cstdint>

namespace absearch {

inline constexpr uint64_t ZOBRIST_SIDE = 0x9e3779b97f4a7c15ULL;

namespace detail {
constexpr std::array<std::array<uint64_t, 90>, 14> make_zobrist() {
    std::array<std::array<uint64_t, 90>, 14> t{};
    uint64_t s = 0x5a17c0ffee1234abULL;
    for (auto& row : t) {
        for (auto& v : row) {
            // splitmix64: well mixed and reproducible on every build.
            s += 0x9e3779b97f4a7c15ULL;
            uint64_t z = s;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            v = z ^ (z >> 31);
        }
    }
    return t;
}
}  // namespace detail

inline constexpr std::array<std::array<uint64_t, 90>, 14> ZOBRIST = detail::make_zobrist();

}  // namespace absearch

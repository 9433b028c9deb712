// The generators' seeded random sources: xorshift64 (one state word, never zero) and SplitMix64.
#pragma once

#include <cstdint>

namespace velqa::assetkit {

struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // [0, 1) with 53 bits.
    double unit() { return double(next() >> 11) / double(1ull << 53); }
};

// SplitMix64: every output of a 64-bit counter stream, for tables of independent words.
struct SplitMix64 {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

}  // namespace velqa::assetkit

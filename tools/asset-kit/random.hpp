// The generators' seeded random source: xorshift64, one state word, never zero.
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

}  // namespace velqa::assetkit

// 128-bit square sets of the engine board: the low word holds squares 0-63,
// the high word squares 64-89. Plain value type, all operations inline.
#pragma once

#include <bit>
#include <cstdint>

namespace absearch {

struct Bitboard {
    uint64_t lo = 0;
    uint64_t hi = 0;

    static constexpr Bitboard of(unsigned sq) {
        return sq < 64 ? Bitboard{uint64_t{1} << sq, 0} : Bitboard{0, uint64_t{1} << (sq - 64)};
    }
    constexpr bool test(unsigned sq) const { return sq < 64 ? ((lo >> sq) & 1) != 0 : ((hi >> (sq - 64)) & 1) != 0; }
    constexpr void set(unsigned sq) {
        if (sq < 64)
            lo |= uint64_t{1} << sq;
        else
            hi |= uint64_t{1} << (sq - 64);
    }
    constexpr void clear(unsigned sq) {
        if (sq < 64)
            lo &= ~(uint64_t{1} << sq);
        else
            hi &= ~(uint64_t{1} << (sq - 64));
    }
    constexpr void toggle(unsigned sq) {
        if (sq < 64)
            lo ^= uint64_t{1} << sq;
        else
            hi ^= uint64_t{1} << (sq - 64);
    }
    constexpr bool any() const { return (lo | hi) != 0; }
    constexpr bool none() const { return (lo | hi) == 0; }
    constexpr int count() const { return std::popcount(lo) + std::popcount(hi); }
    // Lowest square; 90 when the set is empty.
    constexpr unsigned lowest() const {
        if (lo) return static_cast<unsigned>(std::countr_zero(lo));
        if (hi) return 64 + static_cast<unsigned>(std::countr_zero(hi));
        return 90;
    }
    // Highest square; the set must not be empty.
    constexpr unsigned highest() const {
        return hi ? 127 - static_cast<unsigned>(std::countl_zero(hi)) : 63 - static_cast<unsigned>(std::countl_zero(lo));
    }
    // Removes and returns the lowest square; the set must not be empty.
    constexpr unsigned pop_lowest() {
        if (lo) {
            unsigned sq = static_cast<unsigned>(std::countr_zero(lo));
            lo &= lo - 1;
            return sq;
        }
        unsigned sq = 64 + static_cast<unsigned>(std::countr_zero(hi));
        hi &= hi - 1;
        return sq;
    }

    // Complement within the 90 squares.
    friend constexpr Bitboard operator~(Bitboard a) { return {~a.lo, ~a.hi & ((uint64_t{1} << 26) - 1)}; }
    friend constexpr Bitboard operator|(Bitboard a, Bitboard b) { return {a.lo | b.lo, a.hi | b.hi}; }
    friend constexpr Bitboard operator&(Bitboard a, Bitboard b) { return {a.lo & b.lo, a.hi & b.hi}; }
    friend constexpr Bitboard operator^(Bitboard a, Bitboard b) { return {a.lo ^ b.lo, a.hi ^ b.hi}; }
    constexpr Bitboard& operator|=(Bitboard b) {
        lo |= b.lo;
        hi |= b.hi;
        return *this;
    }
    constexpr Bitboard& operator&=(Bitboard b) {
        lo &= b.lo;
        hi &= b.hi;
        return *this;
    }
    constexpr Bitboard& operator^=(Bitboard b) {
        lo ^= b.lo;
        hi ^= b.hi;
        return *this;
    }
    friend constexpr bool operator==(Bitboard, Bitboard) = default;
};

}  // namespace absearch

/*
 * Keeps the BLAKE3 C hasher inside a plain byte array: the constructor builds the C state there,
 * the updates feed it, and finalize reads a digest out without changing it.
 */
#include "velqa-tsb/blake3_hash.hpp"

#include <blake3.h>

#include <new>

namespace velqa::tsb {

namespace {

// The buffer's size and alignment are plain numbers, so a C state that outgrows them stops the
// build here instead of being constructed past the end of state_.
static_assert(sizeof(blake3_hasher) <= 1920 && alignof(blake3_hasher) <= 8, "hasher state does not fit");

blake3_hasher* state(std::array<std::byte, 1920>& s) {
    return std::launder(reinterpret_cast<blake3_hasher*>(s.data()));
}
const blake3_hasher* state(const std::array<std::byte, 1920>& s) {
    return std::launder(reinterpret_cast<const blake3_hasher*>(s.data()));
}

}  // namespace

Blake3::Blake3() { blake3_hasher_init(new (state_.data()) blake3_hasher); }

void Blake3::update(std::span<const std::uint8_t> bytes) {
    blake3_hasher_update(state(state_), bytes.data(), bytes.size());
}

void Blake3::update(std::string_view text) { blake3_hasher_update(state(state_), text.data(), text.size()); }

// Shifts fix the byte order whatever the host uses: 0x1234 is hashed as 34 12.
void Blake3::update_u16_le(std::uint16_t v) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    blake3_hasher_update(state(state_), b, 2);
}

void Blake3::update_u32_le(std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    blake3_hasher_update(state(state_), b, 4);
}

Blake3Digest Blake3::finalize() const {
    Blake3Digest out;
    blake3_hasher_finalize(state(state_), out.data(), out.size());
    return out;
}

Blake3Digest blake3_digest(std::initializer_list<std::span<const std::uint8_t>> parts) {
    Blake3 h;
    for (auto p : parts) h.update(p);
    return h.finalize();
}

std::uint64_t digest_prefix_u64_le(const Blake3Digest& d) {
    std::uint64_t v = 0;
    // Runs from byte 7 down so that byte 0 ends up lowest: a digest starting 01 02, then six
    // zeros, gives 0x0201.
    for (int i = 7; i >= 0; --i) v = (v << 8) | d[static_cast<std::size_t>(i)];
    return v;
}

}  // namespace velqa::tsb

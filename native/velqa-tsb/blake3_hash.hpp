// BLAKE3 in its plain hashing mode (no key, no context), as stored keys and ids need it.
// The hasher state lives inline, so hashing allocates nothing; the reference C code stays
// out of this header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace velqa::tsb {

using Blake3Digest = std::array<std::uint8_t, 32>;

class Blake3 {
public:
    Blake3();
    Blake3(const Blake3&) = default;
    Blake3& operator=(const Blake3&) = default;

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view text);
    void update_u16_le(std::uint16_t v);
    void update_u32_le(std::uint32_t v);
    // The 32-byte digest of everything fed so far; the hasher may go on being fed.
    Blake3Digest finalize() const;

private:
    alignas(8) std::array<std::byte, 1920> state_;
};

// Digest of the concatenation of the parts.
Blake3Digest blake3_digest(std::initializer_list<std::span<const std::uint8_t>> parts);

// First 8 digest bytes as a little-endian number.
std::uint64_t digest_prefix_u64_le(const Blake3Digest& d);

}  // namespace velqa::tsb

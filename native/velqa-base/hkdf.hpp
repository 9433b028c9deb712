// HKDF with SHA-256 (RFC 5869), extract and expand in one call, over OpenSSL 3's KDF.
#pragma once

#include <cstdint>
#include <span>

namespace velqa::base {

// Fills `out` (1 to 8,160 bytes) from the key material, salt and info. False only when
// OpenSSL refuses (a length out of range); `out` is then zeroed. The key material is not
// copied by this layer; OpenSSL wipes its own copy when the context is freed.
bool hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                 std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

}  // namespace velqa::base

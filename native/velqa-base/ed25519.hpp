// Ed25519 (RFC 8032) over OpenSSL 3: verifying a signature with a 32-byte public key, and,
// for the development service and tests, signing with a 32-byte seed. Stateless; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace velqa::base {

enum class Ed25519Check : std::uint8_t { Valid, BadKey, BadSignature };

Ed25519Check ed25519_verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t> message,
                            std::span<const std::uint8_t, 64> signature);

// None when OpenSSL refuses.
std::optional<std::array<std::uint8_t, 64>> ed25519_sign(std::span<const std::uint8_t, 32> seed,
                                                         std::span<const std::uint8_t> message);
std::optional<std::array<std::uint8_t, 32>> ed25519_public_key(std::span<const std::uint8_t, 32> seed);

}  // namespace velqa::base

// Checksums, sealing and password keys of the container: CRC-32 (zlib's), XChaCha20-Poly1305
// (libsodium) and Argon2id (libargon2). Keys are wiped when no longer needed.
#pragma once

#include "velqa-tsb/error.hpp"
#include "velqa-tsb/storage.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velqa::tsb {

using Key32 = std::array<std::uint8_t, 32>;
using Nonce24 = std::array<std::uint8_t, 24>;

// Overwrites every byte of a 32-byte key with zero, with stores the compiler keeps.
void wipe_key32(Key32& key) noexcept;

// A 32-byte key that wipes itself. Moving copies the bytes and wipes the source.
class SecretKey32 {
public:
    SecretKey32() = default;
    explicit SecretKey32(const Key32& k) : k_(k) {}
    SecretKey32(const SecretKey32&) = delete;
    SecretKey32& operator=(const SecretKey32&) = delete;
    SecretKey32(SecretKey32&& o) noexcept : k_(o.k_) { wipe_key32(o.k_); }
    SecretKey32& operator=(SecretKey32&& o) noexcept {
        if (this != &o) {
            k_ = o.k_;
            wipe_key32(o.k_);
        }
        return *this;
    }
    ~SecretKey32() { wipe_key32(k_); }

    Key32& bytes() { return k_; }
    const Key32& bytes() const { return k_; }

private:
    Key32 k_{};
};

// CRC-32 of IEEE 802.3 (reflected, init and final XOR all ones), as zlib computes it.
std::uint32_t crc32_ieee(ByteView bytes);

// XChaCha20-Poly1305 (IETF): ciphertext followed by the 16-byte tag.
Bytes aead_seal(const Key32& key, const Nonce24& nonce, ByteView associated_data, ByteView plaintext);
// None when the data is shorter than the tag or the tag does not verify.
std::optional<Bytes> aead_open(const Key32& key, const Nonce24& nonce, ByteView associated_data, ByteView data);

inline constexpr std::uint32_t kArgon2MaxMemoryKib = 262'144;
inline constexpr std::uint32_t kArgon2MaxPasses = 10;

// Argon2id v0x13, 32-byte output, no secret and no associated data.
TsbResult<SecretKey32> derive_password_kek(std::string_view password, ByteView salt, std::uint32_t m_cost_kib,
                                           std::uint32_t t_cost, std::uint8_t lanes);

}  // namespace velqa::tsb

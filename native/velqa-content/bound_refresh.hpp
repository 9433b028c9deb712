// The device-bound refresh's proof material: the 122-byte device binding, the request digest
// and kind-4 transcript built from it, and the 486-byte refresh receipt that carries the next
// refresh credential sealed (XChaCha20-Poly1305) to the device's wrapping key. Pure
// functions, any thread; the key and the unsealed credential are wiped after use.
//
//   binding: 1 | sha256(service id) 32 | device id 16 | slot 1 | epoch u64 BE |
//            sha256(signing key) 32 | sha256(wrapping key) 32
//   receipt: "TRF1" | transcript 208 | binding 122 | source hash 32 | new hash 32 |
//            issued u64 | expires u64 | nonce 24 | sealed credential 32 | tag 16
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "velqa-content/device_link.hpp"

namespace velqa::content {

inline constexpr std::string_view kBindingError = "binding phiên thiết bị không hợp lệ";
inline constexpr std::string_view kSourceHashError = "source token hash không hợp lệ";
inline constexpr std::string_view kRefreshContextError = "context proof phiên không hợp lệ";

inline constexpr std::uint8_t kProofKindBoundRefresh = 4;
inline constexpr std::size_t kDeviceBindingSize = 122;
inline constexpr std::size_t kRefreshReceiptSize = 486;
inline constexpr std::size_t kReceiptSealedPrefix = 438;  // the associated data of the seal
inline constexpr std::uint64_t kMaxTimeMs = (std::uint64_t{1} << 53) - 1;
inline constexpr std::uint64_t kMaxReceiptLifeMs = 10'368'000'000;  // 120 days
inline constexpr std::uint64_t kChallengeLifeMs = 120'000;

using DeviceBinding = std::array<std::uint8_t, kDeviceBindingSize>;
using RefreshReceiptBytes = std::array<std::uint8_t, kRefreshReceiptSize>;
using Id16Bytes = std::array<std::uint8_t, 16>;
using Key32 = std::array<std::uint8_t, 32>;

struct DeviceBindingFields {
    Sha256Digest service_digest;
    Id16Bytes device_id{};
    std::uint8_t slot = 0;
    std::uint64_t epoch = 0;
    Sha256Digest signing_digest;
    Sha256Digest wrapping_digest;
    friend bool operator==(const DeviceBindingFields&, const DeviceBindingFields&) = default;
};

std::expected<DeviceBinding, std::string> build_device_binding(const DeviceBindingFields& fields);
// The fields of a binding's bytes under the same checks (and version 1).
std::expected<DeviceBindingFields, std::string> parse_device_binding(std::span<const std::uint8_t, 122> bytes);

std::expected<Sha256Digest, std::string> bound_refresh_request_digest(const DeviceBindingFields& fields,
                                                                      const Sha256Digest& source_hash);
std::expected<DeviceProofTranscript, std::string> build_bound_refresh_transcript(
    const DeviceBindingFields& fields, const Sha256Digest& source_hash, const Id16Bytes& user_id,
    const Key32& challenge_id, std::uint64_t time_ms, const P256PublicKey& ephemeral_key);

struct RefreshReceipt {
    RefreshReceiptBytes bytes{};
    DeviceProofTranscript transcript{};
    DeviceBindingFields binding;
    Sha256Digest source_hash;
    Sha256Digest new_hash;
    std::uint64_t issued_ms = 0;
    std::uint64_t expires_ms = 0;
    // Read from the embedded transcript.
    Id16Bytes user_id{};
    Key32 challenge_id{};
    std::uint64_t transcript_ms = 0;
    P256PublicKey ephemeral_key{};
};

// Every failure has reason 0.
std::expected<RefreshReceipt, std::uint8_t> parse_refresh_receipt(std::span<const std::uint8_t, 486> bytes);

// HKDF-SHA256: salt sha256(first 438 bytes), the shared secret, info
// "tarsu-bound-refresh-receipt-wrap-v1"; reason 4 for an all-zero secret.
std::expected<Key32, std::uint8_t> refresh_receipt_key(std::span<const std::uint8_t, 32> shared_secret,
                                                       std::span<const std::uint8_t, 438> sealed_prefix);

// The unsealed credential; wiped when dropped.
struct OpenedCredential {
    Key32 credential{};
    Sha256Digest digest;
    OpenedCredential() = default;
    OpenedCredential(const OpenedCredential&) = default;
    OpenedCredential& operator=(const OpenedCredential&) = default;
    ~OpenedCredential();
};

// Reasons: 0 a time outside 1..2^53-1; 1 another receipt digest, user, binding or source
// hash, or a credential that is zero or misses its hash; 2 before issued; 3 not before
// expires; 4 a seal that does not open.
std::expected<OpenedCredential, std::uint8_t> open_refresh_receipt(const RefreshReceipt& receipt,
                                                                   std::span<const std::uint8_t, 32> shared_secret,
                                                                   const DeviceBindingFields& expected_binding,
                                                                   const Sha256Digest& source_hash,
                                                                   const Id16Bytes& user_id,
                                                                   const Sha256Digest& receipt_digest,
                                                                   std::uint64_t time_ms);

}  // namespace velqa::content

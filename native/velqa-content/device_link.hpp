// Device enrollment and device linking: the identity checks, the two context digests, the
// 208-byte proof transcript a device rebuilds from the service's challenge, and the
// wrapping proof derived from it. A device requires its rebuilt transcript to equal the
// service's byte for byte before it signs. Pure functions, any thread; errors are the
// fixed Vietnamese texts below. The user codes of linking are in link_code.hpp.
//
//   transcript: "tarsu-device-proof-v1" 0 | kind | sha256(service id) 32 | binding 16 |
//               challenge 32 | context digest 32 | expires_ms u64 BE | ephemeral key 65
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velqa-content/id.hpp"

namespace velqa::content {

// A P-256 public key in uncompressed form (first byte 4).
using P256PublicKey = std::array<std::uint8_t, 65>;
using DeviceProofTranscript = std::array<std::uint8_t, 208>;
using DeviceWrapProof = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kDeviceKeysError = "định danh, hai khóa riêng hoặc tên thiết bị không hợp lệ";
inline constexpr std::string_view kOldDeviceError = "máy cũ hoặc epoch không hợp lệ";
inline constexpr std::string_view kChallengeContextError = "context challenge không hợp lệ";
inline constexpr std::string_view kLinkContextError = "context link không hợp lệ";
inline constexpr std::string_view kTranscriptProofError = "transcript proof không hợp lệ";

inline constexpr std::uint8_t kProofKindRegister = 1;
inline constexpr std::uint8_t kProofKindReplace = 2;
inline constexpr std::uint8_t kProofKindLink = 6;

struct DeviceEnrollmentRequest {
    Ulid device_id;
    std::string label;
    P256PublicKey signing_public_key{};
    P256PublicKey wrapping_public_key{};
    // Both present for a replace, both absent for a register.
    std::optional<Ulid> old_device_id;
    std::optional<std::uint64_t> old_epoch;
};

enum class DevicePlatform : std::uint8_t { Ios, Android, Macos, Windows, Linux };
// "ios", "android", "macos", "windows", "linux".
std::string_view device_platform_name(DevicePlatform platform);

struct DeviceLinkRequest {
    Ulid device_id;
    std::string label;
    P256PublicKey signing_public_key{};
    P256PublicKey wrapping_public_key{};
    DevicePlatform platform = DevicePlatform::Linux;
};

// Not empty, no white space at either end, at most 64 characters, no control character.
bool check_device_label(std::string_view label);

std::expected<void, std::string> check_device_link_keys(const Ulid& device_id, const P256PublicKey& signing,
                                                        const P256PublicKey& wrapping, std::string_view label);
std::expected<void, std::string> check_enrollment_request(const DeviceEnrollmentRequest& request);
std::expected<Sha256Digest, std::string> enrollment_context_digest(const DeviceEnrollmentRequest& request);

std::expected<DeviceProofTranscript, std::string> build_enrollment_proof_transcript(
    const DeviceEnrollmentRequest& request, const std::array<std::uint8_t, 16>& binding_id,
    const Sha256Digest& service_hash, const std::array<std::uint8_t, 32>& challenge_id, std::int64_t expires_ms,
    const P256PublicKey& ephemeral_key);

std::expected<DeviceProofTranscript, std::string> build_link_proof_transcript(
    const DeviceLinkRequest& request, const Sha256Digest& service_hash, const std::array<std::uint8_t, 16>& link_id,
    const std::array<std::uint8_t, 32>& nonce, std::uint64_t expires_ms, const P256PublicKey& ephemeral_key);

// HKDF-SHA256 with salt = SHA-256 of the transcript, the shared secret as key material and
// info "tarsu-device-wrap-proof-v1". With no `kind` the transcript must be an enrollment
// (1 or 2). The secret is read in place, never copied.
std::expected<DeviceWrapProof, std::string> derive_device_wrap_proof(std::span<const std::uint8_t, 32> shared_secret,
                                                                     std::span<const std::uint8_t> transcript,
                                                                     std::optional<std::uint8_t> kind = std::nullopt);

}  // namespace velqa::content

// Signed releases of the content service, verified before anything in them is read: the
// release descriptor ("TSR1": which assets make up an item's media) and the scene release
// envelope ("TSR2": the manifest of one scene lesson). Both are a 12-byte head (magic, key
// id, body length N, big-endian), N bytes of JSON and a 64-byte Ed25519 signature over a
// label, a zero byte and the head and body. The signature is checked before the body is
// parsed; the body is then read strictly and held to its rules and to what the caller
// expects. Pure functions over bytes, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velqa-content/id.hpp"
#include "velqa-content/release.hpp"
#include "velqa-content/scene_manifest.hpp"
#include "velqa-store-net/service/environment.hpp"

namespace velqa::storenet {

inline constexpr std::string_view kReleaseDescriptorMagic = "TSR1";
inline constexpr std::string_view kReleaseDescriptorLabel = "tarsu-protected-release-v1";
inline constexpr std::size_t kMaxReleaseDescriptorBody = 1'048'576;
inline constexpr std::string_view kSceneReleaseMagic = "TSR2";
inline constexpr std::string_view kSceneReleaseLabel = "tarsu-scene-release-v1";
inline constexpr std::size_t kMaxSceneReleaseBody = 8192;
inline constexpr std::size_t kSignedHead = 12;
inline constexpr std::size_t kSignatureBytes = 64;

enum class ReleaseDescriptorError : std::uint8_t {
    Malformed = 0,
    KeyNotTrusted = 1,
    BadSignature = 2,
    WrongService = 3,
    RevisionTooOld = 4,
};

struct VerifiedReleaseDescriptor {
    content::ReleaseDocument body;
    content::Sha256Digest release_sha256;  // of the whole blob, signature included
    std::uint32_t key_id = 0;
};

std::expected<VerifiedReleaseDescriptor, ReleaseDescriptorError> verify_release_descriptor(
    std::span<const std::uint8_t> blob, const EnvironmentKeys& trusted_keys,
    const content::Sha256Digest& expected_service_hash, std::uint32_t minimum_revision);

// What a scene release must be bound to.
struct SceneReleaseExpectations {
    content::Sha256Digest service_hash;
    content::Ulid item_id;
    content::Ulid asset_id;
    std::uint32_t asset_rev = 0;
    std::uint32_t minimum_publication_revision = 0;  // 0 refuses every release
    content::Sha256Digest release_sha256;            // of the whole envelope asked for
    std::vector<content::Sha256Digest> renderer_profiles;
};

// Codes 0-4 of SceneReleaseError (Malformed, UnknownAuthority, InvalidSignature,
// WrongBinding, Rollback). The release record carries the validated manifest, a copy of the
// envelope, its digest and the identity the scene's objects are asked with.
std::expected<content::SceneRelease, content::SceneReleaseError> verify_scene_release(
    std::span<const std::uint8_t> envelope, const EnvironmentKeys& trusted_keys,
    const SceneReleaseExpectations& expect);

// Head, body and signature over the label: what the service (and tests) send. `sign` signs
// the message (label, zero byte, head and body). None when the body is empty or longer than
// the descriptor's limit, or the signer fails.
using ReleaseSigner = std::function<std::optional<std::array<std::uint8_t, 64>>(std::span<const std::uint8_t>)>;
std::optional<std::vector<std::uint8_t>> sign_release_envelope(std::string_view magic, std::string_view label,
                                                               std::uint32_t key_id, std::string_view body,
                                                               const ReleaseSigner& sign);
// The same with an Ed25519 seed.
std::optional<std::vector<std::uint8_t>> sign_release_envelope(std::string_view magic, std::string_view label,
                                                               std::uint32_t key_id, std::string_view body,
                                                               std::span<const std::uint8_t, 32> seed);

// SHA-256 of the service id's bytes: what a release must name as its service.
content::Sha256Digest service_id_digest(std::string_view service_id);

}  // namespace velqa::storenet

// Scene release manifests: the 18-member JSON `Body` that catalog and media authenticates,
// its rules (`validate_scene_release_manifest`), the release record built around it, and
// the requests the object reader is asked (`ObjectRequest`). Digest and id texts of a
// validated manifest are known to be canonical; nothing here re-checks them.
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-content/id.hpp"
#include "velqa-content/release_error.hpp"

namespace velqa::content {

inline constexpr std::string_view kSceneScriptFormat = "tsc2-v1";
inline constexpr std::string_view kSceneObjectProfile = "opaque-v2";
inline constexpr std::string_view kSceneScriptLabel = "tarsu-scene-script-tsc2-v1";
inline constexpr std::uint32_t kSceneRootMaxBytes = 16'777'216;
inline constexpr std::uint32_t kSceneObjectMaxBytes = 8'388'608;
inline constexpr std::uint32_t kSceneMaxResources = 32'768;
inline constexpr std::uint8_t kSceneObjectAudio = 2;
inline constexpr std::uint8_t kSceneObjectImage = 3;

struct Thumbnail {
    std::uint32_t index = 0;  // the thumbnail image's object number
    std::string descriptor_sha256;
    std::string sha256;       // of the stored object
    std::uint32_t bytes = 0;  // its stored size
    friend bool operator==(const Thumbnail&, const Thumbnail&) = default;
};

// The manifest, members in their declared order (the order of the array form too).
struct Body {
    std::uint32_t version = 0;
    std::uint32_t policy_version = 0;
    std::string service_hash;
    std::string product_id;
    std::string item_id;
    std::uint32_t publication_revision = 0;
    std::string asset_id;
    std::uint32_t asset_rev = 0;
    std::string root_sha256;
    std::uint32_t root_bytes = 0;
    std::string approval_sha256;
    std::string renderer_profile_sha256;
    std::uint64_t duration_ticks = 0;
    std::uint32_t resources = 0;
    std::uint64_t cipher_bytes = 0;  // stored size of the root and every object
    std::string script_format;
    std::string object_profile;
    Thumbnail thumbnail;
    friend bool operator==(const Body&, const Body&) = default;
};

// Reads the JSON object of exactly the 18 members (or an array of 18 elements in order;
// the thumbnail likewise with its 4); a missing, repeated or unknown member, a value of the
// wrong type or a number out of its width is Malformed. The rules are not applied here.
std::expected<Body, SceneReleaseError> parse_scene_release_manifest(std::string_view json);
// The signed envelope's reading: the same, but only the object forms.
std::expected<Body, SceneReleaseError> read_scene_release_body(std::string_view json);
// The compact object form, members in declaration order.
std::string write_scene_release_manifest(const Body& body);

std::expected<void, SceneReleaseError> validate_scene_release_manifest(const Body& body);

// Who a release belongs to; every request to the object reader carries it.
struct ReleaseIdentity {
    Sha256Digest service_hash;
    Ulid asset_id;
    std::uint32_t asset_rev = 0;
    Sha256Digest script_format_sha256;  // SHA-256 of "tarsu-scene-script-tsc2-v1"
    friend bool operator==(const ReleaseIdentity&, const ReleaseIdentity&) = default;
};

// The release record catalog and media hands to the release verification.
struct SceneRelease {
    Body manifest;  // validated
    std::vector<std::uint8_t> envelope;
    Sha256Digest envelope_sha256;
    ReleaseIdentity identity;
};

// The record of a validated manifest and its envelope, the identity taken from the manifest.
SceneRelease make_scene_release(Body manifest, std::vector<std::uint8_t> envelope);

struct ObjectRequest {
    Sha256Digest sha256;
    std::uint32_t stored_bytes = 0;
    ReleaseIdentity identity;
    std::uint32_t number = 0;  // 0 and no descriptor for the root
    Sha256Digest descriptor_sha256;
    std::uint8_t kind = 0;     // 2 audio segment, 3 image; 0 for the root
    friend bool operator==(const ObjectRequest&, const ObjectRequest&) = default;
};

// The view of the thumbnail image that the manifest and the document must agree on.
struct ThumbnailRef {
    Sha256Digest sha256;
    std::uint32_t bytes = 0;
    std::uint32_t index = 0;
    Sha256Digest descriptor_sha256;
    std::uint8_t kind = kSceneObjectImage;
    ReleaseIdentity identity;
    friend bool operator==(const ThumbnailRef&, const ThumbnailRef&) = default;
};

ObjectRequest root_object_request(const SceneRelease& release);
ThumbnailRef manifest_thumbnail_ref(const SceneRelease& release);

}  // namespace velqa::content

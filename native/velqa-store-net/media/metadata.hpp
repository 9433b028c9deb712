// The media metadata of one lesson video: the service's signed release descriptor with the
// object index of each of its assets. `fetch_media_metadata` asks for it by video and
// revision, verifies the descriptor, holds the reply, the descriptor and the indexes to each
// other and to the request, and only then hands out the record; the index entries themselves
// are read by whoever builds a release index from them. Runs on its caller's thread (the
// account worker's, or a job's); nothing is kept or logged.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-content/id.hpp"
#include "velqa-content/media_metadata.hpp"
#include "velqa-content/session_guard.hpp"
#include "velqa-store-net/release/cache_objects.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/service/environment.hpp"
#include "velqa-store-net/service/error.hpp"

namespace velqa::storenet {

inline constexpr std::string_view kMediaMetadataPath = "/v1/media/metadata/";
inline constexpr std::uint64_t kMaxMediaMetadataReply = 6'291'456;
// Exclusive: the base64 of the largest descriptor (1,048,652 bytes) is shorter.
inline constexpr std::size_t kMaxReleaseBase64 = 1'398'205;

// The reply, read strictly: every key once, no other key, nothing after it.
struct SignedDocument {
    std::uint8_t version = 0;
    std::string item_id;
    std::string video_id;
    std::string release_b64;
    std::vector<content::IndexBytes> indexes;
};
std::optional<SignedDocument> read_signed_document(std::string_view text);
std::string write_signed_document(const SignedDocument& doc);

// The index of the asset `asset_id` names (read leniently, matched canonically), decoded;
// none when the text does not read, no entry names it or its base64 is bad.
std::optional<std::vector<std::uint8_t>> decode_asset_index(std::span<const content::IndexBytes> indexes,
                                                            std::string_view asset_id);

struct MediaReleaseRecord {
    std::vector<std::uint8_t> release;  // the verified descriptor blob
    std::vector<std::uint8_t> video_index;
    std::optional<std::vector<std::uint8_t>> bundle_index;
    content::Ulid item_id;
    content::Ulid video_id;
};

struct MediaError {
    enum class Kind : std::uint8_t { Cancelled, Identity, Transport };
    // Transport's cause: the call's own error, a request that was never valid, or a reply
    // that failed a check (which one is not told).
    enum class Cause : std::uint8_t { Call, InvalidInput, InvalidMedia };
    Kind kind = Kind::Transport;
    Cause cause = Cause::Call;
    VaultError vault = VaultError::LockedOrUnavailable;  // for Identity
    ServiceCallError call;                              // for Call
    friend bool operator==(const MediaError&, const MediaError&) = default;
};

struct MediaMetadataRequest {
    ServiceEndpoint endpoint;
    content::Ulid item_id;
    content::Ulid video_id;
    std::uint32_t asset_rev = 0;
    EnvironmentKeys trusted_keys;
    content::SessionGuard guard;
    CacheAccount account;
    // The highest release revision already accepted for the item (1 when none): an older
    // signed release is never taken again.
    std::uint32_t minimum_revision = 1;
};

std::expected<std::shared_ptr<const MediaReleaseRecord>, MediaError> fetch_media_metadata(
    const MediaMetadataRequest& request);

// The reply's checks alone (steps after the call), for a reply already in hand: the stored
// release of an offline copy is held to the same rules.
std::expected<std::shared_ptr<const MediaReleaseRecord>, MediaError> verify_media_metadata(
    std::span<const std::uint8_t> reply, const MediaMetadataRequest& request);

// "/v1/media/metadata/<VIDEO upper case>/<rev>".
std::string media_metadata_path(const content::Ulid& video_id, std::uint32_t asset_rev);

}  // namespace velqa::storenet

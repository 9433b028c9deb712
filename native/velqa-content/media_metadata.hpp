// Media releases and object indexes. A `MediaRelease` is what catalog and media assembles
// for one item and video (the release's assets of that item with their "TOI1" indexes as
// base64); `verify_media_release` checks it whole, `verify_object_index` turns one index
// into the object list that later downloads are checked against with
// `verify_indexed_object`. Pure functions over borrowed records, any thread; failures
// are `SceneReleaseError`s and nothing is kept.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-content/id.hpp"
#include "velqa-content/release.hpp"
#include "velqa-content/release_error.hpp"

namespace velqa::content {

// An entry of the media metadata reply's `indexes` list.
struct IndexBytes {
    std::string asset_id;   // canonical id text
    std::string index_b64;  // the object index, standard base64 with padding
    friend bool operator==(const IndexBytes&, const IndexBytes&) = default;
};

struct MediaRelease {
    std::string product_id;
    std::string item_id;
    std::string video_id;
    std::vector<ReleaseAsset> assets;  // 1 or 2: the video and the optional lesson bundle
    std::vector<IndexBytes> indexes;   // one per asset, same order
    friend bool operator==(const MediaRelease&, const MediaRelease&) = default;
};

// One entry of a verified object list (the index's order: ascending by id).
struct IndexedObject {
    Sha256Digest sha256;
    Ulid id;
    std::uint32_t size = 0;
    friend bool operator==(const IndexedObject&, const IndexedObject&) = default;
};

// The base64 length of the largest index (2,097,152 bytes).
inline constexpr std::size_t kMaxIndexBase64 = 2'796'204;

std::expected<void, SceneReleaseError> verify_media_release(const MediaRelease& release);

// Malformed for descriptor ranges and bad entries, Integrity for a length or digest other
// than the descriptor's (checked before any byte is read), WrongBinding for a header of
// another asset, revision or count and for sizes that do not add up.
std::expected<std::vector<IndexedObject>, SceneReleaseError> verify_object_index(const ReleaseAsset& asset,
                                                                                 std::span<const std::uint8_t> index);

// WrongBinding when the id is not listed, Integrity when the bytes are not the listed ones.
std::expected<void, SceneReleaseError> verify_indexed_object(std::span<const IndexedObject> objects, const Ulid& id,
                                                             std::span<const std::uint8_t> data);

// The decoded index of the asset (matched against its canonical upper-case text), or none.
std::optional<std::vector<std::uint8_t>> media_index_bytes(std::span<const IndexBytes> indexes, const Ulid& asset_id);

// The ids of a media release that `verify_media_release` accepted; anything else is a
// fault of the caller and stops the program with "verified item" or "verified video".
Ulid verified_item_id(std::string_view item_id);
Ulid verified_video_id(std::string_view video_id);

}  // namespace velqa::content

// Release documents: which items a lesson release holds, the assets of each item with the
// descriptor of their object index, and the pairs that tie an item to its video and its
// optional lesson bundle. `validate_release` is the whole rule set; catalog and media
// calls it on every decoded, authenticated document before it uses any field. Ids are
// canonical upper-case text except the index's stored `name`, which is lower case.
// Pure functions over borrowed records, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-content/id.hpp"
#include "velqa-content/release_error.hpp"

namespace velqa::content {

inline constexpr std::uint64_t kMaxTimeValue = (std::uint64_t{1} << 53) - 1;
inline constexpr std::size_t kMaxReleaseAssets = 1024;
inline constexpr std::size_t kMaxReleasePairs = 1024;
inline constexpr std::uint32_t kMaxIndexedObjects = 32'768;
inline constexpr std::uint32_t kMaxIndexBytes = 2'097'152;
inline constexpr std::uint32_t kMaxIndexedObjectBytes = 33'554'432;

// The asset's object index as a stored object.
struct IndexDescriptor {
    std::string name;         // lower-case id text
    std::string sha256;       // digest of the whole index file
    std::uint32_t bytes = 0;  // 28 + 52 × objects
    std::uint32_t objects = 0;
    std::uint64_t cipher_bytes = 0;  // sum of the listed objects' sizes
    friend bool operator==(const IndexDescriptor&, const IndexDescriptor&) = default;
};

// The service's `class` (a keyword here).
enum class AssetClass : std::uint8_t { Video = 1, Bundle = 2, Other = 3 };

struct ReleaseAsset {
    std::string item_id;
    std::string asset_id;
    std::uint8_t asset_class = 0;  // 1 video, 2 lesson bundle, 3 other; read as a byte so any value is checked
    std::optional<std::uint64_t> duration_ms;  // class 1 only
    std::string payload_sha256;
    std::string source_sha256;
    std::uint32_t asset_rev = 0;
    IndexDescriptor object_index;
    friend bool operator==(const ReleaseAsset&, const ReleaseAsset&) = default;
};

struct Pair {
    std::string item_id;
    std::string video_id;
    std::optional<std::string> bundle_id;
    friend bool operator==(const Pair&, const Pair&) = default;
};

struct ReleaseDocument {
    std::uint32_t version = 0;
    std::uint32_t policy_version = 0;
    std::string product_id;
    std::string service_hash;
    std::uint32_t revision = 0;
    std::uint64_t created_ms = 0;
    std::vector<ReleaseAsset> assets;
    std::vector<Pair> pairs;
    friend bool operator==(const ReleaseDocument&, const ReleaseDocument&) = default;
};

// Lower-case id text of a non-zero id, exactly as `format_ulid(id, true)` writes it.
std::expected<Ulid, SceneReleaseError> parse_lowercase_ulid(std::string_view text);

// The release rules; every failure is Malformed.
std::expected<void, SceneReleaseError> validate_release(const ReleaseDocument& release);

}  // namespace velqa::content

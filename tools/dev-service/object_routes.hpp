// Store files as the local environment's download source: "GET /v1/objects/ITEM/REV/NAME"
// answers the content folder's "store/ITEM/REV/NAME" (ITEM an id of 26 letters and digits,
// REV decimal, NAME plain characters without ".."), 404 otherwise. The asset opening of a
// store folder names its revision and file (`store_asset_facts`), or the chunk files of the
// one object they make up (`store_asset_chunks`). Reads only; thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content_routes.hpp"

namespace velqa::devservice {

inline constexpr std::string_view kStoreObjectRoute = "/v1/objects/";

// None for a path outside the route.
std::optional<RouteAnswer> answer_store_object(const std::filesystem::path& content_dir, std::string_view path);

struct StoreAssetFacts {
    std::uint32_t revision = 0;
    std::string file;
};
// For a folder "store/ITEM/REV" holding one file: its revision and that file's name.
std::optional<StoreAssetFacts> store_asset_facts(const std::filesystem::path& content_dir, std::string_view folder);

// For a folder "store/ITEM/REV" holding several files: one object cut into them, the chunks
// in name order, with the object's total length and SHA-256 (lower-case hex).
struct StoreAssetChunks {
    std::uint32_t revision = 0;
    std::vector<std::pair<std::string, std::uint64_t>> chunks;  // name, length
    std::uint64_t total = 0;
    std::string sha256;
};
std::optional<StoreAssetChunks> store_asset_chunks(const std::filesystem::path& content_dir, std::string_view folder);

}  // namespace velqa::devservice

// The signed-in account's object reader for scene lessons: each object is looked up in the
// account's object cache first and, when absent, read from the source, checked against its
// size and digest and kept in the cache, so that what a preparation fetched (the offline copy
// included) is there the next time. Every step holds the cache lock; each cache access is
// also an identity-locked step, so an account change mid-way stops the reading. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "velqa-content/scene_release.hpp"
#include "velqa-store-net/release/cache_objects.hpp"

namespace velqa::storenet {

// Reader codes of the cache side, beside the source's own.
inline constexpr std::uint8_t kCachedReaderIo = 20;     // the cache could not be read or written
inline constexpr std::uint8_t kCachedReaderScope = 21;  // the account changed while reading

class CachedSceneObjectReader final : public content::SceneObjectReader {
public:
    CachedSceneObjectReader(std::filesystem::path cache_root, CacheAccount account,
                            std::shared_ptr<content::SceneObjectReader> source)
        : root_(std::move(cache_root)), account_(std::move(account)), source_(std::move(source)) {}
    std::expected<std::vector<std::uint8_t>, std::uint8_t> read(const content::ObjectRequest& request) override;

    // Reads that went to the source (for the developer programs and tests).
    std::uint64_t fetched() const { return fetched_.load(); }

private:
    const std::filesystem::path root_;
    const CacheAccount account_;
    const std::shared_ptr<content::SceneObjectReader> source_;
    std::atomic<std::uint64_t> fetched_{0};
};

// The rollback floor of an item's scene releases in the account's cache: the highest
// publication revision verified there (1 when none), so that an older release is never taken
// again, as the offline view does for videos. Kept as "scene-floor/<ITEM>" under the cache
// root; raising it to a lower value keeps the higher one.
std::uint32_t scene_release_floor(const std::filesystem::path& cache_root, std::string_view item_id);
void raise_scene_release_floor(const std::filesystem::path& cache_root, std::string_view item_id,
                               std::uint32_t revision);

}  // namespace velqa::storenet

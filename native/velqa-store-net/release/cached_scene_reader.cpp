/*
 * Serves a scene object from the local cache, or on a miss fetches it through
 * read_verified_scene_object and stores it before returning it. It also keeps a revision floor per
 * item in small text files. The locks of the lookup end with their block, so a slow source holds
 * up no other user of the cache, and both are taken again for the put.
 */
#include "velqa-store-net/release/cached_scene_reader.hpp"

#include "velqa-store-net/release/scene_release_fetch.hpp"

#include <fstream>
#include <iterator>

#include "velqa-content/id.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/service/call.hpp"

namespace velqa::storenet {

std::expected<std::vector<std::uint8_t>, std::uint8_t> CachedSceneObjectReader::read(const content::ObjectRequest& q) {
    // Cache lock first, identity lock inside it, never the other way round.
    const auto step = [&]() -> std::expected<HeldLock, std::uint8_t> {
        auto id = lock_identity_checked(account_);
        if (!id) return std::unexpected(id.error() == VaultError::InvalidScope ? kCachedReaderScope : kCachedReaderIo);
        return std::move(*id);
    };
    {
        auto cache = lock_cache(root_);
        if (!cache) return std::unexpected(kCachedReaderIo);
        auto id = step();
        if (!id) return std::unexpected(id.error());
        auto kept = read_cache_object(root_, q.sha256, q.stored_bytes);
        if (kept) return std::move(*kept);
        // A damaged copy is replaced by the next put; anything else is the cache failing.
        if (kept.error() != OfflineError::Missing && kept.error() != OfflineError::Corrupt)
            return std::unexpected(kCachedReaderIo);
    }
    // The source is read with no lock held.
    ++fetched_;
    auto bytes = read_verified_scene_object(*source_, q);
    if (!bytes) return std::unexpected(bytes.error());
    auto cache = lock_cache(root_);
    if (!cache) return std::unexpected(kCachedReaderIo);
    // The account may have changed during the fetch, so it is checked again: bytes fetched for a
    // scope that no longer holds are neither stored nor returned.
    auto id = step();
    if (!id) return std::unexpected(id.error());
    if (!put_cache_object(root_, *bytes, q.stored_bytes)) return std::unexpected(kCachedReaderIo);
    return bytes;
}

namespace {

std::optional<std::filesystem::path> scene_floor_file(const std::filesystem::path& cache_root, std::string_view item_id) {
    // The id becomes a file name, so other text gets no path: its floor reads as 1 and raising it
    // does nothing.
    if (!content::parse_canonical_ulid(item_id)) return std::nullopt;
    return cache_root / "scene-floor" / std::string(item_id);
}

}  // namespace

std::uint32_t scene_release_floor(const std::filesystem::path& cache_root, std::string_view item_id) {
    const auto file = scene_floor_file(cache_root, item_id);
    if (!file) return 1;
    std::ifstream in(*file, std::ios::binary);
    std::string text;
    std::getline(in, text);
    const auto value = parse_decimal_length(text);
    // The range check comes before the narrowing: 4294967296 would otherwise wrap to 0, and gives
    // 1 instead.
    return value && *value >= 1 && *value <= 0xFFFF'FFFFu ? std::uint32_t(*value) : 1;
}

void raise_scene_release_floor(const std::filesystem::path& cache_root, std::string_view item_id,
                               std::uint32_t revision) {
    const auto file = scene_floor_file(cache_root, item_id);
    // With 7 stored, 5 and 7 return here and 8 is written. An item without a file counts as 1, so
    // revision 1 writes nothing.
    if (!file || revision <= scene_release_floor(cache_root, item_id)) return;
    std::error_code ec;
    std::filesystem::create_directories(file->parent_path(), ec);
    (void)write_private_state_file(*file, std::to_string(revision) + "\n");
}

}  // namespace velqa::storenet

#include "velqa-store-net/cached_scene_reader.hpp"

#include "velqa-store-net/scene_release_fetch.hpp"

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
    auto id = step();
    if (!id) return std::unexpected(id.error());
    if (!put_cache_object(root_, *bytes, q.stored_bytes)) return std::unexpected(kCachedReaderIo);
    return bytes;
}

}  // namespace velqa::storenet

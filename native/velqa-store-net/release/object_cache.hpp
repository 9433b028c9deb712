// Opening the object cache of a state root: the directory chain is confirmed (or made, 0700,
// one level at a time, never through a link), the cache's lock file is taken so that no two
// processes load it at once, the caller's loading runs under it, and the opened cache is
// handed on behind an in-process mutex. What lives inside the cache is the catalog and media
// code's.
//
// Layout: <cache>/objects (the objects), <cache>/cache.lock (an empty file carrying flock).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "velqa-base/poison_mutex.hpp"
#include "velqa-store-net/disk/held_lock.hpp"
#include "velqa-store-net/service/error.hpp"

namespace velqa::storenet {

inline constexpr std::string_view kCacheObjectsName = "objects";
inline constexpr std::string_view kCacheLockName = "cache.lock";

// The errors of the cache's operations.
enum class OfflineError : std::uint8_t { Io, Network, Vault, Missing, Corrupt, Scope, Limit, Unsupported };

// Confirms one cache folder, making it (0700, not recursively) when absent and flushing it
// and its parent. Errors "invalid cache directory" (a link or not a folder), "missing parent",
// "redirected cache directory" (the parent is a link or not a folder), or the system's text.
std::expected<void, std::string> validate_cache_dir(const std::filesystem::path& path);
// Flushes one folder (not a link) to stable storage.
std::expected<void, std::string> sync_cache_dir(const std::filesystem::path& path);

struct ObjectCacheConfig {
    std::filesystem::path state_dir;   // must exist as a folder
    std::filesystem::path cache_root;  // absolute; made when missing
};

// An opened cache. Shared by the threads that use it; its state is theirs to guard through
// offline_cache_lock.
struct ObjectCache {
    std::filesystem::path root;
    base::PoisonMutex mutex;
};

// Reads the cache's state while the cache lock is held; its error is returned as it is.
using ObjectCacheLoad = std::function<std::expected<void, OfflineError>(const std::filesystem::path& root)>;

// The folder chain confirmed (`ensure_cache_dirs`) and the cache lock taken (`lock_cache`),
// the caller's loading under it, then the lock released. Io (the account error kind 10) when
// the state folder is missing, the root has no parent, a folder of the chain fails its check
// or the lock cannot be opened or taken; Corrupt (kind 14) when a folder of the chain or
// cache.lock is there with the wrong file type. Waits for other holders of the lock.
std::expected<std::shared_ptr<ObjectCache>, OfflineError> open_object_cache(const ObjectCacheConfig& config,
                                                                            const ObjectCacheLoad& load);

// Runs `op(cache)` holding the cache's mutex; a mutex left poisoned by a holder that threw
// is an Io error and `op` does not run.
template <class F>
auto offline_cache_lock(ObjectCache& cache, F&& op) -> std::expected<std::invoke_result_t<F&, ObjectCache&>, OfflineError>
    requires(!std::is_void_v<std::invoke_result_t<F&, ObjectCache&>>)
{
    auto guard = cache.mutex.lock();
    if (cache.mutex.poisoned()) return std::unexpected(OfflineError::Io);
    return op(cache);
}

template <class F>
std::expected<void, OfflineError> offline_cache_lock(ObjectCache& cache, F&& op)
    requires std::is_void_v<std::invoke_result_t<F&, ObjectCache&>>
{
    auto guard = cache.mutex.lock();
    if (cache.mutex.poisoned()) return std::unexpected(OfflineError::Io);
    op(cache);
    return {};
}

}  // namespace velqa::storenet

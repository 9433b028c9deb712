/*
 * Confirms or makes cache folders one level at a time and opens the object cache.
 * validate_cache_dir makes at most the last component of its path and then has sync_cache_dir
 * flush what it made. open_object_cache goes in a fixed order, folders, lock, load, and builds the
 * shared cache only once all three have succeeded.
 */
#include "velqa-store-net/release/object_cache.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "velqa-base/file_io.hpp"
#include "velqa-store-net/release/cache_objects.hpp"
#include "velqa-store-net/disk/durable_io.hpp"

namespace velqa::storenet {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInvalidCacheDir = "invalid cache directory";
constexpr std::string_view kMissingParent = "missing parent";
constexpr std::string_view kRedirectedCacheDir = "redirected cache directory";

std::unexpected<std::string> cache_failure(std::string_view text) { return std::unexpected(std::string(text)); }

std::unexpected<std::string> cache_system_failure(const fs::path& path, int err) {
    return std::unexpected(path.string() + ": " + base::system_error_text(err));
}

// lstat(2): 0 or the errno.
int cache_look(const fs::path& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0 ? 0 : errno; }

}  // namespace

std::expected<void, std::string> sync_cache_dir(const fs::path& path) {
    struct stat st {};
    // lstat does not follow a link, so a link to a folder fails here too, as does an absent path.
    if (cache_look(path, st) != 0 || !S_ISDIR(st.st_mode)) return cache_failure(kInvalidCacheDir);
    if (const int err = durable_flush_path(path)) return cache_system_failure(path, err);
    return {};
}

std::expected<void, std::string> validate_cache_dir(const fs::path& path) {
    struct stat st {};
    if (const int err = cache_look(path, st); err == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return cache_failure(kInvalidCacheDir);
    } else if (err != ENOENT) {
        // Only an absent path may go on to be made; a failure such as EACCES says nothing about
        // what is there.
        return cache_system_failure(path, err);
    }
    const fs::path parent = path.parent_path();
    // The single relative name "cache" has an empty parent, and "/" is its own parent.
    if (parent.empty() || parent == path) return cache_failure(kMissingParent);
    if (const int err = cache_look(parent, st)) return cache_system_failure(parent, err);
    if (!S_ISDIR(st.st_mode)) return cache_failure(kRedirectedCacheDir);
    if (::mkdir(path.c_str(), 0700) != 0) {
        // Copied at once, because a later call may overwrite errno.
        const int err = errno;
        if (err != EEXIST) return cache_system_failure(path, err);
        // Made meanwhile by someone else: accepted only as a real folder.
        if (const int again = cache_look(path, st)) return cache_system_failure(path, again);
        if (!S_ISDIR(st.st_mode)) return cache_failure(kInvalidCacheDir);
        return {};
    }
    if (auto ok = sync_cache_dir(path); !ok) return ok;
    // The new folder's name is an entry in its parent, so without this flush a crash could lose
    // the folder although it was flushed itself.
    return sync_cache_dir(parent);
}

std::expected<std::shared_ptr<ObjectCache>, OfflineError> open_object_cache(const ObjectCacheConfig& config,
                                                                            const ObjectCacheLoad& load) {
    if (auto ok = ensure_cache_dirs(config.state_dir, config.cache_root); !ok) return std::unexpected(ok.error());
    auto lock = lock_cache(config.cache_root);
    if (!lock) return std::unexpected(lock.error());
    // An empty std::function throws when called, so a caller without a loader skips the step.
    if (load) {
        if (auto loaded = load(config.cache_root); !loaded) return std::unexpected(loaded.error());
    }
    lock->release();
    auto cache = std::make_shared<ObjectCache>();
    cache->root = config.cache_root;
    return cache;
}

}  // namespace velqa::storenet

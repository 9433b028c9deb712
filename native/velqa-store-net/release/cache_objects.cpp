/*
 * Stores and loads whole byte blocks under their SHA-256, and takes the two locks that guard such
 * work. The folders from ensure_cache_dirs must exist first, since the lock file and the objects
 * live in them. A put hashes its bytes, reads back an object already under that digest to judge
 * it, and otherwise goes through temporary file, flush, publish and clean-up. Nothing is kept in
 * memory between calls: the shared state is the disk, plus the account generation that
 * lock_identity_checked compares.
 */
#include "velqa-store-net/release/cache_objects.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "velqa-base/file_io.hpp"
#include "velqa-store-net/disk/durable_io.hpp"
#include "velqa-store-net/identity/store.hpp"

namespace velqa::storenet {

namespace fs = std::filesystem;

namespace {

// Returns 0 or the errno. lstat describes a link itself, not its target, so the S_ISDIR tests
// built on this refuse a link to a folder.
int objects_look(const fs::path& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0 ? 0 : errno; }

std::unexpected<std::string> objects_failure(const fs::path& path, int err) {
    return std::unexpected(path.string() + ": " + base::system_error_text(err));
}

// Confirms the folder an object is written into: a real folder, not a link.
std::expected<void, std::string> objects_dir_ok(const fs::path& dest) {
    const fs::path dir = dest.parent_path();
    if (dir.empty()) return std::unexpected(std::string("missing parent"));
    struct stat st {};
    if (const int err = objects_look(dir, st)) return objects_failure(dir, err);
    if (!S_ISDIR(st.st_mode)) return std::unexpected(std::string("redirected cache directory"));
    return {};
}

}  // namespace

std::expected<void, OfflineError> ensure_cache_dirs(const fs::path& base, const fs::path& root) {
    struct stat st {};
    if (objects_look(base, st) != 0 || !S_ISDIR(st.st_mode)) return std::unexpected(OfflineError::Io);
    // A bare relative name has an empty parent and "/" is its own parent; neither leaves a folder
    // above the root to confirm.
    const fs::path parent = root.parent_path();
    if (parent.empty() || parent == root) return std::unexpected(OfflineError::Io);
    // Outermost first, because each folder has to exist before the next can be made inside it.
    for (const fs::path& dir : {parent, root, root / std::string(kCacheObjectsName)}) {
        if (objects_look(dir, st) == 0 && !S_ISDIR(st.st_mode)) return std::unexpected(OfflineError::Corrupt);
        if (!validate_cache_dir(dir)) return std::unexpected(OfflineError::Io);
    }
    return {};
}

std::expected<HeldLock, OfflineError> lock_cache(const fs::path& root) {
    // Opened without following a link and judged by the descriptor: no window between a look
    // and the open.
    auto lock = HeldLock::open_and_take(root / std::string(kCacheLockName));
    if (!lock) {
        const int e = lock.error();
        return std::unexpected(e == ELOOP || e == EINVAL || e == EISDIR ? OfflineError::Corrupt : OfflineError::Io);
    }
    return std::move(*lock);
}

fs::path cache_object_path(const fs::path& root, const content::Sha256Digest& digest) {
    return root / std::string(kCacheObjectsName) / (content::format_sha256_hex(digest) + ".bin");
}

std::expected<std::vector<std::uint8_t>, OfflineError> read_cache_object(const fs::path& root,
                                                                         const content::Sha256Digest& digest,
                                                                         std::uint64_t max_len) {
    const fs::path path = cache_object_path(root, digest);
    int fd = -1;
    do {
        // O_NOFOLLOW makes a link fail with ELOOP, reported as Corrupt below. O_NONBLOCK keeps the
        // open from waiting on a FIFO that has no writer; the S_ISREG test then refuses it.
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT) return std::unexpected(OfflineError::Missing);
        return std::unexpected(errno == ELOOP ? OfflineError::Corrupt : OfflineError::Io);
    }
    struct stat st {};
    std::vector<std::uint8_t> bytes;
    OfflineError failure = OfflineError::Io;
    bool ok = false;
    if (::fstat(fd, &st) != 0) {
        failure = OfflineError::Io;
    } else if (!S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > max_len) {
        failure = OfflineError::Corrupt;
    } else {
        // Never more than max_len + 1 bytes: a file that grew since fstat shows as too long.
        bytes.resize(std::size_t(st.st_size) + 1);  // st_size <= max_len here
        std::size_t got = 0;
        ok = true;
        // With st_size 10 and max_len 10 the buffer holds 11, so a file grown to 12 gives got = 11
        // and fails the limit. With st_size 5 a grown file gives 6, within the limit, and the
        // digest decides. A file that shrank ends early at n == 0 and is judged by its digest too.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;
            got += std::size_t(n);
        }
        bytes.resize(got);
        // Hashing waits for the resize to `got`, otherwise the spare byte would be part of the
        // digest. A failed read skips this and keeps the Io set at the start.
        if (ok && (got > max_len || content::sha256_digest(bytes) != digest)) {
            ok = false;
            failure = OfflineError::Corrupt;
        }
    }
    ::close(fd);
    if (!ok) return std::unexpected(failure);
    return bytes;
}

std::expected<fs::path, std::string> pending_object_path(const fs::path& dir) {
    std::uint8_t raw[16];
    std::size_t got = 0;
    // getrandom may be interrupted or return fewer bytes than asked, so the loop goes on from what
    // it has.
    while (got < sizeof raw) {
        const ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::unexpected(std::string("cache entropy unavailable"));
        got += std::size_t(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = "pending-";
    // High half first: the byte 0xA7 becomes "a7", so 16 bytes give 32 digits.
    for (const std::uint8_t b : raw) name += kHex[b >> 4], name += kHex[b & 15];
    return dir / (name + ".tmp");
}

std::expected<void, std::string> publish_cache_object(const fs::path& temp, const fs::path& dest) {
    if (const int err = durable_link(temp, dest)) {
        if (err == EEXIST) return objects_failure(dest, err);
        // These four errors mean that a hard link can't be made here, not that the disk failed, so
        // only they lead to the rename.
        if (err != EPERM && err != EOPNOTSUPP && err != EMLINK && err != ENOSYS) return objects_failure(dest, err);
        // No hard links here: a rename that refuses to replace keeps the same promise.
        if (const int again = durable_rename_noreplace(temp, dest)) {
            if (again == EEXIST) return std::unexpected(std::string("already exists"));
            return objects_failure(dest, again);
        }
    }
    // From here on a failure is reported although the object already has its final name; a later
    // put finds it there and checks it by reading.
    if (auto ok = objects_dir_ok(dest); !ok) return ok;
    return sync_cache_dir(dest.parent_path());
}

std::expected<content::Sha256Digest, OfflineError> put_cache_object(const fs::path& root,
                                                                    std::span<const std::uint8_t> bytes,
                                                                    std::uint64_t max_len) {
    // Since the bytes fit max_len, a file under their digest that is longer than max_len can't
    // hold the same content, so calling it Corrupt below never condemns a good object.
    if (bytes.size() > max_len) return std::unexpected(OfflineError::Limit);
    const content::Sha256Digest digest = content::sha256_digest(bytes);
    const fs::path dest = cache_object_path(root, digest);
    struct stat st {};
    if (objects_look(dest, st) == 0) {
        const auto present = read_cache_object(root, digest, max_len);
        if (present) return digest;  // same digest, same bytes
        // Only Corrupt allows removal. An Io error says nothing about the content, so the file
        // stays and the error goes to the caller.
        if (present.error() != OfflineError::Corrupt) return std::unexpected(present.error());
        // A damaged file (or a link) under the name would refuse every later put: the name
        // goes, never what a link points at, and the object is written anew.
        if (durable_remove(dest) != 0) return std::unexpected(OfflineError::Io);
    }
    if (!objects_dir_ok(dest)) return std::unexpected(OfflineError::Io);
    const auto temp = pending_object_path(dest.parent_path());
    if (!temp) return std::unexpected(OfflineError::Io);
    // The temporary file sits in the same folder as the final name, because neither a hard link
    // nor a rename can cross filesystems.
    const int fd = durable_create(*temp, 0600);
    if (fd < 0) return std::unexpected(OfflineError::Io);
    int err = durable_write(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Flushed before publishing, so that the final name is not given to content that is still
    // unwritten.
    if (!err) err = durable_flush(fd);
    ::close(fd);
    bool published = false;
    if (!err) published = publish_cache_object(*temp, dest).has_value();
    // After a link the temporary name is a second name of the object; after a rename it is gone.
    (void)durable_remove(*temp);
    // Checked only after the clean-up, so a failed write or publish also has its temporary name
    // removed.
    if (!published) return std::unexpected(OfflineError::Io);
    return digest;
}

// Takes the lock first, then compares the generation, checks the selection on disk and compares
// again. Each early return drops the handle, so a caller holds the lock only on success.
std::expected<HeldLock, VaultError> lock_identity_checked(const CacheAccount& account) {
    auto lock = open_private_lock_file(account.identity_root / "identity", "account.lock");
    if (!lock) return std::unexpected(VaultError::LockedOrUnavailable);
    // A missing counter counts as not current. Captured 7 and now 8 means the account changed
    // since the operation began, which gives InvalidScope.
    const auto current = [&] {
        return account.generation && account.generation->load(std::memory_order_acquire) == account.captured_generation;
    };
    if (!current()) return std::unexpected(VaultError::InvalidScope);
    // Without a check function the selection counts as Stale, so an account that can't be
    // confirmed is refused as InvalidScope.
    const auto checked = account.verify_selection ? account.verify_selection()
                                                  : std::expected<void, IdentityError>(std::unexpected(IdentityError::Stale));
    if (!checked) {
        switch (checked.error()) {
            case IdentityError::Storage: return std::unexpected(VaultError::LockedOrUnavailable);
            case IdentityError::Corrupt: return std::unexpected(VaultError::Corrupt);
            default: return std::unexpected(VaultError::InvalidScope);
        }
    }
    // The generation may have moved while verify_selection ran, and its answer would then be about
    // an earlier account.
    if (!current()) return std::unexpected(VaultError::InvalidScope);
    return std::move(*lock);
}

}  // namespace velqa::storenet

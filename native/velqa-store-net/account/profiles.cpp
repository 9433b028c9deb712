/*
 * Stores snapshots under profiles/ and holds progress in memory while the disk refuses it. A save
 * or merge reads the profile already there, folds progress in with merge_progress, serialises the
 * result and hands it to write_private_state_file. Before a recovered state replaces a profile,
 * write_profile_copy has put aside both the incoming state and the old bytes. The functions taking
 * a PendingAccountState turn failed writes into held progress, which flush_pending_account_state
 * tries again. Some functions take the identity lock themselves and others rely on the caller
 * holding it.
 */
#include "velqa-store-net/account/profiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "velqa-base/file_io.hpp"
#include "velqa-store-net/identity/records.hpp"
#include "velqa-store-net/identity/store.hpp"

namespace velqa::storenet {

namespace fs = std::filesystem;

std::string profile_io_error(const fs::path& path, int err) {
    return path.string() + ": " + base::system_error_text(err);
}

int look_at_profile_path(const fs::path& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0 ? 0 : errno; }

// O_NOFOLLOW makes open fail when the last path component is a link. The type is checked on the
// open descriptor, so a file swapped in after an earlier lstat is judged by what was really
// opened.
std::expected<std::string, std::string> read_profile_bytes(const fs::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(profile_io_error(path, errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(path.string() + ": not a regular file");
    }
    // The size from fstat is a first guess. For a 10-byte file the first read can fill all 10, the
    // buffer then grows to 4106, the next read returns 0 and the final resize cuts it back to 10.
    // Without the growth, a read of length 0 would look like the end of the file.
    std::string bytes;
    bytes.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) bytes.resize(bytes.size() + 4096);  // it grew since the look
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return std::unexpected(profile_io_error(path, err));
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

namespace {

constexpr const char* kNotADirectory = "profile directory is not a regular directory";

// profiles/ looked at without following it: 0 when it is a folder, ENOENT when missing, else
// the errno (ENOTDIR for anything but a folder, a link included).
int look_at_profiles_dir(const fs::path& dir) {
    struct stat st {};
    if (const int err = look_at_profile_path(dir, st)) return err;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// The same bytes for the same owner give the same name, so a repeated copy finds the earlier one.
// Neither hash can contain a slash, whatever the owner text holds.
std::string profile_copy_name(std::string_view prefix, std::string_view owner, std::string_view bytes) {
    return std::string(prefix) + "-" + sha256_b64url(owner) + "-" + sha256_b64url(bytes) + ".json";
}

std::expected<std::string, std::string> serialized(const store::StoreSnapshot& s) {
    return store::serialize_store_state(s);
}

}  // namespace

std::expected<void, std::string> write_profile_copy(const fs::path& root, std::string_view prefix,
                                                    std::string_view owner, std::string_view bytes) {
    const fs::path dir = root / kProfilesDirName;
    int err = look_at_profiles_dir(dir);
    if (err == ENOENT) {
        // EEXIST is accepted because the entry may have appeared since the first look; the second
        // look then decides whether it is a real folder.
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(profile_io_error(dir, errno));
        err = look_at_profiles_dir(dir);
    }
    if (err == ENOTDIR) return std::unexpected(std::string(kNotADirectory));
    if (err != 0) return std::unexpected(profile_io_error(dir, err));

    const fs::path path = dir / profile_copy_name(prefix, owner, bytes);
    struct stat st {};
    err = look_at_profile_path(path, st);
    if (err == ENOENT) return write_private_state_file(path, bytes);
    if (err != 0) return std::unexpected(profile_io_error(path, err));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("recovered profile is not a regular file"));
    auto held = read_profile_bytes(path);
    if (!held) return std::unexpected(held.error());
    if (*held != bytes) return std::unexpected(std::string("conflicting recovered profile"));
    return {};
}

// On equal times the target's entry stays: 100 against 100 changes nothing, while 101 from the
// source replaces it. Entries found in the target alone are kept.
bool merge_progress(store::StoreSnapshot& target, const store::StoreSnapshot& source) {
    bool changed = false;
    for (const auto& [id, entry] : source.progress) {
        auto at = target.progress.find(id);
        if (at == target.progress.end()) {
            target.progress.emplace(id, entry);
            changed = true;
        } else if (at->second.updated_ms < entry.updated_ms) {
            at->second = entry;
            changed = true;
        }
    }
    return changed;
}

store::StoreSnapshot catalog_only_snapshot(const store::StoreSnapshot& s) {
    store::StoreSnapshot out;
    out.rev = s.rev;
    out.store_enabled = s.store_enabled;
    out.refresh_minutes = s.refresh_minutes;
    out.items = s.items;
    return out;
}

store::StoreSnapshot progress_only_snapshot(const store::StoreSnapshot& s) {
    store::StoreSnapshot out;
    merge_progress(out, s);
    return out;
}

// A missing file is an empty optional rather than an error, so callers can tell a first save from
// a profile that exists but cannot be read. The raw bytes are returned too, so a "prior" copy can
// be exact.
std::expected<std::optional<ProfileFile>, std::string> read_profile_file(const fs::path& root, const fs::path& path) {
    const fs::path dir = root / kProfilesDirName;
    if (const int err = look_at_profiles_dir(dir); err == ENOENT)
        return std::optional<ProfileFile>{};
    else if (err == ENOTDIR)
        return std::unexpected(std::string(kNotADirectory));
    else if (err != 0)
        return std::unexpected(profile_io_error(dir, err));
    struct stat st {};
    if (const int err = look_at_profile_path(path, st); err == ENOENT)
        return std::optional<ProfileFile>{};
    else if (err != 0)
        return std::unexpected(profile_io_error(path, err));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("profile is not a regular file"));
    auto bytes = read_profile_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    auto snapshot = store::parse_store_snapshot(*bytes);
    if (!snapshot) return std::unexpected(path.filename().string() + ": " + snapshot.error().text());
    return std::optional<ProfileFile>(ProfileFile{std::move(*snapshot), std::move(*bytes)});
}

std::expected<HeldLock, std::string> take_account_state_lock(const fs::path& root) {
    auto lock = open_private_lock_file(root / std::string(kIdentityDirName), kAccountLockName);
    if (!lock) return std::unexpected(std::string("account state lock unavailable"));
    return std::move(*lock);
}

std::expected<HeldLock, std::string> try_account_state_lock(const fs::path& root) {
    auto lock = open_private_lock_file(root / std::string(kIdentityDirName), kAccountLockName, false);
    if (!lock) return std::unexpected(std::string("account state lock unavailable"));
    return std::move(*lock);
}

// The catalog part comes from the snapshot; the profile on disk adds just the progress that is
// newer or missing there. An unreadable profile ends the save before the write, leaving the file
// as it was.
std::expected<void, std::string> save_user_profile(const fs::path& root, std::string_view owner,
                                                   const store::StoreSnapshot& snapshot) {
    store::StoreSnapshot copy = snapshot;
    const fs::path path = profile_file_path(root, owner);
    auto profile = read_profile_file(root, path);
    if (!profile) return std::unexpected(profile.error());
    if (*profile) merge_progress(copy, (*profile)->snapshot);
    auto bytes = serialized(copy);
    if (!bytes) return std::unexpected(bytes.error());
    return write_private_state_file(path, *bytes);
}

std::expected<void, std::string> merge_recovered_into_profile(const fs::path& root, std::string_view owner,
                                                              const store::StoreSnapshot& snapshot) {
    auto lock = take_account_state_lock(root);
    if (!lock) return std::unexpected(lock.error());
    auto bytes = serialized(snapshot);
    if (!bytes) return std::unexpected(bytes.error());
    // The incoming state reaches the disk before the profile is touched. If a later step fails,
    // recover_account_profiles can still find this copy by its name and merge it at the next load.
    if (auto ok = write_profile_copy(root, "recovered", owner, *bytes); !ok) return ok;
    const fs::path path = profile_file_path(root, owner);
    auto profile = read_profile_file(root, path);
    if (!profile) return std::unexpected(profile.error());
    // With a profile, the snapshot contributes progress and its catalog part is ignored. Without
    // one, the base starts with no progress, so a snapshot holding one entry creates the profile,
    // while a snapshot with none succeeds and creates no profile.
    store::StoreSnapshot base = *profile ? (*profile)->snapshot : catalog_only_snapshot(snapshot);
    if (!merge_progress(base, snapshot)) return {};
    if (*profile)
        if (auto ok = write_profile_copy(root, "prior", owner, (*profile)->bytes); !ok) return ok;
    auto merged = serialized(base);
    if (!merged) return std::unexpected(merged.error());
    return write_private_state_file(path, *merged);
}

std::expected<void, std::string> save_recovered_copy(const fs::path& root, std::string_view owner,
                                                     const store::StoreSnapshot& snapshot) {
    auto lock = take_account_state_lock(root);
    if (!lock) return std::unexpected(lock.error());
    auto bytes = serialized(snapshot);
    if (!bytes) return std::unexpected(bytes.error());
    return write_profile_copy(root, "recovered", owner, *bytes);
}

// Progress still held for this owner is merged in first, so one successful attempt settles both.
// When the merge fails, `copied` records whether a recovered copy at least reached the disk, and
// the progress stays in `unmerged` either way, because the profile has yet to receive it.
void reconcile_account_state(store::PendingAccountState& pending, const fs::path& root, std::string_view owner,
                             const store::StoreSnapshot& snapshot) {
    store::StoreSnapshot copy = snapshot;
    const std::string key(owner);
    if (auto held = pending.unmerged.find(key); held != pending.unmerged.end()) merge_progress(copy, held->second);
    if (merge_recovered_into_profile(root, owner, copy)) {
        pending.unmerged.erase(key);
        pending.copied.erase(key);
        return;
    }
    if (save_recovered_copy(root, owner, copy))
        pending.copied.insert(key);
    else
        pending.copied.erase(key);
    pending.unmerged.insert_or_assign(key, progress_only_snapshot(copy));
}

// With no new progress and nothing parked, no copy is written. Otherwise both are joined and saved
// under a content-based name, so a later state with more entries becomes another file instead of
// replacing this one.
void park_unowned_progress(store::PendingAccountState& pending, const fs::path& root,
                           const store::StoreSnapshot& snapshot) {
    if (snapshot.progress.empty() && !pending.unowned) return;
    store::StoreSnapshot merged;
    merge_progress(merged, snapshot);
    if (pending.unowned) merge_progress(merged, *pending.unowned);
    const bool saved = [&] {
        auto lock = take_account_state_lock(root);
        if (!lock) return false;
        auto bytes = serialized(merged);
        return bytes && write_profile_copy(root, "unowned", kAnonymousOwner, *bytes).has_value();
    }();
    if (saved)
        pending.unowned.reset();
    else
        pending.unowned = std::move(merged);
}

void flush_pending_account_state(store::PendingAccountState& pending, const fs::path& root) {
    for (auto it = pending.unmerged.begin(); it != pending.unmerged.end();) {
        if (merge_recovered_into_profile(root, it->first, it->second))
            it = pending.unmerged.erase(it);
        else
            ++it;
    }
    std::erase_if(pending.copied, [&](const std::string& owner) { return !pending.unmerged.contains(owner); });
    if (pending.unowned) {
        store::StoreSnapshot held = std::move(*pending.unowned);
        // The slot is emptied first because park_unowned_progress would otherwise merge in the
        // moved-from value. It fills the slot again if the write fails.
        pending.unowned.reset();
        park_unowned_progress(pending, root, held);
    }
}

}  // namespace velqa::storenet

/*
 * Reads, writes, locks and removes the small files kept under an account root, as steps that other
 * code combines. Reads look at a path without following links, check the size against a cap and
 * hand the bytes on in a buffer that is wiped when it goes. Writes fill a randomly named temporary
 * file beside the target, flush it, rename it over the target and then flush the folder, so a
 * reader finds the old contents or the new ones. The marker functions build on these steps and
 * turn their failures into small codes or cautious values. The functions share no state in memory;
 * locks are taken by the caller, not inside the reads and writes.
 */
#include "velqa-store-net/identity/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "velqa-base/file_io.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-content/id.hpp"
#include "velqa-store-net/disk/durable_io.hpp"

namespace velqa::storenet {

namespace fs = std::filesystem;

namespace {

AccountError store_error(std::uint8_t kind) { return AccountError{kind, 0}; }

// Without a slash in the set a name cannot lead out of the folder. "." and ".." do pass here, but
// they are folders, so the regular-file test in `open_private_lock_file` refuses them.
bool lock_name_ok(std::string_view name) {
    return !name.empty() && name.size() <= 100 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
           });
}

// lstat(2): 0 or the errno.
int look_without_following(const fs::path& path, struct stat& st) {
    // A link is reported as a link, so the S_ISREG and S_ISDIR tests of the callers refuse it
    // whatever it points to.
    return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
}

std::string store_path_error(const fs::path& path, int err) {
    return path.string() + ": " + base::system_error_text(err);
}

// The path's stem with its extension replaced by "<r>.tmp".
fs::path state_temporary_path(const fs::path& target, std::string_view random) {
    // The file stays in the target's folder, which keeps the later rename within one file system.
    // For "a.json" and random text "xyz" the result is "a.xyz.tmp"; `replace_extension` adds the
    // dot.
    fs::path temp = target;
    temp.replace_extension(std::string(random) + ".tmp");
    return temp;
}

std::array<std::uint8_t, 32> label_digest(std::string_view label) {
    base::Sha256 h;
    h.update(label);
    const auto d = h.digest();
    std::array<std::uint8_t, 32> out{};
    std::copy(d.begin(), d.end(), out.begin());
    return out;
}

// Stands in for a deletion marker that is there but cannot be read or parsed, so that such a file
// is not mistaken for no marker.
DeletionMarker unconfirmed_deletion() { return DeletionMarker{DeletionState::Unconfirmed, 0, false, std::nullopt}; }

}  // namespace

// A moved-from string may still hold its characters, for instance when they were short enough to
// be stored inline, so the source is wiped as well.
PrivateBytes::PrivateBytes(PrivateBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {
    base::secure_wipe(other.bytes_);
}

PrivateBytes& PrivateBytes::operator=(PrivateBytes&& other) noexcept {
    // Without this test a self-move would wipe the very bytes it should keep.
    if (this != &other) {
        // The old contents go first: the move below may release their buffer, after which they can
        // no longer be reached.
        base::secure_wipe(bytes_);
        bytes_ = std::move(other.bytes_);
        base::secure_wipe(other.bytes_);
    }
    return *this;
}

PrivateBytes::~PrivateBytes() { base::secure_wipe(bytes_); }

// Creates the folder when it is missing, then insists that it is private before the lock is taken.
// Each failure, including a lock that could not be taken, comes back as `kAccountLock`.
std::expected<HeldLock, AccountError> open_private_lock_file(const fs::path& dir, std::string_view name, bool wait) {
    const auto refused = std::unexpected(store_error(kAccountLock));
    if (dir.empty() || !dir.is_absolute() || !lock_name_ok(name)) return refused;
    struct stat st {};
    if (const int err = look_without_following(dir, st); err == ENOENT) {
        if (base::make_folders(dir) != 0) return refused;
    } else if (err != 0 || !S_ISDIR(st.st_mode)) {
        return refused;
    }
    // Looked at again: made just now, or changed under us, it must be a private folder.
    if (look_without_following(dir, st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 077) != 0) return refused;
    const fs::path path = dir / std::string(name);
    // A lock file that does not exist yet is let through to `open_and_take`; a link, folder or
    // FIFO under that name is refused.
    if (look_without_following(path, st) == 0 && !S_ISREG(st.st_mode)) return refused;
    auto lock = HeldLock::open_and_take(path, wait);
    if (!lock) return refused;
    return std::move(*lock);
}

std::expected<HeldLock, AccountError> open_account_lock(const fs::path& root) {
    auto lock = open_private_lock_file(root / std::string(kIdentityDirName), kAccountLockName);
    // The lock error is replaced here, so callers see `kAccountIo` and not the `kAccountLock` that
    // a refresh lock reports.
    if (!lock) return std::unexpected(store_error(kAccountIo));
    return lock;
}

// Touches no disk: only the folder and the label's digest are kept, and the folder is checked or
// created when `open_refresh_lock` runs.
std::expected<RefreshLockScope, AccountError> refresh_lock_scope_new(const fs::path& identity_dir,
                                                                     std::string_view label) {
    if (identity_dir.empty() || !identity_dir.is_absolute()) return std::unexpected(store_error(kAccountLock));
    return RefreshLockScope{identity_dir, label_digest(label)};
}

std::expected<HeldLock, AccountError> open_refresh_lock(const RefreshLockScope& scope, std::string_view label) {
    // The caller must present the label the scope was made from. Another label gets its own error
    // before any file is opened, so a lock is not taken under a scope meant for something else.
    if (label_digest(label) != scope.label_sha256) return std::unexpected(store_error(kAccountLockLabel));
    return open_private_lock_file(scope.dir, "refresh-" + content::encode_b64url(scope.label_sha256) + ".lock");
}

// Three outcomes: an empty optional when nothing is at the path, an error when something is there
// but cannot be used, else the bytes. An empty file gives a present value of size zero, so test
// the optional and not the size.
std::expected<std::optional<PrivateBytes>, AccountError> read_private_file_capped(const fs::path& path) {
    const auto failed = std::unexpected(store_error(kAccountIo));
    struct stat st {};
    if (const int err = look_without_following(path, st); err == ENOENT) {
        return std::optional<PrivateBytes>();
    } else if (err != 0) {
        return failed;
    }
    if (!S_ISREG(st.st_mode) || st.st_size > off_t(kPrivateFileCap)) return failed;
    // No link is followed and a FIFO swapped in after the look does not block the open.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return failed;
    struct stat opened {};
    // The path may have changed between the look and the open, so the type is checked again on the
    // descriptor that will be read.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return failed;
    }
    // One byte more than the cap, so growth shows: a file of exactly the cap ends with `got` equal
    // to it and is accepted, while a larger one fills the extra byte and is refused below.
    std::string buf(kPrivateFileCap + 1, '\0');
    std::size_t got = 0;
    while (got < buf.size()) {
        const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            // A failed read may already have brought in part of a secret.
            base::secure_wipe(buf);
            return failed;
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    ::close(fd);
    if (got > kPrivateFileCap) {  // it grew after the look
        base::secure_wipe(buf);
        return failed;
    }
    buf.resize(got);  // shrinking keeps the buffer: the wipe covers all of it
    return std::optional<PrivateBytes>(PrivateBytes(std::move(buf)));
}

// The parent must already exist and be a real folder. An error does not prove the old contents are
// still in place: when only the last folder flush fails, the target has already been replaced.
std::expected<void, AccountError> write_identity_file_atomic(const fs::path& target, std::string_view bytes) {
    const auto failed = std::unexpected(store_error(kAccountIo));
    const fs::path parent = target.parent_path();
    struct stat st {};
    if (parent.empty() || ::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return failed;
    // The `stat` above follows links and so accepts a link to a folder; this second look refuses
    // it.
    if (look_without_following(parent, st) != 0 || S_ISLNK(st.st_mode)) return failed;
    // A missing target is fine, since the rename creates it; an existing one must be a regular
    // file.
    if (const int err = look_without_following(target, st); err == 0 ? !S_ISREG(st.st_mode) : err != ENOENT)
        return failed;
    const auto random = random_nonzero_u128();
    // Passes on the kind of the random source, 10 or 11, instead of `kAccountIo`.
    if (!random) return std::unexpected(random.error());
    const fs::path temp = parent / (".identity-" + content::encode_b64url(*random) + ".tmp");
    const int fd = durable_create(temp, 0600);
    if (fd < 0) return failed;
    int err = durable_write(fd, bytes);
    // The contents must reach the disk before the rename, or a power loss could leave the target's
    // name on an incomplete file.
    if (err == 0) err = durable_flush(fd);
    ::close(fd);
    if (err == 0) err = durable_rename(temp, target);
    // The rename is a change to the folder, so it lasts through a power loss only once the folder
    // is flushed too.
    if (err == 0) err = durable_flush_path(parent);
    ::unlink(temp.c_str());  // gone already after the rename
    if (err != 0) return failed;
    return {};
}

// Follows the same steps as `write_identity_file_atomic`, but creates missing parent folders,
// accepts a target without a parent part and reports errors as text.
std::expected<void, std::string> write_private_state_file(const fs::path& target, std::string_view bytes) {
    const fs::path parent = target.parent_path();
    if (!parent.empty()) {
        if (const int err = base::make_folders(parent)) return std::unexpected(store_path_error(parent, err));
    }
    struct stat st {};
    if (look_without_following(target, st) == 0 && !S_ISREG(st.st_mode))
        return std::unexpected(std::string("private state path is not a regular file"));
    const auto random = random_nonzero_u128();
    if (!random) return std::unexpected(std::string("private state entropy unavailable"));
    const fs::path temp = state_temporary_path(target, content::encode_b64url(*random));
    const int fd = durable_create(temp, 0600);
    if (fd < 0) return std::unexpected(store_path_error(temp, -fd));
    int err = durable_write(fd, bytes);
    if (err == 0) err = durable_flush(fd);
    ::close(fd);
    // Follows the step in progress so that the message names the right path: the temporary file
    // for write and flush, the target for the rename, the parent for the last flush.
    fs::path failed_at = temp;
    if (err == 0) {
        err = durable_rename(temp, target);
        failed_at = target;
    }
    if (err == 0 && !parent.empty()) {
        err = durable_flush_path(parent);
        failed_at = parent;
    }
    ::unlink(temp.c_str());
    if (err != 0) return std::unexpected(store_path_error(failed_at, err));
    return {};
}

std::expected<void, AccountError> remove_file_synced(const fs::path& path) {
    const int err = durable_remove(path);
    // Already gone counts as success, so a removal can be repeated.
    if (err == ENOENT) return {};
    if (err != 0) return std::unexpected(store_error(kAccountIo));
    const fs::path parent = path.parent_path();
    if (parent.empty()) return std::unexpected(store_error(kAccountIo));
    return full_fsync_path(parent);
}

std::expected<void, AccountError> full_fsync_path(const fs::path& path) {
    if (durable_flush_path(path) != 0) return std::unexpected(store_error(kAccountIo));
    return {};
}

bool signed_out_marker_exists(const fs::path& root) {
    struct stat st {};
    // Only a definite "no such file" means absent. A look that fails for another reason counts as
    // present, and `clear_signed_out_marker` then goes on to report a code.
    return look_without_following(root / std::string(kSignedOutMarkerName), st) != ENOENT;
}

// Error 0 means the marker could not be looked at or read, which includes a missing file; error 1
// means something is there but is not a usable marker.
std::expected<SignedOutMarker, std::uint8_t> parse_signed_out_marker(const fs::path& root) {
    const fs::path path = root / std::string(kSignedOutMarkerName);
    struct stat st {};
    if (look_without_following(path, st) != 0) return std::unexpected(std::uint8_t(0));
    if (!S_ISREG(st.st_mode) || st.st_size > off_t(kSignedOutMarkerCap)) return std::unexpected(std::uint8_t(1));
    auto bytes = read_private_file_capped(path);
    if (!bytes || !*bytes) return std::unexpected(std::uint8_t(0));
    // The read allows up to its own cap, so a file that grew after the look is measured again
    // against the marker's.
    if ((*bytes)->size() > kSignedOutMarkerCap) return std::unexpected(std::uint8_t(1));
    auto marker = deserialize_signed_out_marker((*bytes)->view());
    if (!marker || !signed_out_marker_valid(*marker)) return std::unexpected(std::uint8_t(1));
    return std::move(*marker);
}

// Returns 255 when no marker is left, 3 when the marker says the credential is not removed yet,
// and otherwise the 0 or 1 of `parse_signed_out_marker`, with 0 also for a failed removal or
// flush.
std::uint8_t clear_signed_out_marker(const fs::path& root) {
    if (!signed_out_marker_exists(root)) return 255;
    const auto marker = parse_signed_out_marker(root);
    if (!marker) return marker.error();
    // The marker stays on disk until it records that the credential is gone; an unusable marker is
    // not deleted either.
    if (!marker->credential_removed) return 3;
    if (durable_remove(root / std::string(kSignedOutMarkerName)) != 0) return 0;
    return full_fsync_path(root) ? 255 : 0;
}

// Empty only when the file is missing; a marker that fails to read or parse is returned as
// `Unconfirmed`.
std::optional<DeletionMarker> read_account_deleted_marker(const fs::path& root) {
    const auto bytes = read_private_file_capped(root / std::string(kDeletedMarkerName));
    if (!bytes) return unconfirmed_deletion();
    if (!*bytes) return std::nullopt;
    auto marker = deserialize_deletion_marker((*bytes)->view());
    if (!marker) return unconfirmed_deletion();
    return std::move(*marker);
}

std::expected<void, std::string> remove_account_deleted_marker(const fs::path& root) {
    const fs::path path = root / std::string(kDeletedMarkerName);
    const int err = durable_remove(path);
    if (err == ENOENT) return {};
    if (err != 0) return std::unexpected(store_path_error(path, err));
    if (const int flushed = durable_flush_path(root)) return std::unexpected(store_path_error(root, flushed));
    return {};
}

fs::path profile_file_path(const fs::path& root, std::string_view user_id) {
    // Hashing gives a name of fixed length without path separators, whatever characters the id
    // holds.
    return root / "profiles" / ("user-" + sha256_b64url(user_id) + ".json");
}

fs::path link_device_file_path(const fs::path& root, std::string_view service_id) {
    return root / std::string(kIdentityDirName) / ("link-device-" + sha256_b64url(service_id) + ".json");
}

// The service is hashed but the user id enters the name as it is, so callers must pass one that is
// fit for a file name, as a canonical ULID is.
fs::path device_file_path(const fs::path& root, std::string_view service_id, std::string_view user_id) {
    return root / std::string(kIdentityDirName) /
           ("device-" + sha256_b64url(service_id) + "-" + std::string(user_id) + ".json");
}

// Gives 6 when anything exists at the path, nothing when it is absent and 0 when the look itself
// failed; the file is not opened.
std::optional<std::uint8_t> scene_device_file_present(const fs::path& root, std::string_view text) {
    struct stat st {};
    const int err = look_without_following(
        root / std::string(kIdentityDirName) / ("scene-android-" + sha256_b64url(text) + ".json"), st);
    if (err == 0) return std::uint8_t(6);
    if (err == ENOENT) return std::nullopt;
    return std::uint8_t(0);
}

std::expected<std::optional<std::string>, std::string> read_snapshot_owner(const fs::path& root) {
    const fs::path path = root / std::string(kSnapshotOwnerName);
    const auto bytes = read_private_file_capped(path);
    if (!bytes) return std::unexpected(path.string() + ": không đọc được tệp chủ ảnh chụp");
    if (!*bytes) return std::optional<std::string>();
    base::JsonReader r((*bytes)->view());
    // The file must hold one JSON string. Another kind of value becomes a type error here, and
    // anything but whitespace after the string is refused by `finish`.
    auto owner = r.peek() == base::JsonReader::Next::String ? r.read_string()
                                                            : std::expected<std::string, base::JsonError>(
                                                                  std::unexpected(r.invalid_type("a string")));
    if (!owner) return std::unexpected(path.string() + ": " + owner.error().text());
    if (auto end = r.finish(); !end) return std::unexpected(path.string() + ": " + end.error().text());
    return std::optional<std::string>(std::move(*owner));
}

// Copies the old shared snapshot to the profile of the signed-in plain account and then records
// that account as its owner. No account file, an unreadable one, a device-bound account or another
// recorded owner all end in success with nothing changed.
std::expected<void, std::string> adopt_legacy_snapshot(const fs::path& root) {
    std::string user_id;
    {
        // The inner block ends the life of the file's bytes and of the parsed account, which may
        // hold a refresh token, before the slower work below; only the user id leaves it.
        const auto bytes = read_private_file_capped(root / std::string(kAccountFileName));
        if (!bytes || !*bytes) return {};
        const auto account = deserialize_account((*bytes)->view());
        if (!account || account->secure) return {};
        user_id = account->user_id;
    }
    const auto owner = read_snapshot_owner(root);
    if (!owner) return std::unexpected(owner.error());
    if (*owner && **owner != user_id) return {};
    const fs::path profile = profile_file_path(root, user_id);
    struct stat st {};
    // A profile that already exists is kept, so a second run does not put the old snapshot over
    // newer data.
    if (look_without_following(profile, st) != 0) {
        const fs::path snapshot = root / std::string(kLegacySnapshotName);
        const auto read = base::read_file_if_present(snapshot);
        if (read.kind == base::FileRead::Kind::Failed) return std::unexpected(snapshot.string() + ": " + read.bytes);
        // With no old snapshot nothing is copied, yet the account is still recorded as owner
        // below.
        if (read.kind == base::FileRead::Kind::Read) {
            if (auto ok = write_private_state_file(profile, read.bytes); !ok) return ok;
        }
    }
    // The owner is written last: a run that stopped after the copy finds the profile in place next
    // time and only has to finish this step. The second read keeps an owner that was there before
    // or has appeared since.
    const auto again = read_snapshot_owner(root);
    if (!again) return std::unexpected(again.error());
    if (*again) return {};
    std::string text;
    base::append_json_string(text, user_id);
    return write_private_state_file(root / std::string(kSnapshotOwnerName), text);
}

}  // namespace velqa::storenet

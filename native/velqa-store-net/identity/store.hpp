// The private files of the account under the state root (the shell's `<data_dir>/store`):
// account.json, the deletion and signed-out markers, the legacy store snapshot and its
// owner, and identity/ (mode 0700) with the lock files, the pending record and the device
// files. This is the one way each of them is locked, read and written.
//
// Reads go through a capped reader that never follows a link and never reads more than
// 16,384 bytes. Writes go to an exclusive temporary file beside the target, are flushed,
// renamed over it and the folder flushed, so a reader sees the old content or the new, and
// a failure leaves the old target whole with no temporary behind (a crash may leave one,
// which nothing reads). Every removal is followed by a folder flush. The disk steps pass
// the fault seam of disk/durable_io.hpp.
//
// Locks: identity/account.lock serialises every read-check-write of the identity files in
// every thread and process; the refresh lock of a key scope every change of its credential.
// Taken in the order token-path lock, account lock, refresh lock; never twice on one thread
// (disk/held_lock.hpp). Errors are account errors (service/error.hpp) or, for the store-state
// writers, a text. Functions are safe on any thread; the files are what they share.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velqa-store-net/disk/held_lock.hpp"
#include "velqa-store-net/identity/records.hpp"
#include "velqa-store-net/service/error.hpp"

namespace velqa::storenet {

inline constexpr std::size_t kPrivateFileCap = 16384;
inline constexpr std::size_t kSignedOutMarkerCap = 8192;

inline constexpr std::string_view kAccountFileName = "account.json";
inline constexpr std::string_view kDeletedMarkerName = "account-deleted.json";
inline constexpr std::string_view kSignedOutMarkerName = "account-signed-out.json";
inline constexpr std::string_view kLegacySnapshotName = "store-snapshot.json";
inline constexpr std::string_view kSnapshotOwnerName = "store-snapshot-owner.json";
inline constexpr std::string_view kIdentityDirName = "identity";
inline constexpr std::string_view kPendingFileName = "pending.json";
inline constexpr std::string_view kAccountLockName = "account.lock";

// The bytes of a private file; wiped, over the whole buffer, when dropped.
class PrivateBytes {
public:
    PrivateBytes() = default;
    explicit PrivateBytes(std::string bytes) : bytes_(std::move(bytes)) {}
    PrivateBytes(PrivateBytes&& other) noexcept;
    PrivateBytes& operator=(PrivateBytes&& other) noexcept;
    PrivateBytes(const PrivateBytes&) = delete;
    PrivateBytes& operator=(const PrivateBytes&) = delete;
    ~PrivateBytes();

    std::string_view view() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

private:
    std::string bytes_;
};

// Kind 9, before the disk is touched, unless `dir` is absolute and `name` is 1-100 of
// [A-Za-z0-9._-]; kind 9 also when `dir` (made 0700 with its parents when missing) is a link,
// not a folder, or open to group or others, or `name` is there but not a regular file.
// Waits for the lock, unless `wait` is false (then a lock held elsewhere is a failure).
std::expected<HeldLock, AccountError> open_private_lock_file(const std::filesystem::path& dir, std::string_view name,
                                                             bool wait = true);
// identity/account.lock; any failure is kind 10.
std::expected<HeldLock, AccountError> open_account_lock(const std::filesystem::path& root);

// One refresh lock per credential label: identity/refresh-<b64url-32 of its SHA-256>.lock.
struct RefreshLockScope {
    std::filesystem::path dir;  // absolute
    std::array<std::uint8_t, 32> label_sha256{};
};
std::expected<RefreshLockScope, AccountError> refresh_lock_scope_new(const std::filesystem::path& identity_dir,
                                                                     std::string_view label);
// Kind 5 (and no file made) for a label other than the scope's.
std::expected<HeldLock, AccountError> open_refresh_lock(const RefreshLockScope& scope, std::string_view label);

// None when absent; kind 10 for a link, a FIFO or anything but a regular file of at most
// 16,384 bytes, or a file that grows past that while read.
std::expected<std::optional<PrivateBytes>, AccountError> read_private_file_capped(const std::filesystem::path& path);

// Identity files (mode 0600, temporary ".identity-<r>.tmp" beside the target). Kind 10 when
// the parent is missing or a link, the target is not a regular file, or a step fails; kind
// 11 when the random name is all zero.
std::expected<void, AccountError> write_identity_file_atomic(const std::filesystem::path& target,
                                                             std::string_view bytes);
// Store state (profiles, snapshot owner, markers): the parent is made 0700 when missing; the
// temporary is "<stem>.<r>.tmp".
std::expected<void, std::string> write_private_state_file(const std::filesystem::path& target, std::string_view bytes);
// Not found is success; then the parent folder is flushed. Kind 10 otherwise.
std::expected<void, AccountError> remove_file_synced(const std::filesystem::path& path);
std::expected<void, AccountError> full_fsync_path(const std::filesystem::path& path);

// True unless account-signed-out.json is certainly absent.
bool signed_out_marker_exists(const std::filesystem::path& root);
// 0: absent or unreadable; 1: not a regular file, over 8,192 bytes, or invalid.
std::expected<SignedOutMarker, std::uint8_t> parse_signed_out_marker(const std::filesystem::path& root);
// 255: removed or none; 0 or 1 as parse_signed_out_marker, or 0 when removing fails; 3 while
// the credential is still on the machine. The marker stays in every case but 255.
std::uint8_t clear_signed_out_marker(const std::filesystem::path& root);

// None when absent; a marker that cannot be read or parsed is an unconfirmed deletion
// (at_ms 0, no user), never no marker.
std::optional<DeletionMarker> read_account_deleted_marker(const std::filesystem::path& root);
std::expected<void, std::string> remove_account_deleted_marker(const std::filesystem::path& root);

// profiles/user-<d>.json, identity/link-device-<d>.json and identity/device-<d>-<user>.json,
// <d> b64url-32 of the SHA-256 of the user id or the service id.
std::filesystem::path profile_file_path(const std::filesystem::path& root, std::string_view user_id);
std::filesystem::path link_device_file_path(const std::filesystem::path& root, std::string_view service_id);
std::filesystem::path device_file_path(const std::filesystem::path& root, std::string_view service_id,
                                       std::string_view user_id);
// identity/scene-android-<d>.json: none when absent, 6 when present, 0 when it cannot be
// looked at.
std::optional<std::uint8_t> scene_device_file_present(const std::filesystem::path& root, std::string_view text);

// The user id held by store-snapshot-owner.json (a JSON string), none when absent.
std::expected<std::optional<std::string>, std::string> read_snapshot_owner(const std::filesystem::path& root);
// Moves the legacy store snapshot of a plain account without a profile of its own into its
// profile, then names the owner. Nothing is done for no account, an unreadable one, a
// device-bound one, or a snapshot owned by someone else.
std::expected<void, std::string> adopt_legacy_snapshot(const std::filesystem::path& root);

}  // namespace velqa::storenet

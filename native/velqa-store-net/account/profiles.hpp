// The store state of each owner on disk, without ever losing lesson progress: a user's profile
// (profiles/user-<d>.json), content-named copies under profiles/ ("recovered": a state that
// was to be merged into a profile, "prior": a profile as it was before a merge changed it,
// "unowned": progress of the anonymous owner), and the state held in memory while the disk
// refuses it (store::PendingAccountState).
//
// Progress merges entry by entry: the strictly newer `updated_ms` wins, so merging the same
// copies again is harmless. A copy is written at most once under its name and never removed;
// a profile is replaced only after its old bytes were kept as a "prior" copy. Errors are I/O
// error texts. Everything runs on the caller's thread; the identity lock
// (identity/account.lock) serialises it against the account worker and other processes.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velqa-store-net/disk/held_lock.hpp"
#include "velqa-store/account.hpp"
#include "velqa-store/store_snapshot.hpp"

namespace velqa::storenet {

inline constexpr std::string_view kAnonymousOwner = "local-anonymous-v1";
inline constexpr std::string_view kProfilesDirName = "profiles";

// Saves the snapshot's bytes as profiles/<prefix>-<A>-<B>.json (A, B: base64url SHA-256 of
// the owner text and of the bytes). Equal bytes already there: success without writing.
// "profile directory is not a regular directory", "recovered profile is not a regular
// file", "conflicting recovered profile"; other errors as they came. The caller holds the lock.
std::expected<void, std::string> write_profile_copy(const std::filesystem::path& root, std::string_view prefix,
                                                    std::string_view owner, std::string_view bytes);

// Each source entry missing from the target, or strictly newer there, is copied over; only
// `progress` is touched. True when the target changed.
bool merge_progress(store::StoreSnapshot& target, const store::StoreSnapshot& source);
// The catalog part: rev, store_enabled, refresh_minutes and items; the other maps empty.
store::StoreSnapshot catalog_only_snapshot(const store::StoreSnapshot& snapshot);
// The empty state with the snapshot's progress merged in.
store::StoreSnapshot progress_only_snapshot(const store::StoreSnapshot& snapshot);

struct ProfileFile {
    store::StoreSnapshot snapshot;
    std::string bytes;  // exactly as read
};
// A file under profiles/: none when it or the folder is missing; "profile directory is not a
// regular directory", "profile is not a regular file", or the parser's message.
std::expected<std::optional<ProfileFile>, std::string> read_profile_file(const std::filesystem::path& root,
                                                                         const std::filesystem::path& path);

// The whole regular file at `path`, not following a link; errors name the path.
std::expected<std::string, std::string> read_profile_bytes(const std::filesystem::path& path);
// lstat(2): 0 or the errno.
int look_at_profile_path(const std::filesystem::path& path, struct stat& st);
std::string profile_io_error(const std::filesystem::path& path, int err);

// The identity lock, or "account state lock unavailable".
std::expected<HeldLock, std::string> take_account_state_lock(const std::filesystem::path& root);
// The same without waiting: held elsewhere is "account state lock unavailable" at once (the
// window's thread must never wait on another process).
std::expected<HeldLock, std::string> try_account_state_lock(const std::filesystem::path& root);

// The owner's profile becomes the snapshot with the newer entries on disk merged back in.
// The caller holds the identity lock.
std::expected<void, std::string> save_user_profile(const std::filesystem::path& root, std::string_view owner,
                                                   const store::StoreSnapshot& snapshot);
// Under the lock: a "recovered" copy of the snapshot, then its newer progress merged into the
// profile (the old profile kept as a "prior" copy first); nothing written when nothing changed.
std::expected<void, std::string> merge_recovered_into_profile(const std::filesystem::path& root,
                                                              std::string_view owner,
                                                              const store::StoreSnapshot& snapshot);
// Under the lock: a "recovered" copy of the snapshot.
std::expected<void, std::string> save_recovered_copy(const std::filesystem::path& root, std::string_view owner,
                                                     const store::StoreSnapshot& snapshot);

// These drop their failures after keeping the state in `pending`, for the next flush.
void reconcile_account_state(store::PendingAccountState& pending, const std::filesystem::path& root,
                             std::string_view owner, const store::StoreSnapshot& snapshot);
void park_unowned_progress(store::PendingAccountState& pending, const std::filesystem::path& root,
                           const store::StoreSnapshot& snapshot);
void flush_pending_account_state(store::PendingAccountState& pending, const std::filesystem::path& root);

}  // namespace velqa::storenet

// The objects of the object cache: each one a file "objects/<hex>.bin" named by the SHA-256
// of its whole content. Reads bound the size before reading and check the digest after;
// writes go to "objects/pending-<32 hex>.tmp" (exclusive create, 0600, flushed) and get
// their final name by a hard link (or, where links are refused, a rename that never
// replaces), so a final name never shows a partial object. Files are opened without
// following links and judged by what the open descriptor is.
//
// Callers hold the cache lock (`lock_cache`) around every read and write; the identity lock
// (`lock_identity_checked`) is taken inside it, around each account-bound step. Lock order:
// cache first, identity second.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "velqa-content/id.hpp"
#include "velqa-store-net/disk/held_lock.hpp"
#include "velqa-store-net/release/object_cache.hpp"

namespace velqa::storenet {

// The confirmed chain: the base folder must exist; the root's parent, the root and
// "objects" are confirmed or made. Io, or Corrupt for a folder of the chain that is not one.
std::expected<void, OfflineError> ensure_cache_dirs(const std::filesystem::path& base, const std::filesystem::path& root);

// "cache.lock" of the root, held until the handle is dropped. Corrupt when it is a link or
// not a regular file; Io otherwise.
std::expected<HeldLock, OfflineError> lock_cache(const std::filesystem::path& root);

std::filesystem::path cache_object_path(const std::filesystem::path& root, const content::Sha256Digest& digest);

// Missing when the name is absent; Corrupt for a link, a non-file, a size over max_len or
// other content than the digest's; Io for a failing read.
std::expected<std::vector<std::uint8_t>, OfflineError> read_cache_object(const std::filesystem::path& root,
                                                                         const content::Sha256Digest& digest,
                                                                         std::uint64_t max_len);

// The digest of the bytes, stored once. Limit over max_len (nothing touched). Bytes already
// there are left as they are; a file under that name that fails its check is removed (the
// name, never a link's target) and the object written anew.
std::expected<content::Sha256Digest, OfflineError> put_cache_object(const std::filesystem::path& root,
                                                                    std::span<const std::uint8_t> bytes,
                                                                    std::uint64_t max_len);

// "pending-" + 32 hex digits of fresh entropy + ".tmp" in `dir`; "cache entropy unavailable".
std::expected<std::filesystem::path, std::string> pending_object_path(const std::filesystem::path& dir);

// Gives a finished temporary file its final name without replacing anything, then flushes the
// folder. "already exists" when something holds the name.
std::expected<void, std::string> publish_cache_object(const std::filesystem::path& temp,
                                                      const std::filesystem::path& dest);

// The identity lock's vault kinds.
enum class VaultError : std::uint8_t { LockedOrUnavailable, Corrupt, InvalidScope };
enum class IdentityError : std::uint8_t { Storage, Corrupt, Stale, Cancelled, Pending, WrongRealm };

// The signed-in account an operation began under: its identity root, the shared account
// generation with the value captured at the start, and the check of the selected account on
// disk against memory.
struct CacheAccount {
    std::filesystem::path identity_root;
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::uint64_t captured_generation = 0;
    std::function<std::expected<void, IdentityError>()> verify_selection;
};

// identity/account.lock taken and the account confirmed; InvalidScope when the generation
// moved (before or during the check) or the selection is another account's.
std::expected<HeldLock, VaultError> lock_identity_checked(const CacheAccount& account);

}  // namespace velqa::storenet

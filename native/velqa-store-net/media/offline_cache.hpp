// The lesson media kept on this device in the object cache of the signed-in account: the
// offline view (which video revisions are stored whole), the open at start that confirms the
// cache and publishes that view, and the routine that stores one release's objects.
//
// A revision is complete once its metadata reply (the signed release and the indexes), and
// every object its indexes list, are in the cache; its entry in "offline.json" of the cache
// root is written after the last object, so an entry never names a partial copy. Objects
// stored by a stopped download stay for the next attempt. Readers of the view clone it under
// the shared view's mutex and never wait for the cache lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-base/job.hpp"
#include "velqa-content/media_metadata.hpp"
#include "velqa-store-net/release/cache_objects.hpp"
#include "velqa-store-net/media/session.hpp"

namespace velqa::storenet {

inline constexpr std::string_view kOfflineSnapshotName = "offline.json";

// One video revision stored whole.
struct OfflineRevision {
    std::string item_id;   // canonical text
    std::string video_id;  // canonical text
    std::uint32_t asset_rev = 0;
    std::uint32_t release_revision = 0;
    content::Sha256Digest metadata_sha256;  // the cached metadata reply
    std::uint64_t bytes = 0;                // of the indexed objects
    // An object no longer reads back as its digest (found as the view is read; never stored):
    // the copy is listed, so its release still counts for the floor, but not as whole.
    bool damaged = false;
    friend bool operator==(const OfflineRevision&, const OfflineRevision&) = default;
};

struct OfflineView {
    std::vector<OfflineRevision> complete;  // ascending by (item, video, asset_rev)
    const OfflineRevision* find(std::string_view video_id, std::uint32_t asset_rev) const;
    // The newest complete revision of an item's video, none without one.
    const OfflineRevision* newest_for_item(std::string_view item_id) const;
    // The highest release revision stored for the item (1 when none): an older release is
    // never taken again.
    std::uint32_t minimum_release_revision(std::string_view item_id) const;
};

// The current view and the callbacks queued to run once after it next changes: a publish
// takes them out under the mutex (the list left empty) and runs each once, with no lock held.
struct SharedOfflineView {
    std::mutex mutex;
    std::shared_ptr<const OfflineView> current = std::make_shared<const OfflineView>();
    std::vector<std::shared_ptr<const std::function<void()>>> callbacks;
};
std::shared_ptr<const OfflineView> current_offline_view(SharedOfflineView& shared);
void queue_offline_view_callback(SharedOfflineView& shared, std::shared_ptr<const std::function<void()>> callback);
// An empty view published (no account, or one whose cache could not be read), the callbacks run.
void clear_offline_view(SharedOfflineView& shared);
// The view's copy state of a video revision for the catalog rows: 2 stored whole, 3 stored
// but damaged (to be checked and repaired), none else.
inline constexpr std::uint8_t kOfflineCopyWhole = 2, kOfflineCopyDamaged = 3;
std::optional<std::uint8_t> offline_copy_state(const OfflineView& view, std::string_view video_id, std::uint32_t rev);

// What every operation on the cache is done for.
struct CacheContext {
    std::filesystem::path base;  // must exist
    std::filesystem::path root;  // this account's cache
    base::JobToken token;        // stop flags and the account generation captured
    std::shared_ptr<std::atomic<std::uint64_t>> pending_changes;  // blocking work: non-zero stops
    CacheAccount account;
    std::shared_ptr<SharedOfflineView> view;
};
// Stop flags clear, generation unmoved, no pending change.
bool cache_context_current(const CacheContext& context);
// The first step of every operation on the cache: the above, and the identity lock taken and
// the account confirmed (released again at once); Stale otherwise.
std::expected<void, IdentityError> check_account_current(const CacheContext& context);

// The open at start: Scope when the context is not current (before, or once the identity lock
// is held), Io/Corrupt from the folder chain or the lock, Vault for the identity lock. On
// success the view is published and the callbacks run; on failure the previous view stays.
std::expected<std::shared_ptr<const OfflineView>, OfflineError> open_offline_cache(const CacheContext& context);

// The view of the cache's snapshot, each entry kept only when its metadata reply and every
// listed object are present with the listed size. Call with the cache lock held.
OfflineView read_offline_view(const std::filesystem::path& root);

// The object table an index lists (its raw entries, ascending by id); none when the bytes are
// not an index. The index's binding to its asset is its reader's to check.
std::optional<std::vector<content::IndexedObject>> index_entries(std::span<const std::uint8_t> index);

// Storing one release's objects. Each object comes from the cache (already stored: counted,
// not fetched), the local store "<base>/store/<ITEM>/<rev>/<name>", or, with the network
// allowed, the session's mirrors; it is put in the cache and read back against the table.
struct StoreObjectsRequest {
    const CacheContext* context = nullptr;
    std::span<const content::IndexedObject> table;  // ascending by id
    std::vector<std::string> names;                 // object names, in the order to store
    std::string item_id;                            // canonical text
    std::uint32_t asset_rev = 0;
    MediaSession* mirrors = nullptr;  // required with the network
    bool allow_network = false;
    // After each object: its position (first is 1), the bytes so far, and whether it was
    // fetched over the network.
    std::function<void(std::size_t position, std::uint64_t bytes, bool fetched)> progress;
};
struct StoreObjectsFailure {
    OfflineError error = OfflineError::Io;
    bool rejected = false;  // a mirror sent other bytes than the table's
};
std::expected<std::uint64_t, StoreObjectsFailure> store_release_objects(const StoreObjectsRequest& request);

// Puts the metadata reply in the cache and records the revision complete (after the last
// object), then publishes the new view and runs the callbacks. Scope/Io/Corrupt as above.
std::expected<OfflineRevision, OfflineError> record_offline_revision(const CacheContext& context,
                                                                     std::span<const std::uint8_t> metadata_reply,
                                                                     OfflineRevision revision);

// The bytes of a cached object of the table, checked; none when absent or not the entry's.
std::optional<std::vector<std::uint8_t>> read_cached_entry(const std::filesystem::path& root,
                                                           const content::IndexedObject& entry);

// The check of an item's stored copies (what the download-inspect job reads through): under
// the cache lock, each revision of the item that the snapshot names is read back whole, every
// object against its index; an object that fails is put again from the local store when that
// holds the right bytes, and a revision that still lacks one leaves the snapshot (its stored
// objects stay). The verified copies (none when the item had no copy recorded), or 7/13
// when the recorded ones all failed; 3 when the account moved.
std::expected<std::vector<StoredCopy>, MediaJobError> inspect_offline_copies(const CacheContext& context,
                                                                            std::string_view item_id);

// The storing failure as the media jobs' error: Scope 3, Network 9/7, Corrupt 9/8, anything
// that could not be written 9/11, Missing 7 (13).
MediaJobError media_job_error_of(const StoreObjectsFailure& failure);

}  // namespace velqa::storenet

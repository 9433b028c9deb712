/*
 * Keeps the offline copies of lesson videos as objects filed by digest, plus a snapshot file
 * listing which revisions are recorded. Objects are stored first, from the cache, the local store
 * or the network; recording a revision then needs all of them present before it adds the snapshot
 * entry. The view other code reads is rebuilt from disk after each such change and swapped in as
 * an immutable whole, which also runs the waiting callbacks. Where the cache lock and the identity
 * lock are held together, the cache lock is taken first. The context is checked again at each
 * step, because the account can change during long work.
 */
#include "velqa-store-net/media/offline_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "velqa-base/atomic_file.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-base/store_path.hpp"
#include "velqa-content/object_index_format.hpp"
#include "velqa-store-net/media/metadata.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;

// Reads big-endian, so 00 00 01 02 gives 258. The caller must have made sure that four bytes exist
// at `at`.
std::uint32_t offline_be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// At most `max` bytes of a regular file opened without following a link; none otherwise.
std::optional<std::vector<std::uint8_t>> offline_read_file(const fs::path& path, std::uint64_t max) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::vector<std::uint8_t>> out;
    // The size is checked before the buffer is allocated, so an oversized file costs no memory. An
    // empty regular file gives an empty vector, not none.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) <= max) {
        std::vector<std::uint8_t> bytes(std::size_t(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += std::size_t(n);
        }
        // A file that shrank or failed while being read gives none rather than a partial buffer.
        if (got == bytes.size()) out = std::move(bytes);
    }
    ::close(fd);
    return out;
}

// Item, video and asset revision together identify a copy; the release revision is left out,
// matching the rule by which record_offline_revision replaces entries.
bool offline_less(const OfflineRevision& a, const OfflineRevision& b) {
    return std::tie(a.item_id, a.video_id, a.asset_rev) < std::tie(b.item_id, b.video_id, b.asset_rev);
}

// The snapshot's entries, read strictly; an unreadable snapshot holds nothing.
std::vector<OfflineRevision> read_offline_snapshot(const fs::path& root) {
    // `out` stays empty and is what every failure returns, while entries gather in `got`. A
    // snapshot that breaks off at its third entry thus yields nothing, not the first two.
    std::vector<OfflineRevision> out;
    const auto bytes = offline_read_file(root / std::string(kOfflineSnapshotName), 16u << 20);
    if (!bytes) return out;
    const std::string text(bytes->begin(), bytes->end());
    base::JsonReader r(text);
    r.set_max_depth(4);
    std::vector<OfflineRevision> got;
    if (!r.begin_object("offline snapshot")) return out;
    bool saw_offline = false;
    for (;;) {
        auto key = r.next_key();
        if (!key) return out;
        if (!*key) break;
        if (**key != "offline" || saw_offline || !r.begin_array("offline")) return out;
        saw_offline = true;
        for (;;) {
            auto more = r.next_element();
            if (!more) return out;
            if (!*more) break;
            if (!r.begin_object("entry")) return out;
            OfflineRevision e;
            int fields = 0;
            for (;;) {
                auto k = r.next_key();
                if (!k) return out;
                if (!*k) break;
                ++fields;
                if (**k == "item_id" || **k == "video_id" || **k == "metadata_sha256") {
                    auto s = r.read_string();
                    if (!s) return out;
                    if (**k == "metadata_sha256") {
                        const auto d = content::parse_sha256_hex(*s);
                        if (!d) return out;
                        e.metadata_sha256 = *d;
                    } else {
                        // Ids are later compared as plain text, so only the canonical spelling may
                        // enter; another spelling of the same id would never match.
                        if (!content::parse_canonical_ulid(*s)) return out;
                        (**k == "item_id" ? e.item_id : e.video_id) = std::move(*s);
                    }
                } else if (**k == "asset_rev" || **k == "release_revision") {
                    auto v = r.read_uint(0xFFFF'FFFFu, "u32");
                    if (!v || *v == 0) return out;
                    (**k == "asset_rev" ? e.asset_rev : e.release_revision) = std::uint32_t(*v);
                } else if (**k == "bytes") {
                    // This figure is not relied on for the view: read_offline_view replaces it
                    // with the sum taken from the indexes.
                    auto v = r.read_uint(content::kMaxTimeValue, "u53");
                    if (!v) return out;
                    e.bytes = *v;
                } else {
                    return out;
                }
            }
            if (fields != 6) return out;
            got.push_back(std::move(e));
        }
    }
    if (!r.finish()) return out;
    return got;
}

// The `damaged` flag is not written, since it is worked out again from the objects whenever a view
// is read. The keys written here must stay the ones read_offline_snapshot accepts, or the whole
// snapshot reads as empty.
std::string write_offline_snapshot(const std::vector<OfflineRevision>& entries) {
    base::JsonWriter w(base::JsonStyle::Pretty);
    w.begin_object();
    w.key("offline");
    w.begin_array();
    for (const auto& e : entries) {
        w.begin_object();
        w.key("item_id"), w.string(e.item_id);
        w.key("video_id"), w.string(e.video_id);
        w.key("asset_rev"), w.uint64(e.asset_rev);
        w.key("release_revision"), w.uint64(e.release_revision);
        w.key("metadata_sha256"), w.string(content::format_sha256_hex(e.metadata_sha256));
        w.key("bytes"), w.uint64(e.bytes);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.take();
}

// A regular file (not a link) of exactly `size` bytes under the object's name.
bool cached_object_present(const fs::path& root, const content::IndexedObject& o) {
    // lstat does not follow a link, so a link under the object's name fails the regular-file test.
    // The content is not read.
    struct stat st {};
    if (::lstat(cache_object_path(root, o.sha256).c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && std::uint64_t(st.st_size) == o.size;
}

struct EntryWhole {
    std::uint64_t bytes = 0;
    bool intact = true;
};

// Every object of the cached reply's indexes is present; their total size, and with
// `read_back` whether each still reads back as its digest (one changed byte on disk keeps the
// size, so presence alone would list a damaged copy as whole).
std::optional<EntryWhole> offline_entry_whole(const fs::path& root, const OfflineRevision& e, bool read_back) {
    // None means the copy cannot be used at all: the reply is gone or unreadable, names other ids,
    // or an object is missing or has the wrong size. Damaged content is reported through `intact`
    // instead, so the copy can still be listed.
    const auto reply = read_cache_object(root, e.metadata_sha256, kMaxMediaMetadataReply);
    if (!reply) return std::nullopt;
    const auto doc = read_signed_document(std::string_view(reinterpret_cast<const char*>(reply->data()), reply->size()));
    if (!doc || doc->item_id != e.item_id || doc->video_id != e.video_id) return std::nullopt;
    EntryWhole out;
    for (const auto& x : doc->indexes) {
        const auto index = content::base64_decode_std(x.index_b64);
        const auto entries = index ? index_entries(*index) : std::nullopt;
        if (!entries) return std::nullopt;
        for (const auto& o : *entries) {
            if (!cached_object_present(root, o)) return std::nullopt;
            // After the first damaged object the rest are only checked for presence and size,
            // since further reading could not change the answer.
            if (read_back && out.intact && !read_cached_entry(root, o)) out.intact = false;
            // Each listed object counts, so one that appears in two indexes is added twice.
            out.bytes += o.size;
        }
    }
    return out;
}

// The callbacks are taken out of the list under the mutex and run once it is released, on the
// publishing thread. Each runs for one publication only, and may read the view or queue another
// callback without blocking on this mutex.
void publish_offline_view(SharedOfflineView& shared, OfflineView view) {
    std::vector<std::shared_ptr<const std::function<void()>>> callbacks;
    {
        std::lock_guard lock(shared.mutex);
        shared.current = std::make_shared<const OfflineView>(std::move(view));
        callbacks = std::exchange(shared.callbacks, {});
    }
    for (const auto& cb : callbacks)
        if (cb && *cb) (*cb)();
}

// The identity lock around an account-bound step: Vault for its refusal, Scope when the
// context moved.
std::expected<HeldLock, OfflineError> offline_identity(const CacheContext& c) {
    // The context is looked at with the identity lock already held, so the answer belongs to the
    // identity the caller goes on to work under. The handle is returned, and the lock lasts as
    // long as the caller keeps it.
    auto held = lock_identity_checked(c.account);
    if (!held) return std::unexpected(held.error() == VaultError::InvalidScope ? OfflineError::Scope : OfflineError::Vault);
    if (!cache_context_current(c)) return std::unexpected(OfflineError::Scope);
    return std::move(*held);
}

// Every whole-cache operation's start: the context current, the folder chain confirmed, the
// cache lock taken (held until the handle drops).
std::expected<HeldLock, OfflineError> offline_enter(const CacheContext& c) {
    // This check does not leave the identity lock held; callers take it through offline_identity
    // once they have the cache lock.
    if (!check_account_current(c)) return std::unexpected(OfflineError::Scope);
    if (auto ok = ensure_cache_dirs(c.base, c.root); !ok) return std::unexpected(ok.error());
    return lock_cache(c.root);
}

}  // namespace

// The pointer refers into this view, so it is valid only while the caller keeps the view alive.
const OfflineRevision* OfflineView::find(std::string_view video_id, std::uint32_t asset_rev) const {
    for (const auto& e : complete)
        if (e.video_id == video_id && e.asset_rev == asset_rev) return &e;
    return nullptr;
}

// The release revision decides and the asset revision breaks ties: release 5 with asset revision 1
// beats release 4 with asset revision 2. Damaged copies take part too.
const OfflineRevision* OfflineView::newest_for_item(std::string_view item_id) const {
    const OfflineRevision* best = nullptr;
    for (const auto& e : complete)
        if (e.item_id == item_id && (!best || e.release_revision > best->release_revision ||
                                     (e.release_revision == best->release_revision && e.asset_rev > best->asset_rev)))
            best = &e;
    return best;
}

// A damaged copy still raises the minimum, because its release was accepted once even if its
// objects no longer read back.
std::uint32_t OfflineView::minimum_release_revision(std::string_view item_id) const {
    const OfflineRevision* e = newest_for_item(item_id);
    return e ? e->release_revision : 1;
}

// Clearing counts as a publication, so waiting callbacks run and find an empty view.
void clear_offline_view(SharedOfflineView& shared) { publish_offline_view(shared, OfflineView{}); }

// The view behind the handle is never changed in place, so a reader can keep using it without the
// mutex while a newer one is published.
std::shared_ptr<const OfflineView> current_offline_view(SharedOfflineView& shared) {
    std::lock_guard lock(shared.mutex);
    return shared.current;
}

std::optional<std::uint8_t> offline_copy_state(const OfflineView& view, std::string_view video_id, std::uint32_t rev) {
    if (const OfflineRevision* e = view.find(video_id, rev)) return e->damaged ? kOfflineCopyDamaged : kOfflineCopyWhole;
    return std::nullopt;
}

// A missing counter means there are no pending changes to wait for. With a counter, any value
// other than zero makes the context stale even while the token is live.
bool cache_context_current(const CacheContext& c) {
    return c.token.live() && (!c.pending_changes || c.pending_changes->load(std::memory_order_acquire) == 0);
}

// Every cause becomes Stale, and the lock taken for the test is dropped at once. Use
// offline_identity where the reason matters or the lock must be kept.
std::expected<void, IdentityError> check_account_current(const CacheContext& c) {
    if (!cache_context_current(c) || !lock_identity_checked(c.account)) return std::unexpected(IdentityError::Stale);
    return {};
}

// The callback is not run here, even if a view already exists; it waits for the next publication.
void queue_offline_view_callback(SharedOfflineView& shared, std::shared_ptr<const std::function<void()>> callback) {
    std::lock_guard lock(shared.mutex);
    shared.callbacks.push_back(std::move(callback));
}

std::optional<std::vector<content::IndexedObject>> index_entries(std::span<const std::uint8_t> index) {
    using namespace content;
    if (index.size() < kObjectIndexHeader || !std::equal(kObjectIndexMagic, kObjectIndexMagic + 4, index.begin()))
        return std::nullopt;
    const std::uint32_t n = offline_be32(index, kObjectIndexCountAt);
    // The length must match the count exactly, so the reads in the loop cannot run past the end
    // and no trailing bytes are accepted.
    if (n == 0 || n > kMaxIndexedObjects || index.size() != kObjectIndexHeader + std::size_t(n) * kObjectIndexEntry)
        return std::nullopt;
    std::vector<IndexedObject> out(n);
    // Each entry is read as 16 bytes of id, a big-endian size at offset 16 and a 32-byte digest at
    // offset 20, 52 bytes in all.
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t at = kObjectIndexHeader + std::size_t(i) * kObjectIndexEntry;
        std::copy_n(index.begin() + at, 16, out[i].id.bytes.begin());
        out[i].size = offline_be32(index, at + 16);
        std::copy_n(index.begin() + at + 20, 32, out[i].sha256.bytes.begin());
        // Strictly rising ids rule out duplicates and give the order that the binary search in
        // store_release_objects depends on.
        if (out[i].size == 0 || out[i].size > kMaxIndexedObjectBytes || (i > 0 && !(out[i - 1].id < out[i].id)))
            return std::nullopt;
    }
    return out;
}

// Reads every object of every recorded copy, so the cost grows with the size of the cache. An
// entry with a missing object is left out of the view but stays in the snapshot file, and shows
// again once the object is back.
OfflineView read_offline_view(const fs::path& root) {
    OfflineView view;
    for (auto& e : read_offline_snapshot(root)) {
        const auto whole = offline_entry_whole(root, e, true);
        if (!whole) continue;
        e.bytes = whole->bytes;
        e.damaged = !whole->intact;
        view.complete.push_back(std::move(e));
    }
    std::sort(view.complete.begin(), view.complete.end(), offline_less);
    return view;
}

std::expected<std::shared_ptr<const OfflineView>, OfflineError> open_offline_cache(const CacheContext& c) {
    if (!check_account_current(c)) return std::unexpected(OfflineError::Scope);
    OfflineView view;
    auto opened = open_object_cache({c.base, c.root}, [&](const fs::path& root) -> std::expected<void, OfflineError> {
        // The identity lock is held while the view is read and released when this function
        // returns, so publishing happens without it.
        auto identity = offline_identity(c);
        if (!identity) return std::unexpected(identity.error());
        view = read_offline_view(root);
        return {};
    });
    if (!opened) return std::unexpected(opened.error());
    // The returned view is a copy made before the original is moved into the shared slot. The
    // caller gets the result even when the context has no shared view.
    auto shared = std::make_shared<const OfflineView>(view);
    if (c.view) publish_offline_view(*c.view, std::move(view));
    return shared;
}

// The entry's size is both the read limit and the exact length required, so a longer or shorter
// object is treated as absent.
std::optional<std::vector<std::uint8_t>> read_cached_entry(const fs::path& root, const content::IndexedObject& entry) {
    auto bytes = read_cache_object(root, entry.sha256, entry.size);
    if (!bytes || bytes->size() != entry.size) return std::nullopt;
    return std::move(*bytes);
}

// Works through the names in order and stops at the first failure. Objects stored by then stay in
// the cache, so a later attempt finds them and carries on from there.
std::expected<std::uint64_t, StoreObjectsFailure> store_release_objects(const StoreObjectsRequest& q) {
    const auto fail = [](OfflineError e, bool rejected = false) { return std::unexpected(StoreObjectsFailure{e, rejected}); };
    if (!q.context) return fail(OfflineError::Unsupported);
    const CacheContext& c = *q.context;
    // Permission to use the network needs mirrors to fetch from; this is what allows the mirrors
    // to be dereferenced further down.
    if (q.allow_network && !q.mirrors) return fail(OfflineError::Unsupported);
    if (!check_account_current(c)) return fail(OfflineError::Scope);
    if (auto ok = ensure_cache_dirs(c.base, c.root); !ok) return fail(ok.error());
    std::uint64_t total = 0;
    std::size_t position = 0;
    // A closed session is a stop by its owner, not a failure of the connection.
    const auto stopped = [&] { return !cache_context_current(c) || (q.mirrors && q.mirrors->closed()); };
    for (const std::string& name : q.names) {
        if (stopped()) return fail(OfflineError::Scope);
        if (auto held = offline_identity(c); !held) return fail(held.error());
        // The table must be sorted by id. A name that gives no id leaves the iterator at the end,
        // so the test below returns before it looks at the empty id.
        const auto id = object_id_of_name(name);
        const auto it = id ? std::lower_bound(q.table.begin(), q.table.end(), *id,
                                              [](const content::IndexedObject& o, const content::Ulid& k) { return o.id < k; })
                           : q.table.end();
        if (it == q.table.end() || it->id != *id) return fail(OfflineError::Missing);
        const content::IndexedObject& entry = *it;
        bool fetched = false;
        {
            // The lock is taken for each object, not for the whole run, so other cache users can
            // get in between two names. It stays held during a download.
            auto cache_lock = lock_cache(c.root);
            if (!cache_lock) return fail(cache_lock.error());
            if (!read_cached_entry(c.root, entry)) {
                std::optional<std::vector<std::uint8_t>> bytes;
                // The local store is tried before the network, and its file is used only if both
                // size and digest match the table; otherwise it is ignored, not reported.
                if (const auto local = base::join_store_path(c.base, q.item_id, q.asset_rev, name)) {
                    auto got = offline_read_file(*local, entry.size);
                    if (got && got->size() == entry.size && content::sha256_digest(*got) == entry.sha256)
                        bytes = std::move(*got);
                }
                if (!bytes) {
                    if (!q.allow_network) return fail(OfflineError::Missing);
                    auto got = download_media_object(*q.mirrors, name);
                    // A download cut short because the session closed or the context moved is
                    // reported as Scope, so the owner's own stop does not look like a network
                    // failure.
                    if (!got.bytes) return fail(stopped() ? OfflineError::Scope : OfflineError::Network, got.rejected);
                    bytes = std::move(got.bytes);
                    fetched = true;
                }
                // The download may have outlasted the session, so context and identity are checked
                // once more before anything is written.
                if (stopped()) return fail(OfflineError::Scope);
                if (auto held = offline_identity(c); !held) return fail(held.error());
                auto put = put_cache_object(c.root, *bytes, content::kMaxIndexedObjectBytes);
                if (!put) return fail(put.error());
            }
            // Reading back under the digest from the table also covers bytes that were stored
            // under a different digest: the expected name is then still absent and the result is
            // Corrupt.
            if (!read_cached_entry(c.root, entry)) return fail(OfflineError::Corrupt);
        }
        // Objects already cached count too, so the total shows what is ready rather than what was
        // downloaded. Sizes 100 and 50 report (1, 100) and then (2, 150); `fetched` tells whether
        // that object came from the network. The cache lock is already released when progress is
        // called.
        total += entry.size;
        ++position;
        if (q.progress) q.progress(position, total, fetched);
    }
    return total;
}

std::expected<OfflineRevision, OfflineError> record_offline_revision(const CacheContext& c,
                                                                     std::span<const std::uint8_t> reply,
                                                                     OfflineRevision revision) {
    auto cache_lock = offline_enter(c);
    if (!cache_lock) return std::unexpected(cache_lock.error());
    OfflineView view;
    {
        auto identity = offline_identity(c);
        if (!identity) return std::unexpected(identity.error());
        // The reply has to be stored first, because offline_entry_whole finds it again through the
        // digest set here.
        auto digest = put_cache_object(c.root, reply, kMaxMediaMetadataReply);
        if (!digest) return std::unexpected(digest.error());
        revision.metadata_sha256 = *digest;
        // Presence and size are enough at this point, since read_offline_view below reads every
        // object back. An object not stored beforehand ends in Missing, and the snapshot is left
        // as it was.
        const auto whole = offline_entry_whole(c.root, revision, false);
        if (!whole) return std::unexpected(OfflineError::Missing);
        revision.bytes = whole->bytes;
        auto entries = read_offline_snapshot(c.root);
        // Recording the same item, video and asset revision again replaces the old entry, so a
        // newer release of it does not leave two.
        std::erase_if(entries, [&](const OfflineRevision& e) {
            return e.item_id == revision.item_id && e.video_id == revision.video_id && e.asset_rev == revision.asset_rev;
        });
        entries.push_back(revision);
        std::sort(entries.begin(), entries.end(), offline_less);
        // The atomic write keeps the old list in place if writing fails; a half-written snapshot
        // would read as no copies at all.
        if (!base::write_file_atomic(c.root / std::string(kOfflineSnapshotName), write_offline_snapshot(entries)))
            return std::unexpected(OfflineError::Io);
        view = read_offline_view(c.root);
    }
    // The identity lock ended with the block above, but the cache lock is still held while the
    // callbacks run.
    if (c.view) publish_offline_view(*c.view, std::move(view));
    return revision;
}

// Checks the recorded copies of one item object by object, repairs them from the local store where
// possible and drops from the snapshot those it cannot repair. Entries of other items are kept
// untouched.
std::expected<std::vector<StoredCopy>, MediaJobError> inspect_offline_copies(const CacheContext& c,
                                                                            std::string_view item_id) {
    auto cache_lock = offline_enter(c);
    if (!cache_lock)
        return std::unexpected(cache_lock.error() == OfflineError::Scope ? MediaJobError{3, 0, 0} : MediaJobError{9, 11, 0});
    std::vector<StoredCopy> out;
    OfflineView view;
    bool kept_any = false;  // the item had a copy recorded here
    {
        auto identity = offline_identity(c);
        if (!identity) return std::unexpected(MediaJobError{3, 0, 0});
        auto entries = read_offline_snapshot(c.root);
        const std::size_t before = entries.size();
        kept_any = std::ranges::any_of(entries, [&](const OfflineRevision& e) { return e.item_id == item_id; });
        // The predicate does the real work as well as choosing: it stores repaired objects and
        // adds each good copy to `out`. It runs once per entry, so no copy is reported twice.
        std::erase_if(entries, [&](const OfflineRevision& e) {
            if (e.item_id != item_id) return false;
            const auto reply = read_cache_object(c.root, e.metadata_sha256, kMaxMediaMetadataReply);
            const auto doc = reply ? read_signed_document(std::string_view(reinterpret_cast<const char*>(reply->data()),
                                                                           reply->size()))
                                   : std::nullopt;
            const auto blob = doc ? content::base64_decode_std(doc->release_b64)
                                  : std::expected<std::vector<std::uint8_t>, std::string>(std::unexpected(""));
            // A missing reply, an unreadable one and bad base64 all arrive here as no blob. Past
            // this line `doc` is set, because a blob can only come from one.
            if (!blob) return true;
            std::uint64_t bytes = 0;
            for (const auto& x : doc->indexes) {
                const auto index = content::base64_decode_std(x.index_b64);
                const auto objects = index ? index_entries(*index) : std::nullopt;
                if (!objects) return true;
                for (const auto& o : *objects) {
                    // An object that does not read back is replaced from the local store. The
                    // digest is compared before the put, so wrong bytes never enter the cache, and
                    // the last read confirms the repair; if any step fails, the whole copy is
                    // dropped.
                    if (!read_cached_entry(c.root, o)) {
                        const auto name = object_name_of(o.id);
                        const auto local = base::join_store_path(c.base, e.item_id, e.asset_rev, name);
                        const auto got = local ? offline_read_file(*local, o.size) : std::nullopt;
                        if (!got || content::sha256_digest(*got) != o.sha256 ||
                            !put_cache_object(c.root, *got, content::kMaxIndexedObjectBytes) || !read_cached_entry(c.root, o))
                            return true;
                    }
                    bytes += o.size;
                }
            }
            // The digest reported is that of the decoded descriptor, not metadata_sha256, which
            // covers the whole reply.
            out.push_back(StoredCopy{e.item_id, e.video_id, e.asset_rev, e.release_revision, content::sha256_digest(*blob), bytes});
            return false;
        });
        // The file is rewritten only if an entry was dropped. The view is rebuilt either way,
        // since a repair can make a damaged copy whole without changing the list.
        if (entries.size() != before &&
            !base::write_file_atomic(c.root / std::string(kOfflineSnapshotName), write_offline_snapshot(entries)))
            return std::unexpected(MediaJobError{9, 11, 0});
        view = read_offline_view(c.root);
    }
    if (c.view) publish_offline_view(*c.view, std::move(view));
    // Only a recorded copy that failed its check is "no verified copy"; never having had one
    // is simply no copy.
    if (out.empty() && kept_any) return std::unexpected(MediaJobError{7, 0, 13});
    return out;
}

MediaJobError media_job_error_of(const StoreObjectsFailure& f) {
    switch (f.error) {
        case OfflineError::Scope: return {3, 0, 0};
        // A rejected download gives {9, 8, 0}, the same as Corrupt, while any other network
        // failure gives {9, 7, 0}.
        case OfflineError::Network: return {9, std::uint8_t(f.rejected ? 8 : 7), 0};
        case OfflineError::Corrupt: return {9, 8, 0};
        // The same triple that inspect_offline_copies returns when none of an item's recorded
        // copies passes.
        case OfflineError::Missing: return {7, 0, 13};
        case OfflineError::Vault: return {3, 0, 0};
        // Covers the remaining errors, such as Io and Unsupported.
        default: return {9, 11, 0};
    }
}

}  // namespace velqa::storenet

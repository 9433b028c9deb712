/*
 * Turns a release record into a usable scene session, then serves that session's stored objects.
 * Verification matches the root's length and digest, decodes it, checks the document against the
 * manifest and only then builds the handle. Object reads share one pattern: look in the cache
 * under the lock, list the digest as in flight, read and hash unlocked, then lock again to unlist
 * it and wake the waiters. The session is tested again after steps that may block, since it can
 * close meanwhile. The prefetch worker uses the same fetch call as direct requests, so both share
 * the cache and the merged reads.
 */
#include "velqa-content/scene_release.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <set>

#include "velqa-base/wipe.hpp"
#include "velqa-content/stored_object.hpp"

namespace velqa::content {
namespace {

using namespace std::chrono_literals;
using lesson::SceneError;

// The guard's counter and flags are plain atomics that signal nobody, so this timeout is what
// makes a waiter look at them again.
constexpr auto kCacheWait = 50ms;
constexpr auto kQueueWait = 100ms;

bool document_open(const VerifiedSceneRelease& h) { return session_guard_current(h.guard); }
// Object reads: the document's guard, and not released.
bool session_open(const VerifiedSceneRelease& h) {
    return document_open(h) && !h.reads_released.load(std::memory_order_acquire);
}

// Appends the low `width` bytes of `v`, most significant first: 258 with width 4 gives 0, 0, 1, 2.
void put_be(std::vector<std::uint8_t>& out, std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Sha256Digest digest_of(const lesson::SceneDigest& d) {
    Sha256Digest out;
    out.bytes = d;
    return out;
}

const lesson::SceneObject* find_object(const lesson::SceneDocument& doc, std::uint32_t number) {
    // The binary search needs the objects in ascending order of number. The pointer returned
    // points into `doc` and is good only as long as its list is.
    const auto it = std::lower_bound(doc.objects.begin(), doc.objects.end(), number,
                                     [](const lesson::SceneObject& o, std::uint32_t n) { return o.number < n; });
    return it != doc.objects.end() && it->number == number ? &*it : nullptr;
}

ObjectRequest object_request(const SceneRelease& release, const lesson::SceneObject& o) {
    ObjectRequest q;
    q.sha256 = digest_of(o.sha256);
    q.stored_bytes = o.stored_bytes;
    q.identity = release.identity;
    q.number = o.number;
    q.descriptor_sha256 = object_descriptor_digest(o);
    q.kind = o.kind();
    return q;
}

// Exactly the stated length and digest.
bool bytes_match(const std::vector<std::uint8_t>& bytes, const ObjectRequest& q) {
    // The length is compared first, so bytes of the wrong size are refused without hashing.
    return bytes.size() == q.stored_bytes && sha256_digest(bytes) == q.sha256;
}

// The caller holds cache_mutex, here and in the next two helpers.
bool cached(const SceneObjectCache& c, const Sha256Digest& d) {
    return std::any_of(c.entries.begin(), c.entries.end(), [&](const auto& e) { return e.first == d; });
}
bool in_flight(const SceneObjectCache& c, const Sha256Digest& d) {
    return std::find(c.in_flight.begin(), c.in_flight.end(), d) != c.in_flight.end();
}
void end_flight(SceneObjectCache& c, const Sha256Digest& d) {
    const auto it = std::find(c.in_flight.begin(), c.in_flight.end(), d);
    if (it != c.in_flight.end()) c.in_flight.erase(it);
}

// Waits once for an in-flight read to end; false when the cache failed or the session closed.
bool wait_for_flight(VerifiedSceneRelease& h, base::PoisonMutex::Guard& lock) {
    // The lock is dropped during the wait, so references and iterators into the cache may be stale
    // afterwards. A signal, a timeout and a spurious wake look alike; callers loop and search
    // again.
    h.cache_changed.wait_for(lock.native(), kCacheWait);
    return !h.cache_mutex.poisoned() && session_open(h);
}

// After a failure outside the lock (a reader or an allocation that threw): the digest leaves
// the in-flight list so that its waiters read again instead of waiting for the session's end.
void abandon_flight(VerifiedSceneRelease& h, const Sha256Digest& d, bool marked) noexcept {
    // When `marked` is false this call has no entry of its own on the list, and removing the
    // digest could take away the entry of another thread still reading it.
    if (marked) {
        auto lock = h.cache_mutex.lock();
        end_flight(h.cache, d);
    }
    h.cache_changed.notify_all();
}

}  // namespace

void push_scene_object(SceneObjectQueue& queue, std::uint32_t number) {
    {
        auto lock = queue.mutex.lock();
        queue.numbers.push_back(number);
    }
    // Signalled after the lock is dropped, so the woken worker does not run straight into a held
    // mutex.
    queue.pushed.notify_one();
}

void close_scene_object_queue(SceneObjectQueue& queue) {
    {
        // Under the lock, so a worker between its check and its wait cannot miss the signal.
        auto lock = queue.mutex.lock();
        queue.closed.store(true, std::memory_order_release);
    }
    queue.pushed.notify_all();
}

void set_scene_cache_budget(VerifiedSceneRelease& h) {
    auto lock = h.cache_mutex.lock();
    // Until this runs the budget is 0 and no object with any bytes fits the cache. The budget is
    // read when a finished read is stored, so a read already under way can still profit from it.
    if (!h.cache_mutex.poisoned() && session_open(h)) h.cache.budget = kSceneCacheBudget;
}

Sha256Digest object_descriptor_digest(const lesson::SceneObject& o) {
    // Order and widths of the fields are part of the digest: a change in either alters it, and the
    // thumbnail comparison with the manifest would fail. An image record has 18 bytes: tag 4,
    // number 4, kind 1, format 1, width 4, height 4. An audio record has 49 bytes plus its config.
    std::vector<std::uint8_t> d = {'T', 'S', 'D', '1'};
    put_be(d, o.number, 4);
    d.push_back(o.kind());
    if (const auto* img = o.image()) {
        d.push_back(img->format);
        put_be(d, img->width, 4);
        put_be(d, img->height, 4);
    } else if (const auto* a = o.audio()) {
        d.push_back(a->codec);
        put_be(d, a->sample_rate, 4);
        d.push_back(a->channels);
        put_be(d, a->start, 8);
        put_be(d, a->end, 8);
        put_be(d, a->decode_from, 8);
        put_be(d, a->lead_in, 4);
        put_be(d, a->trail, 4);
        put_be(d, a->config.size(), 2);
        d.insert(d.end(), a->config.begin(), a->config.end());
    }
    const Sha256Digest digest = sha256_digest(d);
    base::secure_wipe(d);
    return digest;
}

std::expected<ThumbnailRef, SceneError> document_thumbnail_ref(const lesson::SceneDocument& doc,
                                                               const SceneRelease& release) {
    const lesson::SceneObject* o = find_object(doc, doc.presentation.thumbnail);
    if (!o) return std::unexpected(SceneError::Presentation);
    ThumbnailRef r;
    r.sha256 = digest_of(o->sha256);
    r.bytes = o->stored_bytes;
    r.index = o->number;
    r.descriptor_sha256 = object_descriptor_digest(*o);
    // The kind is taken from the object itself, so a thumbnail number that points at an audio
    // segment yields kind 2, which does not equal a reference of kind 3.
    r.kind = o->kind();
    r.identity = release.identity;
    return r;
}

std::expected<std::vector<std::pair<Sha256Digest, std::uint32_t>>, SceneError> verify_scene_release_chain(
    const lesson::SceneDocument& doc, const SceneRelease& release) {
    const Body& m = release.manifest;
    const auto fail = std::unexpected(SceneError::Presentation);
    const Sha256Digest root = parse_sha256_hex(m.root_sha256).value_or(Sha256Digest{});
    // Seeded with the root, so an object that repeats the root's digest is refused just like two
    // objects sharing one.
    std::set<Sha256Digest> seen{root};
    std::vector<std::pair<Sha256Digest, std::uint32_t>> list{{root, m.root_bytes}};
    std::uint64_t total = m.root_bytes;
    for (const lesson::SceneObject& o : doc.objects) {
        const Sha256Digest d = digest_of(o.sha256);
        if (!seen.insert(d).second) return fail;
        total += o.stored_bytes;  // at most 32,768 u32 sizes: no overflow of a u64
        list.emplace_back(d, o.stored_bytes);
    }
    // The root counts towards the byte total but not towards `resources`: a root of 1,000 bytes
    // with objects of 300 and 200 needs cipher_bytes 1,500 and resources 2.
    if (doc.asset_rev != m.asset_rev || doc.total_ticks != m.duration_ticks ||
        digest_of(doc.renderer_profile_sha256) != parse_sha256_hex(m.renderer_profile_sha256).value_or(Sha256Digest{}) ||
        doc.objects.size() != m.resources || total != m.cipher_bytes)
        return fail;
    const auto thumb = document_thumbnail_ref(doc, release);
    if (!thumb || *thumb != manifest_thumbnail_ref(release)) return fail;
    return list;
}

// The guard is tested before the read, after it and again before the scene is built, so a session
// closed meanwhile yields no handle. A new handle starts with a cache budget of 0.
std::expected<SceneReleaseHandle, std::uint8_t> verify_scene_release_body(SceneRelease release, SessionGuard guard,
                                                                          std::shared_ptr<SceneObjectReader> reader) {
    try {
        if (!session_guard_current(guard)) return std::unexpected(kSceneSessionClosed);
        if (!reader) return std::unexpected(kSceneObjectRejected);
        const ObjectRequest root_request = root_object_request(release);
        auto root = reader->read(root_request);
        if (!root) return std::unexpected(root.error());
        if (!bytes_match(*root, root_request)) return std::unexpected(kSceneObjectRejected);
        if (!session_guard_current(guard)) return std::unexpected(kSceneSessionClosed);
        const auto content = decode_opaque_v2(*root);
        if (!content) return std::unexpected(kSceneObjectRejected);
        auto document = lesson::decode_scene_document(*content);
        // Nothing below reads the stored root again. clear() alone would keep the capacity, so
        // shrink_to_fit asks for the memory back before the scene is built.
        root->clear();
        root->shrink_to_fit();
        if (!document || !verify_scene_release_chain(*document, release)) return std::unexpected(kSceneObjectRejected);
        if (!session_guard_current(guard)) return std::unexpected(kSceneSessionClosed);
        // The document is moved away here, so every check that needs it has to come before.
        auto scene = lesson::build_scene(std::move(*document));
        if (!scene) return std::unexpected(kSceneObjectRejected);
        auto handle = std::make_shared<VerifiedSceneRelease>();
        // `release` is moved only now because the root request and the chain check read it. No
        // lock is needed for these fields: no other thread has the handle yet.
        handle->release = std::move(release);
        handle->scene = std::move(*scene);
        handle->guard = std::move(guard);
        handle->reader = std::move(reader);
        return handle;
    } catch (const std::exception&) {
        // Out of memory for a document the checks allowed: refused like a bad root.
        return std::unexpected(kSceneObjectRejected);
    }
}

// Tests the session only while waiting and before storing; a cache hit is returned without a test,
// so callers test around this call.
std::expected<SharedBytes, std::uint8_t> fetch_scene_object_bytes(VerifiedSceneRelease& h, const ObjectRequest& q) {
    bool marked = false;
    try {
        {
            auto lock = h.cache_mutex.lock();
            if (h.cache_mutex.poisoned()) return std::unexpected(kSceneSessionClosed);
            for (;;) {
                auto& entries = h.cache.entries;
                const auto hit = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == q.sha256; });
                if (hit != entries.end()) {
                    // A hit moves to the back, since eviction takes from the front: A, B, C with a
                    // hit on A becomes B, C, A. The entry is moved out first because erase
                    // invalidates `hit`; `held` stays the same.
                    auto entry = std::move(*hit);
                    entries.erase(hit);
                    entries.push_back(std::move(entry));
                    return entries.back().second;
                }
                // After a wait the cache is searched first, as the other read may have filled it.
                // If that read failed or its object was not stored, the digest is in neither place
                // and this call reads it itself.
                if (!in_flight(h.cache, q.sha256)) break;
                if (!wait_for_flight(h, lock)) return std::unexpected(kSceneSessionClosed);
            }
            // Listed under the same hold of the lock as the search, so two threads cannot both
            // decide to read one digest.
            h.cache.in_flight.push_back(q.sha256);
            marked = true;
        }
        auto read = h.reader->read(q);
        // Starts as rejected, which is what remains when the bytes arrive but do not match.
        std::expected<SharedBytes, std::uint8_t> result = std::unexpected(kSceneObjectRejected);
        if (!read)
            result = std::unexpected(read.error());
        else if (bytes_match(*read, q))
            result = std::make_shared<const std::vector<std::uint8_t>>(std::move(*read));
        {
            // Unlisting and storing happen under one hold of the lock; otherwise a waiter could
            // find the digest in neither place and read it a second time.
            auto lock = h.cache_mutex.lock();
            end_flight(h.cache, q.sha256);
            // Cleared at once, so a later throw does not make the handler remove an entry that
            // another thread has listed since.
            marked = false;
            SceneObjectCache& c = h.cache;
            if (result && session_open(h) && q.stored_bytes <= c.budget && !cached(c, q.sha256)) {
                // With a budget of 33,554,432, 30,000,000 held and 5,000,000 to add, dropping a
                // front entry of 2,000,000 leaves 28,000,000 and the new object fits. Objects
                // above the whole budget were excluded before, so they do not empty the cache.
                // Callers still holding evicted bytes keep them alive through their shared
                // pointer.
                while (!c.entries.empty() && c.held + q.stored_bytes > c.budget) {
                    c.held -= c.entries.front().second->size();
                    c.entries.pop_front();
                }
                c.entries.emplace_back(q.sha256, *result);
                c.held += q.stored_bytes;
            }
        }
        // Waiters for different digests share this one variable, so waking a single one could pick
        // the wrong thread.
        h.cache_changed.notify_all();
        return result;
    } catch (const std::exception&) {
        abandon_flight(h, q.sha256, marked);
        return std::unexpected(kSceneSessionClosed);
    }
}

std::expected<SharedBytes, std::uint8_t> request_scene_object(VerifiedSceneRelease& h, std::uint32_t number) {
    if (!session_open(h)) return std::unexpected(kSceneSessionClosed);
    const lesson::SceneObject* o = find_object(h.scene.document, number);
    if (!o) return std::unexpected(kSceneObjectRejected);
    const ObjectRequest q = object_request(h.release, *o);
    if (!session_open(h)) return std::unexpected(kSceneSessionClosed);
    auto bytes = fetch_scene_object_bytes(h, q);
    if (!bytes) return bytes;
    // Bytes that arrive after the session closed are withheld, even though they passed their
    // checks.
    if (!session_open(h)) return std::unexpected(kSceneSessionClosed);
    return bytes;
}

std::expected<void, std::uint8_t> copy_scene_object_offline(VerifiedSceneRelease& h, std::size_t index) {
    bool marked = false;
    // Declared outside the try because the handler needs the digest and `q` is out of scope there.
    Sha256Digest digest;
    try {
        if (!session_open(h)) return std::unexpected(kSceneSessionClosed);
        const auto& objects = h.scene.document.objects;
        if (index >= objects.size()) return std::unexpected(kSceneObjectRejected);
        const ObjectRequest q = object_request(h.release, objects[index]);
        {
            auto lock = h.cache_mutex.lock();
            if (h.cache_mutex.poisoned()) return std::unexpected(kSceneSessionClosed);
            for (;;) {
                // Cached bytes have already passed the same check, so the copy counts as done. The
                // entry is not moved, which leaves the eviction order as it was.
                if (cached(h.cache, q.sha256)) return session_open(h) ? std::expected<void, std::uint8_t>()
                                                                      : std::unexpected(kSceneSessionClosed);
                if (!in_flight(h.cache, q.sha256)) break;
                if (!wait_for_flight(h, lock)) return std::unexpected(kSceneSessionClosed);
            }
            // Shares the in-flight list with the fetch call. A fetch waiting on this digest finds
            // nothing stored by this read and then reads for itself.
            h.cache.in_flight.push_back(q.sha256);
            marked = true;
            digest = q.sha256;
        }
        auto read = h.reader->read(q);
        std::expected<void, std::uint8_t> result;
        if (!read)
            result = std::unexpected(read.error());
        else if (!bytes_match(*read, q))
            result = std::unexpected(kSceneObjectRejected);
        read = {};  // the reader keeps its own copy; this one is dropped here
        {
            auto lock = h.cache_mutex.lock();
            end_flight(h.cache, q.sha256);
            marked = false;
        }
        h.cache_changed.notify_all();
        // Only a success turns into the closed code; a failed read keeps its own.
        if (result && !session_open(h)) return std::unexpected(kSceneSessionClosed);
        return result;
    } catch (const std::exception&) {
        abandon_flight(h, digest, marked);
        return std::unexpected(kSceneSessionClosed);
    }
}

// Both shared pointers are taken by value, so queue and handle outlive the worker's use of them.
void run_scene_prefetch_worker(std::shared_ptr<SceneObjectQueue> queue, SceneReleaseHandle handle) {
    try {
        for (;;) {
            std::uint32_t number = 0;
            {
                auto lock = queue->mutex.lock();
                if (queue->mutex.poisoned() || queue->closed.load(std::memory_order_acquire)) return;
                while (queue->numbers.empty() && !queue->closed.load(std::memory_order_acquire)) {
                    queue->pushed.wait_for(lock.native(), kQueueWait);
                    // An idle worker gets no signal when the session closes; it notices here,
                    // after at most one kQueueWait.
                    if (queue->mutex.poisoned() || !session_open(*handle)) return;
                }
                // A queue closed while the worker waited stops it, empty or not.
                if (queue->closed.load(std::memory_order_acquire)) return;
                number = queue->numbers.front();
                // The number is taken and the lock dropped before the fetch, so a slow read does
                // not hold up pushes.
                queue->numbers.pop_front();
            }
            const lesson::SceneObject* o =
                session_open(*handle) ? find_object(handle->scene.document, number) : nullptr;
            // The result is ignored on purpose: an object that fails or a number not in the
            // document does not stop the worker, and a later direct request gets its own answer.
            if (o) (void)fetch_scene_object_bytes(*handle, object_request(handle->release, *o));
            if (!session_open(*handle)) return;
        }
    } catch (const std::exception&) {
        // A failed queue or handle ends the worker; its lock's mark tells the others.
    }
}

void release_scene_object_reads(VerifiedSceneRelease& h) {
    // Set without cache_mutex, so a waiter just about to sleep can miss the signal below; its
    // kCacheWait timeout then bounds the delay.
    h.reads_released.store(true, std::memory_order_release);
    h.cache_changed.notify_all();
}

// The pointer leads into the handle, so the caller must keep the handle alive while using it.
std::expected<const lesson::Scene*, std::uint8_t> borrow_scene(const VerifiedSceneRelease& h) {
    if (!document_open(h)) return std::unexpected(kSceneSessionClosed);
    return &h.scene;
}

}  // namespace velqa::content

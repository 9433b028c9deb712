// Verified scene releases and their objects. `verify_scene_release_body` reads a release's
// root through the object reader, decodes and checks the scene document against the
// manifest and returns the shared handle of a scene session; the session's threads then
// ask it for objects by number (checked against size and SHA-256 every time, concurrent
// asks for one digest merged into one read, recent objects kept in a bounded cache), warm
// the cache with the prefetch worker, copy objects for offline use and borrow the `Scene`.
//
// Threads: the handle is shared (shared_ptr) by the image worker, the audio player, the
// prefetch worker and the offline copy. One mutex guards the cache, the in-flight list and
// the byte count; it is never held while the reader runs or a digest is hashed. Waits on
// its condition variable last at most 50 ms, so a closed session is seen within 50 ms.
// A thread that leaves by an exception while holding the lock marks it failed, and every
// later operation fails with 6. The prefetch queue has a lock of its own (waits ≤ 100 ms).
//
// Codes: 6 the session is closed (or the cache failed), 8 an object or the root failed its
// checks; any other code is the reader's, passed through.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "velqa-base/poison_mutex.hpp"
#include "velqa-content/id.hpp"
#include "velqa-content/scene_manifest.hpp"
#include "velqa-content/session_guard.hpp"
#include "velqa-lesson/scene.hpp"
#include "velqa-lesson/scene2/evaluate.hpp"

namespace velqa::content {

inline constexpr std::uint8_t kSceneSessionClosed = 6;
inline constexpr std::uint8_t kSceneObjectRejected = 8;
// The budget lesson playback sets on a live session.
inline constexpr std::uint64_t kSceneCacheBudget = 33'554'432;

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Reads stored objects (disk or network). Called without any lock of this module held, from
// several threads at once; may block. Its result is checked by the caller.
class SceneObjectReader {
public:
    virtual ~SceneObjectReader() = default;
    virtual std::expected<std::vector<std::uint8_t>, std::uint8_t> read(const ObjectRequest& request) = 0;
};

struct SceneObjectCache {
    std::deque<std::pair<Sha256Digest, SharedBytes>> entries;  // least recently used first
    std::vector<Sha256Digest> in_flight;
    std::uint64_t budget = 0;
    std::uint64_t held = 0;
};

// The handle of a verified release; made by verify_scene_release_body, never copied.
struct VerifiedSceneRelease {
    SceneRelease release;
    lesson::Scene scene;
    SessionGuard guard;
    std::shared_ptr<SceneObjectReader> reader;
    base::PoisonMutex cache_mutex;  // its poisoned mark is the cache's failed flag
    SceneObjectCache cache;         // guarded by cache_mutex
    std::condition_variable cache_changed;  // an in-flight read ended
    // Set when playback releases its object requests (its clock stopped): every object read
    // fails with 6 from then on, while the document stays readable as long as the guard holds.
    std::atomic<bool> reads_released{false};
};
using SceneReleaseHandle = std::shared_ptr<VerifiedSceneRelease>;

// Lesson playback's prefetch queue: object numbers first in, first out, under a lock of its
// own with a condition variable signalled after each push, and a closed flag that stops
// the worker.
struct SceneObjectQueue {
    base::PoisonMutex mutex;  // its poisoned mark is the queue's failed flag
    std::deque<std::uint32_t> numbers;  // guarded by mutex
    std::condition_variable pushed;
    std::atomic<bool> closed{false};
};
void push_scene_object(SceneObjectQueue& queue, std::uint32_t number);
void close_scene_object_queue(SceneObjectQueue& queue);

// Lesson playback's start of a session: the 32 MiB budget when the cache has not failed and
// the session is open; otherwise the budget stays 0.
void set_scene_cache_budget(VerifiedSceneRelease& handle);

// SHA-256 of "TSD1" and the object's record from `number` to the end of its kind's part.
Sha256Digest object_descriptor_digest(const lesson::SceneObject& object);

std::expected<ThumbnailRef, lesson::SceneError> document_thumbnail_ref(const lesson::SceneDocument& document,
                                                                       const SceneRelease& release);
// (digest, stored size) of the root and then each object, when document and manifest agree.
std::expected<std::vector<std::pair<Sha256Digest, std::uint32_t>>, lesson::SceneError> verify_scene_release_chain(
    const lesson::SceneDocument& document, const SceneRelease& release);

std::expected<SceneReleaseHandle, std::uint8_t> verify_scene_release_body(SceneRelease release, SessionGuard guard,
                                                                          std::shared_ptr<SceneObjectReader> reader);

std::expected<SharedBytes, std::uint8_t> request_scene_object(VerifiedSceneRelease& handle, std::uint32_t number);
std::expected<SharedBytes, std::uint8_t> fetch_scene_object_bytes(VerifiedSceneRelease& handle,
                                                                  const ObjectRequest& request);
// Object `index` (list position) read and checked without caching, for the offline copy.
std::expected<void, std::uint8_t> copy_scene_object_offline(VerifiedSceneRelease& handle, std::size_t index);
// The prefetch thread's body: takes numbers until the queue is closed or fails, or the
// session closes; the shared references are dropped when it returns.
void run_scene_prefetch_worker(std::shared_ptr<SceneObjectQueue> queue, SceneReleaseHandle handle);

// Ends the object reads (waiting ones return within 50 ms); the guard and the document stay.
void release_scene_object_reads(VerifiedSceneRelease& handle);

// The document, while the guard holds (released object reads do not close it).
std::expected<const lesson::Scene*, std::uint8_t> borrow_scene(const VerifiedSceneRelease& handle);

}  // namespace velqa::content

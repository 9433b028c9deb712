/*
 * Tests a verified scene handle: its object cache, offline copies, the prefetch worker, descriptor
 * digests, and the checks that turn a release into a handle. Fixture fills a handle directly and
 * skips verification, while GeneratedRelease goes through verify_scene_release_body. Both read
 * from a FakeReader, whose gate lets a test hold one thread inside a read while another asks for
 * the same object. Its read counts show whether an answer came from the cache. The session guard
 * is shared state: once one of its flags is set, the operations tested here must end with
 * kSceneSessionClosed.
 */
#include "velqa-content/scene_release.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "release_gen.hpp"
#include "velqa-content/stored_object.hpp"

namespace velqa::content {
namespace {

using namespace std::chrono_literals;

// An object reader over stored bytes by digest that counts its reads and can hold them at
// a gate until the test opens it.
class FakeReader final : public SceneObjectReader {
public:
    // read() looks at both maps under m_, but tests edit them without the lock, so they may be
    // changed only while no read is running.
    std::map<Sha256Digest, std::vector<std::uint8_t>> objects;
    std::map<Sha256Digest, std::uint8_t> failures;  // digest → code returned instead

    std::expected<std::vector<std::uint8_t>, std::uint8_t> read(const ObjectRequest& q) override {
        std::unique_lock lock(m_);
        // Counting comes before the gate and the lookup, so held reads and failed reads count as
        // well.
        ++reads_[q.sha256];
        ++entered_;
        // One condition variable serves both the gate and wait_entered, so notify_all is needed:
        // notify_one could wake a thread whose condition is still false.
        changed_.notify_all();
        // The wait gives up m_, so other reads can enter and the counters can be read while this
        // one is held.
        changed_.wait(lock, [&] { return open_; });
        // A listed failure wins over stored bytes for the same digest.
        if (const auto f = failures.find(q.sha256); f != failures.end()) return std::unexpected(f->second);
        const auto it = objects.find(q.sha256);
        if (it == objects.end()) return std::unexpected(std::uint8_t{40});
        return it->second;
    }
    int reads(const Sha256Digest& d) {
        std::lock_guard lock(m_);
        return reads_[d];
    }
    // Reads begun since the reader was made, over all digests, finished or not. The number never
    // goes down.
    int total_reads() {
        std::lock_guard lock(m_);
        return entered_;
    }
    // Holds reads that reach the gate from now on; one already past the wait carries on.
    void close_gate() {
        std::lock_guard lock(m_);
        open_ = false;
    }
    void open_gate() {
        {
            std::lock_guard lock(m_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Waits until `n` reads have begun (or a generous bound passes: then the test fails).
    bool wait_entered(int n) {
        // n is a running total, not a count from this call: after three earlier reads, a test
        // waits for 4 to see the next one begin.
        std::unique_lock lock(m_);
        return changed_.wait_for(lock, 10s, [&] { return entered_ >= n; });
    }

private:
    std::mutex m_;
    std::condition_variable changed_;
    std::map<Sha256Digest, int> reads_;
    int entered_ = 0;
    bool open_ = true;
};

// A handle over `count` image objects of `size` stored bytes each, numbered 1, 2, ...
struct Fixture {
    std::shared_ptr<FakeReader> reader = std::make_shared<FakeReader>();
    SceneReleaseHandle handle = std::make_shared<VerifiedSceneRelease>();
    std::vector<Sha256Digest> digests;

    // No cache budget is set here. A test that wants bytes kept must call set_scene_cache_budget
    // first, as BudgetZeroReadsEveryTime shows.
    Fixture(std::size_t count, std::size_t size) {
        handle->guard = new_session_guard();
        handle->reader = reader;
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<std::uint8_t> bytes(size, static_cast<std::uint8_t>(i + 1));
            // The fill value repeats after 256 objects, so byte 0 carries the upper part of the
            // index. Objects 1 and 257 are both filled with 1 but start with 0 and 1, which keeps
            // their digests apart. This needs a size of at least 2.
            bytes[0] = static_cast<std::uint8_t>(i >> 8);
            lesson::SceneObject o;
            // Numbers start at 1 and indexes at 0: request_scene_object takes the number,
            // copy_scene_object_offline the index. Object 2 is therefore index 1 and digests[1].
            o.number = static_cast<std::uint32_t>(i + 1);
            o.detail = lesson::SceneImage{1, 16, 16};
            o.stored_bytes = static_cast<std::uint32_t>(size);
            // The digest has to be taken before the bytes are moved into the reader.
            const Sha256Digest d = sha256_digest(bytes);
            o.sha256 = d.bytes;
            handle->scene.document.objects.push_back(o);
            reader->objects[d] = std::move(bytes);
            digests.push_back(d);
        }
    }
    void close_session() const { handle->guard.cancelled->store(true, std::memory_order_release); }
    // The returned number is a snapshot, read while the cache lock is held.
    std::uint64_t held() const {
        auto lock = handle->cache_mutex.lock();
        return handle->cache.held;
    }
};

template <class F>
bool eventually(F&& f) {
    // Gives up after 1000 sleeps of 5 ms, so at least five seconds.
    for (int i = 0; i < 1000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(SceneCache, TwoThreadsAskingOneObjectMakeOneRead) {
    Fixture f(3, 4096);
    set_scene_cache_budget(*f.handle);
    f.reader->close_gate();
    // Declared before the threads, so on an early return the jthreads are joined before these
    // results are destroyed.
    std::expected<SharedBytes, std::uint8_t> a, b;
    std::jthread ta([&] { a = request_scene_object(*f.handle, 2); });
    // Makes sure the first thread is inside the read before the second one asks.
    ASSERT_TRUE(f.reader->wait_entered(1));
    std::jthread tb([&] { b = request_scene_object(*f.handle, 2); });
    std::this_thread::sleep_for(20ms);  // lets the second ask reach its wait; either order gives one read
    f.reader->open_gate();
    // Both threads write their results through references, so they must end before a and b are
    // looked at.
    ta.join(), tb.join();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(f.reader->reads(f.digests[1]), 1);
    EXPECT_EQ(a->get(), b->get());  // shared, not copied
    EXPECT_EQ(**a, f.reader->objects[f.digests[1]]);
}

TEST(SceneCache, BudgetZeroReadsEveryTime) {
    Fixture f(2, 4096);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(request_scene_object(*f.handle, 1));
    EXPECT_EQ(f.reader->reads(f.digests[0]), 3);
    EXPECT_EQ(f.held(), 0u);
    // Two at once: the second waits for the first, finds nothing kept and reads itself.
    f.reader->close_gate();
    std::jthread ta([&] { EXPECT_TRUE(request_scene_object(*f.handle, 2)); });
    // Three reads came from the loop above, so the fourth is the first of this pair.
    ASSERT_TRUE(f.reader->wait_entered(4));
    std::jthread tb([&] { EXPECT_TRUE(request_scene_object(*f.handle, 2)); });
    std::this_thread::sleep_for(20ms);
    f.reader->open_gate();
    ta.join(), tb.join();
    // Waiting for another thread's read saves nothing here: with no budget the bytes are not kept
    // for the waiter, so each of the two asks costs a read.
    EXPECT_EQ(f.reader->reads(f.digests[1]), 2);
}

TEST(SceneCache, FortyMebibytesThroughThirtyTwoKeepTheNewest) {
    constexpr std::size_t kMiB4 = 4u << 20;
    Fixture f(10, kMiB4);
    set_scene_cache_budget(*f.handle);
    for (std::uint32_t n = 1; n <= 10; ++n) ASSERT_TRUE(request_scene_object(*f.handle, n));
    // Eight objects of 4 MiB fill the 32 MiB budget exactly, so of the ten, 1 and 2 have been
    // dropped and 3 to 10 remain.
    EXPECT_EQ(f.held(), kSceneCacheBudget);
    // Asking in the order of loading leaves the order of age as it was, with 3 still the oldest.
    for (std::uint32_t n = 3; n <= 10; ++n) ASSERT_TRUE(request_scene_object(*f.handle, n));  // all kept
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(f.reader->reads(f.digests[i]), 1) << i;
    // A hit moves an object to the back: 3 was the oldest, now 4 is and goes first.
    ASSERT_TRUE(request_scene_object(*f.handle, 3));
    // Object 1 is read again and pushes out 4, the oldest since 3 was used.
    ASSERT_TRUE(request_scene_object(*f.handle, 1));
    ASSERT_TRUE(request_scene_object(*f.handle, 3));
    // Object 4 needs a second read, which pushes out 5. Object 3 stays throughout, so its count
    // remains 1.
    ASSERT_TRUE(request_scene_object(*f.handle, 4));
    EXPECT_EQ(f.reader->reads(f.digests[0]), 2);
    EXPECT_EQ(f.reader->reads(f.digests[2]), 1);
    EXPECT_EQ(f.reader->reads(f.digests[3]), 2);
    EXPECT_LE(f.held(), kSceneCacheBudget);
}

TEST(SceneCache, ClosingTheSessionStopsWaitersAndEveryOperation) {
    Fixture f(2, 4096);
    set_scene_cache_budget(*f.handle);
    f.reader->close_gate();
    std::expected<SharedBytes, std::uint8_t> a, b;
    std::jthread ta([&] { a = request_scene_object(*f.handle, 1); });
    ASSERT_TRUE(f.reader->wait_entered(1));
    std::jthread tb([&] { b = request_scene_object(*f.handle, 1); });
    std::this_thread::sleep_for(20ms);
    // The gate is still shut, so one thread is inside the read and the other can only be waiting
    // for its result.
    f.close_session();
    tb.join();  // the waiter gives up while the read is still held at the gate
    EXPECT_EQ(b.error(), kSceneSessionClosed);
    f.reader->open_gate();
    ta.join();
    // The read itself succeeds, but the session closed in the meantime, so the caller gets the
    // closed code and not the bytes.
    EXPECT_EQ(a.error(), kSceneSessionClosed);
    EXPECT_EQ(request_scene_object(*f.handle, 2).error(), kSceneSessionClosed);
    EXPECT_EQ(copy_scene_object_offline(*f.handle, 0).error(), kSceneSessionClosed);
    EXPECT_EQ(borrow_scene(*f.handle).error(), kSceneSessionClosed);
    EXPECT_EQ(f.held(), 0u);  // bytes that arrived after the close are not kept
}

TEST(SceneCache, FailedFlagMakesEveryOperationFail) {
    Fixture f(1, 4096);
    try {
        // The exception unwinds through the lock object, which leaves the mutex marked as failed.
        // Nothing later in the test clears that mark.
        auto lock = f.handle->cache_mutex.lock();
        throw std::runtime_error("holder fails");
    } catch (const std::exception&) {
    }
    // Setting the budget on a failed mutex has no effect: it stays 0.
    set_scene_cache_budget(*f.handle);
    EXPECT_EQ(f.handle->cache.budget, 0u);
    EXPECT_EQ(request_scene_object(*f.handle, 1).error(), kSceneSessionClosed);
    EXPECT_EQ(copy_scene_object_offline(*f.handle, 0).error(), kSceneSessionClosed);
    EXPECT_EQ(f.reader->total_reads(), 0);
}

TEST(SceneCache, BadObjectsAndReaderCodes) {
    Fixture f(3, 4096);
    set_scene_cache_budget(*f.handle);
    EXPECT_EQ(request_scene_object(*f.handle, 99).error(), kSceneObjectRejected);
    EXPECT_EQ(f.reader->total_reads(), 0);  // no object has that number: the reader is not asked
    // The map key remains the original digest, so the reader returns bytes of the right length
    // that no longer hash to the digest asked for.
    f.reader->objects[f.digests[0]][100] ^= 1;
    EXPECT_EQ(request_scene_object(*f.handle, 1).error(), kSceneObjectRejected);
    // Now the length is wrong, 4097 bytes against the 4096 in stored_bytes.
    f.reader->objects[f.digests[1]].push_back(0);
    EXPECT_EQ(request_scene_object(*f.handle, 2).error(), kSceneObjectRejected);
    f.reader->failures[f.digests[2]] = 42;
    // A code from the reader reaches the caller unchanged, unlike bad bytes, which become
    // kSceneObjectRejected.
    EXPECT_EQ(request_scene_object(*f.handle, 3).error(), 42);
    f.reader->failures.clear();
    EXPECT_TRUE(request_scene_object(*f.handle, 3));  // nothing was left in flight or cached
    EXPECT_EQ(f.reader->reads(f.digests[2]), 2);
    // Only object 3 is held; the two rejected objects never entered the cache.
    EXPECT_EQ(f.held(), 4096u);
}

TEST(SceneCache, OfflineCopyReadsAndChecksWithoutCaching) {
    Fixture f(3, 4096);
    set_scene_cache_budget(*f.handle);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(copy_scene_object_offline(*f.handle, i)) << i;
    EXPECT_EQ(f.held(), 0u);
    // With three objects the last valid index is 2.
    EXPECT_EQ(copy_scene_object_offline(*f.handle, 3).error(), kSceneObjectRejected);
    ASSERT_TRUE(request_scene_object(*f.handle, 2));
    EXPECT_TRUE(copy_scene_object_offline(*f.handle, 1));  // cached: counts as done
    // One read for the first offline copy and one for the request, since the copy had cached
    // nothing. The second offline copy found the object cached and added none.
    EXPECT_EQ(f.reader->reads(f.digests[1]), 2);
    f.reader->objects[f.digests[0]][7] ^= 1;
    // Index 0 was never cached, so this copy goes back to the reader and meets the changed byte.
    EXPECT_EQ(copy_scene_object_offline(*f.handle, 0).error(), kSceneObjectRejected);
}

TEST(ScenePrefetch, WarmsTheCacheAndStopsWhenClosed) {
    Fixture f(4, 4096);
    set_scene_cache_budget(*f.handle);
    auto queue = std::make_shared<SceneObjectQueue>();
    // jthread copies both shared pointers into the worker, which is why the use counts below can
    // show that it let them go.
    std::jthread worker(run_scene_prefetch_worker, queue, f.handle);
    for (const std::uint32_t n : {1u, 999u, 3u}) push_scene_object(*queue, n);  // 999: no such object
    // Object 3 was pushed last, so its read also shows that the unknown number 999 did not stop
    // the worker. The count goes up when the read begins; if the bytes are not cached yet, the
    // request below waits for that read and does not start another.
    ASSERT_TRUE(eventually([&] { return f.reader->reads(f.digests[2]) == 1; }));
    ASSERT_TRUE(request_scene_object(*f.handle, 1));
    ASSERT_TRUE(request_scene_object(*f.handle, 3));
    EXPECT_EQ(f.reader->total_reads(), 2);  // both were already cached
    close_scene_object_queue(*queue);       // closed while empty
    // The use counts mean something only after the worker has ended.
    worker.join();
    EXPECT_EQ(queue.use_count(), 1);  // the worker dropped its references
    EXPECT_EQ(f.handle.use_count(), 1);
}

TEST(ScenePrefetch, StopsWhenTheSessionClosesOrTheQueueFails) {
    {
        Fixture f(1, 4096);
        auto queue = std::make_shared<SceneObjectQueue>();
        std::jthread worker(run_scene_prefetch_worker, queue, f.handle);
        // The queue is open and empty, so the session flag is the worker's only reason to stop.
        f.close_session();
        worker.join();  // within one 100 ms wait
    }
    {
        Fixture f(1, 4096);
        auto queue = std::make_shared<SceneObjectQueue>();
        std::jthread worker(run_scene_prefetch_worker, queue, f.handle);
        try {
            // Throwing while the queue is locked marks its mutex as failed, and the worker must
            // take that as its end. Otherwise the join below would never return.
            auto lock = queue->mutex.lock();
            throw std::runtime_error("playback fails while pushing");
        } catch (const std::exception&) {
        }
        worker.join();
    }
    {
        // A queue closed before the worker starts, with numbers still in it: nothing is read.
        Fixture f(1, 4096);
        auto queue = std::make_shared<SceneObjectQueue>();
        push_scene_object(*queue, 1);
        close_scene_object_queue(*queue);
        // Runs on the test's own thread, so the call returning is itself part of the check.
        run_scene_prefetch_worker(queue, f.handle);
        EXPECT_EQ(f.reader->total_reads(), 0);
    }
}

TEST(SceneObjects, DescriptorDigestsFollowTheRecordBytes) {
    lesson::SceneObject img;
    // Four different bytes, so a wrong byte order would change the digest.
    img.number = 0x01020304;
    img.detail = lesson::SceneImage{2, 640, 480};
    // Integers are written with the highest byte first, in four bytes each: 640 is 0, 0, 2, 128
    // and 480 is 0, 0, 1, 224. The SceneImage's first value, 2, takes a single byte just before
    // them.
    const std::vector<std::uint8_t> image_bytes = {'T', 'S', 'D', '1', 1, 2, 3, 4, 3, 2, 0, 0, 2, 128, 0, 0, 1, 224};
    EXPECT_EQ(object_descriptor_digest(img), sha256_digest(image_bytes));
    lesson::SceneObject audio;
    audio.number = 7;
    lesson::SceneAudio a;
    a.start = 0x0102;
    a.end = 0x0203;
    a.decode_from = 0;
    a.lead_in = 5;
    a.trail = 6;
    a.config = {0x11, 0x88};
    audio.detail = a;
    std::vector<std::uint8_t> audio_bytes = {'T', 'S', 'D', '1', 0, 0, 0, 7, 2, 1, 0, 0, 0xBB, 0x80, 1};
    // start, end and decode_from take eight bytes each, highest byte first.
    for (const std::uint64_t v : {std::uint64_t{0x0102}, std::uint64_t{0x0203}, std::uint64_t{0}})
        for (int i = 7; i >= 0; --i) audio_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    // lead_in and trail take four bytes each, then comes the length of config in two bytes, then
    // config itself.
    for (const std::uint8_t b : {0, 0, 0, 5, 0, 0, 0, 6, 0, 2, 0x11, 0x88}) audio_bytes.push_back(b);
    // The fixed part is 15 + 24 + 8 + 2 = 49 bytes, and the config adds its own 2.
    ASSERT_EQ(audio_bytes.size(), 49u + 2);
    EXPECT_EQ(object_descriptor_digest(audio), sha256_digest(audio_bytes));
}

// Releases generated whole, then broken one thing at a time.
class GeneratedRelease : public ::testing::Test {
protected:
    // Each call uses the same seed, so a failure case differs from the verified release by its
    // edit.
    static lesson_gen::SceneReleaseOut make() {
        lesson_gen::SceneGenOptions o;
        o.seed = 11;
        auto r = lesson_gen::generate_scene_release(o);
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return std::move(*r);
    }
    // Keys are computed from the bytes as they are now. Bytes changed in the reader afterwards
    // stay under their old digest, which is how the tests serve damaged data.
    static std::shared_ptr<FakeReader> reader_of(const lesson_gen::SceneReleaseOut& r) {
        auto reader = std::make_shared<FakeReader>();
        reader->objects[sha256_digest(r.root)] = r.root;
        for (const auto& [n, bytes] : r.objects) reader->objects[sha256_digest(bytes)] = bytes;
        return reader;
    }
    static std::expected<SceneReleaseHandle, std::uint8_t> verify(const lesson_gen::SceneReleaseOut& r,
                                                                  std::shared_ptr<FakeReader> reader = nullptr) {
        // The code 100 is this helper's own and means the manifest broke its rules, so
        // verification was never reached.
        if (!validate_scene_release_manifest(r.manifest)) return std::unexpected(std::uint8_t{100});
        return verify_scene_release_body(make_scene_release(r.manifest, {}), new_session_guard(),
                                         reader ? reader : reader_of(r));
    }
};

TEST_F(GeneratedRelease, VerifiesAndServesEveryObject) {
    const auto r = make();
    const auto h = verify(r);
    ASSERT_TRUE(h) << int(h.error());
    ASSERT_TRUE(borrow_scene(**h));
    // resources counts the objects in the document; the root is not one of them.
    EXPECT_EQ((*borrow_scene(**h))->document.objects.size(), r.manifest.resources);
    for (const auto& [n, bytes] : r.objects) {
        const auto got = request_scene_object(**h, n);
        ASSERT_TRUE(got) << n;
        EXPECT_EQ(**got, bytes);
        EXPECT_TRUE(decode_opaque_v2(**got)) << n;
    }
    const auto chain = verify_scene_release_chain(r.document, make_scene_release(r.manifest, {}));
    ASSERT_TRUE(chain);
    // The chain lists the root first and then one entry for each object, with the stored size as
    // the second value.
    EXPECT_EQ(chain->size(), r.objects.size() + 1);
    EXPECT_EQ(chain->front().second, r.manifest.root_bytes);
}

TEST_F(GeneratedRelease, OneChangedByteInAnyObjectGivesEight) {
    const auto r = make();
    const auto h = verify(r);
    ASSERT_TRUE(h);
    for (const auto& [n, bytes] : r.objects) {
        // The first, middle and last bytes, so that a check of only part of an object would be
        // noticed.
        for (const std::size_t at : {std::size_t{0}, bytes.size() / 2, bytes.size() - 1}) {
            auto reader = reader_of(r);
            reader->objects[sha256_digest(bytes)][at] ^= 0x40;
            (*h)->reader = reader;  // before any thread shares the handle
            // The expectation also relies on rejected bytes not being kept: every ask must go to
            // the reader just set.
            EXPECT_EQ(request_scene_object(**h, n).error(), kSceneObjectRejected) << n << " at " << at;
        }
    }
}

TEST_F(GeneratedRelease, RootAndChainFailures) {
    struct Case {
        const char* name;
        std::function<void(lesson_gen::SceneReleaseOut&, FakeReader&)> edit;
        std::uint8_t code;
    };
    // Rows that add a resource or enlarge the thumbnail add the same 4096 to cipher_bytes, so the
    // manifest still passes its own rules and the mismatch is left for verification to find.
    const Case cases[] = {
        {"root byte changed", [](auto& r, FakeReader& rd) { rd.objects[sha256_digest(r.root)][10] ^= 1; }, kSceneObjectRejected},
        {"root one byte too many", [](auto& r, FakeReader& rd) { rd.objects[sha256_digest(r.root)].push_back(0); }, kSceneObjectRejected},
        {"reader code passes through", [](auto& r, FakeReader& rd) { rd.failures[sha256_digest(r.root)] = 33; }, 33},
        {"object count differs from resources",
         [](auto& r, FakeReader&) { r.manifest.resources += 1, r.manifest.cipher_bytes += 4096; }, kSceneObjectRejected},
        {"total ticks differ", [](auto& r, FakeReader&) { r.manifest.duration_ticks += 1; }, kSceneObjectRejected},
        {"renderer profile differs", [](auto& r, FakeReader&) { r.manifest.renderer_profile_sha256 = std::string(64, '7'); }, kSceneObjectRejected},
        {"asset rev differs", [](auto& r, FakeReader&) { r.manifest.asset_rev += 1; }, kSceneObjectRejected},
        {"cipher bytes differ", [](auto& r, FakeReader&) { r.manifest.cipher_bytes += 4096; }, kSceneObjectRejected},
        {"thumbnail size differs",
         [](auto& r, FakeReader&) { r.manifest.thumbnail.bytes += 4096, r.manifest.cipher_bytes += 4096; }, kSceneObjectRejected},
        {"thumbnail descriptor differs", [](auto& r, FakeReader&) { r.manifest.thumbnail.descriptor_sha256 = std::string(64, '9'); }, kSceneObjectRejected},
        {"thumbnail names another object",
         [](auto& r, FakeReader&) { r.manifest.thumbnail.index = r.document.objects.front().number; }, kSceneObjectRejected},
        {"two objects share a digest",
         [](auto& r, FakeReader& rd) {
             auto it = r.objects.rbegin();
             const auto last = it->first;
             // The last object takes the bytes of the one before it, so both have the same digest.
             r.objects[last] = std::next(it)->second;
             // Brings the root and manifest back into line with the changed objects, so the
             // repeated digest is the only thing wrong. The root changes too, so the reader has to
             // be refilled.
             lesson_gen::rebind_scene_release(r);
             rd.objects.clear();
             // Only the root is loaded, so the refusal must come from what it says: asking for an
             // object would give the reader's code 40.
             rd.objects[sha256_digest(r.root)] = r.root;
         },
         kSceneObjectRejected},
        {"root not in the stored form",
         [](auto& r, FakeReader& rd) {
             auto root = r.root;
             root[root.size() - 1] ^= 1;  // the content length
             rd.objects[sha256_digest(root)] = root;
             // Naming the new digest lets the changed root pass the hash check and get as far as
             // the check of its stored form.
             r.manifest.root_sha256 = format_sha256_hex(sha256_digest(root));
         },
         kSceneObjectRejected},
    };
    for (const Case& c : cases) {
        auto r = make();
        // Built before the edit, so rows that damage the root find it under its original digest.
        auto reader = reader_of(r);
        c.edit(r, *reader);
        // The manifest still passes its own rules; only the chain or the root is wrong.
        ASSERT_TRUE(validate_scene_release_manifest(r.manifest)) << c.name;
        const auto h = verify(r, reader);
        EXPECT_EQ(h ? 0 : h.error(), c.code) << c.name;
    }
    auto r = make();
    auto guard = new_session_guard();
    // The release itself is good, so the closed code can come only from this flag, which counts
    // like the cancelled flag used by Fixture.
    guard.stopped->store(true);
    EXPECT_EQ(verify_scene_release_body(make_scene_release(r.manifest, {}), guard, reader_of(r)).error(), kSceneSessionClosed);
    auto doc = r.document;
    // Only the document copy changes; the manifest still names its thumbnail, yet no reference may
    // come back.
    doc.presentation.thumbnail = 0xFFFF;
    EXPECT_FALSE(document_thumbnail_ref(doc, make_scene_release(r.manifest, {})));
}

}  // namespace
}  // namespace velqa::content

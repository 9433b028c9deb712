/*
 * Runs the offline copy of a scene's objects against a reader in memory and watches its shared
 * state: status 2 is complete, 3 is stopped, and done counts towards a total of one more than the
 * number of objects. The reader can block inside its second read, which lets a test close the
 * session at a known point of the copy. The last test goes through the host instead and checks
 * that reopening a release finds the same copy state.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "scene_session_fixtures.hpp"

namespace {

using namespace scene_session_fixtures;

// Serves objects like the map reader, but holds the second read until the test lets it go.
class HeldReader final : public content::SceneObjectReader {
public:
    std::map<content::Sha256Digest, std::vector<std::uint8_t>> objects;
    // Guards reads and released; a test must hold it to look at reads while a copy is running.
    std::mutex mutex;
    std::condition_variable changed;
    int reads = 0;
    bool released = false;
    std::expected<std::vector<std::uint8_t>, std::uint8_t> read(const content::ObjectRequest& q) override {
        std::unique_lock lock(mutex);
        // Only the second read waits, and waiting gives up the mutex, so the test can see reads ==
        // 2 and call release(). If release() came first, the wait returns at once.
        if (++reads == 2) {
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        const auto it = objects.find(q.sha256);
        if (it == objects.end()) return std::unexpected(std::uint8_t{40});
        return it->second;
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

struct CopyFixture {
    TestScene scene;
    std::shared_ptr<HeldReader> reader = std::make_shared<HeldReader>();
    SceneSession s;
    std::shared_ptr<std::atomic<int>> repaints = std::make_shared<std::atomic<int>>(0);

    explicit CopyFixture(std::size_t objects) {
        scene = plain_scene(1);
        // One byte is no real picture, yet the copies below complete, so copying must not depend
        // on decoding. The differing bytes also give the objects different digests.
        for (std::uint32_t n = 1; n <= objects; ++n) scene.add_image(n, 1, 1, 1, {std::uint8_t(n)});
        s.source = scene.source();
        // The same objects behind the held reader.
        auto& handle = *s.source->release;
        for (const auto& o : handle.scene.document.objects)
            reader->objects[content::Sha256Digest{o.sha256}] = content::encode_opaque_v2(scene.contents[o.number]);
        handle.reader = reader;
        // The callback holds the counter by shared pointer, so it stays valid on another thread
        // even after the fixture is gone.
        s.repaint = std::make_shared<const std::function<void()>>([n = repaints] { ++*n; });
    }
    std::uint8_t status() const { return s.offline_copy->status.load(); }
};

TEST(SceneOfflineCopy, NoObjectsCompletesAtOnce) {
    // Declared first, so destroyed last: the wait for the workers comes after the fixture has been
    // taken down.
    SceneWorkersEnd workers;
    CopyFixture f(0);
    testing::internal::CaptureStderr();
    ASSERT_EQ(start_scene_offline_copy(f.s), kSceneNoError);
    ASSERT_TRUE(eventually([&] { return f.status() == 2; }));
    EXPECT_EQ(captured_scene_lines(), "[scene] offline copy: complete\n");
    EXPECT_EQ(f.s.offline_copy->done.load(), 1u);
    EXPECT_EQ(f.s.offline_copy->total.load(), 1u);
    EXPECT_TRUE(eventually([&] { return f.repaints->load() == 2; }));  // the first step and the end
}

TEST(SceneOfflineCopy, ClosingDuringTheCopyStopsItCancelled) {
    SceneWorkersEnd workers;
    auto f = std::make_unique<CopyFixture>(3);
    // The state and the reader are kept apart from the fixture because both are used after it is
    // destroyed.
    auto state = f->s.offline_copy;
    auto reader = f->reader;
    testing::internal::CaptureStderr();
    ASSERT_EQ(start_scene_offline_copy(f->s), kSceneNoError);
    {
        std::unique_lock lock(reader->mutex);
        ASSERT_TRUE(reader->changed.wait_for(lock, std::chrono::seconds(10), [&] { return reader->reads == 2; }));
    }
    // One initial step and the first object are done; three objects make a total of 4.
    EXPECT_EQ(state->done.load(), 2u);
    EXPECT_EQ(state->total.load(), 4u);
    // The lesson closes while the second object is read: the session's clock goes with it.
    f->s.audio.clock = make_scene_clock(f->s.source);
    // The session must go before the read is released, or the copy could run on to completion
    // first.
    f.reset();
    reader->release();
    ASSERT_TRUE(eventually([&] { return state->status.load() == 3; }));
    EXPECT_EQ(captured_scene_lines(), "[scene] offline copy: stopped Cancelled\n");
    EXPECT_LT(state->done.load(), 4u);
}

TEST(SceneOfflineCopy, ACompleteCopyIsNotMadeAgainAndAStoppedOneIs) {
    SceneWorkersEnd workers;
    CopyFixture f(2);
    f.reader->release();
    ASSERT_EQ(start_scene_offline_copy(f.s), kSceneNoError);
    ASSERT_TRUE(eventually([&] { return f.status() == 2; }));
    // The read count tells a real second copy from a start that merely reports success.
    const int reads = f.reader->reads;
    EXPECT_EQ(start_scene_offline_copy(f.s), kSceneNoError);
    EXPECT_EQ(f.status(), 2);
    EXPECT_EQ(f.s.offline_copy->done.load(), 3u);
    // Set by hand to stand for an earlier copy that stopped; a start from this status must read
    // the objects again.
    f.s.offline_copy->status = 3;
    ASSERT_EQ(start_scene_offline_copy(f.s), kSceneNoError);
    ASSERT_TRUE(eventually([&] { return f.status() == 2; }));
    EXPECT_GT(f.reader->reads, reads);
    // Not live: Access, and nothing starts.
    f.s.offline_copy->status = 0;
    // With the status back at 0, the refusal cannot be confused with the early return for a
    // complete copy.
    f.s.source->token.cancel->store(true);
    EXPECT_EQ(start_scene_offline_copy(f.s), std::uint8_t(ScenePlaybackError::Access));
    EXPECT_EQ(f.status(), 0);
}

TEST(SceneOfflineCopy, TheHostKeepsOneCopyStatePerRelease) {
    SceneHostFixture f;
    TestScene scene = tone_scene();
    SceneStartRequest r = start_request("A", 0, false);
    // Both rounds open the same release from a fresh source. No copy is started by hand: the host
    // does it when the session opens, and the second session must share the first one's state
    // object.
    for (int round = 0; round < 2; ++round) {
        request_scene_lesson(f.host, r);
        f.step();
        f.prepare->started.back().job.results->send(scene.source());
        f.step();
        ASSERT_TRUE(running_scene_session(f.host));
        ASSERT_TRUE(eventually([&] { return running_scene_session(f.host)->offline_copy->status.load() == 2; }));
    }
    EXPECT_EQ(f.host.scene.offline_copies.size(), 1u);
    EXPECT_EQ(f.host.scene.offline_copies.at(kRelease), running_scene_session(f.host)->offline_copy);
}

}  // namespace

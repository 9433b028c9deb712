/*
 * Covers the parts background jobs are built from: tokens, result channels and handles, job
 * records, thread names, Unix time and the wake slot. A token shares atomics with its client and
 * its handle, so a change on either side is seen by a worker that holds a copy. Dropping a handle
 * sets the cancel flag and makes later sends fail. The tests with threads pass control through
 * atomics and joins, not through sleeps.
 */
#include "velqa-base/job.hpp"
#include "velqa-base/thread_name.hpp"
#include "velqa-base/unix_time.hpp"
#include "velqa-base/wake_slot.hpp"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace velqa::base {
namespace {

// Owns the two atomics that a token shares. The generation starts at 5 so that a case can move it
// up or down from the snapshot.
struct JobClient {
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(5);
    std::shared_ptr<std::atomic<bool>> shutdown = std::make_shared<std::atomic<bool>>(false);
};

TEST(JobToken, LiveUntilTheGenerationMovesTheClientStopsOrTheJobIsCancelled) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(JobClient&, JobToken&);
        bool live;
    };
    // A generation of 4 ends a token with snapshot 5 just as 6 does, so the check is for equality,
    // not for order. A token that lacks one of its members counts as dead.
    const Case cases[] = {
        {"untouched", [](JobClient&, JobToken&) {}, true},
        {"generation moved", [](JobClient& c, JobToken&) { c.generation->store(6); }, false},
        {"generation moved back is still another", [](JobClient& c, JobToken&) { c.generation->store(4); }, false},
        {"client shut down", [](JobClient& c, JobToken&) { c.shutdown->store(true); }, false},
        {"job cancelled", [](JobClient&, JobToken& t) { t.cancel->store(true); }, false},
        {"member missing", [](JobClient&, JobToken& t) { t.shutdown.reset(); }, false},
    };
    for (const Case& c : cases) {
        // A new client for each case, because the changes are stored in the shared atomics and
        // would carry over.
        JobClient client;
        JobToken token = new_job_token(client.generation, client.shutdown);
        EXPECT_EQ(token.snapshot, 5u) << c.name;
        c.change(client, token);
        EXPECT_EQ(job_token_live(token), c.live) << c.name;
    }
}

TEST(JobHandle, DropCancelsAndDiscardsALateResultUnlessDetached) {
    JobClient client;
    JobToken token = new_job_token(client.generation, client.shutdown);
    auto cancel = token.cancel;
    std::shared_ptr<Channel<int>> sender;
    {
        auto [tx, handle] = new_job_channel<int>(token);
        // Keeps the channel alive past the block, so the refused send below is due to the dropped
        // handle and not to a channel that is gone.
        sender = tx;
        int out = 0;
        EXPECT_EQ(handle.try_receive(out), ReceiveStatus::Empty);
        EXPECT_FALSE(cancel->load());
    }
    EXPECT_TRUE(cancel->load());
    EXPECT_FALSE(job_token_live(token));
    EXPECT_FALSE(sender->send(7));  // the result after the drop goes nowhere

    JobToken kept = new_job_token(client.generation, client.shutdown);
    {
        auto [tx, handle] = new_job_channel<int>(kept);
        // After detaching, the end of the block no longer cancels the job, so the flag is still
        // false below.
        handle.detach();
        ASSERT_EQ(tx->try_send(1), SendStatus::Sent);
        EXPECT_EQ(tx->try_send(2), SendStatus::Full);  // room for the one result only
    }
    EXPECT_FALSE(kept.cancel->load());
    EXPECT_TRUE(job_token_live(kept));
}

TEST(JobHandle, MovedHandleCancelsOnceWhenItsLastOwnerDrops) {
    JobClient client;
    JobToken token = new_job_token(client.generation, client.shutdown);
    auto [tx, first] = new_job_channel<int>(token);
    JobHandle<int> second = std::move(first);
    ASSERT_EQ(tx->try_send(3), SendStatus::Sent);
    EXPECT_FALSE(token.cancel->load());  // moving is not dropping
    int out = 0;
    EXPECT_EQ(second.try_receive(out), ReceiveStatus::Item);
    EXPECT_EQ(out, 3);
    JobHandle<int> replaced = std::move(second);
    EXPECT_FALSE(token.cancel->load());
    // The new handle has a token of its own, so the old flag can be set here only by dropping the
    // handle that was replaced.
    replaced = JobHandle<int>(std::make_shared<Channel<int>>(1), new_job_token(client.generation, client.shutdown));
    EXPECT_TRUE(token.cancel->load());  // assigning over a handle drops the one it held
}

// A job thread that checks its token between steps sees the caller's drop and gives up; its
// late result is discarded. Run under ThreadSanitizer: the flag and the channel are the only
// shared state.
TEST(JobHandle, JobThreadSeesTheDropAndItsResultIsDiscarded) {
    JobClient client;
    JobToken token = new_job_token(client.generation, client.shutdown);
    std::atomic<bool> gave_up{false};
    // Declared outside the block so that the thread outlives the handle: the drop at the end of
    // the block is what ends its loop.
    std::jthread job;
    {
        auto [tx, handle] = new_job_channel<int>(token);
        // The captured token is a copy that shares the atomics, so the thread sees the flag set by
        // the handle. gave_up is captured by reference and is declared before the thread, so it
        // outlives it.
        job = std::jthread([tx = tx, token, &gave_up] {
            while (job_token_live(token)) std::this_thread::yield();
            gave_up = true;
            EXPECT_FALSE(tx->send(1));
        });
    }
    job.join();
    EXPECT_TRUE(gave_up);
}

TEST(JobRecord, FlagThenDeadlineThenTheJobsOwnTest) {
    using namespace std::chrono;
    // The time is passed in as a fixed value, so the deadline cases are exact to the millisecond
    // and need no waiting.
    const auto now = steady_clock::time_point(seconds(1000));
    int asked = 0;
    JobRecord r{std::make_shared<std::atomic<bool>>(true), std::nullopt, [&] {
                    ++asked;
                    return false;
                }};
    EXPECT_FALSE(job_token_active(r, now));  // no deadline: the test decides
    EXPECT_EQ(asked, 1);
    // An empty function means there is no further test: a raised flag without a deadline is enough
    // to stay active.
    r.keep_going = {};
    EXPECT_TRUE(job_token_active(r, now));
    r.keep_going = [&] {
        ++asked;
        return true;
    };
    // The test would now answer true, so a false result can come only from the deadline, which is
    // checked first.
    r.deadline = now;
    EXPECT_FALSE(job_token_active(r, now));  // a deadline of now has passed
    r.deadline = now - milliseconds(1);
    EXPECT_FALSE(job_token_active(r, now));
    EXPECT_EQ(asked, 1);  // neither asked the test
    r.deadline = now + milliseconds(1);
    EXPECT_TRUE(job_token_active(r, now));
    // The flag outranks the rest: the deadline is still ahead and the test would say yes. A
    // missing flag, below, counts as a lowered one.
    r.alive->store(false);
    EXPECT_FALSE(job_token_active(r, now));
    r.alive.reset();
    EXPECT_FALSE(job_token_active(r, now));
}

TEST(ThreadName, CutToFifteenBytesOnACharacterBoundary) {
    EXPECT_EQ(system_thread_name("tarsu-covers"), "tarsu-covers");
    // "tarsu-" is 6 bytes and "lesson-" 7, which leaves room for "do" within the 15 bytes.
    EXPECT_EQ(system_thread_name("tarsu-lesson-download"), "tarsu-lesson-do");
    EXPECT_EQ(system_thread_name("123456789012345"), "123456789012345");
    // "đ" is two bytes at offsets 14 and 15: it goes whole.
    EXPECT_EQ(system_thread_name("12345678901234đx"), "12345678901234");
}

// Reads the name the system holds for each thread of this process. The result is empty if the
// directory can't be opened, and a thread that ends during the scan may add an empty name.
std::vector<std::string> task_names() {
    std::vector<std::string> out;
    DIR* d = ::opendir("/proc/self/task");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(f, name);
        out.push_back(name);
    }
    ::closedir(d);
    return out;
}

TEST(ThreadName, LongNamesReachTheSystemShortAndStayWholeOnTheThread) {
    // named tells the test that the name is set, and done keeps the thread alive until the names
    // are read, since its entry goes away when it ends.
    std::atomic<bool> named{false}, done{false};
    std::string seen;
    std::jthread t([&] {
        name_this_thread("tarsu-study-receipt-flush");
        seen = this_thread_name();
        named = true;
        while (!done) std::this_thread::yield();
    });
    while (!named) std::this_thread::yield();
    const std::vector<std::string> names = task_names();
    done = true;
    t.join();
    EXPECT_EQ(seen, "tarsu-study-receipt-flush");
    bool found = false;
    for (const std::string& n : names) {
        EXPECT_LE(n.size(), kThreadNameBytes) << n;
        found = found || n == "tarsu-study-rec";
    }
    EXPECT_TRUE(found);
}

TEST(UnixTime, MillisecondsSinceTheEpochAndZeroBefore) {
    using namespace std::chrono;
    EXPECT_EQ(unix_ms(system_clock::time_point(milliseconds(1'700'000'000'123))), 1'700'000'000'123u);
    // Times before the epoch are held at 0; a plain conversion of -5000 to unsigned would give a
    // huge number.
    EXPECT_EQ(unix_ms(system_clock::time_point(-seconds(5))), 0u);
    // A lower bound that a count in seconds, about a thousand times smaller, would miss.
    EXPECT_GT(now_unix_ms(), 1'600'000'000'000u);
}

TEST(WakeSlot, EmptyDoesNothingAndTheCallbackRunsOutsideTheLock) {
    WakeSlot slot;
    slot();  // nothing installed
    EXPECT_FALSE(slot.installed());
    int calls = 0;
    // The callback installs again from inside: it would deadlock under the slot's lock.
    slot.install(std::make_shared<const std::function<void()>>([&] {
        ++calls;
        slot.install(std::make_shared<const std::function<void()>>([&] { calls += 10; }));
    }));
    // The first call adds 1 and installs the second callback, and the second call adds 10, which
    // makes 11.
    slot();
    slot();
    EXPECT_EQ(calls, 11);
}

TEST(WakeSlot, CalledFromWorkersWhileTheShellInstalls) {
    WakeSlot slot;
    std::atomic<int> calls{0};
    std::vector<std::jthread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            for (int k = 0; k < 1000; ++k) slot();
        });
    slot.install(std::make_shared<const std::function<void()>>([&] { ++calls; }));
    // Destroying the threads joins them. They may all have finished before the install, so the
    // call that follows is what guarantees a count of at least 1.
    workers.clear();
    slot();
    EXPECT_GE(calls.load(), 1);
}

}  // namespace
}  // namespace velqa::base

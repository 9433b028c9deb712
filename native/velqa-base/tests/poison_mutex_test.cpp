#include "velqa-base/poison_mutex.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <stdexcept>
#include <thread>

namespace velqa::base {
namespace {

TEST(PoisonMutex, MarkedOnlyWhenAHolderLeavesByAnException) {
    PoisonMutex m;
    { auto g = m.lock(); }
    EXPECT_FALSE(m.poisoned());
    // An exception thrown and caught while the lock is held does not count.
    {
        auto g = m.lock();
        try {
            throw std::runtime_error("inner");
        } catch (const std::exception&) {
        }
    }
    EXPECT_FALSE(m.poisoned());
    // A lock taken during unwinding and released before it ends does not count either.
    struct LocksInDestructor {
        PoisonMutex* m;
        ~LocksInDestructor() { auto g = m->lock(); }
    };
    try {
        LocksInDestructor d{&m};
        throw std::runtime_error("outer");
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(m.poisoned());
    try {
        auto g = m.lock();
        throw std::runtime_error("holder fails");
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(m.poisoned());
    // Still usable as a lock, and the mark stays.
    { auto g = m.lock(); }
    EXPECT_TRUE(m.poisoned());
}

TEST(PoisonMutex, ServesConditionVariableWaits) {
    PoisonMutex m;
    std::condition_variable cv;
    bool ready = false;
    std::jthread t([&] {
        auto g = m.lock();
        ready = true;
        cv.notify_all();
    });
    auto g = m.lock();
    cv.wait(g.native(), [&] { return ready; });
    EXPECT_TRUE(ready);
}

}  // namespace
}  // namespace velqa::base

// A mutex that remembers a holder leaving by an exception: such a holder may have left
// the guarded state half changed, so later users read `poisoned()` and refuse it (the
// "failed flag" of shared caches and queues). Nothing clears the mark.
//
// Lock through `lock()`; the returned guard unlocks when dropped and marks the mutex
// poisoned when it is dropped during stack unwinding. Its `native()` lock is what a
// std::condition_variable waits on. Not copyable or movable (threads share it by address).
#pragma once

#include <atomic>
#include <exception>
#include <mutex>

namespace velqa::base {

class PoisonMutex {
public:
    class Guard {
    public:
        explicit Guard(PoisonMutex& m) : owner_(&m), lock_(m.m_), exceptions_(std::uncaught_exceptions()) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true, std::memory_order_release);
        }
        // The underlying lock, for condition-variable waits; keep it locked on return.
        std::unique_lock<std::mutex>& native() { return lock_; }

    private:
        PoisonMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    PoisonMutex() = default;
    PoisonMutex(const PoisonMutex&) = delete;
    PoisonMutex& operator=(const PoisonMutex&) = delete;

    [[nodiscard]] Guard lock() { return Guard(*this); }
    bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }

private:
    std::mutex m_;
    std::atomic<bool> poisoned_{false};
};

}  // namespace velqa::base

// The slot through which workers wake the window's event loop after they posted a result:
// a mutex-guarded optional callback, shared by reference count. The shell installs its
// wake-up once the loop exists; calling the slot takes a reference to the callback under the
// lock and calls it after unlocking, so a callback that posts to the loop never runs under
// the slot's lock. Calling an empty slot does nothing. Any thread may call or fill it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace velqa::base {

class WakeSlot {
public:
    using Callback = std::shared_ptr<const std::function<void()>>;

    void install(Callback callback) {
        std::lock_guard lock(mutex_);
        callback_ = std::move(callback);
    }
    void operator()() const {
        Callback taken;
        {
            std::lock_guard lock(mutex_);
            taken = callback_;
        }
        if (taken && *taken) (*taken)();
    }
    bool installed() const {
        std::lock_guard lock(mutex_);
        return callback_ != nullptr;
    }

private:
    mutable std::mutex mutex_;
    Callback callback_;
};

}  // namespace velqa::base

// The token a job for the account carries: it tells the job when its result no longer
// matters. Live while the client's generation counter still holds the value read when the
// token was made, the client is not shutting down and nobody cancelled this job.
// Copies share the three flags; any thread may read them (acquire) at any time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace velqa::base {

struct JobToken {
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::shared_ptr<std::atomic<bool>> shutdown;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::uint64_t snapshot = 0;

    bool live() const {
        return generation->load(std::memory_order_acquire) == snapshot &&
               !shutdown->load(std::memory_order_acquire) && !cancel->load(std::memory_order_acquire);
    }
};

// Shares the client's counter and flag, makes a fresh cancel flag (clear) and reads the
// counter into the snapshot.
inline JobToken new_job_token(std::shared_ptr<std::atomic<std::uint64_t>> generation,
                              std::shared_ptr<std::atomic<bool>> shutdown) {
    JobToken t{std::move(generation), std::move(shutdown), std::make_shared<std::atomic<bool>>(false), 0};
    t.snapshot = t.generation->load(std::memory_order_acquire);
    return t;
}

}  // namespace velqa::base

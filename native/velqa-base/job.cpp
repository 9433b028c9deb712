/*
 * Makes job tokens and tests tokens and records for whether work should go on. The tests only load
 * shared atomics, so a job can repeat them between steps.
 */
#include "velqa-base/job.hpp"

namespace velqa::base {

JobToken new_job_token(std::shared_ptr<std::atomic<std::uint64_t>> generation,
                       std::shared_ptr<std::atomic<bool>> shutdown) {
    JobToken t;
    // Read before the next line moves `generation` away and leaves it null.
    t.snapshot = generation ? generation->load(std::memory_order_acquire) : 0;
    t.generation = std::move(generation);
    t.shutdown = std::move(shutdown);
    // Copies of the token share this flag, so setting it through one is seen by the others.
    t.cancel = std::make_shared<std::atomic<bool>>(false);
    return t;
}

bool job_token_live(const JobToken& token) {
    if (!token.generation || !token.shutdown || !token.cancel) return false;
    return token.generation->load(std::memory_order_acquire) == token.snapshot &&
           !token.shutdown->load(std::memory_order_acquire) && !token.cancel->load(std::memory_order_acquire);
}

bool job_token_active(const JobRecord& record, std::chrono::steady_clock::time_point now) {
    if (!record.alive || !record.alive->load(std::memory_order_acquire)) return false;
    if (record.deadline && now >= *record.deadline) return false;
    return record.keep_going ? record.keep_going() : true;
}

bool job_token_active(const JobRecord& record) { return job_token_active(record, std::chrono::steady_clock::now()); }

}  // namespace velqa::base

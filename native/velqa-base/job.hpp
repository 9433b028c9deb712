// Jobs: work started for one caller on a thread of its own (or on the account worker) whose
// result stops mattering when the account changes, the client shuts down or the caller gives
// up. A `JobToken` tells the job which of these happened; a `JobHandle` is the caller's end:
// it polls the job's one result without waiting, and dropping it cancels the job (unless it
// was detached) and closes the result channel, so a result sent afterwards is discarded.
//
// Thread safety: the token's members are shared atomics (acquire loads, release stores), read
// by the job between its steps; the handle belongs to the thread that started the job. A
// handle is movable, not copyable: there is one owner whose drop cancels.
#pragma once

#include "velqa-base/channel.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace velqa::base {

struct JobToken;
bool job_token_live(const JobToken& token);

struct JobToken {
    std::shared_ptr<std::atomic<std::uint64_t>> generation;  // the client's account generation
    std::shared_ptr<std::atomic<bool>> shutdown;             // the client's shutdown flag
    std::shared_ptr<std::atomic<bool>> cancel;               // this job's own, false at start
    std::uint64_t snapshot = 0;                              // `generation` when the token was made

    bool live() const { return job_token_live(*this); }
};

// A token over the client's counter and flag with a fresh cancel flag; the snapshot is read now.
JobToken new_job_token(std::shared_ptr<std::atomic<std::uint64_t>> generation,
                       std::shared_ptr<std::atomic<bool>> shutdown);

// Live while the counter still holds the snapshot and neither flag is set. A token with a
// missing member is never live.
bool job_token_live(const JobToken& token);

template <class T>
class JobHandle {
public:
    JobHandle(std::shared_ptr<Channel<T>> results, JobToken token)
        : results_(std::move(results)), token_(std::move(token)) {}
    JobHandle(JobHandle&& other) noexcept
        : results_(std::move(other.results_)), token_(std::move(other.token_)), detached_(other.detached_) {}
    JobHandle& operator=(JobHandle&& other) noexcept {
        if (this != &other) {
            release();
            results_ = std::move(other.results_);
            token_ = std::move(other.token_);
            detached_ = other.detached_;
        }
        return *this;
    }
    JobHandle(const JobHandle&) = delete;
    JobHandle& operator=(const JobHandle&) = delete;
    ~JobHandle() { release(); }

    // The job's result when it is in, Empty while it runs, Disconnected when the job ended
    // without one.
    ReceiveStatus try_receive(T& out) {
        if (!results_) return ReceiveStatus::Disconnected;
        return results_->try_receive(out);
    }
    const JobToken& token() const { return token_; }
    // The job keeps running when the handle is dropped (nothing here sets it by itself).
    void detach() { detached_ = true; }
    bool detached() const { return detached_; }

private:
    void release() {
        if (!detached_ && token_.cancel) token_.cancel->store(true, std::memory_order_release);
        if (results_) results_->close();
        results_.reset();
    }

    std::shared_ptr<Channel<T>> results_;
    JobToken token_;
    bool detached_ = false;
};

// The result channel of one job (room for its one result): the sending side for the job and
// the handle for the caller, sharing the token's members.
template <class T>
std::pair<std::shared_ptr<Channel<T>>, JobHandle<T>> new_job_channel(const JobToken& token) {
    auto channel = std::make_shared<Channel<T>>(std::size_t{1});
    return {channel, JobHandle<T>(channel, token)};
}

// What a long job of the account host checks between its steps: a shared alive flag, an
// optional deadline on the monotonic clock, and a test of its own that may stop it.
struct JobRecord {
    std::shared_ptr<std::atomic<bool>> alive;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::function<bool()> keep_going;  // empty: no test of its own
};

// False when the flag is clear (or missing) or the deadline has come (`now` at or past it),
// without asking the job's test; otherwise what the test says.
bool job_token_active(const JobRecord& record, std::chrono::steady_clock::time_point now);
bool job_token_active(const JobRecord& record);

}  // namespace velqa::base

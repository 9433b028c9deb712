// An exclusive flock(2) held on an open lock file, released when the holder is dropped.
//
// flock locks belong to the open file, so a second descriptor of the same file excludes
// the first even within one process: that is how threads of the program wait for each
// other, and it is why one thread taking a lock it already holds would wait for itself
// forever. The guard here remembers which thread holds which file (device and inode); a
// second take by the same thread aborts in debug builds and fails with EDEADLK otherwise,
// instead of hanging. Other threads still wait as they should.
//
// Move-only; the lock may be released on any thread.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <thread>

namespace velqa::storenet {

class HeldLock {
public:
    HeldLock() = default;
    HeldLock(HeldLock&& other) noexcept;
    HeldLock& operator=(HeldLock&& other) noexcept;
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock();

    int fd() const { return fd_; }
    bool held() const { return fd_ >= 0; }
    // Closes the file, which releases the lock.
    void release();

    // Takes an exclusive lock on `fd`, waiting until it is granted; `fd` is owned from here
    // on and closed on failure. The errno on failure (EDEADLK: this thread holds it already).
    // Without `wait`, a lock held elsewhere fails at once with EWOULDBLOCK.
    static std::expected<HeldLock, int> take(int fd, bool wait = true);
    // Opens the lock file for reading and writing (made 0600 when missing, never truncated,
    // never through a link) and takes it. EINVAL when it is not a regular file.
    static std::expected<HeldLock, int> open_and_take(const std::filesystem::path& path, bool wait = true);

private:
    HeldLock(int fd, dev_t dev, ino_t ino) : fd_(fd), dev_(dev), ino_(ino) {}
    int fd_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// How many locks this thread holds (for tests of the guard).
std::size_t locks_held_by_this_thread();

}  // namespace velqa::storenet

/*
 * Holds exclusive flock locks on files and remembers in a process-wide registry which thread took
 * each. flock ties a lock to the open file, so a thread that opened the same file again would wait
 * for itself forever; the registry turns that into EDEADLK. Taking checks the registry, locks,
 * then registers; releasing goes the other way round.
 */
#include "velqa-store-net/disk/held_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace velqa::storenet {

namespace {

// Device and inode identify the file, so two paths to it count as one lock.
struct HeldLockEntry {
    dev_t dev;
    ino_t ino;
    std::thread::id holder;
};

// The process's held locks: one entry per locked file, since flock lets one holder in.
struct HeldLockRegistry {
    std::mutex mutex;
    std::vector<HeldLockEntry> entries;
};

HeldLockRegistry& held_lock_registry() {
    static HeldLockRegistry registry;
    return registry;
}

// A file held by another thread does not match; that case is left to flock, which waits or
// refuses.
bool held_by_this_thread(dev_t dev, ino_t ino) {
    auto& r = held_lock_registry();
    std::lock_guard lock(r.mutex);
    return std::any_of(r.entries.begin(), r.entries.end(), [&](const HeldLockEntry& e) {
        return e.dev == dev && e.ino == ino && e.holder == std::this_thread::get_id();
    });
}

}  // namespace

std::size_t locks_held_by_this_thread() {
    auto& r = held_lock_registry();
    std::lock_guard lock(r.mutex);
    return std::size_t(std::count_if(r.entries.begin(), r.entries.end(),
                                     [](const HeldLockEntry& e) { return e.holder == std::this_thread::get_id(); }));
}

// Owns `fd` from the call on: each failure closes it, and success hands it to the HeldLock.
std::expected<HeldLock, int> HeldLock::take(int fd, bool wait) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(err);
    }
    if (held_by_this_thread(st.st_dev, st.st_ino)) {
#ifndef NDEBUG
        std::fprintf(stderr, "[store-net] một luồng khóa cùng một tệp khóa hai lần (inode %llu)\n",
                     static_cast<unsigned long long>(st.st_ino));
        std::abort();
#endif
        ::close(fd);
        return std::unexpected(EDEADLK);
    }
    for (;;) {
        // Without `wait`, a lock held elsewhere comes back at once as EWOULDBLOCK.
        if (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        // Saved first, because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return std::unexpected(err);
    }
    auto& r = held_lock_registry();
    {
        // Registering after the lock leaves no gap, as the check above only concerns the calling
        // thread's own entries.
        std::lock_guard lock(r.mutex);
        r.entries.push_back({st.st_dev, st.st_ino, std::this_thread::get_id()});
    }
    return HeldLock(fd, st.st_dev, st.st_ino);
}

std::expected<HeldLock, int> HeldLock::open_and_take(const std::filesystem::path& path, bool wait) {
    int fd = -1;
    do {
        // Non-blocking so that a FIFO in its place cannot hold the open.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(errno);
    struct stat st {};
    // A FIFO does open, so it is turned away here. O_NONBLOCK has no bearing on flock, which still
    // waits when asked to.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(EINVAL);
    }
    return take(fd, wait);
}

// The registry entry stays as it is, since it names the file and not the object; fd_ = -1 makes
// the source's release do nothing.
HeldLock::HeldLock(HeldLock&& other) noexcept : fd_(other.fd_), dev_(other.dev_), ino_(other.ino_) { other.fd_ = -1; }

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
    // Without this test a self-move would release the lock.
    if (this != &other) {
        release();
        fd_ = other.fd_;
        dev_ = other.dev_;
        ino_ = other.ino_;
        other.fd_ = -1;
    }
    return *this;
}

HeldLock::~HeldLock() { release(); }

void HeldLock::release() {
    if (fd_ < 0) return;
    // Forgotten before the close: once closed, another thread may take it and register.
    auto& r = held_lock_registry();
    {
        std::lock_guard lock(r.mutex);
        // Matched by file alone, so a lock moved to another thread can be released there.
        std::erase_if(r.entries, [&](const HeldLockEntry& e) { return e.dev == dev_ && e.ino == ino_; });
    }
    ::close(fd_);
    fd_ = -1;
}

}  // namespace velqa::storenet

/*
 * Provides the byte stores beneath a container: one over a file descriptor, one in memory, and
 * refusals for the changing calls of a read-only store. The file and memory operations take a
 * mutex for their whole duration, so a search for the end and the write after it act as one step.
 * File calls repeat when a signal interrupts them and continue after partial transfers, so a read
 * or write covers the full range or returns an error. Opening a file also tries to take an
 * exclusive lock, and the outcome is stored with the descriptor rather than failing the open.
 */
#include "velqa-tsb/storage.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>

namespace velqa::tsb {

namespace {

// Offsets are unsigned 64-bit here but off_t is signed, so ranges are checked against this limit
// before the casts; a larger value would turn negative.
constexpr std::uint64_t kMaxFileOffset = static_cast<std::uint64_t>(INT64_MAX);

TsbError past_end() { return TsbError::io("đọc quá cuối file"); }

// flock first; where the file system has no flock, an open-file-description lock.
// Where neither works the store is not exclusive: two writers would break the commit chain.
bool try_exclusive_lock(int fd) {
    // Does not wait: a lock held elsewhere gives EWOULDBLOCK and the answer is false at once,
    // without trying the second kind. Only the errors that tell of missing flock support leave the
    // loop for the fallback.
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        if (errno != EOPNOTSUPP && errno != ENOTSUP && errno != ENOLCK && errno != EINVAL) return false;
        break;
    }
    // Start 0 with length 0 covers the whole file, however far it grows later. The empty
    // initialiser also leaves l_pid at zero, which the open-file-description commands require.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
        if (errno == EINTR) continue;
        return false;
    }
}

}  // namespace

TsbResult<bool> ContainerStorage::is_empty() {
    auto n = len();
    if (!n) return std::unexpected(n.error());
    return *n == 0;
}

// ---- FileStorage ----

FileStorage::FileStorage(int fd, bool exclusive, std::filesystem::path created_in)
    : fd_(fd), exclusive_(exclusive), created_in_(std::move(created_in)) {}

// The object owns the descriptor, and closing it also gives up the lock once no duplicate of the
// descriptor remains.
FileStorage::~FileStorage() {
    if (fd_ >= 0) ::close(fd_);
}

TsbResult<std::uint64_t> FileStorage::len() {
    std::lock_guard lock(mu_);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::unexpected(tsb_error_from_io(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

// Fills the whole buffer or fails; after an error the buffer may hold part of the data.
TsbStatus FileStorage::read_at(std::uint64_t offset, std::span<std::uint8_t> buf) {
    std::lock_guard lock(mu_);
    if (offset > kMaxFileOffset || buf.size() > kMaxFileOffset - offset) return std::unexpected(past_end());
    std::size_t done = 0;
    while (done < buf.size()) {
        const ssize_t n = ::pread(fd_, buf.data() + done, buf.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(tsb_error_from_io(errno));
        }
        // Zero bytes from pread means the end of the file, since the loop never asks for an empty
        // read. Continuing would repeat forever.
        if (n == 0) return std::unexpected(past_end());
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Only a hint: ranges out of bounds are ignored and the result of the call is dropped, because a
// later read_at works without it.
void FileStorage::will_read(std::uint64_t offset, std::uint64_t len) {
    std::lock_guard lock(mu_);
    if (offset > kMaxFileOffset || len > kMaxFileOffset - offset) return;
    // Starts the reads of the pages not in memory and returns without waiting for them.
    (void)::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(len), POSIX_FADV_WILLNEED);
}

// Does not lock; append and write_at call it with mu_ already held.
TsbStatus FileStorage::write_all_at(std::uint64_t offset, ByteView bytes) {
    if (offset > kMaxFileOffset || bytes.size() > kMaxFileOffset - offset)
        return std::unexpected(tsb_error_from_io(EFBIG));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(tsb_error_from_io(errno));
        }
        // No progress and no error would otherwise keep the loop running without end.
        if (n == 0) return std::unexpected(TsbError::io("ghi không nhận byte nào"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Returns the offset where the bytes begin, which is the old end of the file. The seek and the
// write share one lock, so two appends through this object cannot choose the same place.
TsbResult<std::uint64_t> FileStorage::append(ByteView bytes) {
    std::lock_guard lock(mu_);
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return std::unexpected(tsb_error_from_io(errno));
    auto w = write_all_at(static_cast<std::uint64_t>(end), bytes);
    if (!w) return std::unexpected(w.error());
    return static_cast<std::uint64_t>(end);
}

TsbStatus FileStorage::write_at(std::uint64_t offset, ByteView bytes) {
    std::lock_guard lock(mu_);
    return write_all_at(offset, bytes);
}

// Cuts the file, or extends it with zero bytes when length is beyond the end.
TsbStatus FileStorage::set_len(std::uint64_t length) {
    std::lock_guard lock(mu_);
    if (length > kMaxFileOffset) return std::unexpected(tsb_error_from_io(EFBIG));
    while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
        if (errno != EINTR) return std::unexpected(tsb_error_from_io(errno));
    }
    return {};
}

TsbStatus FileStorage::sync() {
    std::lock_guard lock(mu_);
    while (::fdatasync(fd_) != 0) {
        if (errno != EINTR) return std::unexpected(tsb_error_from_io(errno));
    }
    // A new file's name lives in its folder, and flushing the file alone does not make that name
    // durable. The path is cleared only after the folder flush succeeds, so a failed one is tried
    // again at the next sync and a finished one is not repeated.
    if (!created_in_.empty()) {
        const int dfd = ::open(created_in_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd < 0) return std::unexpected(tsb_error_from_io(errno));
        int rc;
        while ((rc = ::fsync(dfd)) != 0 && errno == EINTR) {}
        // Saved before close, which may overwrite errno.
        const int err = errno;
        ::close(dfd);
        if (rc != 0) return std::unexpected(tsb_error_from_io(err));
        created_in_.clear();
    }
    return {};
}

// Tries read-write first. With create, a missing file is made and any other error is returned;
// without create, every failure other than an interruption falls back to opening read-only.
TsbResult<std::unique_ptr<FileStorage>> open_file_storage(const std::filesystem::path& path, bool create) {
    auto opened = [](int fd, std::filesystem::path created_in) {
        // A refused lock does not fail the open; it is passed on as exclusive = false for the
        // caller to act on.
        const bool exclusive = try_exclusive_lock(fd);
        return std::make_unique<FileStorage>(fd, exclusive, std::move(created_in));
    };
    for (;;) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) return opened(fd, {});
        int err = errno;
        if (err == EINTR) continue;
        if (create && err == ENOENT) {
            // Created by us: 0600, and remembered so the first sync flushes the folder too.
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                std::filesystem::path dir = path.parent_path();
                // A bare file name such as "a.bin" has an empty parent path. An empty created_in
                // means that no folder needs flushing, so the current directory is named
                // explicitly.
                if (dir.empty()) dir = ".";
                return opened(fd, dir);
            }
            err = errno;
            // O_EXCL makes exactly one creator win. The loser goes round again and opens the file
            // that now exists through the first open, without a folder to flush.
            if (err == EEXIST || err == EINTR) continue;  // someone else made it meanwhile
            return std::unexpected(tsb_error_from_io(err));
        }
        if (create) return std::unexpected(tsb_error_from_io(err));
        for (;;) {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            // No lock is tried on a read-only descriptor, so exclusive is false here by choice and
            // not because of another holder.
            if (fd >= 0) return std::make_unique<FileStorage>(fd, false, std::filesystem::path{});
            if (errno != EINTR) return std::unexpected(tsb_error_from_io(errno));
        }
    }
}

// Takes over the descriptor, which the returned object closes. No folder is recorded, so sync
// flushes only the file itself.
std::unique_ptr<FileStorage> file_storage_from_fd(int fd) {
    const bool exclusive = try_exclusive_lock(fd);
    return std::make_unique<FileStorage>(fd, exclusive, std::filesystem::path{});
}

// ---- MemoryStorage ----

MemoryStorage::MemoryStorage() : s_(std::make_shared<Shared>()) {}

MemoryStorage::MemoryStorage(Bytes initial) : s_(std::make_shared<Shared>()) { s_->bytes = std::move(initial); }

TsbResult<std::uint64_t> MemoryStorage::len() {
    std::lock_guard lock(s_->mu);
    return s_->bytes.size();
}

TsbStatus MemoryStorage::read_at(std::uint64_t offset, std::span<std::uint8_t> buf) {
    std::lock_guard lock(s_->mu);
    const std::uint64_t n = s_->bytes.size();
    // Testing the offset first keeps n - offset from wrapping. With 10 bytes held, 3 bytes at
    // offset 8 are refused because only 2 remain.
    if (offset > n || buf.size() > n - offset) return std::unexpected(past_end());
    if (!buf.empty()) std::memcpy(buf.data(), s_->bytes.data() + offset, buf.size());
    return {};
}

TsbResult<std::uint64_t> MemoryStorage::append(ByteView bytes) {
    std::lock_guard lock(s_->mu);
    const std::uint64_t at = s_->bytes.size();
    s_->bytes.insert(s_->bytes.end(), bytes.begin(), bytes.end());
    return at;
}

TsbStatus MemoryStorage::write_at(std::uint64_t offset, ByteView bytes) {
    std::lock_guard lock(s_->mu);
    if (offset > SIZE_MAX || bytes.size() > SIZE_MAX - offset) return std::unexpected(tsb_error_from_io(EFBIG));
    const std::size_t end = static_cast<std::size_t>(offset) + bytes.size();
    // Writing beyond the end fills the gap with zeros, as a file does: with 4 bytes held, 2 bytes
    // at offset 6 give a size of 8 with bytes 4 and 5 zero.
    if (end > s_->bytes.size()) s_->bytes.resize(end, 0);
    if (!bytes.empty()) std::memcpy(s_->bytes.data() + offset, bytes.data(), bytes.size());
    return {};
}

TsbStatus MemoryStorage::set_len(std::uint64_t length) {
    std::lock_guard lock(s_->mu);
    // Only shortens; a length at or above the current size leaves the bytes as they are.
    if (length < s_->bytes.size()) s_->bytes.resize(static_cast<std::size_t>(length));
    return {};
}

// Copies under the lock, so the result is one consistent state and later writes do not alter it.
Bytes MemoryStorage::snapshot() const {
    std::lock_guard lock(s_->mu);
    return s_->bytes;
}

// ---- ReadOnlyStorage ----

TsbResult<std::uint64_t> ReadOnlyStorage::append(ByteView) {
    return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
}
TsbStatus ReadOnlyStorage::write_at(std::uint64_t, ByteView) {
    return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
}
TsbStatus ReadOnlyStorage::set_len(std::uint64_t) { return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly)); }
// Even a flush is refused, so code that may hold a read-only store has to skip sync or expect the
// ReadOnly error.
TsbStatus ReadOnlyStorage::sync() { return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly)); }

}  // namespace velqa::tsb

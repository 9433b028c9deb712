/*
 * Writes files by replacing them whole, directly or through a queue served by one thread. A queued
 * path is first reduced to its key; the bytes wait in a map under that key while the key waits in
 * the queue. The thread takes both out under the mutex, marks itself busy, and writes with the
 * mutex released, so callers can queue more during slow disk work. A failure is kept in the shared
 * state until someone takes it, and the thread carries on with the next path.
 */
#include "velqa-base/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "velqa-base/file_io.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-base/thread_name.hpp"

namespace velqa::base {

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
    namespace fs = std::filesystem;
    // A bare root such as "/" has no file name to replace, so it is refused before any folder is
    // made.
    if (target.empty() || (target.has_root_path() && target.relative_path().empty())) {
        return std::unexpected(std::string("Thiếu thư mục đích"));
    }
    fs::path folder = target.parent_path();
    if (int err = make_folders(folder)) return std::unexpected(system_error_text(err));
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) {
        return std::unexpected(std::string("Tên tệp không hợp lệ"));
    }
    const fs::path tmp = (folder.empty() ? fs::path(".") : folder) / ("." + name + ".tmp");
    // Every failure after this point goes through here so that no temporary stays behind. The
    // error arrives as a value because close and unlink may change errno.
    auto fail = [&](int fd, int err) -> std::expected<void, std::string> {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return std::unexpected(target.string() + ": " + system_error_text(err));
    };

    // A leftover temporary (or a link planted in its place) is removed, never opened: the
    // new one is created exclusively, so no write can land in a file the link points to.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return fail(-1, errno);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(-1, errno);
    if (int err = write_all_fd(fd, bytes)) return fail(fd, err);
    // The content must reach the disk before the rename; otherwise a crash could leave the new
    // name on an empty or partial file.
    if (int err = full_flush_fd(fd)) return fail(fd, err);
    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(fd, errno);
    // The rename is an entry in the folder, so it survives a power loss only once the folder is
    // flushed too.
    if (int err = flush_folder(folder)) return fail(fd, err);
    ::close(fd);
    return {};
}

std::filesystem::path fs_writer_key(const std::filesystem::path& path) {
    std::filesystem::path out;
    bool first = true;
    for (const auto& part : path) {
        // A leading "." is kept: "./a/./b" becomes "./a/b", and "." alone does not turn into an
        // empty path.
        if (part == "." && !first) continue;
        if (part.empty()) continue;  // a trailing separator
        out /= part;
        first = false;
    }
    return out;
}

void run_fs_writer(FsWriterShared& shared, std::stop_token stop) {
    std::unique_lock lock(shared.mutex);
    for (;;) {
        // A stop request ends this wait even with an empty queue. With work left, the loop goes on
        // and waits again only after the next write.
        shared.changed.wait(lock, stop, [&] { return !shared.queue.empty(); });
        if (shared.queue.empty()) return;  // stop requested and nothing left
        std::filesystem::path path = std::move(shared.queue.front());
        shared.queue.pop_front();
        // Taking the bytes out lets the same path be queued again during its own write; the newer
        // bytes then get a fresh place and are written afterwards.
        auto node = shared.pending.extract(path);
        std::string bytes = node.empty() ? std::string() : std::move(node.mapped());
        // Set before the mutex is released, so wait_idle can't find the queue empty while the
        // popped path is still unwritten.
        shared.busy = true;
        lock.unlock();
        auto result = write_file_atomic(path, bytes);
        lock.lock();
        if (!result) shared.last_error = std::move(result.error());
        shared.busy = false;
        shared.changed.notify_all();
    }
}

// The thread uses shared_ from its first step, which works because shared_ is declared before
// thread_: it is built earlier and destroyed only after the join.
FsWriter::FsWriter()
    : thread_([this](std::stop_token stop) {
          name_this_thread("tarsu-fs-writer");
          run_fs_writer(shared_, stop);
      }) {}

FsWriter::~FsWriter() {
    thread_.request_stop();
    // jthread's destructor joins; the writer finishes the queue before it sees the stop.
}

void queue_file_write(FsWriterShared& shared, const std::filesystem::path& path, std::string bytes) {
    std::filesystem::path key = fs_writer_key(path);
    std::lock_guard lock(shared.mutex);
    auto [it, inserted] = shared.pending.insert_or_assign(key, std::move(bytes));
    // A key already waiting has its place in the queue, and a second entry would find no bytes in
    // pending and write an empty file.
    if (inserted) shared.queue.push_back(std::move(key));
    shared.changed.notify_all();
}

void FsWriter::queue_file_write(const std::filesystem::path& path, std::string bytes) {
    base::queue_file_write(shared_, path, std::move(bytes));
}

void FsWriter::wait_idle() {
    std::unique_lock lock(shared_.mutex);
    shared_.changed.wait(lock, [&] { return shared_.queue.empty() && !shared_.busy; });
}

std::optional<std::string> FsWriter::take_last_error() {
    std::lock_guard lock(shared_.mutex);
    return std::exchange(shared_.last_error, std::nullopt);
}

}  // namespace velqa::base

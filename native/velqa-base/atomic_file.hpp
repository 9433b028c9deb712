// Replacing small state files whole, and the background writer that does it
// off the interface thread.
//
// write_file_atomic writes a hidden temporary beside the target
// ("." + name + ".tmp"), flushes it to stable storage, renames it over the
// target and flushes the folder: a reader sees the old file or the whole new
// one, never a mixture. Files are created 0600 and missing folders 0700
// (before the umask): every user of this writes into the data directory.
//
// FsWriter owns one writer thread ("tarsu-fs-writer") and its queue. Writes of
// one path coalesce: queueing a path that is still waiting replaces its bytes
// and keeps its place. Destroying the writer finishes every queued write first.
// All members may be called from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace velqa::base {

// Errors: "Thiếu thư mục đích", "Tên tệp không hợp lệ", the system's text when the folder
// cannot be made, else "<target>: <system text>" (the target keeps its old content unless
// only the final folder flush failed).
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// The key under which a path is queued: repeated separators and "." components dropped,
// so a//b, a/./b and a/b are one path.
std::filesystem::path fs_writer_key(const std::filesystem::path& path);

struct FsWriterShared {
    std::mutex mutex;
    std::condition_variable_any changed;                   // new work, and progress after every write
    std::deque<std::filesystem::path> queue;               // in order of first queueing
    std::map<std::filesystem::path, std::string> pending;  // exactly the queued paths
    bool busy = false;
    std::optional<std::string> last_error;  // of the latest failed write, until taken
};

// Queues the bytes for the path, or replaces the bytes of the path already waiting.
void queue_file_write(FsWriterShared& shared, const std::filesystem::path& path, std::string bytes);

// The writer thread's body: writes queued paths one after another until a stop is
// requested and the queue is empty.
void run_fs_writer(FsWriterShared& shared, std::stop_token stop);

class FsWriter {
public:
    FsWriter();
    ~FsWriter();  // drains the queue, then joins the thread
    FsWriter(const FsWriter&) = delete;
    FsWriter& operator=(const FsWriter&) = delete;

    void queue_file_write(const std::filesystem::path& path, std::string bytes);
    // Blocks until nothing is queued and no write is running.
    void wait_idle();
    // The error of the latest failed write, leaving none behind.
    std::optional<std::string> take_last_error();

private:
    FsWriterShared shared_;
    std::jthread thread_;
};

}  // namespace velqa::base

// The library screen's long commands off the interface thread: the cross-library search (its
// first run builds the index), the repair of the personal store and the export of the whole
// library into a new .tsb file. The main thread commits, opens for the worker its own
// read-only handle of each library it needs (never the live workspace) and starts it; the
// worker sends back once a closure that the main thread applies to the workspace between
// frames. One job at a time; while it runs the host shows its progress dialog, which keeps
// the screen's other commands from being made.
//
// A stopped job writes nothing that stays: the search drops its index changes uncommitted,
// the export removes its temporary file before the rename, and a repair's result is not
// applied (its copy beside the store stays, as after any failed repair).
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "velqa-engine/worker_thread.hpp"
#include "velqa-screens/library/library_commands.hpp"

namespace velqa::app {
struct LibraryState;
}

namespace velqa::shell {

// Shared between the worker and the frames: written by one side each, read without a lock.
struct LibraryJobProgress {
    std::atomic<bool> stop{false};  // the user pressed "Hủy"
    std::atomic<bool> finished{false};
    // Games read of games to read, for a job that counts them (the search's index refresh);
    // the worker, which sees the rest read only, writes them.
    mutable std::atomic<std::uint64_t> done{0}, total{0};
};

// The progress dialog's count line; none while the job has counted nothing to do.
std::optional<std::string> library_job_count_text(std::uint64_t done, std::uint64_t total);

// The status text to show (or none), or an error message: what run_library_command shows.
using LibraryJobStatus = std::expected<std::optional<std::string>, std::string>;
using LibraryJobApply = std::function<LibraryJobStatus(screens::LibraryViewState&, app::LibraryState&)>;
using LibraryJobChannel = engine::EngineChannel<LibraryJobApply>;

struct LibraryJobReceiver {
    std::shared_ptr<LibraryJobChannel> channel;
    explicit LibraryJobReceiver(std::shared_ptr<LibraryJobChannel> c) : channel(std::move(c)) {}
    LibraryJobReceiver(LibraryJobReceiver&&) = default;
    LibraryJobReceiver& operator=(LibraryJobReceiver&&) = default;
    ~LibraryJobReceiver() {
        if (channel) channel->close();
    }
};

struct LibraryJobState {
    std::optional<LibraryJobReceiver> receiver;  // present exactly while a job runs
    std::shared_ptr<LibraryJobProgress> progress;
    std::string title;  // what the progress dialog says is running
    bool cancellable = false;
    std::chrono::steady_clock::time_point started{};
    std::uint64_t applied = 0;  // results applied so far
};

// The worker's part: runs on its own thread with what it was handed, answers the closure.
using LibraryJobWork = std::function<LibraryJobApply(const LibraryJobProgress&)>;

// Starts `work` on a new thread unless a job runs (then false).
bool start_library_job(LibraryJobState& jobs, std::string title, bool cancellable, LibraryJobWork work);

// Once per frame: a finished job's closure is applied to the workspace (none while running).
// Stopped jobs apply nothing and answer the stop text.
std::optional<LibraryJobStatus> poll_library_job(LibraryJobState& jobs, screens::LibraryViewState& view,
                                                 app::LibraryState& library);

// The commands that run as a job (SearchAllLibraries, StartRepair, RepairLibrary of the
// personal store): started and true, or false when the command is not one of them or its
// libraries cannot be handed over (a temporary store, uncommitted catalog libraries): the
// caller then runs it in the frame as before. A refusal before the start (a locked store, a
// failed commit) is answered as an error in `refused`.
bool start_library_command_job(LibraryJobState& jobs, screens::LibraryViewState& view, app::LibraryState& library,
                               const screens::LibraryCommand& command, std::optional<std::string>& refused);

// The export of the whole library into `target` as a job; false when it cannot be handed
// over (the temporary store).
bool start_export_job(LibraryJobState& jobs, app::LibraryState& library, const std::filesystem::path& target,
                      const std::optional<std::string>& password);

// The worker's own read-only handle of a committed library at `path`.
std::expected<tsb::TsbLibrary, std::string> library_read_handle(const tsb::TsbLibrary& live,
                                                                const std::filesystem::path& path);

inline constexpr std::string_view kLibraryJobStopped = "Đã hủy";

}  // namespace velqa::shell

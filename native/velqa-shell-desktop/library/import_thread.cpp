/*
 * Runs imports one at a time, with the presence of the receiver as the busy mark that decides
 * whether new paths start or queue. A plain run works on a detached thread and ends when polling
 * finds its result or a closed channel; a streamed run hands its walk to the first poll and ends
 * only through end_streamed_import. Both endings clear the receiver before starting the queued
 * paths, since a start that still saw it would queue them again.
 */
#include "velqa-shell-desktop/library/import_thread.hpp"

#include <fmt/format.h>
#include <cstdio>
#include <thread>
#include <utility>

#include "velqa-base/utf8.hpp"

namespace velqa::shell {

std::string import_file_name(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    return base::utf8_lossy(name.empty() ? path.native() : name.native());
}

void library_import_thread(std::vector<std::filesystem::path> paths, std::shared_ptr<ImportChannel> sender,
                           std::shared_ptr<std::atomic<std::uint64_t>> progress, ImportOptions options,
                           ImportWork work) {
    ImportRunResult result;
    result.batch = work.new_batch ? work.new_batch() : std::any();
    result.paths = paths.size();
    result.target_folder = options.target_folder;
    for (const std::filesystem::path& p : paths) {
        if (work.collect) work.collect(p, import_file_name(p), result.batch, options);
        // Counted after the collector returns, so the count can reach the total shortly before the
        // result is sent.
        progress->fetch_add(1, std::memory_order_relaxed);
    }
    (void)sender->send(std::move(result));  // a closed receiver drops it
}

void start_library_import(LibraryImportState& s, std::vector<std::filesystem::path> paths) {
    if (paths.empty()) return;
    if (s.import_receiver) {
        s.pending_import_paths.insert(s.pending_import_paths.end(), std::make_move_iterator(paths.begin()),
                                      std::make_move_iterator(paths.end()));
        return;
    }
    const std::string line = fmt::format("[library] nhập {} file", paths.size());
    if (s.log) {
        s.log(line);
    } else {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    auto channel = std::make_shared<ImportChannel>();
    s.import_receiver.emplace(channel);
    // Taken before the paths are moved into the worker.
    s.import_total = paths.size();
    // A fresh counter per run: a worker of an abandoned run can never move this one's count.
    s.import_progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    s.runs_started += 1;
    if (s.work.start_walk) {
        // Nothing is sent on the channel: the receiver only marks the run as going.
        ImportRunResult started;
        started.batch = StreamedWalk{s.work.start_walk(paths, s.import_options.parse, s.import_progress)};
        started.paths = paths.size();
        started.target_folder = s.import_options.target_folder;
        s.streamed_start = std::move(started);
        s.streamed_run = true;
    } else {
        // The thread gets its own copies of the options and work, so it never touches the state,
        // and the folder reset below can't affect it.
        std::thread(library_import_thread, std::move(paths), std::move(channel), s.import_progress, s.import_options,
                    s.work)
            .detach();
    }
    // A target folder is for the run it was set for, not for later drops.
    s.import_options.target_folder.reset();
}

std::optional<ImportRunResult> poll_library_import(LibraryImportState& s) {
    if (!s.import_receiver) return std::nullopt;
    // The exchange gives the walk once; later polls return nothing and leave the receiver in
    // place.
    if (s.streamed_run) return std::exchange(s.streamed_start, std::nullopt);
    ImportRunResult item;
    const base::ReceiveStatus status = s.import_receiver->channel->try_receive(item);
    if (status == base::ReceiveStatus::Empty) return std::nullopt;
    std::optional<ImportRunResult> got;
    // A channel closed without an item yields nothing, yet the run still ends and the queue moves
    // on.
    if (status == base::ReceiveStatus::Item) got = std::move(item);
    s.import_receiver.reset();
    std::vector<std::filesystem::path> next = std::move(s.pending_import_paths);
    s.pending_import_paths.clear();
    start_library_import(s, std::move(next));
    return got;
}

void end_streamed_import(LibraryImportState& s) {
    if (!s.streamed_run) return;
    // Cleared before the next start, because a plain run doesn't reset it and polling would then
    // never look at its channel.
    s.streamed_run = false;
    s.streamed_start.reset();
    s.import_receiver.reset();
    std::vector<std::filesystem::path> next = std::move(s.pending_import_paths);
    s.pending_import_paths.clear();
    start_library_import(s, std::move(next));
}

}  // namespace velqa::shell

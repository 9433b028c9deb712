// Library imports off the interface thread: one detached worker per run walks the paths
// in order and hands its whole accumulator back once over a channel, while a shared
// counter (relaxed, read without a lock by the progress dialog) tells how many paths are
// done. Paths that arrive during a run wait in order for the next one; runs never overlap.
//
// The walk itself belongs to the library (collect_import_sources); the worker only needs
// a fresh accumulator and the collector, handed in as ImportWork so tests can script them.
//
// With a walk starter (the library's own work), a run is instead the library's worker walk
// (start_import_walk): it is handed over at once, as a StreamedWalk result, so that its games
// are written as they are read, and the run lasts until end_streamed_import says its games
// are written (or it was stopped).
#pragma once
#include <any>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velqa-app/library/library_import_folder.hpp"
#include "velqa-engine/worker_thread.hpp"
#include "velqa-formats/artifact.hpp"

namespace velqa::shell {

// The options chosen on the library screen, copied into each run when it starts.
struct ImportOptions {
    formats::ParseOptions parse;
    std::optional<std::uint64_t> target_folder;  // the next run's folder (none: the top level)
};

// The run's accumulator, whole, as the worker sends it.
struct ImportRunResult {
    std::any batch;
    std::size_t paths = 0;
    std::optional<std::uint64_t> target_folder;  // where the run's games go (none: the top level)
};
using ImportChannel = engine::EngineChannel<ImportRunResult>;

// A run's walk on the library's worker, its games handed over as they are read.
struct StreamedWalk {
    std::shared_ptr<app::ImportWalk> walk;
};

struct ImportWork {
    std::function<std::any()> new_batch = [] { return std::any(); };
    // (path, file name, accumulator, options): records what it finds, never throws.
    std::function<void(const std::filesystem::path&, const std::string&, std::any&, const ImportOptions&)> collect;
    // When set, runs take this walk instead of the worker above (paths, options, the count
    // of paths done).
    std::function<app::ImportWalkHandle(std::span<const std::filesystem::path>, const formats::ParseOptions&,
                                        std::shared_ptr<std::atomic<std::uint64_t>>)>
        start_walk;
};

// The receiving end: closing it on drop makes a finished worker drop its result.
struct ImportReceiver {
    std::shared_ptr<ImportChannel> channel;
    explicit ImportReceiver(std::shared_ptr<ImportChannel> c) : channel(std::move(c)) {}
    ImportReceiver(ImportReceiver&&) = default;
    ImportReceiver& operator=(ImportReceiver&&) = default;
    ~ImportReceiver() {
        if (channel) channel->close();
    }
};

struct LibraryImportState {
    std::optional<ImportReceiver> import_receiver;  // present exactly while a run is in progress
    std::shared_ptr<std::atomic<std::uint64_t>> import_progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::size_t import_total = 0;
    std::vector<std::filesystem::path> pending_import_paths;
    ImportOptions import_options;
    ImportWork work;
    std::function<void(std::string_view)> log;  // none: standard output
    std::uint64_t runs_started = 0;
    std::optional<ImportRunResult> streamed_start;  // a streamed run's walk, until polled
    bool streamed_run = false;                      // the run in progress is a streamed one
};

// Nothing for no paths; queues during a run; otherwise logs "[library] nhập N file" and
// starts the worker.
void start_library_import(LibraryImportState& state, std::vector<std::filesystem::path> paths);

// The worker's body (also run directly by tests).
void library_import_thread(std::vector<std::filesystem::path> paths, std::shared_ptr<ImportChannel> sender,
                           std::shared_ptr<std::atomic<std::uint64_t>> progress, ImportOptions options,
                           ImportWork work);

// The receiving side, once per frame whatever the screen: a finished run's result is taken,
// the receiver cleared and the queued paths started as the next run. A streamed run's walk
// is given once, as it starts; its run stays in progress.
std::optional<ImportRunResult> poll_library_import(LibraryImportState& state);

// A streamed run's games are written (or it stopped): the receiver is cleared and the queued
// paths started as the next run. Nothing for any other run.
void end_streamed_import(LibraryImportState& state);

// The last path component as text, invalid bytes replaced; the whole path when it has none.
std::string import_file_name(const std::filesystem::path& path);

}  // namespace velqa::shell

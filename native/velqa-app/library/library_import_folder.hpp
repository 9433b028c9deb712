// The last step of an import: a batch of parsed games lands in a folder of the open library,
// with folders mirroring its sources, folder provenance, CBL libraries as collections,
// duplicates found, dropped libraries copied, a commit every 500 games and one summary line.
//
// Only a missing store and a bad target refuse the whole batch; everything else becomes a
// problem line and the import goes on. Problem texts carry "TSB-E" codes, never the
// library's internal messages. Runs on the interface thread that owns the LibraryState.
#pragma once

#include "velqa-app/library/library.hpp"
#include "velqa-app/library/library_import.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace velqa::app {

inline constexpr std::string_view kStoreLabel = "kho kỳ phổ";
inline constexpr std::string_view kTargetLabel = "thư mục đích";
inline constexpr std::string_view kBadTargetText =
    "Thư mục đích không còn tồn tại hoặc là thư mục thông minh; chọn lại rồi nhập lại";
inline constexpr std::uint32_t kImportCommitEvery = 500;

struct ImportSummary {
    std::string summary;
    std::vector<ImportMessage> problems;  // the batch's failures, this import's, then the kept notices
};

// The commit an import makes every 500 games and at the end; tests count them.
using ImportCommitFn = std::function<tsb::TsbResult<std::uint64_t>(tsb::TsbLibrary&)>;

struct ItemCounts {
    std::uint32_t added = 0;
    std::uint32_t duplicates = 0;
    std::uint32_t suspected = 0;
};

// The batch into `target` (none or 0: the top level). Sets the workspace's bulk-import flag
// while it runs; commits every 500 games (tree and flat alike) and at the end; optimises a
// store that is mostly dead space; refreshes the game list.
ImportSummary import_records_into_folder(LibraryState& state, ImportBatch batch, std::optional<std::uint32_t> target,
                                         const ImportCommitFn& commit = {});

// The tree games of a batch; `pending` counts games since the last commit and is shared
// with the caller.
ItemCounts import_items_into_library(tsb::TsbLibrary& lib, std::vector<ImportedRecord>& items,
                                     std::optional<std::uint32_t> target, std::int64_t now_ms, std::uint32_t& pending,
                                     std::vector<ImportMessage>& problems, const ImportCommitFn& commit = {});

struct ImportAhead;

// An import carried out a slice at a time, so the window goes on drawing and shows how far it
// is: begin_import_run refuses a missing store or a bad target as the whole import does,
// step_import_run adds up to `games` more games (tree games, then flat ones), and
// finish_import_run copies the dropped libraries and ends as the whole import does. Setting
// `cancelled` between steps keeps every game added before it whole and adds none after it;
// finishing commits them. import_records_into_folder is all three at once.
struct ImportRun {
    ImportBatch batch;
    std::optional<std::uint32_t> target;
    std::optional<std::filesystem::path> library_path;  // the library the run writes
    ImportCommitFn commit;
    std::int64_t now_ms = 0;
    std::uint32_t pending = 0;
    std::set<std::string> kept_sources;  // the record files kept so far
    std::size_t next_record = 0, next_flat = 0;
    std::uint64_t added = 0, duplicates = 0, suspected = 0;
    ImportSummary out;
    bool refused = false;       // nothing is written; finishing gives the refusal
    bool cancelled = false;
    bool library_lost = false;  // another library was opened during the run
    bool finished = false;
    // The tree games after next_record, made ready for writing on a helper thread.
    std::shared_ptr<ImportAhead> ahead;
};
// `list_as_it_goes`: the games show in the game list as they are written (the window's import);
// otherwise their query index waits for one pass at the end.
ImportRun begin_import_run(LibraryState& state, ImportBatch batch, std::optional<std::uint32_t> target,
                           ImportCommitFn commit = {}, bool list_as_it_goes = false);
// True while games remain (and the run is neither cancelled nor finished).
bool step_import_run(LibraryState& state, ImportRun& run, std::size_t games);
ImportSummary finish_import_run(LibraryState& state, ImportRun& run);
// The batch's games (tree and flat) and how many of them were handled.
std::uint64_t import_run_total(const ImportRun& run);
std::uint64_t import_run_done(const ImportRun& run);

// The walk of `paths` on a worker thread (run_import_walk_streamed), handing over each
// file's tree games as soon as they are read; `finished` (may be null) grows by one after
// each path. The thread ends with the walk; the handle's end asks it to stop before its next
// entry and waits for it.
struct ImportWalk;
struct ImportWalkEnd {
    void operator()(ImportWalk* walk) const;
};
using ImportWalkHandle = std::unique_ptr<ImportWalk, ImportWalkEnd>;
ImportWalkHandle start_import_walk(std::span<const std::filesystem::path> paths, const formats::ParseOptions& options,
                                   std::shared_ptr<std::atomic<std::uint64_t>> finished = {});
// Asks the walk to end before its next entry, without waiting (a stopped import's walk).
void stop_import_walk(ImportWalk& walk);
// Whether the walk's thread is done with its work (its end then waits no longer).
bool import_walk_over(ImportWalk& walk);
// Moves the tree games read so far to the end of the run's batch (waiting for some, or for
// the walk's end, when `wait`); once the walk is over, the rest of its batch as well (its
// failures first among the run's problems unless the run was refused), and then true.
// Stepping the run between feeds writes the games as they come, in walk order.
bool feed_import_run(ImportWalk& walk, ImportRun& run, bool wait);
// The walk's failures, once feed_import_run has said it is over (empty before).
const std::vector<ImportMessage>& import_walk_failures(const ImportWalk& walk);

// The walk of `paths` on a worker thread while this thread writes each file's games as it
// is read: the same games in the same order, problems and summary as run_import_walk then
// import_records_into_folder, with parsing and writing on two cores.
ImportSummary import_paths_into_folder(LibraryState& state, std::span<const std::filesystem::path> paths,
                                       const formats::ParseOptions& options, std::optional<std::uint32_t> target,
                                       const ImportCommitFn& commit = {});

// "8 ván đọc được · 2 ván giữ lại cần sửa · 1 trùng": the parts that are not zero.
std::string import_summary_text(std::uint64_t added, std::uint64_t duplicates, std::uint64_t suspected,
                                std::uint64_t kept, std::uint64_t problems);

// "source.record_index": unsigned decimal with one optional "+"; anything else gives 0.
std::uint64_t parse_record_index(std::string_view text);

// Files chosen in a dialog, parsed with the default options and imported at the top level.
ImportSummary import_files_into_library(LibraryState& state, std::vector<ImportSource> sources);

}  // namespace velqa::app

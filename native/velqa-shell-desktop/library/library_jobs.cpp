/*
 * Runs the library's slow work (search over the catalog, store repair, whole-library export) on a
 * detached worker and brings the result back between frames. Each start function checks its
 * preconditions on the caller's thread, opens separate read handles and passes a work closure to
 * start_library_job. That closure returns a second closure through a channel, and poll_library_job
 * runs it against the live view and library, so the workspace is not touched from the worker. A
 * filled receiver marks a job as running and blocks another start. A start that answers false
 * leaves the command to its caller.
 */
#include "velqa-shell-desktop/library/library_jobs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "velqa-app/library/catalog_search.hpp"
#include "velqa-app/library/library.hpp"
#include "velqa-app/library/library_export.hpp"
#include "velqa-app/library/library_maintenance.hpp"
#include "velqa-app/repair/repair_report.hpp"
#include "velqa-app/repair/store_repair.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-tsb/library2.hpp"

namespace velqa::shell {
namespace {

namespace fs = std::filesystem;
using Cmd = screens::LibraryCommand;

// Wraps the text as the error side. A bare string returned as LibraryJobStatus would become its
// value instead, that is, a success with a status line.
LibraryJobStatus failed(std::string text) { return std::unexpected(std::move(text)); }

// One sign is enough: a flag, a posting not yet written, a dirty page of the container or a
// pending index.
bool has_pending_changes(tsb::TsbLibrary& lib) {
    return lib.changed || lib.info_dirty || lib.folders_dirty || !lib.pending_postings.empty() ||
           !lib.container.dirty.pages.empty() || tsb::has_pending_index(lib) != 0;
}

// The common tail of the commands that change the library.
LibraryJobStatus committed(app::LibraryState& library) {
    // Success answers no text, so a commit adds no status line of its own; a failure carries the
    // commit's error.
    if (auto c = app::commit_library_changes(library); !c) return failed(c.error());
    return std::nullopt;
}

// The search's tail: an empty commit would still move the generation, and with it the
// index's signature, so that every later search read the whole library again.
LibraryJobStatus committed_if_changed(app::LibraryState& library) {
    if (!has_pending_changes(library.active)) return std::nullopt;
    return committed(library);
}

// True means the command is dealt with, either started or refused with a text in `refused`. False
// means that some library could not be handed over, and the caller must run the search itself.
bool start_search(LibraryJobState& jobs, app::LibraryState& library, const std::string& text,
                  std::optional<std::string>& refused) {
    // The worker reads the files: what is pending must be in them first.
    if (auto c = committed_if_changed(library); !c) {
        refused = c.error();
        return true;
    }
    auto handles = std::make_shared<std::vector<std::pair<std::string, tsb::TsbLibrary>>>();
    // Pairs each catalog entry with its open library by identity: first the active one, whose file
    // is active_path, then the catalog libraries, whose files lie in libraries_dir.
    for (const app::CatalogEntry& entry : app::catalog_libraries(library.libraries_dir)) {
        const tsb::TsbLibrary* live = nullptr;
        fs::path path;
        if (app::library_identity_text(library.active) == entry.uuid) {
            // An active library without a file cannot be opened a second time, so the whole job is
            // given up, not just this entry.
            if (!library.active_path) return false;
            live = &library.active;
            path = *library.active_path;
        } else {
            for (const auto& lib : library.catalog_libraries)
                if (app::library_identity_text(lib) == entry.uuid) {
                    live = &lib;
                    path = library.libraries_dir / entry.file;
                    break;
                }
        }
        // An entry that is not open here, or may not be indexed, is left out; the search's lookup
        // then answers null for its id.
        if (!live || !app::library_may_be_indexed(*live)) continue;
        auto handle = library_read_handle(*live, path);
        // One handle that fails to open ends the attempt before anything starts, so a job never
        // searches with part of the handles it should have.
        if (!handle) return false;
        handles->emplace_back(entry.uuid, std::move(*handle));
    }
    const fs::path dir = library.libraries_dir;
    // The closure takes its text and folder by value and shares the handles by pointer: it
    // outlives this call, and std::function needs a copyable callable.
    return start_library_job(jobs, "Đang tìm trong mọi thư viện…", true,
                             [dir, text, handles](const LibraryJobProgress& progress) -> LibraryJobApply {
        auto hits = app::search_catalog_index_in(
            dir, text,
            [&](std::string_view id) -> tsb::TsbLibrary* {
                // The pointers handed out go into the vector's elements, so the vector must not
                // change until the search has returned.
                for (auto& [uuid, lib] : *handles)
                    if (uuid == id) return &lib;
                return nullptr;
            },
            &progress.stop,
            app::CatalogSearchTally{&progress.done, &progress.total});
        handles->clear();  // the handles end on the thread that used them
        return
            [hits = std::move(hits)](screens::LibraryViewState& view, app::LibraryState& library) -> LibraryJobStatus {
                if (!hits) return failed(hits.error());
                view.catalog_hits = *hits;
                return committed_if_changed(library);
            };
    });
}

// Answers as start_search does: false for a store without a file or still waiting for its
// password, true with `refused` set when the store is not ready for repair.
bool start_repair(LibraryJobState& jobs, app::LibraryState& library, const std::optional<std::string>& password,
                  std::optional<std::string>& refused) {
    if (!library.active_path || library.needs_password) return false;
    if (auto ready = app::store_repair_ready(library, app::default_repair_services()); !ready) {
        refused = ready.error();
        return true;
    }
    auto handle = library_read_handle(library.active, *library.active_path);
    if (!handle) return false;
    struct Work {
        tsb::TsbLibrary store;
        fs::path path;
        std::optional<std::string> password;
        // Wipes the password when the last holder of the work lets go, which also covers a job
        // that does not start or a repair that ends early.
        ~Work() {
            if (password) base::secure_wipe(*password);
        }
    };
    auto work = std::make_shared<Work>();
    work->store = std::move(*handle);
    work->path = *library.active_path;
    work->password = password;
    // The generation the repair starts from. The apply step compares it with the live store's to
    // find out whether a commit came in between.
    const std::uint64_t generation = library.active.container.manifest.generation;
    return start_library_job(jobs, "Đang sửa kỳ phổ…", false,
                             [work, generation](const LibraryJobProgress&) -> LibraryJobApply {
        auto prepared = std::make_shared<std::expected<app::PreparedStoreRepair, std::string>>(
            app::prepare_store_repair(work->store, work->path, work->password));
        const fs::path path = work->path;
        // The handle is released here, on the worker, before the result is sent; path was copied
        // out because the apply step still needs it.
        work->store = {};
        if (work->password) base::secure_wipe(*work->password);
        return [prepared, path, generation](screens::LibraryViewState& view,
                                            app::LibraryState& library) -> LibraryJobStatus {
            if (!*prepared) return failed(prepared->error());
            // A game saved into the store meanwhile is not in the copy: the copy is not used then.
            tsb::TsbLibrary& live = library.active;
            // All must hold: same file, same generation and no unsaved change. If the job began at
            // generation 41 and a game saved meanwhile moved it on, the repaired copy is refused
            // and the message names its file.
            if (library.active_path != path || live.container.manifest.generation != generation || live.changed ||
                live.info_dirty || live.folders_dirty)
                return failed(fmt::format("Kho đã đổi trong lúc sửa; chưa dùng bản sửa {}. Hãy sửa lại.",
                                          (*prepared)->copy_path.filename().string()));
            auto report = app::finish_store_repair(library, std::move(**prepared));
            if (!report) return failed(report.error());
            auto doc = base::parse_json(app::repair_report_text(*report));
            if (!doc) return failed(doc.error().text());
            view.inspector = std::move(*doc);
            // The repair's status line ("Đã sửa …", or that nothing needed it) is said under the
            // report's sentence: a notice of its own would say the result twice.
            view.inspector_note = std::exchange(library.notice, std::nullopt);
            // The report is already in the view at this point, so it stays there even when this
            // commit fails and its error is returned.
            if (auto c = committed(library); !c) return c;
            return LibraryJobStatus(std::nullopt);
        };
    });
}

}  // namespace

// Opens the file at `path` a second time, read only, and builds a separate library over it. `path`
// must be the file of `live`. What `live` has not committed is not in that file, which is why the
// search and the export commit first.
std::expected<tsb::TsbLibrary, std::string> library_read_handle(const tsb::TsbLibrary& live, const fs::path& path) {
    auto storage = app::open_library_file_read_only(path);
    if (!storage) return std::unexpected(tsb::to_text(storage.error()));
    auto handle = tsb::open_committed_read_handle(live, std::move(*storage));
    if (!handle) return std::unexpected(tsb::to_text(handle.error()));
    return std::move(*handle);
}

std::optional<std::string> library_job_count_text(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return std::nullopt;
    auto grouped = [](std::uint64_t n) {
        const std::string digits = std::to_string(n);
        std::string out;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            // A dot goes in wherever the digits left are a multiple of three: 1234567 has seven
            // digits, so dots fall before indexes 1 and 4, giving 1.234.567.
            if (i != 0 && (digits.size() - i) % 3 == 0) out += '.';
            out += digits[i];
        }
        return out;
    };
    // Keeps the share at 100% or below. The division rounds down: 1234 of 5000 gives 24%.
    done = std::min(done, total);
    return fmt::format("Đã đọc {}/{} ván ({}%)", grouped(done), grouped(total), done * 100 / total);
}

bool start_library_job(LibraryJobState& jobs, std::string title, bool cancellable, LibraryJobWork work) {
    if (jobs.receiver) return false;
    auto channel = std::make_shared<LibraryJobChannel>();
    jobs.receiver.emplace(channel);
    jobs.progress = std::make_shared<LibraryJobProgress>();
    jobs.title = std::move(title);
    jobs.cancellable = cancellable;
    jobs.started = std::chrono::steady_clock::now();
    // The thread is detached, so it owns shares of the channel and the progress; both stay alive
    // even if the job state is reset or destroyed first.
    std::thread([channel, progress = jobs.progress, work = std::move(work)] {
        LibraryJobApply apply = work(*progress);
        progress->finished.store(true, std::memory_order_release);
        (void)channel->send(std::move(apply));  // a closed receiver drops it
    }).detach();
    return true;
}

std::optional<LibraryJobStatus> poll_library_job(LibraryJobState& jobs, screens::LibraryViewState& view,
                                                 app::LibraryState& library) {
    if (!jobs.receiver) return std::nullopt;
    LibraryJobApply item;
    const base::ReceiveStatus status = jobs.receiver->channel->try_receive(item);
    if (status == base::ReceiveStatus::Empty) return std::nullopt;
    std::optional<LibraryJobApply> got;
    if (status == base::ReceiveStatus::Item) got = std::move(item);
    // Dropped before the closure runs, so the job counts as over whatever the outcome, and another
    // can start.
    jobs.receiver.reset();
    const bool stopped = jobs.progress && jobs.progress->stop.load(std::memory_order_relaxed);
    // Checked before the result is looked at: after a stop, even a finished closure is dropped
    // unapplied.
    if (stopped) return failed(std::string(kLibraryJobStopped));
    // The channel ended without an item, or the item was an empty function that would throw if
    // called.
    if (!got || !*got) return failed("Việc nền dừng giữa chừng");
    jobs.applied += 1;
    return (*got)(view, library);
}

bool start_library_command_job(LibraryJobState& jobs, screens::LibraryViewState& view, app::LibraryState& library,
                               const Cmd& command, std::optional<std::string>& refused) {
    (void)view;
    if (jobs.receiver || !library.active.container.storage) return false;
    if (const auto* s = std::get_if<Cmd::SearchAllLibraries>(&command.value)) {
        return start_search(jobs, library, s->query, refused);
    }
    if (const auto* r = std::get_if<Cmd::StartRepair>(&command.value)) return start_repair(jobs, library, r->password, refused);
    if (const auto* r = std::get_if<Cmd::RepairLibrary>(&command.value)) {
        const app::CatalogFile catalog = app::load_catalog_or_empty(library.libraries_dir);
        // Only the entry with the role "default" is repaired as a job. Another entry, or an id the
        // catalog lacks, falls through to false.
        for (const auto& e : catalog.libraries)
            if (e.uuid == r->catalog_id && e.role == "default") return start_repair(jobs, library, r->password, refused);
    }
    return false;
}

bool start_export_job(LibraryJobState& jobs, app::LibraryState& library, const fs::path& target,
                      const std::optional<std::string>& password) {
    if (jobs.receiver || !library.active_path || library.needs_password || !library.active.container.storage)
        return false;
    // The worker exports from the file, so pending changes must be written before its handle is
    // opened.
    if (auto c = app::commit_library_changes(library); !c) return false;
    auto handle = library_read_handle(library.active, *library.active_path);
    if (!handle) return false;
    struct Work {
        app::LibraryState state;
        fs::path target;
        std::optional<std::string> password;
        tsb::LibraryInfo info;
        ~Work() {
            if (password) base::secure_wipe(*password);
        }
    };
    auto work = std::make_shared<Work>();
    // A library state of the worker's own, filled with just the folder, handle and path, lets the
    // export run without reaching the live one.
    work->state.libraries_dir = library.libraries_dir;
    work->state.active = std::move(*handle);
    work->state.active_path = library.active_path;
    work->target = target;
    work->password = password;
    work->info = tsb::library_info_new(library.active.info.name);
    return start_library_job(jobs, "Đang xuất kho .tsb…", true, [work](const LibraryJobProgress& progress) {
        // An empty password counts as none, so the new file then gets no password slot.
        tsb::KeySlotSpec protection = work->password && !work->password->empty()
                                          ? tsb::KeySlotSpec::with_password(*work->password)
                                          : tsb::KeySlotSpec::none();
        app::ExportHooks hooks;
        // The last point before the new file takes its name: a stop there leaves no file.
        hooks.before_rename = [&]() -> std::expected<void, std::string> {
            if (progress.stop.load(std::memory_order_relaxed)) return std::unexpected(std::string(kLibraryJobStopped));
            return {};
        };
        auto n = app::export_library_to_tsb(work->state, app::ExportWholeLibrary{}, work->target, work->info,
                                            protection, hooks);
        // The key spec holds its own copy of the password, wiped here whether or not the export
        // succeeded; the work's copy goes with its destructor.
        base::secure_wipe(protection.password);
        work->state.active = {};
        const fs::path target = work->target;
        return LibraryJobApply([n, target](screens::LibraryViewState&, app::LibraryState&) -> LibraryJobStatus {
            if (!n) return failed(n.error() == kLibraryJobStopped ? n.error() : app::export_failure_text(target, n.error()));
            return fmt::format("Đã xuất {} kỳ phổ → {}", *n, target.string());
        });
    });
}

}  // namespace velqa::shell

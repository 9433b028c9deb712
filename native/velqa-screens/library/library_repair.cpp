// Repair from the library screen: the personal store's repair, another catalog library's
// repair on a compacted copy (the library's own file is only read, the catalog is switched
// once the copy passed its checks), the stored report and pages of candidates.
#include "velqa-screens/library/library_arms.hpp"

#include "velqa-app/library/library_maintenance.hpp"
#include "velqa-app/repair/repair_candidates.hpp"
#include "velqa-app/repair/repair_report.hpp"
#include "velqa-app/repair/repair_run.hpp"
#include "velqa-app/repair/repair_verify.hpp"
#include "velqa-app/repair/store_repair.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-base/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace velqa::screens {
namespace {

namespace fs = std::filesystem;


// Renders the report to text and parses it back, so the inspector gets a JSON document just as it
// does for a stored report. A parse failure returns before `state` is touched, leaving the
// previous document and note in place. On success the note is always overwritten, so calling
// without one clears a note left by an earlier repair.
LibraryResult show_report(LibraryViewState& state, const app::RepairReport& report,
                          std::optional<std::string> note = std::nullopt) {
    auto doc = json_document(app::repair_report_text(report));
    if (!doc) return fail(doc.error());
    state.inspector = std::move(*doc);
    state.inspector_note = std::move(note);
    return LibraryOutcome::Done{};
}

// The name gets joined to the libraries folder, so it must stay a single component: "a.tsb"
// passes, while "../a.tsb" and "/a.tsb" fail on the slash. An embedded NUL is refused because
// `c_str()` paths handed to the system would end there.
bool plain_file_name(std::string_view file) {
    return !file.empty() && file != "." && file != ".." && file.find('/') == std::string_view::npos &&
           file.find('\0') == std::string_view::npos;
}

// Drops the last extension and adds the clock in nanoseconds: "games.tsb" at 1700 becomes
// "games.repaired-1700.tsb". Repairing that copy later appends a second suffix to the longer stem.
// A clock before the epoch yields 0.
std::string copy_name(const fs::path& file) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    std::string stem = file.stem().string();
    if (stem.empty()) stem = "library";
    return fmt::format("{}.repaired-{}.tsb", stem, ns < 0 ? 0 : ns);
}

}  // namespace

std::expected<base::Json, std::string> json_document(std::string_view text) {
    auto doc = base::parse_json(text);
    if (!doc) return fail(doc.error().text());
    return std::move(*doc);
}

// If the repair fails, `library.notice` is left as it is, since it is only taken once a report
// exists.
LibraryResult start_repair(LibraryViewState& state, app::LibraryState& library,
                           const LibraryCommand::StartRepair& command) {
    auto report = app::start_library_repair(library, command.password);
    if (!report) return fail(report.error());
    // What became of the store is said under the report's sentence, not in a notice of its own.
    return show_report(state, *report, std::exchange(library.notice, std::nullopt));
}

// The order carries the guarantee: read the original, build and commit the copy, reopen and verify
// it, and only then save the catalog. An error at any earlier step returns while the saved catalog
// still names the old file.
LibraryResult repair_catalog_library(LibraryViewState& state, app::LibraryState& library,
                                     const LibraryCommand::RepairLibrary& command) {
    app::CatalogFile catalog = app::load_catalog_or_empty(library.libraries_dir);
    auto entry = std::find_if(catalog.libraries.begin(), catalog.libraries.end(),
                              [&](const app::CatalogEntry& e) { return e.uuid == command.catalog_id; });
    if (entry == catalog.libraries.end()) return fail("Thư viện không có trong catalog");
    // The default entry is the personal store, which is repaired through `library.active` instead
    // of a catalog copy.
    if (entry->role == "default") return start_repair(state, library, {command.password});
    if (!plain_file_name(entry->file)) return fail("Tên file catalog không hợp lệ");

    const fs::path path = library.libraries_dir / entry->file;
    // These credentials open the original and later the copy, so compaction must leave the copy
    // readable with the same password.
    const tsb::OpenCredentials creds =
        command.password ? tsb::OpenCredentials(*command.password) : tsb::OpenCredentials();
    // The library may be open among the catalog libraries; its file is only read here.
    auto source = app::open_library_file_read_only(path);
    if (!source) return fail(source.error());
    auto original = tsb::open_tsb_library(std::move(*source), creds, tsb::OpenMode::Read, false);
    if (!original) return fail(original.error());

    const fs::path copy_path = library.libraries_dir / copy_name(entry->file);
    // O_EXCL makes a name collision an error instead of overwriting an existing file, and 0600
    // limits the new file to its owner. The descriptor only reserves the name; the storage is
    // opened by path afterwards.
    const int fd = ::open(copy_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(base::system_error_text(errno));
    ::close(fd);
    const app::RepairServices services = app::default_repair_services();
    {
        // The scope ends the writing handle after the commit, so the report and the invariants
        // below are checked on what a fresh open reads from the file.
        auto storage = tsb::open_file_storage(copy_path, false);
        if (!storage) return fail(storage.error());
        auto copy = tsb::compact_tsb_library(*original, std::move(*storage));
        if (!copy) return fail(copy.error());
        auto repaired = app::repair_library_games(*copy, services);
        if (!repaired) return fail(repaired.error());
        if (auto c = tsb::commit_tsb_library(*copy); !c) return fail(c.error());
    }
    auto storage = tsb::open_file_storage(copy_path, false);
    if (!storage) return fail(storage.error());
    auto reopened = tsb::open_tsb_library(std::move(*storage), creds, tsb::OpenMode::Auto, false);
    if (!reopened) return fail(reopened.error());
    auto report = app::load_repair_report(*reopened, services);
    if (!report) return fail(report.error());
    if (auto ok = app::verify_repair_invariants(*original, *reopened, services); !ok) return fail(ok.error());
    // Releases the copy's handle before the catalog libraries are opened again, this one included.
    reopened = {};

    entry->file = copy_path.filename().string();
    // Keyed by the old path, so a second repair from the same file replaces its record instead of
    // adding another.
    catalog.migrations.insert_or_assign("repair:" + app::path_display_string(path),
                                        app::path_display_string(copy_path));
    if (auto saved = app::save_catalog_file(library.libraries_dir, catalog); !saved) return fail(saved.error());
    // Dropping the open libraries first keeps no handle on the file the entry used to name.
    library.catalog_libraries.clear();
    app::open_catalog_libraries(library);
    app::refresh_library_game_list(library);
    return show_report(state, *report);
}

// A missing report is not an error: without the tree, or without the key in it, the inspector is
// emptied and the result is still Done. Failed reads and unparsable documents return an error and
// leave the inspector unchanged.
LibraryResult show_repair_report(LibraryViewState& state, app::LibraryState& library) {
    tsb::TsbLibrary& lib = library.active;
    if (!lib.container.roots.contains(std::string(app::kRepairReportsTree))) {
        state.inspector.reset();
        state.inspector_note.reset();
        return LibraryOutcome::Done{};
    }
    const std::string_view key = "formats-v2.1";
    auto stored = tsb::paged_tree_get_named(lib.container, app::kRepairReportsTree,
                                            {reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
    if (!stored) return fail(stored.error());
    // The outer result tells whether the read worked, the inner optional whether the key exists.
    if (!*stored) {
        state.inspector.reset();
        state.inspector_note.reset();
        return LibraryOutcome::Done{};
    }
    auto doc = json_document({reinterpret_cast<const char*>((*stored)->data()), (*stored)->size()});
    if (!doc) return fail(doc.error());
    state.inspector = std::move(*doc);
    state.inspector_note.reset();
    return LibraryOutcome::Done{};
}

// The note is cleared because it would belong to a previously shown report, not to this page of
// candidates.
LibraryResult show_repair_candidates(LibraryViewState& state, app::LibraryState& library,
                                     const LibraryCommand::ShowRepairCandidates& command) {
    auto page = app::load_repair_candidates(library.active, command.candidate, command.page);
    if (!page) return fail(page.error());
    state.inspector = std::move(*page);
    state.inspector_note.reset();
    return LibraryOutcome::Done{};
}

}  // namespace velqa::screens

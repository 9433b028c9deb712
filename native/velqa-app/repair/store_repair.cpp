/*
 * Repairs a store by working on a compacted copy and then switching to it. store_repair_ready
 * commits pending changes, prepare_store_repair creates, repairs, reopens and checks the copy, and
 * finish_store_repair either discards it or records it in the catalog and installs it as the
 * active library; start_library_repair runs the three in that order. The catalog is saved before
 * the workspace changes, so an error up to that point leaves the active store in place. Errors
 * travel as texts, some of them container codes.
 */
#include "velqa-app/repair/store_repair.hpp"

#include "velqa-app/library/library_maintenance.hpp"
#include "velqa-app/repair/repair_run.hpp"
#include "velqa-app/repair/repair_verify.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-base/file_io.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace velqa::app {

// A failed load is marked CatalogNotRead, which lets later code tell it from a catalog that was
// read and is simply empty.
CatalogFile load_catalog_or_empty(const std::filesystem::path& libraries_dir) {
    auto catalog = load_catalog(libraries_dir);
    if (catalog) return std::move(*catalog);
    CatalogFile empty;
    empty.source = CatalogNotRead{};
    return empty;
}

std::string path_display_string(const std::filesystem::path& path) { return path.string(); }

namespace {

// Holds the values that a repair must leave alone, taken from the copy before the repair and
// compared again after it has been reopened.
struct Identity {
    tsb::Uuid file_id{};
    std::uint64_t live = 0;
    std::uint64_t trashed = 0;
    bool operator==(const Identity&) const = default;
};

Identity identity_of(const tsb::TsbLibrary& lib) {
    return {lib.container.header.file_id, lib.container.manifest.live_records, lib.container.manifest.trashed_records};
}

std::string repair_code(const tsb::TsbError& e) { return tsb::format_tsb_error_code(e); }

}  // namespace

std::expected<PreparedStoreRepair, std::string> prepare_store_repair(tsb::TsbLibrary& store,
                                                                    const std::filesystem::path& store_path,
                                                                    const std::optional<std::string>& password,
                                                                    const StoreRepairOptions& options) {
    const RepairServices& services = options.services;
    // The password is demanded before any file is created, because the finished copy has to be
    // opened again with it; asking later would waste the whole repair.
    const bool protected_store = tsb::summarize_key_slots(store.container.key_slots.slots).kind ==
                                 tsb::KeySlotSummary::Kind::PasswordProtected;
    if (protected_store && !password)
        return std::unexpected("Nhập mật khẩu kho để kiểm tra lại bản sửa sau khi mở lại");

    // The time goes into the file name as an unsigned number, so a clock before 1970 is refused
    // before the cast.
    const auto since = options.now().time_since_epoch();
    if (since.count() < 0) return std::unexpected("second time provided was later than self");
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    const std::filesystem::path copy_path = store_path.parent_path() / fmt::format("Kho cá nhân.repaired-{}.tsb",
                                                                                   static_cast<unsigned long long>(ns));

    // Only the owner may read the copy, encrypted or not.
    const int fd = ::open(copy_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // O_EXCL makes an existing name an error here, so an earlier copy is not overwritten. The
    // descriptor serves just to create the file with mode 0600; the storage layer opens it again
    // by path.
    if (fd < 0) return std::unexpected(base::system_error_text(errno));
    ::close(fd);

    // Declared outside the block because it must outlive the first handle of the copy.
    Identity noted;
    {
        auto storage = tsb::open_file_storage(copy_path, false);
        if (!storage) return std::unexpected(repair_code(storage.error()));
        auto copy = tsb::compact_tsb_library(store, std::move(*storage));
        if (!copy) return std::unexpected(repair_code(copy.error()));
        // Noted after compaction and before the repair, so a change of id or counts made by the
        // repair shows up in the last comparison.
        noted = identity_of(*copy);
        auto repaired = repair_library_games(*copy, services);
        if (!repaired) return std::unexpected(repaired.error());
        if (auto c = services.commit(*copy); !c) return std::unexpected(repair_code(c.error()));
    }  // the copy's handle and lock are released here

    // Opening the file afresh means that the report and the checks below come from what was
    // committed to disk, not from the state the repair left in memory.
    auto storage = tsb::open_file_storage(copy_path, false);
    if (!storage) return std::unexpected(repair_code(storage.error()));
    const tsb::OpenCredentials creds = password ? tsb::OpenCredentials(*password) : tsb::OpenCredentials();
    auto reopened = tsb::open_tsb_library(std::move(*storage), creds, tsb::OpenMode::Auto, false);
    if (!reopened) return std::unexpected(repair_code(reopened.error()));
    // The report is read back from the reopened copy; one that cannot be loaded fails the
    // preparation before the game by game comparison begins.
    auto report = load_repair_report(*reopened, services);
    if (!report) return std::unexpected(report.error());
    if (auto ok = verify_repair_invariants(store, *reopened, services); !ok) return std::unexpected(ok.error());
    if (!(identity_of(*reopened) == noted)) return std::unexpected("Bản sửa thay đổi danh tính hoặc số ván");
    return PreparedStoreRepair{std::move(*report), std::move(*reopened), copy_path, store_path};
}

std::expected<RepairReport, std::string> finish_store_repair(LibraryState& state, PreparedStoreRepair prepared) {
    // A copy that repaired nothing is not worth a switch: the store stays the default and
    // the copy goes, so a run over games without sources changes nothing.
    if (parse_unsigned_decimal(prepared.report.repaired).value_or(0) == 0) {
        // Assigning an empty library drops the copy's handle, and the removal takes an error code
        // instead of throwing. If the file cannot be removed, the result is still the report and
        // the store stays active.
        prepared.copy = tsb::TsbLibrary{};  // its handle and lock go before the file
        std::error_code ec;
        std::filesystem::remove(prepared.copy_path, ec);
        state.notice = fmt::format("Không có ván nào cần sửa (đã sửa 0 ván; {} mục cần đối chiếu). Kho giữ nguyên.",
                                   prepared.report.conflicts.size());
        return std::move(prepared.report);
    }
    CatalogFile catalog = load_catalog_or_empty(state.libraries_dir);
    auto entry = std::find_if(catalog.libraries.begin(), catalog.libraries.end(),
                              [](const CatalogEntry& e) { return e.role == "default"; });
    // A catalog that could not be read arrives here empty, so it ends in this error and is not
    // saved over the existing one.
    if (entry == catalog.libraries.end()) return std::unexpected("Thiếu kho mặc định trong catalog");
    const std::string file_name = prepared.copy_path.filename().string();
    // The catalog entry gets the bare file name, not the path, and the name must be valid UTF-8
    // text.
    if (file_name.empty() || !base::is_valid_utf8(file_name)) return std::unexpected("Tên bản sửa");
    entry->file = file_name;
    const std::string old_display = path_display_string(prepared.store_path);
    // The old path is the key and the copy the value, so the catalog records which file took over
    // from which.
    catalog.migrations.insert_or_assign("repair:" + old_display, path_display_string(prepared.copy_path));
    // The workspace is still untouched here. Saving after the switch could leave the active
    // library different from the one the catalog names.
    if (auto saved = save_catalog_file(state.libraries_dir, catalog); !saved) return std::unexpected(saved.error());

    state.active = std::move(prepared.copy);
    state.active_path = prepared.copy_path;
    // The list is refreshed after state.active has been replaced, so that it is built from the
    // repaired library.
    refresh_library_game_list(state);
    state.notice = fmt::format("Đã sửa {} ván; {} mục cần đối chiếu. File gốc: {}", prepared.report.repaired,
                               prepared.report.conflicts.size(), old_display);
    return std::move(prepared.report);
}

std::expected<RepairReport, std::string> start_library_repair(LibraryState& state,
                                                              const std::optional<std::string>& password,
                                                              const StoreRepairOptions& options) {
    if (auto ready = store_repair_ready(state, options.services); !ready) return std::unexpected(ready.error());
    auto prepared = prepare_store_repair(state.active, *state.active_path, password, options);
    if (!prepared) return std::unexpected(prepared.error());
    return finish_store_repair(state, std::move(*prepared));
}

// Refuses a store that is still locked or has no file, since the copy is made beside the store's
// path. start_library_repair relies on this check when it dereferences active_path.
std::expected<void, std::string> store_repair_ready(LibraryState& state, const RepairServices& services) {
    if (state.needs_password) return std::unexpected("kho cần mật khẩu");
    if (!state.active_path) return std::unexpected("Kho tạm không có file gốc");
    tsb::TsbLibrary& active = state.active;
    // Changes may be waiting in four places: the library itself, its info, its folders and the
    // index. Any one of them is reason enough to commit before the copy is taken.
    if (active.changed || active.info_dirty || active.folders_dirty || tsb::has_pending_index(active) != 0)
        if (auto c = services.commit(active); !c) return std::unexpected(repair_code(c.error()));
    return {};
}

}  // namespace velqa::app

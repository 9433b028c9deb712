/*
 * Pours another store's games into the active library, rewrites the active store's file without
 * dead space, and rebuilds the short game list. All of it works on the caller's LibraryState:
 * import writes into state.active, while optimisation replaces state.active with a handle on the
 * rewritten file. Neither step touches state.game_list, which only refresh_library_game_list
 * rebuilds. Library errors leave as code strings, and a failed rename as its I/O text.
 */
#include "velqa-app/library/library_maintenance.hpp"

#include "velqa-app/library/fsutil.hpp"
#include "velqa-base/file_io.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/query.hpp"
#include "velqa-tsb/query_pages.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>

namespace velqa::app {

namespace {

std::string maintenance_error_code(const tsb::TsbError& e) { return tsb::format_tsb_error_code(e); }

}  // namespace

tsb::TsbResult<std::unique_ptr<tsb::ContainerStorage>> open_library_file_read_only(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(tsb::tsb_error_from_io(errno));
    auto file = std::make_shared<tsb::FileStorage>(fd, false, std::filesystem::path());
    return std::make_unique<tsb::ReadOnlyStorage>(std::move(file));
}

std::expected<CopyCounts, std::string> copy_library_into_store(LibraryState& state,
                                                               std::unique_ptr<tsb::ContainerStorage> source,
                                                               std::optional<std::uint32_t> target) {
    auto opened = tsb::open_tsb_library(std::move(source), tsb::OpenCredentials(), tsb::OpenMode::Read, false);
    if (!opened) return std::unexpected(maintenance_error_code(opened.error()));
    tsb::TsbLibrary& lib = state.active;
    tsb::ImportBatchOptions options;
    // Folder id 0 counts as no target, so the import options keep their defaults. An id missing
    // from the folder cache is still passed on, but with into_collection false.
    if (target && *target != 0) {
        const auto& folders = tsb::folder_cache(lib).folders;
        auto it = folders.find(*target);
        options.into_collection = it != folders.end() && it->second.collection.has_value();
        options.target_folder = *target;
        if (auto names = tsb::folder_path_names(lib, *target)) options.target_path = std::move(*names);
    }
    auto summary = tsb::import_batch_into_library(lib, *opened, options);
    if (!summary) return std::unexpected(maintenance_error_code(summary.error()));
    // Merged and skipped games are both reported as duplicates: 10 added, 2 merged and 3 skipped
    // give 10 and 5.
    return CopyCounts{summary->added, summary->merged + summary->skipped, summary->suspects};
}

std::expected<void, std::string> optimize_library_file(LibraryState& state) {
    if (!state.active_path) return std::unexpected(std::string(kOptimizeTemporaryStoreText));
    tsb::TsbLibrary& lib = state.active;
    if (lib.changed || lib.info_dirty || lib.folders_dirty) return std::unexpected(std::string(kUnsavedChangesText));
    // Reached only when no record, info or folder change is waiting, so the commit below has no
    // such user edit to write along with the index work.
    if (tsb::has_pending_index(lib) > 0) {
        if (!state.bulk_import) return std::unexpected(std::string(kUnsavedChangesText));
        // During an import the index work is the import's own: the commit that works it off
        // is what the library's compaction asks for first.
        if (auto committed = tsb::commit_tsb_library(lib); !committed)
            return std::unexpected(maintenance_error_code(committed.error()));
    }

    const std::filesystem::path& path = *state.active_path;
    std::filesystem::path tmp = path;
    // The suffix replaces the extension, so "games.tsb" becomes "games.tsb.tmp" in the same
    // folder, which keeps the later rename within one directory.
    tmp.replace_extension("tsb.tmp");
    ::unlink(tmp.c_str());
    // Created new: a file that reappeared under the name since is not ours to overwrite.
    const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(maintenance_error_code(tsb::tsb_error_from_io(errno)));
    auto storage = tsb::file_storage_from_fd(fd);
    if (!storage->is_exclusive()) {
        storage.reset();
        ::unlink(tmp.c_str());
        return std::unexpected(maintenance_error_code(tsb::TsbError::of(tsb::TsbErrorKind::Locked)));
    }
    // The storage moves into the compaction, so from here the error path has only the name to
    // remove.
    auto compacted = tsb::compact_tsb_library(lib, std::move(storage));
    if (!compacted) {
        ::unlink(tmp.c_str());
        return std::unexpected(maintenance_error_code(compacted.error()));
    }
    // The rename puts the new file under the store's name in one step. Until then the old file is
    // intact and state.active still works on it.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        // Saved first, because closing the compacted library and unlinking can both overwrite
        // errno.
        const int err = errno;
        { tsb::TsbLibrary drop = std::move(*compacted); }
        ::unlink(tmp.c_str());
        return std::unexpected(io_error_text(err));
    }
    (void)base::flush_folder(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
    // Assigned only after the rename succeeded, so every earlier failure leaves the old handle in
    // place. active_path needs no change, since the name is the same.
    state.active = std::move(*compacted);
    return {};
}

void refresh_library_game_list(LibraryState& state) {
    auto page = tsb::query_records_page(state.active, tsb::Query{}, tsb::SortField::Modified, true, 0, kGameListRows);
    std::vector<GameListRow> rows;
    rows.reserve(page.size());
    for (auto& summary : page) {
        GameListRow row;
        // The key and the date are read before the summary is moved into the row; afterwards its
        // members may be empty.
        row.key = summary.game_id;
        row.date_text = list_date_text(summary.date_key);
        row.summary = std::move(summary);
        rows.push_back(std::move(row));
    }
    state.game_list = std::move(rows);
}

std::string list_date_text(std::uint32_t d) {
    if (d < 10000) return {};
    // 20230507 splits into 2023, 5 and 7. A zero month hides the day as well, so 20230007 gives
    // "2023".
    const std::uint32_t year = d / 10000, month = (d / 100) % 100, day = d % 100;
    if (month == 0) return fmt::format("{}", year);
    if (day == 0) return fmt::format("{}.{:02}", year, month);
    return fmt::format("{}.{:02}.{:02}", year, month, day);
}

bool store_worth_compacting(std::uint64_t dead_bytes, std::uint64_t file_size) {
    // An empty file divides by 1 instead of 0. With 700,000 dead bytes of 2,000,000 the ratio is
    // 0.35 and the answer is yes; a 900,000-byte file is refused at any ratio.
    const float ratio = static_cast<float>(dead_bytes) / static_cast<float>(file_size < 1 ? 1 : file_size);
    return ratio >= 0.3f && file_size >= 1'048'576;
}

}  // namespace velqa::app

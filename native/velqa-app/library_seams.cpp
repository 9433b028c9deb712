/*
 * Small operations on the open library: a change stamp, date text, the game list shown to the
 * user, and compaction of the library file. Refreshing rebuilds the rows in LibraryState from a
 * query on the active library. Optimising writes a compacted copy beside the file, renames it over
 * the original and only then swaps the in-memory library, so a failure at an earlier step leaves
 * the state on the old one.
 */
#include "velqa-app/library_seams.hpp"

#include "velqa-app/library.hpp"

#include "velqa-base/file_io.hpp"
#include "velqa-tsb/query.hpp"
#include "velqa-tsb/query_pages.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>

namespace velqa::app {

using tsb::TsbError;
using tsb::TsbErrorKind;

void seam_set_position_indexing_deferred(tsb::TsbLibrary&, bool) {}

std::pair<std::uint64_t, std::uint64_t> seam_library_change_stamp(const tsb::TsbLibrary& lib) {
    // Doubling frees the lowest bit for the dirty mark, so the two cannot be confused: next_id 7
    // gives 14, or 15 when folders or info are dirty.
    return {lib.container.manifest.generation,
            lib.container.dirty.next_id * 2 + (lib.folders_dirty || lib.info_dirty ? 1 : 0)};
}

std::string game_list_date_text(std::uint32_t d) {
    if (d < 10000) return {};
    // 20230507 splits into 2023, 5 and 7. A zero month drops the day as well, so 20230007 gives
    // "2023".
    const std::uint32_t year = d / 10000, month = d / 100 % 100, day = d % 100;
    if (month == 0) return fmt::format("{}", year);
    if (day == 0) return fmt::format("{}.{:02}", year, month);
    return fmt::format("{}.{:02}.{:02}", year, month, day);
}

void seam_refresh_library_game_list(LibraryState& state) {
    state.game_list.clear();
    auto page = tsb::query_records_page(state.active, tsb::Query{}, tsb::SortField::Modified, true, 0, kGameListRows);
    state.game_list.reserve(page.size());
    for (auto& summary : page) {
        GameListRow row;
        row.key = summary.game_id;
        row.date_text = game_list_date_text(summary.date_key);
        // Moved last, because the key and the date text are read from summary first.
        row.summary = std::move(summary);
        state.game_list.push_back(std::move(row));
    }
}

std::expected<void, std::string> seam_optimize_library_file(LibraryState& state) {
    if (!state.active_path) return std::unexpected(std::string("Kho tạm trong RAM không cần tối ưu"));
    const tsb::TsbLibrary& lib = state.active;
    // Unsaved changes block the run. Pending index work blocks it too, except during a bulk
    // import.
    if (lib.changed || lib.info_dirty || lib.folders_dirty ||
        (!state.bulk_import && tsb::has_pending_index(state.active) > 0))
        return std::unexpected(std::string("Còn thay đổi chưa lưu"));
    std::filesystem::path tmp = *state.active_path;
    tmp.replace_extension(".tsb.tmp");
    ::unlink(tmp.c_str());
    // O_EXCL fails if the name exists, so a leftover from an interrupted run has to be unlinked
    // first. The temporary file sits in the library's own directory, which keeps the later rename
    // within one directory.
    const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(tsb::format_tsb_error_code(tsb::tsb_error_from_io(errno)));
    auto compacted = tsb::compact_tsb_library(state.active, tsb::file_storage_from_fd(fd));
    if (!compacted) {
        ::unlink(tmp.c_str());
        return std::unexpected(tsb::format_tsb_error_code(compacted.error()));
    }
    if (::rename(tmp.c_str(), state.active_path->c_str()) != 0) {
        // Saved before unlink, which may overwrite errno.
        const int err = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(base::system_error_text(err));
    }
    // The descriptor opened under the temporary name still refers to the same file after the
    // rename, so the compacted library can take over as the active one.
    state.active = std::move(*compacted);
    return {};
}

std::expected<LibrarySelection, std::string> seam_library_legacy_copy(const std::filesystem::path&,
                                                                      const std::filesystem::path&,
                                                                      std::unique_ptr<tsb::ContainerStorage>,
                                                                      std::uint16_t,
                                                                      const std::optional<std::string>&) {
    return std::unexpected(
        std::string("Kho cũ cần chuyển tiếp riêng trước khi chọn làm kho đang dùng; giữ nguyên nguồn."));
}

}  // namespace velqa::app

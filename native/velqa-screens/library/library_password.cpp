// Setting, changing and removing the personal store's password. Every check runs before
// anything is written; then the search index hides the store, the password changes, the
// store commits and the catalog learns the new privacy, and each partial failure says how
// far it got.
//
// A container cannot start or stop sealing its frames, so a first password and a removal go
// through a copy under the new keys beside the store: written, reopened with the new
// password, compared record by record with the store, renamed over it and the folder
// flushed. Until the rename the store is untouched; the temporary copy is removed on failure.
#include "velqa-screens/library/library_arms.hpp"

#include "velqa-app/library/catalog_search.hpp"
#include "velqa-app/library/library_maintenance.hpp"
#include "velqa-base/file_io.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-tsb/header.hpp"
#include "velqa-tsb/library2.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace velqa::screens {
namespace {

namespace fs = std::filesystem;


std::expected<void, std::string> step(const PasswordSteps& steps, std::string_view name) {
    if (steps.fail_at) return steps.fail_at(name);
    return {};
}

bool is_encrypted(const tsb::TsbLibrary& lib) { return lib.container.encrypted(); }

// Every record of the copy equals the store's: the stored entry (but for where its node
// tree lies) and the whole tree.
std::expected<void, std::string> same_records(tsb::TsbLibrary& store, tsb::TsbLibrary& copy) {
    const auto& a = store.container.manifest;
    const auto& b = copy.container.manifest;
    if (a.live_records != b.live_records || a.trashed_records != b.trashed_records ||
        store.container.header.file_id != copy.container.header.file_id)
        return fail("Bản sao khác kho về danh tính hoặc số ván");
    // The listing may give the slim query copies: each entry is read whole from both files.
    tsb::RecordCursor cursor = tsb::open_record_cursor(store);
    while (auto listed = tsb::next_listed_record(cursor)) {
        auto mine = tsb::get_stored_record(store.container, listed->game_id);
        if (!mine) return fail(tsb::format_tsb_error_code(mine.error()));
        if (!*mine) return fail(fmt::format("Kho thiếu ván {}", listed->game_id));
        const tsb::StoredRecord* rec = &**mine;
        auto other = tsb::get_stored_record(copy.container, rec->game_id);
        if (!other) return fail(tsb::format_tsb_error_code(other.error()));
        if (!*other) return fail(fmt::format("Bản sao thiếu ván {}", rec->game_id));
        tsb::StoredRecord x = *rec, y = **other;
        x.tsb_page.reset();
        y.tsb_page.reset();
        if (x != y) return fail(fmt::format("Bản sao khác kho ở ván {}", rec->game_id));
        if (rec->purged) continue;
        auto tx = tsb::load_record_tree(store, rec->game_id);
        auto ty = tsb::load_record_tree(copy, rec->game_id);
        if (!tx || !ty || *tx != *ty) return fail(fmt::format("Bản sao khác kho ở cây ván {}", rec->game_id));
    }
    if (auto e = tsb::tsb_library_last_error(store)) return fail(*e);
    return {};
}

// The store rewritten under new keys; on success the copy is the store at `path` and the
// returned handle works on it.
std::expected<tsb::TsbLibrary, std::string> rekey_through_copy(tsb::TsbLibrary& store, const fs::path& path,
                                                               const std::optional<std::string>& password,
                                                               const PasswordSteps& steps) {
    const fs::path tmp = path.parent_path() / ("." + path.filename().string() + ".rekey.tmp");
    std::error_code ec;
    fs::remove(tmp, ec);  // a copy left by an interrupted change is never the store
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(base::system_error_text(errno));
    ::close(fd);
    auto cleanup = [&](std::string text) -> std::unexpected<std::string> {
        fs::remove(tmp, ec);
        return fail(std::move(text));
    };
    const tsb::KeySlotSpec spec = password ? tsb::KeySlotSpec::with_password(*password) : tsb::KeySlotSpec::none();
    {
        if (auto s = step(steps, "copy"); !s) return cleanup(s.error());
        auto storage = tsb::open_file_storage(tmp, false);
        if (!storage) return cleanup(tsb::format_tsb_error_code(storage.error()));
        auto copy = tsb::compact_tsb_library_rekeyed(store, std::move(*storage), spec);
        if (!copy) return cleanup(tsb::format_tsb_error_code(copy.error()));
    }
    auto storage = tsb::open_file_storage(tmp, false);
    if (!storage) return cleanup(tsb::format_tsb_error_code(storage.error()));
    const tsb::OpenCredentials creds = password ? tsb::OpenCredentials(*password) : tsb::OpenCredentials();
    auto reopened = tsb::open_tsb_library(std::move(*storage), creds, tsb::OpenMode::Write, false);
    if (!reopened) return cleanup(tsb::format_tsb_error_code(reopened.error()));
    if (auto s = step(steps, "verify"); !s) return cleanup(s.error());
    if (auto same = same_records(store, *reopened); !same) return cleanup(same.error());
    if (auto s = step(steps, "rename"); !s) return cleanup(s.error());
    if (std::rename(tmp.c_str(), path.c_str()) != 0) return cleanup(base::system_error_text(errno));
    return std::move(*reopened);
}

}  // namespace

LibraryResult change_library_password(LibraryViewState&, app::LibraryState& library,
                                      const std::optional<std::string>& password, const PasswordSteps& steps) {
    // 1-9: checks only.
    if (!library.active_path) return fail(library.open_error.value_or(std::string(app::kStoreNotOpen)));
    if (password && password->empty()) return fail("Mật khẩu trống");
    tsb::TsbLibrary& lib = library.active;
    if (lib.container.read_only) return fail("Kho chỉ đọc; chưa đổi mật khẩu.");
    if (!password && !is_encrypted(lib)) return fail("Kho chưa có mật khẩu; không có gì để gỡ.");
    const std::string label = password ? "Mật khẩu đã đổi" : "Đã gỡ mật khẩu";

    auto lock = app::lock_catalog(library.libraries_dir);
    if (!lock) return fail(lock.error());
    auto catalog = app::load_catalog(library.libraries_dir);
    if (!catalog) return fail(catalog.error());
    if (!library.active_path) return fail("Kho chưa có tệp đang dùng");
    const fs::path path = *library.active_path;
    const std::string id = app::library_identity_text(lib);
    std::size_t entry_at = catalog->libraries.size();
    for (std::size_t i = 0; i < catalog->libraries.size(); ++i) {
        const app::CatalogEntry& e = catalog->libraries[i];
        if (e.role == "default" && e.uuid == id && library.libraries_dir / e.file == path) {
            entry_at = i;
            break;
        }
    }
    if (entry_at == catalog->libraries.size())
        return fail("Danh mục vừa đổi kho đang dùng; chưa đổi mật khẩu. Mở lại đúng kho trước khi thử tiếp.");
    auto file = app::check_regular_file_path(path);
    if (!file) return fail(file.error());
    if (!std::holds_alternative<app::RegularFile>(*file))
        return fail("Tệp kho không còn ở đường dẫn đã mở; chưa đổi mật khẩu.");
    {
        std::array<std::uint8_t, 128> head{};
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return fail(base::system_error_text(errno));
        const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
        ::close(fd);
        auto header = n == ssize_t(head.size()) ? tsb::parse_file_header(head)
                                                : tsb::TsbResult<tsb::FileHeader>(std::unexpected(
                                                      tsb::TsbError::io("short header")));
        if (!header || header->file_id != lib.container.header.file_id ||
            header->created_unix_ms != lib.container.header.created_unix_ms)
            return fail("Danh tính tệp kho vừa thay đổi; chưa đổi mật khẩu.");
    }

    // 10: the index hides the store first.
    if (auto s = step(steps, "index"); !s) return fail(s.error());
    auto index = app::set_catalog_search_privacy(library.libraries_dir, id, password.has_value());
    if (!index) return fail(index.error());

    // 11: the password itself.
    if (auto s = step(steps, "password"); !s) return fail(s.error());
    if (password && is_encrypted(lib)) {
        if (auto s = tsb::set_library_password(lib.container, *password); !s) return fail(tsb::format_tsb_error_code(s.error()));
    } else {
        if (lib.changed || lib.info_dirty || lib.folders_dirty || !lib.pending_postings.empty() ||
            tsb::has_pending_index(lib) != 0)
            if (auto c = tsb::commit_tsb_library(lib); !c) return fail(tsb::format_tsb_error_code(c.error()));
        auto copy = rekey_through_copy(lib, path, password, steps);
        if (!copy) return fail(copy.error());
        // The old handle points at the file the rename replaced; the copy is the store now.
        library.active = std::move(*copy);
        const int flushed = steps.fail_at && !steps.fail_at("flush") ? EIO : base::flush_folder(path.parent_path());
        if (flushed != 0) {
            const std::string text = fmt::format(
                "{}, nhưng thư mục kho chưa ghi chắc xuống đĩa ({}). Hãy mở lại kho để kiểm tra.", label,
                base::system_error_text(flushed));
            library.notice = text;
            return fail(text);
        }
    }

    // 12: commit.
    std::expected<void, std::string> committed;
    if (auto s = step(steps, "commit"); !s)
        committed = std::unexpected(s.error());
    else if (auto c = tsb::commit_tsb_library(library.active); !c)
        committed = std::unexpected(tsb::format_tsb_error_code(c.error()));
    if (!committed) {
        const std::string text = fmt::format(
            "{}, nhưng chưa hoàn tất lưu kho. Hãy mở lại kho để kiểm tra; dữ liệu tìm kiếm đã được ẩn. ({})", label,
            committed.error());
        library.notice = text;
        return fail(text);
    }

    // 13: the catalog and the index learn the new privacy.
    std::expected<void, std::string> recorded;
    if (auto s = step(steps, "privacy"); !s)
        recorded = std::unexpected(s.error());
    else
        recorded = app::set_library_privacy(*index, id, password.has_value(), *catalog, entry_at,
                                            library.libraries_dir, *lock);
    if (!recorded) {
        const std::string text =
            password ? fmt::format("{}; danh mục kho chưa đồng bộ. Hãy dùng mật khẩu vừa đặt để mở kho. Dữ liệu tìm "
                                   "kiếm của kho đã được ẩn; hãy mở lại kho để đồng bộ.",
                                   label)
                     : fmt::format("{}; danh mục kho chưa đồng bộ nên lần mở sau có thể vẫn hỏi mật khẩu (để trống). "
                                   "Dữ liệu tìm kiếm của kho vẫn ẩn cho đến khi mở lại kho.",
                                   label);
        library.notice = text;
        return fail(text);
    }
    app::refresh_library_game_list(library);
    if (password) return LibraryOutcome::Message{"Đã đặt mật khẩu. Mất mật khẩu là mất dữ liệu."};
    return LibraryOutcome::Message{"Đã gỡ mật khẩu"};
}

LibraryResult set_library_password(LibraryViewState& state, app::LibraryState& library,
                                   const LibraryCommand::SetPassword& command) {
    return change_library_password(state, library, command.password, {});
}

}  // namespace velqa::screens

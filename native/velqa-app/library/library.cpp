/*
 * Opens the personal store, installs it as the active library and reads and saves games in it by
 * key. An opening runs in a fixed order: personal_store_path picks a path, select_active_library
 * opens or creates the file, and open_personal_library then settles the catalog entry, takes in
 * loose files, opens other catalog libraries and lists the games. LibraryState carries the outcome
 * from step to step. When the store cannot be opened, a library in memory takes its place and
 * active_path stays empty, which the saving functions test before they write.
 */
#include "velqa-app/library/library.hpp"

#include "velqa-app/library/library_legacy_copy.hpp"
#include "velqa-app/library/library_maintenance.hpp"

#include "velqa-base/file_io.hpp"
#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-record/tree_uci.hpp"
#include "velqa-record/tsm.hpp"
#include "velqa-tsb/header_format.hpp"
#include "velqa-tsb/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace velqa::app {
namespace fs = std::filesystem;
using tsb::TsbError;
using tsb::TsbErrorKind;

namespace {

constexpr std::string_view kNotRegularStore = "Đường kho không phải tệp thường; giữ nguyên nguồn.";

std::string path_text(const fs::path& p) { return base::utf8_lossy(p.native()); }

// The first entry of role "default", if any.
const CatalogEntry* default_entry(const CatalogFile& catalog) {
    for (const auto& e : catalog.libraries)
        if (e.role == "default") return &e;
    return nullptr;
}

// An empty catalog whose source says that nothing was read, which keeps a failed load apart from a
// catalog that truly lists no library.
CatalogFile unreadable_catalog() {
    CatalogFile c;
    c.source = CatalogNotRead{};
    return c;
}

CatalogFile catalog_or_unreadable(const fs::path& dir) {
    auto c = load_catalog(dir);
    return c ? std::move(*c) : unreadable_catalog();
}

// The last component of the store's path as catalog `file`, or the current name when it
// is missing or not UTF-8.
std::string store_file_name(const fs::path& path) {
    std::string name = path.filename().native();
    if (name.empty() || !base::is_valid_utf8(name)) return std::string(kPersonalStoreFile);
    return name;
}

// File status without following a final link; 0, or the errno.
int lstat_path(const fs::path& p, struct stat& st) {
    if (::lstat(p.c_str(), &st) == 0) return 0;
    return errno;
}

std::string tsb_text(const TsbError& e) { return tsb::to_text(e); }

}  // namespace

std::string library_identity_text(const tsb::TsbLibrary& lib) {
    return tsb::uuid_to_text(lib.container.header.file_id);
}

// The value stored as open_with in the catalog. open_catalog_libraries opens entries marked "app"
// without credentials, so a store with a password needs the other token.
std::string library_privacy_token(const tsb::TsbLibrary& lib) {
    const auto summary = tsb::summarize_key_slots(lib.container.key_slots.slots);
    return summary.kind == tsb::KeySlotSummary::Kind::PasswordProtected ? "password" : "app";
}

bool is_temporary_store(const LibraryState& state) { return !state.active_path.has_value(); }

// Null for a temporary store, which has no file to cache for. Otherwise the folder is set afresh
// on each call, beside the libraries folder. The pointer refers into the state, so it lasts only
// while the state stays put.
HeaderCacheMark* header_cache_of(LibraryState& state) {
    if (!state.active_path || state.libraries_dir.empty()) return nullptr;
    state.header_cache.folder = state.libraries_dir.parent_path() / fs::path(std::string(kHeaderCacheFolderName));
    return &state.header_cache;
}

tsb::TsbLibrary make_temporary_store() {
    auto lib = tsb::create_tsb_library(std::make_unique<tsb::MemoryStorage>(),
                                       tsb::library_info_new(kTemporaryStoreName), tsb::KeySlotSpec::none());
    if (!lib) {
        // Memory only: nothing outside can make this fail.
        std::fprintf(stderr, "[library] không tạo được kho tạm: %s\n", tsb::to_text(lib.error()).c_str());
        std::abort();
    }
    return std::move(*lib);
}

// The catalog's default entry wins; without one, the current file name is tried before the older
// one. When neither exists the current name comes back for select_active_library to create. A name
// whose check fails ends the search, so a file that cannot be examined is not passed over for
// another.
std::expected<fs::path, std::string> personal_store_path(const fs::path& libraries_dir) {
    auto catalog = load_catalog(libraries_dir);
    if (!catalog) return std::unexpected(catalog.error());
    if (const CatalogEntry* e = default_entry(*catalog)) return libraries_dir / e->file;
    for (std::string_view name : {kPersonalStoreFile, kOlderPersonalStoreFile}) {
        const fs::path candidate = libraries_dir / fs::path(std::string(name));
        auto check = check_regular_file_path(candidate);
        if (!check) return std::unexpected(check.error());
        if (std::holds_alternative<RegularFile>(*check)) return candidate;
    }
    return libraries_dir / fs::path(std::string(kPersonalStoreFile));
}

// Opens the store at path, or creates it when nothing is there and allow_create_and_migrate is
// set. With the flag off, a missing file or one of an older format is refused.
std::expected<LibrarySelection, std::string> select_active_library(const fs::path& libraries_dir, const fs::path& path,
                                                                   const std::optional<std::string>& password,
                                                                   bool allow_create_and_migrate) {
    if (int err = base::make_folders(libraries_dir)) return std::unexpected(base::system_error_text(err));
    auto catalog = load_catalog(libraries_dir);
    if (!catalog) return std::unexpected(catalog.error());
    const CatalogEntry* def = default_entry(*catalog);
    // The caller read the catalog earlier to get path; if the default entry has changed since, the
    // path is stale and opening it would install the wrong store.
    if (allow_create_and_migrate && def && libraries_dir / def->file != path)
        return std::unexpected(std::string("Catalog vừa đổi kho đang dùng; mở lại thư viện. Giữ nguyên nguồn."));

    struct stat seen {};
    // lstat looks at the name itself: a link to a missing file is seen as a link and refused
    // below, where stat would report it absent and lead on to creation.
    if (int err = lstat_path(path, seen)) {
        if (err != ENOENT) return std::unexpected(base::system_error_text(err));
        if (!allow_create_and_migrate)
            return std::unexpected(std::string("Thư viện được chọn chưa tìm thấy; chưa tạo tệp thay thế."));
        // A new store would have another file id than the one the catalog records, and would hide
        // that the real file is gone.
        for (const auto& e : catalog->libraries)
            if (e.role == "default" && libraries_dir / e.file == path)
                return std::unexpected(
                    std::string("Catalog trỏ tới kho chưa tìm thấy; chưa tạo kho thay thế. Giữ nguyên catalog."));
        // O_EXCL fails when something has taken the name since the lstat, so no existing file is
        // overwritten. Mode 0600 keeps the store to its owner.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return std::unexpected(base::system_error_text(errno));
        auto lib = tsb::create_tsb_library(tsb::file_storage_from_fd(fd), tsb::library_info_new(kPersonalStoreName),
                                           tsb::KeySlotSpec::none());
        if (!lib) return std::unexpected(tsb_text(lib.error()));
        return LibrarySelection{std::move(*lib), path, std::nullopt, catalog->source};
    }
    if (!S_ISREG(seen.st_mode)) return std::unexpected(std::string(kNotRegularStore));

    auto fd = open_examined_store(path, seen);
    if (!fd) return std::unexpected(fd.error());
    std::unique_ptr<tsb::ContainerStorage> storage = tsb::file_storage_from_fd(*fd);
    auto length = storage->len();
    if (!length) return std::unexpected(tsb_text(length.error()));
    // An empty file has no header to open. It is refused rather than filled, since the creation
    // step above works only on a name that is free.
    if (*length == 0) return std::unexpected(std::string("Kho rỗng hoặc tạo chưa hoàn tất; giữ nguyên tệp."));
    // Ten bytes cover the magic and the version at 8 and 9, low byte first: 02 00 gives 2. A
    // shorter file skips the test and is left to open_tsb_library to judge.
    if (*length >= 10) {
        std::array<std::uint8_t, 10> head{};
        if (auto r = storage->read_at(0, head); !r) return std::unexpected(tsb_text(r.error()));
        const std::uint16_t version = static_cast<std::uint16_t>(head[8] | (head[9] << 8));
        if (std::equal(tsb::header_format::kMagic.begin(), tsb::header_format::kMagic.end(), head.begin()) &&
            (version == 1 || version == 2)) {
            if (!allow_create_and_migrate)
                return std::unexpected(
                    std::string("Kho cũ cần chuyển tiếp riêng trước khi chọn làm kho đang dùng; giữ nguyên nguồn."));
            return library_legacy_copy(libraries_dir, path, std::move(storage), version, password);
        }
    }
    const tsb::OpenCredentials creds = password ? tsb::OpenCredentials(*password) : tsb::OpenCredentials();
    auto lib = tsb::open_tsb_library(std::move(storage), creds, tsb::OpenMode::Write, false);
    if (!lib) {
        // Both kinds give the bare kNeedsPassword text, which open_library_workspace and
        // unlock_personal_store compare for equality; a prefix or detail added here would break
        // them.
        switch (lib.error().kind) {
            case TsbErrorKind::WrongPassword:
            case TsbErrorKind::NoUsableKeySlot: return std::unexpected(std::string(kNeedsPassword));
            // The write open refuses a file whose lock another process holds.
            case TsbErrorKind::Locked: return std::unexpected(std::string(kHeldByAnotherWindow));
            default: return std::unexpected(tsb_text(lib.error()));
        }
    }
    // An open that succeeds is still not enough: the active store must be writable and held
    // exclusively, or a second window could be working on the same file.
    if (!lib->container.storage->is_exclusive() || lib->container.read_only)
        return std::unexpected(std::string(kHeldByAnotherWindow));
    // A file at a path the catalog lists must carry the id listed there, so a store swapped under
    // the same name is refused. A path without an entry passes.
    const std::string identity = library_identity_text(*lib);
    for (const auto& e : catalog->libraries) {
        if (libraries_dir / e.file != path) continue;
        if (e.uuid != identity)
            return std::unexpected(std::string("Danh tính kho không khớp catalog; giữ nguyên nguồn."));
        break;
    }
    return LibrarySelection{std::move(*lib), path, std::nullopt, catalog->source};
}

std::expected<int, std::string> open_examined_store(const fs::path& path, const struct stat& seen) {
    auto fd = base::open_examined_file(path, seen);
    if (!fd) {
        // ELOOP is what an open that does not follow links reports for a final link, so it gets
        // the text for a path that is no regular file.
        if (fd.error() == ELOOP) return std::unexpected(std::string(kNotRegularStore));
        return std::unexpected(tsb_text(tsb::tsb_error_from_io(fd.error())));
    }
    return *fd;
}

// Returns a usable state also when the store fails to open. A failure puts a temporary library in
// active, leaves active_path empty and keeps the reason in open_error, with needs_password set
// when the store asks for a password.
LibraryState open_library_workspace(const fs::path& data_dir) {
    const fs::path old_folder = data_dir / fs::path(std::string(kLooseGamesFolderName));
    LibraryState state{.libraries_dir = data_dir / fs::path(std::string(kLibrariesFolderName)),
                       .active = {},
                       .catalog_libraries = {},
                       .game_list = {},
                       .private_books = {},
                       .active_path = std::nullopt,
                       .open_error = std::nullopt,
                       .notice = std::nullopt,
                       .private_books_error = std::nullopt,
                       .needs_password = false,
                       .bulk_import = false,
                       .header_cache = {}};
    std::optional<CatalogSource> identity;
    auto store = personal_store_path(state.libraries_dir);
    auto selection = store ? select_active_library(state.libraries_dir, *store, std::nullopt, true)
                           : std::expected<LibrarySelection, std::string>(std::unexpected(store.error()));
    if (selection) {
        state.active = std::move(selection->library);
        state.active_path = std::move(selection->path);
        state.notice = std::move(selection->notice);
        identity = std::move(selection->catalog_identity);
    } else {
        const std::string& e = selection.error();
        state.needs_password = e == kNeedsPassword;
        state.active = make_temporary_store();
        state.open_error = state.needs_password
                               ? std::string("Kho kỳ phổ có mật khẩu. Mở màn Thư viện để nhập mật khẩu.")
                               : fmt::format(
                                     "Không mở được kho kỳ phổ ({}). Đang dùng kho tạm, dữ liệu sẽ KHÔNG được lưu.", e);
    }
    // Called after a failure too: without an active_path it only refreshes the game list.
    open_personal_library(state, old_folder, identity);
    return state;
}

// Takes a selection that is already open, so a store that fails to open never disturbs the one in
// use. The old error and password flag are cleared before open_personal_library runs, which may
// leave a notice of its own.
void install_active_library(LibraryState& state, LibrarySelection selection) {
    state.active = make_temporary_store();  // the old library and its lock go first
    state.active = std::move(selection.library);
    state.active_path = std::move(selection.path);
    state.notice = std::move(selection.notice);
    state.needs_password = false;
    state.open_error.reset();
    const fs::path old_folder = state.libraries_dir.parent_path() / fs::path(std::string(kLooseGamesFolderName));
    open_personal_library(state, old_folder, std::move(selection.catalog_identity));
}

// Opens the store again with the password and installs it. On failure the state is left as it was,
// so another try can follow.
std::expected<std::string, std::string> unlock_personal_store(LibraryState& state, std::string_view password) {
    auto store = personal_store_path(state.libraries_dir);
    if (!store) return std::unexpected(store.error());
    std::optional<std::string> given{std::string(password)};
    auto selection = select_active_library(state.libraries_dir, *store, given, true);
    // Done before the result is looked at, so that the copy made here is overwritten on success
    // and failure alike.
    base::secure_wipe(*given);
    if (!selection) {
        if (selection.error() == kNeedsPassword) return std::unexpected(std::string("Sai mật khẩu"));
        return std::unexpected(selection.error());
    }
    install_active_library(state, std::move(*selection));
    return std::string("Đã mở khóa thư viện");
}

namespace {

// Step 3 of the opening: the catalog's entry for the store. False when the migration must
// not run (the catalog was not confirmed or not saved).
bool reconcile_default_catalog_entry(LibraryState& state, const CatalogSource& identity) {
    CatalogFile catalog = catalog_or_unreadable(state.libraries_dir);
    // The catalog has just been read again and must have the source seen when the store was
    // chosen; otherwise saving it now could mix two states of the catalog.
    if (!(catalog.source == identity)) {
        state.notice = "Catalog vừa thay đổi; mở lại thư viện. Giữ nguyên catalog.";
        return false;
    }
    const std::string uuid = library_identity_text(state.active);
    const std::string token = library_privacy_token(state.active);
    auto def = std::find_if(catalog.libraries.begin(), catalog.libraries.end(),
                            [](const CatalogEntry& e) { return e.role == "default"; });
    if (def != catalog.libraries.end()) {
        // An entry for another file or id is left alone: updating it would put this store's data
        // under the other's name.
        if (def->uuid != uuid || state.libraries_dir / def->file != *state.active_path) {
            state.notice = "Danh mục không khớp kho đang mở; giữ nguyên metadata của kho khác.";
            return false;
        }
        def->open_with = token;
        def->uuid = uuid;
        def->file = store_file_name(*state.active_path);
    } else {
        catalog.libraries.insert(catalog.libraries.begin(), CatalogEntry{.uuid = uuid,
                                                                         .file = store_file_name(*state.active_path),
                                                                         .name = std::string(kPersonalStoreName),
                                                                         .role = "default",
                                                                         .suggest = true,
                                                                         .open_with = token});
    }
    if (auto saved = save_catalog_file(state.libraries_dir, catalog); !saved) {
        state.notice = saved.error();
        return false;
    }
    return true;
}

// Loose files: an extension of exactly "tsm" after a dot that is not the name's first byte.
bool is_loose_tsm_name(const std::string& name) {
    // a.tsm passes; .tsm has its dot at 0, a.TSM differs in case and a.tsm.bak ends in bak, so
    // these three do not.
    const auto dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "tsm") == 0;
}

// The whole regular file, not following a final link; a failure's text.
std::expected<std::string, std::string> read_loose_file(const fs::path& path) {
    int fd = -1;
    do {
        // Without O_NONBLOCK the open of a named pipe would wait for a writer; this way it returns
        // and the fstat test refuses the pipe.
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP) return std::unexpected(std::string("không phải tệp thường"));
        return std::unexpected(base::system_error_text(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(std::string("không phải tệp thường"));
    }
    if (static_cast<std::uint64_t>(st.st_size) > kLooseFileMaxBytes) {
        ::close(fd);
        return std::unexpected(
            std::string("File nguồn vượt 64 MiB; chia nguồn thành nhiều file. Kho .tsb không có giới hạn này."));
    }
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return std::unexpected(base::system_error_text(err));
        }
        // The file shrank after fstat: the loop stops and the text is cut to the bytes that came.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    ::close(fd);
    return bytes;
}

// One loose file into the store: its failure's text, or nothing.
std::optional<std::string> migrate_one_loose_file(tsb::TsbLibrary& lib, const fs::path& path, const std::string& stem) {
    // Reads, parses, checks the starting position, fills in the coordinate moves from the written
    // ones and only then adds the record, so a file that fails before the last step adds nothing.
    auto bytes = read_loose_file(path);
    if (!bytes) return bytes.error();
    auto rec = record::read_tsm_bytes(*bytes);
    if (!rec) return record::tsm_error_message(rec.error());
    if (auto ok = core::parse_fen_one_general_each(rec->start_fen); !ok)
        return fmt::format("nước {}: {}", 0, ok.error());
    if (auto ok = record::fill_tree_uci_from_san(rec->root, rec->start_fen); !ok)
        return fmt::format("nước {}: {}", ok.error().counter, ok.error().message);
    rec->meta.source_metadata.insert_or_assign("legacy.tsm_key", stem);
    auto added = tsb::add_game_record(lib, std::move(*rec), tsb::AddOptions{});
    if (!added) return tsb_text(added.error());
    return std::nullopt;
}

std::int64_t seconds_since_epoch() {
    const auto s =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return s < 0 ? 0 : s;
}

// Moves the games of the old loose-file folder into the active store once. The order guards the
// source: add, commit, rename the folder, and only then mark the catalog done. Stopping before the
// rename leaves the folder in place for the next opening to go through again.
void migrate_loose_tsm_files(LibraryState& state, const fs::path& old_folder) {
    CatalogFile catalog = catalog_or_unreadable(state.libraries_dir);
    if (auto it = catalog.migrations.find("tsm_folder"); it != catalog.migrations.end() && it->second == "done") return;
    struct stat st {};
    // No folder means nothing to move; the catalog is not marked, so a folder that turns up later
    // is still taken in.
    if (::stat(old_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;

    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(old_folder, ec);
    if (ec) {
        state.notice = base::system_error_text(ec.value());
        return;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            state.notice = base::system_error_text(ec.value());
            return;
        }
        std::error_code type_ec;
        const auto type = it->symlink_status(type_ec).type();
        if (type_ec || type != fs::file_type::regular) continue;  // folders, links and the like
        if (is_loose_tsm_name(it->path().filename().native())) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());

    tsb::TsbLibrary& lib = state.active;
    std::size_t migrated = 0;
    std::vector<std::string> failures;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string stem = base::utf8_lossy(files[i].stem().native());
        if (auto failed = migrate_one_loose_file(lib, files[i], stem))
            failures.push_back(fmt::format("{}: {}", stem, *failed));
        else
            ++migrated;
        // Commits after each full batch: were the constant 100, that is at i = 99, 199 and so on,
        // after the 100th and 200th file. The commit after the loop covers the remainder.
        if (i % kLooseMigrationCommitEvery == kLooseMigrationCommitEvery - 1) {
            if (auto c = tsb::commit_tsb_library(lib); !c) {
                state.notice = tsb_text(c.error());
                return;
            }
        }
    }
    // Must succeed before the rename, or the folder would be set aside while the last games were
    // still uncommitted.
    if (auto c = tsb::commit_tsb_library(lib); !c) {
        state.notice = tsb_text(c.error());
        return;
    }
    const fs::path moved = old_folder.parent_path() / fmt::format("library.migrated-{}", seconds_since_epoch());
    if (::rename(old_folder.c_str(), moved.c_str()) != 0) {
        state.notice = fmt::format("Đã chuyển {} kỳ phổ nhưng không đổi tên được thư mục cũ: {}", migrated,
                                   base::system_error_text(errno));
        return;
    }
    // If the save after this fails, the folder has already gone from its old name and the next
    // opening stops at the directory test.
    catalog.migrations.insert_or_assign("tsm_folder", "done");
    if (auto saved = save_catalog_file(state.libraries_dir, catalog); !saved) state.notice = saved.error();
    if (migrated > 0 || !failures.empty()) {
        std::string suffix;
        if (!failures.empty())
            suffix = fmt::format(" {} file lỗi vẫn nằm ở đó: {}", failures.size(), fmt::join(failures, "; "));
        state.notice = fmt::format("Đã chuyển {} kỳ phổ sang kho mới. Bản cũ giữ tại {}.{}", migrated, path_text(moved),
                                   suffix);
    }
}

void auto_compact_library(LibraryState& state) {
    const std::uint64_t reclaimable = state.active.container.manifest.dead_bytes;
    auto length = state.active.container.storage->len();
    if (!length) return;
    const std::uint64_t n = *length;  // reclaimable / max(n, 1) >= 0.3 in single precision, n >= 1 MiB
    if (store_worth_compacting(reclaimable, n)) (void)optimize_library_file(state);
}

}  // namespace

// The order matters: the catalog entry is settled first, since migration writes to the same
// catalog; compaction follows the commits of the migration; and the list is built last so that it
// can show the games brought in.
void open_personal_library(LibraryState& state, const fs::path& old_folder,
                           const std::optional<CatalogSource>& catalog_identity) {
    if (!state.active_path) {
        refresh_library_game_list(state);
        return;
    }
    // Without a confirmed catalog neither the entry nor the migration is touched, but the
    // remaining steps still run.
    if (!catalog_identity) {
        state.notice = "Chưa xác nhận catalog đang mở";
    } else if (reconcile_default_catalog_entry(state, *catalog_identity)) {
        migrate_loose_tsm_files(state, old_folder);
    }
    open_catalog_libraries(state);
    auto_compact_library(state);
    refresh_library_game_list(state);
}

void open_catalog_libraries(LibraryState& state) {
    const CatalogFile catalog = catalog_or_unreadable(state.libraries_dir);
    for (const auto& e : catalog.libraries) {
        // The default library is already in state.active, and entries with another open_with need
        // something this loop does not have.
        if (e.role == "default" || e.open_with != "app") continue;
        // Read-write, with no read-only fallback: a file that cannot be written is reported.
        const fs::path path = state.libraries_dir / e.file;
        int fd = -1;
        do {
            fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        tsb::TsbResult<tsb::TsbLibrary> lib = fd >= 0 ? tsb::open_tsb_library(tsb::file_storage_from_fd(fd),
                                                                              tsb::OpenCredentials(),
                                                                              tsb::OpenMode::Auto, false)
                                                      : tsb::TsbResult<tsb::TsbLibrary>(
                                                            std::unexpected(tsb::tsb_error_from_io(errno)));
        if (!lib) {
            state.notice = fmt::format("Không mở được {}: {}", e.name, tsb_text(lib.error()));
            continue;
        }
        state.catalog_libraries.push_back(std::move(*lib));
    }
}

// --- games -----------------------------------------------------------------------------------

std::expected<ResolvedGameKey, std::string> resolve_game_key(LibraryState& state, std::string_view key) {
    // A key is a game id for the active library, or a library id, a slash and a game id. The
    // pointer returned refers into the state and holds only until its libraries are replaced or
    // the catalog list grows.
    tsb::TsbLibrary* lib = &state.active;
    std::string_view game = key;
    if (const auto slash = key.find('/'); slash != std::string_view::npos) {
        const std::string_view part = key.substr(0, slash);
        game = key.substr(slash + 1);
        // Cleared first, so an unknown library id ends in an error instead of falling back to the
        // active store.
        lib = nullptr;
        if (library_identity_text(state.active) == part) {
            lib = &state.active;
        } else {
            for (auto& other : state.catalog_libraries)
                if (library_identity_text(other) == part) {
                    lib = &other;
                    break;
                }
        }
        if (!lib) return std::unexpected(std::string("Thư viện chưa mở"));
    }
    const auto id = tsb::uuid_from_text(game);
    if (!id) return std::unexpected(std::string("Khóa kỳ phổ không hợp lệ"));
    return ResolvedGameKey{lib, *id};
}

std::expected<record::CanonicalRecord, std::string> open_library_game(LibraryState& state, std::string_view key,
                                                                      const std::optional<record::NodeId>& node) {
    auto resolved = resolve_game_key(state, key);
    if (!resolved) return std::unexpected(resolved.error());
    auto rec = tsb::paged_record_view(*resolved->library, tsb::uuid_to_text(resolved->game_id), node);
    if (!rec) return std::unexpected(tsb::format_tsb_error_code(rec.error()));
    validate_record_moves(*rec);
    return std::move(*rec);
}

// Walks the tree with a stack of its own, so a long line of moves does not deepen the call stack.
// Each entry carries the board before its node's children and the side to move. Node pointers stay
// valid because the walk changes texts but no child list. A starting position that does not parse
// leaves the record as it is.
void validate_record_moves(record::CanonicalRecord& record) {
    auto position = core::parse_fen_position(record.start_fen);
    if (!position) return;
    struct Pending {
        std::vector<core::Piece> pieces;
        record::RecordNode* node;
        core::Side side;
    };
    std::vector<Pending> stack;
    stack.push_back({std::move(position->pieces), &record.root, position->side_to_move});
    while (!stack.empty()) {
        Pending at = std::move(stack.back());
        stack.pop_back();
        for (record::RecordNode& child : at.node->children) {
            const std::string& m = child.move_uci;
            const core::Piece* mover = nullptr;
            int to_file = 0, to_rank = 0;
            // Files a to i map to 0 to 8 and ranks count down from 9: h2e2 goes from file 7, rank
            // 7 to file 4, rank 7. The length is tested first, which makes the indexing valid.
            if (m.size() == 4 && m[0] >= 'a' && m[0] <= 'i' && m[2] >= 'a' && m[2] <= 'i' && m[1] >= '0' &&
                m[1] <= '9' && m[3] >= '0' && m[3] <= '9') {
                const int from_file = m[0] - 'a', from_rank = 9 - (m[1] - '0');
                to_file = m[2] - 'a';
                to_rank = 9 - (m[3] - '0');
                const core::Piece* p = core::piece_on(at.pieces, from_file, from_rank);
                if (p && p->side == at.side && core::is_legal_move(at.pieces, *p, to_file, to_rank)) mover = p;
            }
            if (!mover) {
                // An unplayable move keeps the wording it has, or shows its raw text.
                if (!child.move_san) child.move_san = child.move_uci;
                continue;  // nothing below an unplayable move is walked
            }
            const core::Move move{static_cast<std::uint8_t>(to_file), static_cast<std::uint8_t>(to_rank), mover->id};
            // Worded from the board before the move, as the notation describes the piece where it
            // stands. An existing wording is replaced.
            child.move_san = core::format_move_vietnamese(at.pieces, move);
            // A fresh board for each child, so siblings all start from the parent's position.
            std::vector<core::Piece> next = core::with_move_applied(at.pieces, move);
            stack.push_back({std::move(next), &child, core::opponent(at.side)});
        }
    }
}

std::expected<void, std::string> commit_library_changes(LibraryState& state) {
    if (!state.active_path) return std::unexpected(state.open_error.value_or(std::string(kStoreNotOpen)));
    if (auto c = tsb::commit_tsb_library(state.active); !c)
        return std::unexpected(tsb::format_tsb_error_code(c.error()));
    refresh_library_game_list(state);
    return {};
}

std::expected<std::string, std::string> save_session_game_to_library(LibraryState& state, std::string_view game_id,
                                                                     const record::CanonicalRecord& session_record) {
    if (!state.active_path) return std::unexpected(state.open_error.value_or(std::string(kStoreNotOpen)));
    // A page holds part of a tree, and saving it as the whole would drop the branches it lacks.
    if (auto it = session_record.meta.extra.find("tsb.paged");
        it != session_record.meta.extra.end() && it->second.if_bool() && *it->second.if_bool())
        return std::unexpected(
            std::string("Đây là trang đọc của cây lớn. Ghi chú dùng API từng node; không lưu trang thay toàn cây."));
    // A copy, because the moves filled in below and the cleared id must not reach the session's
    // record.
    record::CanonicalRecord rec = session_record;
    if (auto ok = core::parse_fen_one_general_each(rec.start_fen); !ok)
        return std::unexpected(fmt::format("Nước {}: {}", 0, ok.error()));
    if (auto ok = record::fill_tree_uci_from_san(rec.root, rec.start_fen); !ok)
        return std::unexpected(fmt::format("Nước {}: {}", ok.error().counter, ok.error().message));

    tsb::TsbLibrary& lib = state.active;
    std::string result_id;
    const auto id = tsb::uuid_from_text(game_id);
    // A live record under this id has its tree replaced. An id that does not read, or that has no
    // live record, leads to an add, and the id returned may then differ from the one asked for.
    if (id && tsb::has_live_record(lib, tsb::uuid_to_text(*id))) {
        if (auto s = tsb::save_record_tree(lib, *id, std::move(rec)); !s) {
            if (s.error().kind == TsbErrorKind::DuplicateContent)
                return std::unexpected(std::string("Kho đã có một ván giống hệt ván này"));
            return std::unexpected(tsb::format_tsb_error_code(s.error()));
        }
        result_id = tsb::uuid_to_text(*id);
    } else {
        rec.game_id.reset();
        auto added = tsb::add_game_record(lib, std::move(rec), tsb::AddOptions{});
        if (!added) return std::unexpected(tsb::format_tsb_error_code(added.error()));
        result_id = added->game_id;
        // The same game lies in the trash: instead of a second copy, that record is restored and
        // its id returned.
        if (added->kind == tsb::AddOutcome::Kind::DuplicateInTrash) {
            const auto restore = tsb::uuid_from_text(added->game_id);
            if (!restore) return std::unexpected(std::string("id không hợp lệ"));
            const tsb::Uuid ids[] = {*restore};
            if (auto s = tsb::change_trash_state(lib, ids, tsb::TrashOp::Restore); !s)
                return std::unexpected(tsb::format_tsb_error_code(s.error()));
        }
    }
    if (auto c = commit_library_changes(state); !c) return std::unexpected(c.error());
    return result_id;
}

// A row counts when its trimmed title and one of its tags both match exactly; the keys keep the
// order of the rows.
std::vector<std::string> collect_my_game_keys(std::span<const GameListRow> rows) {
    std::vector<std::string> keys;
    for (const auto& row : rows) {
        if (base::trim_white_space(row.summary.title) != "Ván của tôi") continue;
        if (std::find(row.summary.tags.begin(), row.summary.tags.end(), "Của tôi") == row.summary.tags.end()) continue;
        keys.push_back(row.key);
    }
    return keys;
}

}  // namespace velqa::app

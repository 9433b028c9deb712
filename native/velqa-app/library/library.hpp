// The library workspace: the application's hold on its game libraries. App owns exactly one
// LibraryState: the active library (the personal store, or the in-memory "Kho tạm" when the
// store cannot be used), the other catalog libraries that open without a password, the
// cached game list of the active library and the texts that report on them.
//
// Everything here runs on the interface thread that owns the state; nothing shows anything
// itself: texts are returned or left in `open_error` / `notice`. Failures never stop the
// workspace: at start they put it on the temporary store, later they end up in `notice`.
// The temporary store is never written to disk; `active_path` is absent exactly while it is
// active. Dropping the state releases every library and its file lock.
#pragma once

#include "velqa-app/library/catalog.hpp"
#include "velqa-app/library/header_cache.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/library_info.hpp"

#include "velqa-record/record.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::tsb {
struct BookHandle;
}

namespace velqa::app {

inline constexpr std::string_view kLibrariesFolderName = "libraries";
inline constexpr std::string_view kLooseGamesFolderName = "library";
inline constexpr std::string_view kPersonalStoreFile = "Kho cá nhân.v2.tsb";
inline constexpr std::string_view kOlderPersonalStoreFile = "Kho cá nhân.tsb";
inline constexpr std::string_view kPersonalStoreName = "Kho cá nhân";
inline constexpr std::string_view kTemporaryStoreName = "Kho tạm";
inline constexpr std::size_t kGameListRows = 500;
inline constexpr std::size_t kLooseMigrationCommitEvery = 500;
// Loose files above this are refused, like the import walk refuses them.
inline constexpr std::uint64_t kLooseFileMaxBytes = 64ull * 1024 * 1024;

inline constexpr std::string_view kNeedsPassword = "kho cần mật khẩu";
inline constexpr std::string_view kHeldByAnotherWindow = "kho đang được một cửa sổ khác mở để ghi";
inline constexpr std::string_view kStoreNotOpen = "Kho chưa được mở để lưu dữ liệu";

// One row of the cached game list, made from the record's summary.
struct GameListRow {
    std::string key;             // the game key (the game id text: rows are of the active library)
    tsb::RecordSummary summary;  // identity, header texts (title, players...), tags and flags
    std::string date_text;       // "2023.05.07", "2023.05", "2023" or empty
};

struct LibraryState {
    std::filesystem::path libraries_dir;
    tsb::TsbLibrary active;
    // In catalog order; a library is recognised by its file id.
    std::vector<tsb::TsbLibrary> catalog_libraries;
    std::vector<GameListRow> game_list;                                 // of `active`, newest first, at most 500
    std::vector<std::shared_ptr<const tsb::BookHandle>> private_books;  // the opening books' part fills it
    std::optional<std::filesystem::path> active_path;                   // absent: the temporary store is active
    std::optional<std::string> open_error;                              // why the personal store is not active
    std::optional<std::string> notice;                                  // the latest notice; each replaces the last
    std::optional<std::string> private_books_error;                     // the opening books' part owns it
    bool needs_password = false;                                        // only while the temporary store is active
    bool bulk_import = false;  // set by an import between its first and last commit
    HeaderCacheMark header_cache;  // the active library's header cache, once looked at
};

// The active library's header cache in the data directory; none for the temporary store.
HeaderCacheMark* header_cache_of(LibraryState& state);

struct LibrarySelection {
    tsb::TsbLibrary library;
    std::filesystem::path path;
    std::optional<std::string> notice;
    CatalogSource catalog_identity;
    bool fresh = false;  // the store was just made from an older one
};

// 32 lower-case hex digits grouped 8-4-4-4-12: the catalog `uuid` and the library part of
// game keys.
std::string library_identity_text(const tsb::TsbLibrary& lib);
// "password" when the container holds a password key slot, else "app".
std::string library_privacy_token(const tsb::TsbLibrary& lib);
bool is_temporary_store(const LibraryState& state);

// The in-memory "Kho tạm": unencrypted, never on disk.
tsb::TsbLibrary make_temporary_store();

// Never fails: without a usable personal store the workspace runs on the temporary store
// with `open_error` set.
LibraryState open_library_workspace(const std::filesystem::path& data_dir);

// The personal store's file (not checked to exist): the catalog's "default" entry, else
// "Kho cá nhân.v2.tsb", else "Kho cá nhân.tsb", else the first name (to be created).
std::expected<std::filesystem::path, std::string> personal_store_path(const std::filesystem::path& libraries_dir);

// Opens a library file to become the active library. `allow_create_and_migrate` is true at
// start and on unlocking the personal store, false for a catalog library chosen from a search
// hit. The file opened is checked to be the one examined: a path swapped in between is
// refused. On failure the file and its lock are released.
std::expected<LibrarySelection, std::string> select_active_library(const std::filesystem::path& libraries_dir,
                                                                   const std::filesystem::path& path,
                                                                   const std::optional<std::string>& password,
                                                                   bool allow_create_and_migrate);

// Opens `path` read-write without following a final link, and only when it is still the
// regular file `seen` describes (same device and inode): a file swapped in after the check is
// refused. The descriptor, or the text.
std::expected<int, std::string> open_examined_store(const std::filesystem::path& path, const struct stat& seen);

// Makes the selection the active library and runs open_personal_library.
void install_active_library(LibraryState& state, LibrarySelection selection);

// The library screen's unlock: the personal store opened with `password` becomes the active
// library. "Đã mở khóa thư viện", or the failure ("Sai mật khẩu" while the store still refuses
// the password; any other text unchanged), the temporary store staying active.
std::expected<std::string, std::string> unlock_personal_store(LibraryState& state, std::string_view password);

// The steps after every opening of the personal store: its catalog entry, the one-time
// migration of loose TSM files from `old_folder`, the other catalog libraries, automatic
// compaction and the game list. Changes only `notice`, `catalog_libraries`, `game_list`
// and the store's contents.
void open_personal_library(LibraryState& state, const std::filesystem::path& old_folder,
                           const std::optional<CatalogSource>& catalog_identity);

// Opens the catalog entries of role other than "default" that open with "app".
void open_catalog_libraries(LibraryState& state);

// --- games -----------------------------------------------------------------------------------

// A key "<library identity>/<game id>" or "<game id>" (the active library).
struct ResolvedGameKey {
    tsb::TsbLibrary* library = nullptr;
    tsb::Uuid game_id{};
};
std::expected<ResolvedGameKey, std::string> resolve_game_key(LibraryState& state, std::string_view key);

// The record (or, for a tree too large to load, the bounded view around `node`) with its
// moves' shown texts prepared.
std::expected<record::CanonicalRecord, std::string> open_library_game(LibraryState& state, std::string_view key,
                                                                      const std::optional<record::NodeId>& node);

// Sets every playable move's `move_san` to its Vietnamese text; below the first move that
// does not play, nodes keep their texts. Walks with an explicit stack.
void validate_record_moves(record::CanonicalRecord& record);

// Saves the session's game: over the record named by `game_id` when the active library has
// it, else as a new game. Commits; returns the game id text.
std::expected<std::string, std::string> save_session_game_to_library(LibraryState& state, std::string_view game_id,
                                                                     const record::CanonicalRecord& record);

// Commits the active library and refreshes the game list.
std::expected<void, std::string> commit_library_changes(LibraryState& state);

// Keys of the rows titled "Ván của tôi" (trimmed) and tagged "Của tôi", in row order.
std::vector<std::string> collect_my_game_keys(std::span<const GameListRow> rows);

}  // namespace velqa::app

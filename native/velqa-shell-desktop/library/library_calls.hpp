// What record editing asks of the active library, in one narrow interface: open a game
// (or a bounded page of a large one), store the session's game, look a folder up, move
// stored games into a folder, commit, and load whole records for export. The library
// workspace implements it over its open container; tests hand in a double.
//
// Every call runs on the main thread while the caller holds the library for the whole
// action; failures are the Vietnamese texts the user sees.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-record/session.hpp"
#include "velqa-tsb/entropy.hpp"

namespace velqa::app {
struct LibraryState;
}

namespace velqa::shell {

inline constexpr std::string_view kLibraryNotOpen = "Kho chưa được mở để lưu dữ liệu";
inline constexpr std::string_view kLibraryDuplicateGame = "Kho đã có một ván giống hệt ván này";
inline constexpr std::string_view kLibraryPagedSave =
    "Đây là trang đọc của cây lớn. Ghi chú dùng API từng node; không lưu trang thay toàn cây.";
// The meta key of a session that holds a read page of a large tree.
inline constexpr std::string_view kPagedMetaKey = "tsb.paged";

struct LibraryFolderState {
    bool removed = false;
};

class RecordLibrary {
public:
    virtual ~RecordLibrary() = default;

    // The game under `key`; with `bounded` a large tree comes as a page around `node`.
    virtual std::expected<record::Session, std::string> open_library_game(std::string_view key, bool bounded,
                                                                          const record::NodeId& node) = 0;
    // Stores the session's game: a new key when `key` is empty, else the same one.
    virtual std::expected<std::string, std::string> save_session_game_to_library(std::string_view key,
                                                                                 const record::Session& session) = 0;
    // The folder cache's entry for `folder` (loaded on first use); none when there is no such folder.
    virtual std::optional<LibraryFolderState> folder(std::uint32_t folder) = 0;
    // The names of the folder and its ancestors, the folder first.
    virtual std::vector<std::string> folder_ancestry(std::uint32_t folder) = 0;
    virtual std::expected<void, std::string> move_records_to_folder(std::span<const tsb::Uuid> games,
                                                                    std::uint32_t folder) = 0;
    virtual std::expected<void, std::string> commit_library_changes() = 0;
    virtual std::expected<std::vector<record::CanonicalRecord>, std::string> load_games_for_export(
        std::span<const std::string> keys, bool export_allowed) = 0;
};

// No library open: every write and read fails with "Kho chưa được mở để lưu dữ liệu".
class NoRecordLibrary final : public RecordLibrary {
public:
    std::expected<record::Session, std::string> open_library_game(std::string_view, bool,
                                                                  const record::NodeId&) override;
    std::expected<std::string, std::string> save_session_game_to_library(std::string_view,
                                                                         const record::Session&) override;
    std::optional<LibraryFolderState> folder(std::uint32_t) override;
    std::vector<std::string> folder_ancestry(std::uint32_t) override;
    std::expected<void, std::string> move_records_to_folder(std::span<const tsb::Uuid>, std::uint32_t) override;
    std::expected<void, std::string> commit_library_changes() override;
    std::expected<std::vector<record::CanonicalRecord>, std::string> load_games_for_export(std::span<const std::string>,
                                                                                           bool) override;
};

// The library workspace's active library.
class WorkspaceRecordLibrary final : public RecordLibrary {
public:
    explicit WorkspaceRecordLibrary(app::LibraryState& state) : state_(state) {}
    std::expected<record::Session, std::string> open_library_game(std::string_view key, bool bounded,
                                                                  const record::NodeId& node) override;
    std::expected<std::string, std::string> save_session_game_to_library(std::string_view key,
                                                                         const record::Session& session) override;
    std::optional<LibraryFolderState> folder(std::uint32_t folder) override;
    std::vector<std::string> folder_ancestry(std::uint32_t folder) override;
    std::expected<void, std::string> move_records_to_folder(std::span<const tsb::Uuid> games,
                                                            std::uint32_t folder) override;
    std::expected<void, std::string> commit_library_changes() override;
    std::expected<std::vector<record::CanonicalRecord>, std::string> load_games_for_export(
        std::span<const std::string> keys, bool export_allowed) override;

private:
    app::LibraryState& state_;
};

// A session around a stored record: the root current (or `node` when the record holds it),
// the generator seeded, `key` as its library key.
record::Session session_for_record(record::CanonicalRecord record, std::string_view key,
                                   const std::optional<record::NodeId>& node);

// Whether the record is a read page of a large tree (meta "tsb.paged" is the boolean true).
bool record_is_paged(const record::CanonicalRecord& record);

}  // namespace velqa::shell

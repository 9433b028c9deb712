// The library screen's commands. A control that changes something appends a LibraryCommand
// to the frame's list; after the frame the shell hands each one, in order, to
// handle_library_command with the screen's state and the library workspace, then drops the
// cached view. The handler answers what is left for the shell to do (a LibraryOutcome) or
// the Vietnamese text of the failure.
//
// Commands that change the library end in commit_library_changes; when that commit fails its
// text is the answer. A loop over games stops at the first failing game and keeps the edits
// made before it. Everything runs on the interface thread, between frames.
#pragma once

#include "velqa-screens/common/actions.hpp"
#include "velqa-screens/library/library_view.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velqa::screens {

// Game-key texts: ASCII, dashes ignored, exactly 32 hex digits left.
using GameKeys = std::vector<std::string>;

// Formats by the ExportFormat code of the screens' actions: "tsm", "pgn", "xqf", "cbl".
std::string_view export_extension(std::uint8_t format);  // "" past the table

struct LibraryCommand {
    struct SetFilter { LibraryFilter filter; };
    struct ToggleFolderExpanded { std::uint32_t folder = 0; };
    struct SearchAllLibraries { std::string query; };
    struct OpenSearchHit { app::CatalogSearchHit hit; };
    struct OpenGame { std::string key; };
    struct EditGame { std::string key; };
    struct ClosePreview {};
    struct DuplicateGame { std::string key; };
    struct SetStars { GameKeys keys; std::uint8_t stars = 0; };
    struct AddTag { GameKeys keys; std::string tag; };
    struct RemoveTag { GameKeys keys; std::string tag; };
    struct TrashGames { GameKeys keys; };
    struct RestoreGames { GameKeys keys; };
    struct PurgeGames { GameKeys keys; };
    struct EmptyTrash {};
    struct KeepBothDuplicates { GameKeys keys; };
    struct MoveGamesToFolder { GameKeys keys; std::uint32_t folder = 0; };
    struct RemoveGamesFromFolder { GameKeys keys; std::uint32_t folder = 0; };
    struct CreateFolder { std::string name; std::optional<std::uint32_t> parent; };
    struct RenameFolder { std::string name; std::uint32_t folder = 0; };
    struct MoveFolder { std::uint32_t folder = 0; std::optional<std::uint32_t> parent; };
    struct DeleteFolder { std::uint32_t folder = 0; bool trash_orphans = false; };
    struct SaveSmartFolder { std::string name; };
    struct ImportGames {};
    struct ImportBook { std::optional<std::uint8_t> kind; };
    struct SetImportEncoding { std::optional<std::uint8_t> encoding; };
    struct SetBookFlipped { std::string book; std::uint8_t choice = 0; };
    struct InspectBook { std::string book; std::optional<std::vector<std::uint8_t>> cursor; };
    struct InspectGameSource { std::string key; std::uint64_t cursor = 0; };
    struct InspectSourceBytes { std::string source; std::string offset; };
    struct ImportBookinfoGame { std::string book; std::string fen; std::uint64_t game = 0; };
    struct StartRepair { std::optional<std::string> password; };
    struct RepairLibrary { std::string catalog_id; std::optional<std::string> password; };
    struct ShowRepairReport {};
    struct ShowRepairCandidates { std::string candidate; std::uint64_t page = 0; };
    struct CloseInspector {};
    struct UpdateBook { std::string book; std::int64_t position = 0; bool enabled = true; };
    struct ExportStore { std::optional<std::string> password; };
    struct ExportGames { GameKeys keys; std::uint8_t format = 0; };
    struct SetPassword { std::optional<std::string> password; };
    struct UnlockLibrary { std::string password; };
    struct OptimizeLibrary {};
    struct DismissNotice {};

    // The order is the dispatch order and the tag the screen writes (index()).
    using Variant =
        std::variant<SetFilter, ToggleFolderExpanded, SearchAllLibraries, OpenSearchHit, OpenGame, EditGame,
                     ClosePreview, DuplicateGame, SetStars, AddTag, RemoveTag, TrashGames, RestoreGames, PurgeGames,
                     EmptyTrash, KeepBothDuplicates, MoveGamesToFolder, RemoveGamesFromFolder, CreateFolder,
                     RenameFolder, MoveFolder, DeleteFolder, SaveSmartFolder, ImportGames, ImportBook,
                     SetImportEncoding, SetBookFlipped, InspectBook, InspectGameSource, InspectSourceBytes,
                     ImportBookinfoGame, StartRepair, RepairLibrary, ShowRepairReport, ShowRepairCandidates,
                     CloseInspector, UpdateBook, ExportStore, ExportGames, SetPassword, UnlockLibrary,
                     OptimizeLibrary, DismissNotice>;
    Variant value;

    LibraryCommand() = default;
    template <class T>
        requires std::is_constructible_v<Variant, T&&>
    LibraryCommand(T&& v) : value(std::forward<T>(v)) {}
    // Passwords carried by a command are wiped when it goes.
    LibraryCommand(const LibraryCommand&) = default;
    LibraryCommand(LibraryCommand&&) = default;
    LibraryCommand& operator=(const LibraryCommand&) = default;
    LibraryCommand& operator=(LibraryCommand&&) = default;
    ~LibraryCommand();
    std::size_t tag() const { return value.index(); }
};
inline constexpr std::size_t kLibraryCommandCount = std::variant_size_v<LibraryCommand::Variant>;
static_assert(kLibraryCommandCount == 43);

struct LibraryOutcome {
    struct Done {};
    struct Message { std::string text; };
    struct OpenGame { std::string key; bool edit = false; };
    struct ImportGames {};
    struct SetImportEncoding { std::optional<std::uint8_t> encoding; };
    struct ImportBook { std::optional<std::uint8_t> kind; };
    struct ExportStore { std::optional<std::string> password; };
    struct SaveExport { std::string file_name; std::string bytes; };
    using Variant = std::variant<Done, Message, OpenGame, ImportGames, SetImportEncoding, ImportBook, ExportStore,
                                 SaveExport>;
    Variant value;

    LibraryOutcome() = default;
    template <class T>
        requires std::is_constructible_v<Variant, T&&>
    LibraryOutcome(T&& v) : value(std::forward<T>(v)) {}
    LibraryOutcome(const LibraryOutcome&) = default;
    LibraryOutcome(LibraryOutcome&&) = default;
    LibraryOutcome& operator=(const LibraryOutcome&) = default;
    LibraryOutcome& operator=(LibraryOutcome&&) = default;
    ~LibraryOutcome();
};

using LibraryResult = std::expected<LibraryOutcome, std::string>;

// The 16-byte ids of the keys in order, or "Khóa kỳ phổ không hợp lệ".
std::expected<std::vector<tsb::Uuid>, std::string> game_keys_to_ids(const GameKeys& keys);
// Below 1 MiB "{:.0} KiB", else "{:.1} MiB".
std::string library_size_text(std::uint64_t bytes);

// Where a password change can be stopped in tests: "index", "password", "commit", "privacy"
// (the written steps, in order) and, for a change through a copy, "copy", "verify",
// "rename", "flush". A failure returned there stands for that step's failure.
struct PasswordSteps {
    std::function<std::expected<void, std::string>(std::string_view step)> fail_at;
};
// SetPassword's arm: none removes the password.
LibraryResult change_library_password(LibraryViewState& state, app::LibraryState& library,
                                      const std::optional<std::string>& password, const PasswordSteps& steps);

LibraryResult handle_library_command(LibraryViewState& state, app::LibraryState& library, LibraryCommand command);

}  // namespace velqa::screens

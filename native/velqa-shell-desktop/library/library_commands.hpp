// The file-dialog steps of the library screen's commands: the library screen decides what
// a command means (handle_library_command); this carries out the dialog it asks for —
// import records, import books, export the library, export one game — and hands back the
// status text to show.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velqa-screens/library/library_commands.hpp"
#include "velqa-shell-desktop/hosts/root_screens.hpp"
#include "velqa-shell-desktop/library/import_thread.hpp"
#include "velqa-shell-desktop/platform/file_dialog.hpp"

namespace velqa::app {
struct LibraryState;
}

namespace velqa::shell {

// The 17 record extensions of the import dialogs, in their order.
inline constexpr std::string_view kRecordExtensions[] = {"tsb",  "tsm", "cbl",   "cbr",     "xqf", "pgn",
                                                         "cbf",  "txt", "json",  "mxq",     "che", "ccm",
                                                         "html", "htm", "dhtml", "dhtmlxq", "ubb"};
std::vector<std::string> record_extensions();

// An opening-book file whose kind the user must choose.
struct BookQuestion {
    std::string name;
    std::string bytes;
    std::vector<std::uint8_t> kinds;  // BookKind values
    std::size_t selected = 0;
    friend bool operator==(const BookQuestion&, const BookQuestion&) = default;
};

// The library screen's part of the shell state for these steps.
struct LibraryFileState {
    LibraryImportState import;
    std::optional<BookQuestion> book_question;
    std::optional<std::pair<std::string, bool>> status_line;  // text and error flag
    std::string book_status;
};

using screens::LibraryCommand;
using screens::LibraryOutcome;

struct LibraryFileServices {
    std::function<screens::LibraryResult(const LibraryCommand&)> handle_library_command;
    FileDialog dialog;
    std::function<std::expected<std::string, std::string>(const std::filesystem::path&)>
        read_file;  // none: the real read
    std::function<std::string(const std::filesystem::path&)> install_private_book;
    // The matching kinds of a book file (empty: none matched).
    std::function<std::vector<std::uint8_t>(std::string_view name, std::string_view bytes)> detect_book_kind;
    std::function<std::string(std::string_view name, std::string_view bytes, std::optional<std::uint8_t> kind)>
        import_book_with_report;
    // The whole library into a new .tsb file, protected by the password when one is given.
    std::function<std::expected<std::uint64_t, std::string>(const std::filesystem::path&,
                                                            const std::optional<std::string>& password)>
        export_library_to_tsb;
    // The same export started on a worker (true), when the library can be handed over.
    std::function<bool(const std::filesystem::path&, const std::optional<std::string>& password)>
        export_in_background;
    std::function<std::expected<void, std::string>(const std::filesystem::path&, std::string_view)> write_file;
    std::function<void()> close_source_view;  // the screen's open source view and pending command
    // Opens a game of the library in the record screen (in the editor when `edit`).
    std::function<void(std::string_view key, bool edit)> open_game;
};

// What the library screen answered, carried out: messages become the status text, OpenGame
// opens the record screen, the import and export outcomes run their dialogs.
// The status text to show (or none), or an error message.
std::expected<std::optional<std::string>, std::string> run_library_file_command(LibraryFileState& state,
                                                                                const LibraryCommand& command,
                                                                                const LibraryFileServices& services);

// The real steps over the library workspace: zenity for the dialogs, the private books of the
// data directory (`assets_books_dir` the program's own), the library's opening-book sources
// and the export into a new .tsb file. `handle_library_command` is left to the caller.
LibraryFileServices workspace_file_services(app::LibraryState& library,
                                            std::optional<std::filesystem::path> assets_books_dir);

// The book kinds to ask about (several), the one the content decided, or none.
std::vector<std::uint8_t> book_kinds_of_file(std::string_view name, std::string_view bytes);

// Case-insensitive ".tbk".
bool is_private_book_file(const std::filesystem::path& path);

}  // namespace velqa::shell

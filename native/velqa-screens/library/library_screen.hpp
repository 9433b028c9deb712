// The library screen's frame. The shell calls library_screen once per frame while the screen
// is shown, with the screen's own state, a read-only copy of the cached LibraryView and the
// applied filter; the screen draws and returns the frame's commands, which the shell runs in
// order after the frame. The screen never reads or writes the library itself.
//
// A frame is one of: the unlock prompt alone (locked library), a book page, or the manager
// (wide page from 900 points, else the narrow arrangement with its inspection section),
// followed by the trash dialog, the dialog host and the filter synchronisation. Main thread.
#pragma once

#include "velqa-base/json.hpp"
#include "velqa-screens/library/library_commands.hpp"
#include "velqa-screens/library/library_view.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/theme_textures.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velqa::screens {

inline constexpr float kLibraryWideWidth = 900.0f;
inline constexpr double kSearchHoldSeconds = 0.2;

// The open dialog of the library screen; its fields are edited by the dialog's body. The
// password texts are wiped when the value goes.
struct LibraryDialog {
    struct NewFolder { std::string name; std::optional<std::uint32_t> parent; };
    struct RenameFolder { std::string name; std::uint32_t folder = 0; };
    struct DeleteFolder { std::string name; std::uint32_t folder = 0; };
    struct PurgeGames { GameKeys keys; };
    struct EmptyTrash {};
    struct SaveSmartFolder { std::string name; };
    struct TagGames { GameKeys keys; std::string tag; };
    struct ExportStore { std::string password, repeat; bool use_password = false; };
    struct SetPassword { std::string password, repeat; };
    struct RemovePassword {};
    struct LibraryInformation {};
    using Variant = std::variant<NewFolder, RenameFolder, DeleteFolder, PurgeGames, EmptyTrash, SaveSmartFolder,
                                 TagGames, ExportStore, SetPassword, RemovePassword, LibraryInformation>;
    Variant value;

    LibraryDialog() = default;
    template <class T>
        requires std::is_constructible_v<Variant, T&&>
    LibraryDialog(T&& v) : value(std::forward<T>(v)) {}
    LibraryDialog(const LibraryDialog&) = default;
    LibraryDialog(LibraryDialog&&) = default;
    LibraryDialog& operator=(const LibraryDialog&) = default;
    LibraryDialog& operator=(LibraryDialog&&) = default;
    ~LibraryDialog();
    std::size_t kind() const { return value.index(); }
};

std::string_view library_dialog_title(const LibraryDialog& dialog);
// "Xóa thư mục" is as wide as the screen; every other dialog is a card.
bool library_dialog_full_width(const LibraryDialog& dialog);

// Where the wide page's 3D board preview sits, as fractions of the screen.
struct BoardPreviewRect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    friend bool operator==(const BoardPreviewRect&, const BoardPreviewRect&) = default;
};

// The screen's own state between frames, owned by the shell.
struct LibraryScreenState {
    std::optional<double> search_edited_at;  // input time of the last narrow search edit
    ui::ThemeTextures atlases;
    std::string book_search;
    std::string unlock_password;
    std::string inspect_offset;
    std::string bookinfo_fen;
    std::string repair_password;  // kept while the screen is shown, until a repair takes it
    std::optional<std::string> preview_game;
    std::optional<std::string> focused_game;
    std::optional<std::string> selected_book;
    std::optional<std::string> book_popup;
    std::optional<LibraryFilter> edited_filter;
    std::optional<LibraryDialog> dialog;
    std::uint8_t export_format = 0;  // 0 ".tsb", 1 ".tsm", 2 ".pgn", 3 ".xqf", 4 ".cbl"
    std::set<std::string> selected;
    std::uint64_t bookinfo_index = 0;
    std::optional<BoardPreviewRect> board_preview;
    bool leave_requested = false;
    bool home_requested = false;
    bool report_details = false;  // the repair report's data shown under its sentence  // the breadcrumb's "Trang chủ": out of the library to the home menu
    bool export_open = false;
    bool preview_changed = false;
    bool trash_dismissed = false;
    bool book_page_open = false;
    bool folders_visible = false;
    bool inspect_expanded = false;
    std::optional<std::uint8_t> import_encoding;  // none: automatic

    LibraryScreenState() = default;
    LibraryScreenState(const LibraryScreenState&) = default;
    LibraryScreenState& operator=(const LibraryScreenState&) = default;
    ~LibraryScreenState();
};

std::vector<LibraryCommand> library_screen(LibraryScreenState& state, ui::Ui& ui, const LibraryView& view,
                                           const LibraryFilter& applied_filter);

// The shell calls this when the user leaves the screen: typed passwords do not outlive it.
void library_screen_left(LibraryScreenState& state);
// Escape: closes the topmost of the screen's own dialogs (a command's dialog, the export
// choice, the trash dialog); false when none was open.
bool library_screen_escape(LibraryScreenState& state);

// The dialog host: shows `state.dialog` over the screen and lets its body edit it.
void library_dialog_host(LibraryScreenState& state, ui::Context& ctx, const LibraryView& view,
                         std::vector<LibraryCommand>& commands);

// The controls the inspection section shows for a document (read without drawing).
struct InspectionControls {
    std::optional<std::string> book;                    // "book"
    std::optional<std::vector<std::uint8_t>> book_next; // "after" read as bytes
    bool bookinfo = false;                              // the book is a Bookinfo list of the view
    std::vector<std::string> conflicts;                 // sorted, distinct
    std::optional<std::pair<std::string, std::uint64_t>> next_candidates;
    std::optional<std::string> sha;
    std::optional<std::pair<std::string, std::uint64_t>> next_contents;
};
InspectionControls inspection_controls(const base::Json& document, const LibraryView& view);
// An optional "+", then decimal digits only, fitting 64 bits.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

// The document as JSON indented by two spaces per level.
std::string inspector_text(const base::Json& document);

}  // namespace velqa::screens

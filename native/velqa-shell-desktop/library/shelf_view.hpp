// The personal library drawn as shelves, outside the manager: what the shell keeps beside
// the shelf screens' ShelfState, the frame steps of the shelf view (the table in step with
// the library, reading positions saved a second after the last change, the backdrop with the
// viewer showing through, the narrow home laid out here, wide windows and open collections
// handed to the shelf screens), the shelf dialogs with the set-import confirmation, and what
// the shell does with each shelf command's outcome after the frame.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velqa-app/library/shelf.hpp"
#include "velqa-screens/shelf/shelf_commands.hpp"
#include "velqa-screens/shelf/shelf_state.hpp"
#include "velqa-shell-desktop/hosts/root_screens.hpp"
#include "velqa-shell-desktop/library/shelf_board.hpp"
#include "velqa-shell-desktop/platform/file_dialog.hpp"
#include "velqa-ui/geometry.hpp"
#include "velqa-ui/textures.hpp"

namespace velqa::ui {
class Ui;
class Context;
}  // namespace velqa::ui

namespace velqa::app {
struct LibraryState;
}

namespace velqa::shell {

struct App;
struct LibraryImportState;

bool shelf_dialog_is_sheet(screens::ShelfDialog::Kind kind);

// Reading positions, kept in library-reading.json of the data directory.
using Reading = app::Reading;

struct PendingImport {
    std::vector<std::filesystem::path> paths;
    std::string folder_name;
    std::uint32_t mode = 0;
    bool folder = false;      // the paths name folders
    std::uint32_t target = 0;  // the library folder the games go into (0: the top level)
};

// What the shell keeps of the shelf beside the shelf screens' own state: the frame's
// rectangle and chrome, the narrow home's list and footer, and the set import's steps.
struct ShelfHostState {
    std::vector<app::SubshelfEntry> collections;  // the top folders with their set counts
    bool loading = false;                         // the open collection's
    float chrome = 0.0f;                          // c: positive with the navigation chrome
    ui::Rect rect;                                // the shelf rectangle of the last frame
    std::optional<std::array<float, 4>> viewer;   // last frame's board placement, painted around
    float scroll = 0.0f;
    std::uint16_t list_position = 0;
    std::optional<std::string> list_text;
    std::optional<std::string_view> footer_route;  // a key of the footer's table
    // Set import.
    bool progress_dismissed = false;
    std::optional<PendingImport> pending_import;
    std::uint32_t import_mode = 0;
    bool refresh_after_import = false;
    // A new record asked for by the shelf, to be bound for this folder once it opens.
    std::optional<std::uint32_t> compose_in;
    ShelfBoardState board;  // the board lent to the collection view
};

// "shelf-folder", "shelf-cover-green", "shelf-cover-red" or "shelf-cover-blue" from the
// program's theme artwork; none for another name or bytes that do not decode.
std::optional<ui::ImageRgba> built_in_shelf_image(std::string_view name);

// The wide library home over the shelf rectangle, and the shelf dialogs' bodies (inside the
// frame the shell draws): what the slots below hold unless a test puts something else there.
void shelf_home_slot(ui::Ui& ui, screens::ShelfState& state, ui::Rect area, app::LibraryState& library, ui::Rect shelf,
                     bool import_running, std::vector<screens::ShelfCommand>& commands);
void shelf_dialog_slot(ui::Ui& ui, std::string_view title, bool wide, screens::ShelfDialog& dialog,
                       app::LibraryState& library, screens::ShelfState& state, ui::Rect shelf,
                       std::vector<screens::ShelfCommand>& commands, std::optional<screens::ShelfDialog>& next,
                       bool& close);
// The narrow home's scrolling list ("shelf-mobile"): the folder browser of the current tab
// and folder, or the search results. `reset_scroll`: a new filter starts at the top;
// `can_open`: a collection view is there to show what a card opens.
void narrow_shelf_list(ui::Ui& ui, screens::ShelfState& state, ShelfHostState& host, app::LibraryState& library,
                       ui::Rect list, bool reset_scroll, bool import_running, bool can_open);

// The shelf screens' slots (empty: nothing drawn). The wide home and the collection screen
// borrow the library for the frame and append the commands the shell applies after it.
struct ShelfScreens {
    std::function<void(ui::Ui&, screens::ShelfState&, ui::Rect area, app::LibraryState&, ui::Rect shelf,
                       bool import_running, std::vector<screens::ShelfCommand>&)>
        shelf_home_screen = shelf_home_slot;
    std::function<void(ui::Ui&, double time, screens::ShelfState&, ui::Rect area, app::LibraryState&, ui::Rect shelf,
                       bool wide, std::vector<screens::ShelfCommand>&)>
        shelf_collection_screen;
    // Dialog body: title, wide flag, working copy, library, shelf state, shelf rectangle,
    // commands, next dialog, close.
    std::function<void(ui::Ui&, std::string_view, bool, screens::ShelfDialog&, app::LibraryState&, screens::ShelfState&,
                       ui::Rect, std::vector<screens::ShelfCommand>&, std::optional<screens::ShelfDialog>&, bool&)>
        dialog_body = shelf_dialog_slot;
    // Applies one command to the library (tests put a failing one here).
    std::function<screens::ShelfOutcome(screens::ShelfState&, app::LibraryState&, screens::ShelfCommand)>
        apply_command = screens::apply_shelf_command;
    FileDialog native_dialog = zenity_file_dialog;
    // A shelf texture by name, decoded (the program's built-in images).
    std::function<std::optional<ui::ImageRgba>(std::string_view name)> texture_image = built_in_shelf_image;
};

// The collection view over the program's data directory (library-reading.json) and library.
decltype(ShelfScreens::shelf_collection_screen) shelf_collection_slot(App& app);

// Brings the shelf's table up to the active library and lists its top folders.
void refresh_shelf_folders(screens::ShelfState& state, ShelfHostState& host, app::LibraryState& library);
// The items of a page (64 a page) for a tab: 0 the user's own sets and loose games, 1 the
// imported sets not yet placed, 2 the collections read lately (newest first).
inline constexpr std::size_t kShelfPageItems = 64;
std::vector<app::ShelfItem> list_shelf_items(const screens::ShelfState& state, app::LibraryState& library,
                                             std::size_t page, std::uint8_t tab);

// The shelf rectangle: the window clipped to the available rectangle, moved right by the
// navigation width (liquid-light with chrome) or down by c.
ui::Rect shelf_rect(ui::Rect window, ui::Rect available, float chrome, bool liquid_light);
// Step 6 with a viewer reported at (x, y, w, h) fractions of the shelf rectangle: the bands
// above, below, left and right of it, where the backdrop is painted (empty ones skipped).
std::array<ui::Rect, 4> shelf_viewer_bands(ui::Rect shelf, const std::array<float, 4>& viewer);
// The shelf's library context over the program's data directory and library.
screens::ShelfLibrary shelf_library(App& app);
// Step 4: library-reading.json written a second after the last change (retried a second
// after a failure); nothing is written without a data directory.
bool save_shelf_reading(App& app, double now);
// The loop's exit: the reading state is written whatever its age and a pending note saved.
void flush_shelf_on_exit(App& app);
// The narrow home's chips: natural widths (text width + 48) sharing `width` - 16, 8 apart.
std::array<float, 3> shelf_chip_widths(const std::array<float, 3>& text_widths, float width);
// A chip click: another tab resets the shelf's place, scroll, list position and the cached text.
void choose_shelf_filter(screens::ShelfState& state, ShelfHostState& host, screens::ShelfTab tab);
// The footer's chosen key: "home" leaves the shelf, "library" nothing, others wait as the route.
void shelf_footer_choice(ShelfHostState& host, std::string_view key, std::vector<screens::ShelfCommand>& commands);

// The close guard's shelf step: the viewer's pending note is saved now. The failure's
// message, also shown in the shelf's notice dialog, or none; a failed note stays pending, so
// the collection view or the next close tries again.
std::optional<std::string> commit_pending_shelf_edits(App& app);

// The shell's side of one shelf command: applied to the library, then the outcome carried
// out (a message, the import pickers, a new record, the export, the manager, leaving).
void run_shelf_command(App& app, screens::ShelfCommand command);

// Step 8 and 10: the open dialog, then the import progress or confirmation.
void shelf_dialogs(ui::Ui& ui, screens::ShelfState& state, ShelfHostState& host, const ShelfScreens& screens,
                   app::LibraryState& library, LibraryImportState& imports,
                   std::vector<screens::ShelfCommand>& commands);

}  // namespace velqa::shell

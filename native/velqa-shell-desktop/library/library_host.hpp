// The library as the interface root shows it: the manager (the library screen in a panel
// beside the navigation chrome, with the book-type question) and the shelf view, with the
// state they keep between frames. The library screen and the shelf screens are drawn
// through the slots of LibraryScreens.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "velqa-screens/library/library_screen.hpp"
#include "velqa-shell-desktop/hosts/root_screens.hpp"
#include "velqa-shell-desktop/hosts/shell_ops.hpp"
#include "velqa-shell-desktop/library/library_commands.hpp"
#include "velqa-shell-desktop/library/library_jobs.hpp"
#include "velqa-shell-desktop/library/shelf_view.hpp"
#include "velqa-ui/geometry.hpp"
#include "velqa-ui/painter.hpp"

namespace velqa::ui {
class Ui;
}

namespace velqa::screens {
struct HomeState;
}  // namespace velqa::screens

namespace velqa::shell {

struct App;
struct RootInputs;
struct RootOutputs;

// The library manager's state.
struct ManagerState {
    screens::LibraryViewState view;           // the screen's filter, notices, preview and cached view
    screens::LibraryScreenState screen;       // what the library screen keeps between frames
    std::optional<BookQuestion> book_choice;  // pending: the user must pick the kind
    std::optional<BookQuestion> chosen_book;  // read by the library logic after the frame
    bool refresh_request = false;
    bool touched_first = false, touched_second = false, reload = false;
    std::optional<std::string> source_view;  // the further optional field the refresh reads
    std::string unlock_password;             // the locked-library prompt's field
    // The library's change stamp the cached view was built at: a game saved from play or the
    // editor while the manager was away rebuilds the list, its counts and its focus together.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> view_stamp;
};

struct LibraryScreens {
    // Draws from the frame's copy of the cached view and returns the frame's commands.
    std::function<std::vector<LibraryCommand>(ui::Ui&, ManagerState&, ui::Rect, const screens::LibraryView&)>
        library_screen = [](ui::Ui& ui, ManagerState& m, ui::Rect, const screens::LibraryView& view) {
            return screens::library_screen(m.screen, ui, view, m.view.filter);
        };
    // What a command means to the library: the screens' handler (tests put another in).
    std::function<screens::LibraryResult(ManagerState&, app::LibraryState&, const LibraryCommand&)>
        handle_library_command = [](ManagerState& m, app::LibraryState& library, const LibraryCommand& c) {
            return screens::handle_library_command(m.view, library, c);
        };
};

struct LibraryHost {
    LibraryFileState files;  // imports, the book question, the status line
    ManagerState manager;
    LibraryJobState jobs;  // the long command running on a worker, if any
    LibraryScreens screens;
    screens::ShelfState shelf;
    ShelfHostState shelf_host;
    ShelfScreens shelf_screens;
    FileDialog file_dialog = zenity_file_dialog;  // the library commands' dialogs
    // Opens a library game in the record screen; installed with the record screen.
    std::function<void(App&, std::string_view key, bool edit)> open_game;
    LibraryViewer preview;      // the manager page's previewed game, for the board
    bool board_lent = false;    // the board shows the preview; the personal world is set aside
};

// The kind labels of opening-book files by BookKind value ("" past the table).
std::string_view book_kind_label(std::uint8_t kind);
// The navigation width in liquid-light: 0 below 700, 196 below 1280, 232 from 1280.
float navigation_width(float window_width);

// The shell's handler of the library screen's commands: the screen's meaning, then the file
// dialog step over the program's library; the text or error goes into the status line, the
// cached view is dropped, then the book-move cache is dropped and the private books are read
// again.
void run_library_command(App& app, const LibraryCommand& command);

// Once per frame whatever the screen: a finished library job's result is applied and its
// status shown, as run_library_command does for the commands of the frame.
void poll_library_jobs(App& app);

// The book whose kind the user chose goes into the library with that kind, once no question
// is pending; its report becomes the book status, and is returned for the window to show.
std::optional<std::string> import_chosen_book(LibraryHost& lib, app::LibraryState& library);

// While the personal store waits for its password the library shows only the unlock prompt
// (its command is UnlockLibrary with the typed password), whatever view was asked for.
void library_manager_panel(ui::Ui& ui, App& app, ui::Rect area, const RootInputs& in, RootOutputs& out);
// The manager shows its wide pages when the page beside the navigation, the width the library
// screen is given, is at least 900 wide (in liquid-light the window less the rail).
bool manager_page_is_wide(ui::Vec2 screen, bool liquid_light);
// On the wide manager pages, the painter of what lies beside the page under everything (the
// ground, the navigation), with the page's backdrop and panels: the window keeps their
// picture. Clipped to beside the page, whose opaque backdrop hid the rest. None when narrow.
std::optional<ui::Painter> library_under_painter(ui::Ui& ui, const App& app, ui::Rect area);
// The view is built when the cache is empty; the screen draws from a copy of it. The build
// and the copy are added to `model_ms` when given.
void library_manager_content(ui::Ui& ui, ManagerState& manager, app::LibraryState& library,
                             const LibraryScreens& screens, ui::Rect area, std::vector<LibraryCommand>& commands,
                             double* model_ms = nullptr);
void library_shelf_view(ui::Ui& ui, App& app, screens::HomeState& home, ui::Rect area, const RootInputs& in,
                        RootOutputs& out);

}  // namespace velqa::shell

// The library as the interface root shows it: the manager (the library screen in a panel
// beside the navigation chrome, with the book-type question) and the shelf view, with the
// state they keep between frames. The library screen and the shelf screens are drawn
// through the slots of LibraryScreens.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velqa-ui/geometry.hpp"
#include "velqa-shell-desktop/library/library_commands.hpp"
#include "velqa-shell-desktop/hosts/root_screens.hpp"
#include "velqa-shell-desktop/library/shelf_view.hpp"

namespace velqa::render {
class Ui;
struct HomeState;
}  // namespace velqa::render

namespace velqa::shell {

struct App;
struct RootInputs;
struct RootOutputs;

// The manager's filter: passed to the library screen as a snapshot copied each frame.
struct LibraryFilter {
    std::array<std::string, 4> texts;
    std::array<std::uint64_t, 3> values{};
    std::uint32_t value32 = 0;
    std::uint8_t bytes[2] = {0, 0};
    std::uint16_t value16 = 0;
    std::uint8_t byte = 0;
    friend bool operator==(const LibraryFilter&, const LibraryFilter&) = default;
};

struct LibraryEntry {
    std::string key, title;
    friend bool operator==(const LibraryEntry&, const LibraryEntry&) = default;
};

struct ExportOptions {
    std::vector<std::string> selection;
};

// The library manager's state.
struct ManagerState {
    LibraryFilter filter;
    std::optional<ExportOptions> export_options;
    std::vector<LibraryEntry> entries;
    std::optional<BookQuestion> book_choice;  // pending: the user must pick the kind
    std::optional<BookQuestion> chosen_book;  // read by the library logic after the frame
    bool refresh_request = false;
    bool touched_first = false, touched_second = false, reload = false;
    std::optional<std::string> source_view;  // the further optional field the refresh reads
    std::string unlock_password;             // the locked-library prompt's field
};

struct LibraryScreens {
    std::function<std::vector<LibraryCommand>(render::Ui&, ManagerState&, render::Rect, const LibraryFilter&,
                                              const std::vector<LibraryEntry>&)>
        library_screen;
    std::function<ExportOptions(const LibraryFilter&)> library_export_options;
    // What a command means to the library screen (none: nothing to do).
    std::function<std::expected<LibraryOutcome, std::string>(ManagerState&, app::LibraryState&, const LibraryCommand&)>
        handle_library_command;
};

struct LibraryHost {
    LibraryFileState files;  // imports, the book question, the status line
    ManagerState manager;
    LibraryScreens screens;
    render::ShelfState shelf;
    ShelfHostState shelf_host;
    ShelfScreens shelf_screens;
    FileDialog file_dialog = zenity_file_dialog;  // the library commands' dialogs
};

// The kind labels of opening-book files by BookKind value ("" past the table).
std::string_view book_kind_label(std::uint8_t kind);
// The navigation width in liquid-light: 0 below 700, 196 below 1280, 232 from 1280.
float navigation_width(float window_width);

// The shell's handler of the library screen's commands: the screen's meaning, then the file
// dialog step over the program's library; the text or error goes into the status line, then
// the book-move cache is dropped and the private books are read again.
void run_library_command(App& app, const LibraryCommand& command);

// The book whose kind the user chose goes into the library with that kind, once no question
// is pending; its report becomes the book status.
void import_chosen_book(LibraryHost& lib, app::LibraryState& library);

// While the personal store waits for its password the library shows only the unlock prompt
// (its command is UnlockLibrary with the typed password), whatever view was asked for.
void library_manager_panel(render::Ui& ui, App& app, render::Rect area, const RootInputs& in, RootOutputs& out);
void library_manager_content(render::Ui& ui, ManagerState& manager, const LibraryScreens& screens, render::Rect area,
                             std::vector<LibraryCommand>& commands);
void library_shelf_view(render::Ui& ui, App& app, render::HomeState& home, render::Rect area, const RootInputs& in,
                        RootOutputs& out);

}  // namespace velqa::shell

// The personal library drawn as shelves, outside the manager: the shelf state the shell
// keeps between frames, the frame steps of the shelf view (model in step with the library,
// reading positions saved a second after the last change, the backdrop with the viewer
// showing through, the narrow home laid out here, wide windows and open collections handed
// to the shelf screens) and the shelf dialogs with the set-import confirmation.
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
#include "velqa-ui/geometry.hpp"
#include "velqa-ui/textures.hpp"
#include "velqa-shell-desktop/platform/file_dialog.hpp"
#include "velqa-shell-desktop/hosts/root_screens.hpp"

namespace velqa::render {
class Ui;
class Context;
}  // namespace velqa::render

namespace velqa::app {
struct LibraryState;
}

namespace velqa::shell {

struct App;
struct LibraryImportState;

struct ShelfDialog {
    enum class Kind : std::uint8_t {
        NewFolder,
        NewNotebook,
        Rename,
        MoveSet,
        TagTopics,
        Delete,
        Actions,
        LibrarySheet,
        AddToLibrary,
        Notice,
        NameOldGame,
    };
    Kind kind = Kind::NewFolder;
    std::string text;  // NewNotebook's text, or what the body edits
    friend bool operator==(const ShelfDialog&, const ShelfDialog&) = default;
};
std::string_view shelf_dialog_title(ShelfDialog::Kind kind);
bool shelf_dialog_is_sheet(ShelfDialog::Kind kind);

// The shelf model: the library's shelf index and its top folders, refreshed every frame from
// the active library (the index itself is rebuilt only when the library changed).
struct ShelfModel {
    app::ShelfIndex index;
    std::vector<app::SubshelfEntry> collections;  // the top folders with their set counts
    std::optional<std::string> open_collection;
    std::string search;
    bool playing = false, loading = false;  // the open collection's
    app::ChangeStamp library_stamp{};
};

// Reading positions, kept in library-reading.json of the data directory.
using Reading = app::Reading;

struct PendingImport {
    std::vector<std::filesystem::path> paths;
    std::string folder_name;
    std::uint32_t mode = 0;
    bool folder = false;  // the paths name folders
};

struct ShelfState {
    ShelfModel model;
    bool textures_loaded = false;
    std::array<render::TextureHandle, 4> textures;  // folder, green, red and blue covers
    bool reading_loaded = false;                    // read from the data directory on the first shelf frame
    std::optional<Reading> reading;
    bool reading_dirty = false;
    double reading_changed_at = 0.0;             // toolkit seconds
    float chrome = 0.0f;                         // c: positive with the navigation chrome
    render::Rect rect;                           // the shelf rectangle of the last frame
    std::optional<std::array<float, 4>> viewer;  // x, y, w, h as fractions of the shelf rectangle
    std::uint8_t filter = 0;                     // 0 mine, 1 shared, 2 recent
    std::uint32_t page = 0;
    float scroll = 0.0f;
    std::uint16_t list_position = 0;
    std::optional<std::string> list_text;
    float player_aspect = 0.0f;
    bool aspect_known = false;
    std::optional<ShelfDialog> dialog;
    std::optional<std::string_view> footer_route;  // a key of the footer's table
    // Set import.
    bool progress_dismissed = false;
    std::optional<PendingImport> pending_import;
    bool import_started = false;
    std::uint32_t import_mode = 0;
    bool refresh_after_import = false;
    // Edits the shelf screens made and the library has not taken yet; committed on close.
    std::vector<ShelfAction> pending_edits;
};

// "shelf-folder", "shelf-cover-green", "shelf-cover-red" or "shelf-cover-blue" from the
// program's theme artwork; none for another name or bytes that do not decode.
std::optional<render::ImageRgba> built_in_shelf_image(std::string_view name);

// The shelf screens' slots (empty: nothing drawn). The wide home and the collection screen
// borrow the library for the frame.
struct ShelfScreens {
    std::function<void(render::Ui&, ShelfModel&, render::Rect area, const app::LibraryState&, render::Rect shelf,
                       bool import_running, std::vector<ShelfAction>&)>
        shelf_home_screen;
    std::function<void(render::Ui&, double time, ShelfState&, render::Rect area, const app::LibraryState&,
                       render::Rect shelf, bool wide, std::vector<ShelfAction>&)>
        shelf_collection_screen;
    // Dialog body: title, wide flag, working copy, library, shelf model, shelf rectangle, actions,
    // next dialog, close.
    std::function<void(render::Ui&, std::string_view, bool, ShelfDialog&, const app::LibraryState&, ShelfModel&,
                       render::Rect, std::vector<ShelfAction>&, std::optional<ShelfDialog>&, bool&)>
        dialog_body;
    // Applies one pending edit to the library: a failure with or without a message.
    std::function<std::expected<void, std::optional<std::string>>(app::LibraryState&, const ShelfAction&)>
        apply_shelf_edit;
    // None: the real save into the data directory (set on the first shelf frame).
    std::function<std::expected<void, std::string>(const Reading&)> save_reading_state;
    FileDialog native_dialog = zenity_file_dialog;
    // A shelf texture by name, decoded (the program's built-in images).
    std::function<std::optional<render::ImageRgba>(std::string_view name)> texture_image = built_in_shelf_image;
};

// Refreshes the model from the active library: the index when the library changed, the top
// folders every call.
void load_folder_collections(ShelfModel& model, app::LibraryState& library);
// The items of a page (64 a page) for a filter: 0 the user's own sets and loose games, 1 the
// imported sets not yet placed, 2 the collections read lately (newest first).
inline constexpr std::size_t kShelfPageItems = 64;
std::vector<app::ShelfItem> list_shelf_items(const ShelfModel& model, const Reading* reading,
                                             app::LibraryState& library, std::uint32_t page, std::uint8_t filter);

// The shelf rectangle: the window clipped to the available rectangle, moved right by the
// navigation width (liquid-light with chrome) or down by c.
render::Rect shelf_rect(render::Rect window, render::Rect available, float chrome, bool liquid_light);
// Step 6 with a viewer reported at (x, y, w, h) fractions of the shelf rectangle: the bands
// above, below, left and right of it, where the backdrop is painted (empty ones skipped).
std::array<render::Rect, 4> shelf_viewer_bands(render::Rect shelf, const std::array<float, 4>& viewer);
// Step 4: saves a dirty reading state more than 1 s after its last change; a failed save
// keeps it dirty so the next second tries again. True when it saved.
bool save_reading_when_due(ShelfState& shelf, const ShelfScreens& screens, double now);
// The loop's exit: a dirty reading state is saved whatever its age.
void flush_reading_state(ShelfState& shelf, const ShelfScreens& screens);
// The narrow home's chips: natural widths (text width + 48) sharing `width` - 16, 8 apart.
std::array<float, 3> shelf_chip_widths(const std::array<float, 3>& text_widths, float width);
// A chip click: another filter resets page, scroll, list position and the cached text.
void choose_shelf_filter(ShelfState& shelf, std::uint8_t filter);
// The footer's chosen key: "home" goes home, "library" nothing, others wait as the route.
void shelf_footer_choice(ShelfState& shelf, std::string_view key, std::vector<ShelfAction>& actions);

// The close guard's shelf step: the pending edits go into the library in order; the first
// failure stops and drops the rest. Its message, also shown in the shelf's notice dialog, or
// none (nothing failed, or the failure had no message).
std::optional<std::string> commit_pending_shelf_edits(App& app);

// Step 8 and 10: the open dialog, then the import progress or confirmation.
void shelf_dialogs(render::Ui& ui, ShelfState& shelf, const ShelfScreens& screens, const app::LibraryState& library,
                   LibraryImportState& imports, std::vector<ShelfAction>& actions);

}  // namespace velqa::shell

// The shelf screen's one record, ShelfState, owned by the application for the whole run, and
// the operations that move between its views: opening a collection at its reading position
// or at a chosen entry, opening one entry, selecting a node of the open game, stepping along
// its line, keeping the reading position and handing over the engine-review request.
//
// These operations change only ShelfState and read the open library; a change the library
// must take (a personal note) comes back as a ShelfCommand for the shell to apply after the
// frame. Every message is shown by setting `dialog` to a Notice. Main thread only.
#pragma once

#include "velqa-app/library/shelf.hpp"
#include "velqa-record/session.hpp"
#include "velqa-screens/shelf/shelf_commands.hpp"
#include "velqa-ui/textures.hpp"
#include "velqa-ui/theme_textures.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::ui {
class Context;
}

namespace velqa::screens {

enum class ShelfTab : std::uint8_t { MyShelf = 0, Shared = 1, Recent = 2, Bookmarks = 3 };
std::string_view shelf_tab_label(ShelfTab tab);

struct ShelfDialog {
    enum class Kind : std::uint8_t {
        NewFolder,
        NewNotebook,
        Rename,
        Move,
        Tag,
        Delete,
        Actions,
        LibraryMenu,
        AddToLibrary,
        Notice,
        NameOldGames,
    };
    Kind kind = Kind::Notice;
    std::string text;          // the name, title, tags, message or action key shown or typed
    std::string author;        // NewNotebook's second field
    std::uint32_t folder = 0;  // Rename, Move, Tag, Delete
    std::uint64_t count = 0;   // NameOldGames: games still titled "Ván của tôi"
    friend bool operator==(const ShelfDialog&, const ShelfDialog&) = default;
};
std::string_view shelf_dialog_title(ShelfDialog::Kind kind);
ShelfDialog shelf_notice(std::string message);

// One entry (a game or lesson) found by the shelf search.
struct ShelfEntryRef {
    std::optional<std::size_t> position;  // among its collection's entries; none when not there
    std::string id;                       // the record id text (its game key)
    std::string key;                      // the collection's shelf key text
    std::string collection;               // its title, "Kho" for an entry on no shelf item
    std::string caption;                  // "Ván 3 · <title>" or "Bài 3 · <title>"
    std::string path;                     // enclosing folders and the title, joined by " / "
    friend bool operator==(const ShelfEntryRef&, const ShelfEntryRef&) = default;
};
struct ShelfSearchResults {
    std::vector<app::SubshelfEntry> folders;
    std::vector<app::ShelfItem> items;
    std::vector<ShelfEntryRef> entries;
    std::uint64_t total_entries = 0;  // matching entries before the page limit
    friend bool operator==(const ShelfSearchResults&, const ShelfSearchResults&) = default;
};
// The last search and what it was computed for.
struct ShelfSearchCache {
    std::string query;
    app::ChangeStamp revision{};
    std::uint32_t scope = 0;
    bool everywhere = false;
    std::uint8_t tab_class = 0;
    ShelfSearchResults results;
};

// The table of contents' last filter: the query and the matching entry positions.
struct TocCache {
    std::string query;
    std::vector<std::uint64_t> matches;
    friend bool operator==(const TocCache&, const TocCache&) = default;
};

struct ShelfState {
    // The library's folder-to-collection table; `stale` forces the next refresh.
    app::ShelfIndex collection_cache;
    std::optional<double> reading_save_mark;  // interface seconds; the UI root saves 1 s after it
    std::optional<std::array<ui::TextureHandle, 4>> shelf_textures;  // folder, green, red, blue covers
    std::optional<ui::ThemeTextures> atlases;  // the theme's named images, loaded on first use (covers)
    std::optional<record::Session> open_game;
    std::optional<double> note_dirty;  // interface time of the last unsaved edit of note_text
    app::ShelfItem open_item;
    std::vector<std::string> game_keys;
    std::vector<app::SectionRange> sections;
    std::string game_key;
    std::string note_text;
    std::optional<std::string> intro;
    std::optional<TocCache> toc_cache;
    std::string toc_search_text;
    std::set<std::uint64_t> collapsed_chapters;
    app::ShelfKey open_key;
    std::size_t index = 0;
    record::NodeId note_node;
    bool toc_open = false;
    bool playing = false;
    double next_step_at = 0.0;
    bool toc_panel_open = false;
    bool lesson_panel_open = false;
    std::uint8_t side_tab = 0;  // 0 "Lời giảng", 1 "Nước đi", 2 "Ghi chú của tôi"
    std::string search_text;
    std::optional<app::Reading> reading;
    std::optional<ShelfSearchCache> search_results;
    std::optional<std::string> selected;
    std::optional<ShelfDialog> dialog;
    double search_edit_time = 0.0;
    std::uint64_t search_pages = 0;
    std::size_t page = 0;
    std::set<std::uint32_t> expanded_folders;
    app::ChangeStamp library_revision{};  // the library's change stamp, copied every frame
    std::uint32_t folder = 0;
    float board_aspect = 0.0f;
    std::array<float, 4> screen_rect{};
    // The collection view's board placement (fractions of the shelf rectangle), present
    // until the UI root takes it; its small-board reading mode.
    std::optional<std::array<float, 4>> board_viewport;
    bool read_mode = false;
    bool search_everywhere = false;
    bool grid_view = false;
    bool show_all_collections = false;
    bool show_all_folders = false;
    bool import_started = false;
    bool review_requested = false;
    std::uint8_t sort = 0;
    ShelfTab tab = ShelfTab::MyShelf;
};

// The library context of the shelf's operations: the data directory (library-reading.json),
// the library state, and the wall clock in milliseconds since 1970 (none: unavailable).
struct ShelfLibrary {
    std::filesystem::path data_dir;
    app::LibraryState& library;
    std::function<std::optional<std::int64_t>()> wall_clock_ms = system_wall_clock_ms;
    static std::optional<std::int64_t> system_wall_clock_ms();
};

// The PNG decoded to RGBA (a 1 x 1 image of zero bytes when it does not decode), registered
// under the name.
ui::TextureHandle load_shelf_texture(ui::Context& ctx, std::string_view name, std::span<const std::uint8_t> png);

// The folder-to-collection table brought up to the library's change stamp.
void load_folder_collections(ShelfState& state, app::LibraryState& library);

void shelf_open_collection(ShelfState& state, const ShelfLibrary& lib, std::uint8_t key_kind, std::uint32_t key_id,
                           bool at_index, std::size_t index, bool at_contents);
void shelf_open_entry(ShelfState& state, const ShelfLibrary& lib, const app::ShelfKey& key, app::ShelfItem item,
                      std::vector<std::string> game_keys, std::vector<app::SectionRange> sections, std::size_t index,
                      std::optional<record::NodeId> start, bool at_contents, bool toc_panel, bool lesson_panel);
void shelf_select_node(ShelfState& state, const ShelfLibrary& lib, const record::NodeId& node,
                       std::vector<ShelfCommand>& commands);
void shelf_step_line(ShelfState& state, const ShelfLibrary& lib, std::int32_t delta,
                     std::vector<ShelfCommand>& commands);
void record_reading_position(ShelfState& state, const ShelfLibrary& lib);
std::optional<record::Session> shelf_take_pending_open(ShelfState& state);

// Switching the tab: back to the top of the shelf, first page, "Xem tất cả" off.
void shelf_switch_tab(ShelfState& state, ShelfTab tab);
// The viewer's pending note as a SaveNote (none when nothing is pending); the note is also
// written into the open record. `note_dirty` is cleared.
std::optional<SaveNote> shelf_take_pending_note(ShelfState& state);
// Writes the reading state now (errors ignored) and clears the save mark; a pending note
// becomes a SaveNote in `commands`.
void flush_shelf_state(ShelfState& state, const ShelfLibrary& lib, std::vector<ShelfCommand>& commands);
// The UI root's save of library-reading.json once the interface clock is more than 1 s past
// the mark. A failed save keeps the mark, moved to now, so the next second tries again.
bool save_reading_when_due(ShelfState& state, const std::filesystem::path& data_dir, double now);

}  // namespace velqa::screens

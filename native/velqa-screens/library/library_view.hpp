// The library screen's view model. The screen never reads the library while it draws: when
// the cached view is missing, library_view_build makes a LibraryView from the workspace and
// the screen's application-side state, and the screen draws from that snapshot until the
// next library command drops it.
//
// Everything runs on the interface thread that owns the workspace. The builder never fails:
// a read that fails leaves its field empty or zero. The folder counts and the tag list need
// every record, so they are kept in the state's cache: read whole once per library, then
// brought up to date from the records the library wrote since.
#pragma once

#include "velqa-app/books/book_sources.hpp"
#include "velqa-app/library/catalog.hpp"
#include "velqa-app/library/catalog_search.hpp"
#include "velqa-app/library/library.hpp"
#include "velqa-base/json.hpp"
#include "velqa-tsb/query.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velqa::screens {

inline constexpr std::uint64_t kLibraryPageSize = 50;
inline constexpr std::uint64_t kTagSampleRecords = 5000;

// Kind 0 all games, 1 unfiled, 2 suspected duplicates, 3 trash, 4 one folder.
struct ListScope {
    std::uint32_t kind = 0;
    std::uint32_t folder = 0;
    friend bool operator==(const ListScope&, const ListScope&) = default;
};

struct LibraryFilter {
    std::string text;
    std::string date_from, date_to;  // each meant to hold a year
    std::string ecco_prefix;
    ListScope scope;
    std::uint64_t page = 0;  // index of the shown page
    std::uint64_t page_size = kLibraryPageSize;
    std::array<bool, 4> results{};  // red wins, black wins, draw, no result
    std::optional<std::uint8_t> record_type;
    std::uint8_t sort_descending = 1;
    std::uint8_t sort_key = 7;  // the last change
    std::uint8_t min_stars = 0;
    // A FEN: when it parses, the rows are the games that reach the position, in the scope.
    std::string position;
    friend bool operator==(const LibraryFilter&, const LibraryFilter&) = default;
};

struct FolderRow {
    std::string name;
    std::uint32_t depth = 0;
    std::uint64_t count = 0;
    std::uint32_t id = 0;
    std::uint32_t parent = 0;
    bool smart = false;
    bool expanded = false;
    bool has_children = false;
    friend bool operator==(const FolderRow&, const FolderRow&) = default;
};

struct GameRow {
    std::string key;
    std::string title, red, black;
    std::string date;
    std::vector<std::string> tags;
    std::vector<std::uint32_t> folders;
    std::uint32_t plies = 0;
    bool has_source = false;
    bool suspected = false;
    bool in_trash = false;
    std::uint8_t result = 3;
    std::uint8_t stars = 0;
    friend bool operator==(const GameRow&, const GameRow&) = default;
};

struct LibraryNotice {
    std::string title;
    std::vector<std::string> lines;
    bool running = false;  // an import still going: its button ("Dừng nhập") stops it
    friend bool operator==(const LibraryNotice&, const LibraryNotice&) = default;
};

struct GamePreview {
    std::string key;
    std::string caption;
    std::vector<std::string> moves;
    friend bool operator==(const GamePreview&, const GamePreview&) = default;
};

struct LibraryView {
    std::vector<app::BookSource> books;
    std::vector<app::CatalogEntry> catalog_libraries;
    std::vector<app::CatalogSearchHit> catalog_hits;
    std::string library_name;
    std::vector<FolderRow> folder_rows;
    std::vector<FolderRow> smart_folder_rows;
    std::vector<GameRow> rows;
    // While the trash is shown: the keys of every game in it, sorted, those on other pages
    // too, so that its actions can tell which selected games they would touch. Shared, as
    // the screen is handed a copy of the view each frame.
    std::shared_ptr<const std::vector<std::string>> trash_keys;
    std::vector<std::pair<std::string, std::uint64_t>> tags;  // most used first
    std::string protection;                                   // "Không mã hóa" or "Mật khẩu"
    std::optional<LibraryNotice> notice;
    std::optional<GamePreview> preview;
    std::optional<base::Json> inspector;
    std::optional<std::string> inspector_note;  // a repair's outcome for the store, under its report
    std::uint64_t count_all = 0;
    std::uint64_t count_unfiled = 0;
    std::uint64_t count_suspected = 0;
    std::uint64_t count_trash = 0;
    std::uint64_t total = 0;
    std::uint64_t page = 0;
    std::uint64_t page_count = 1;
    std::uint64_t file_size = 0;
    float garbage_ratio = 0.0f;
    bool locked = false;
    bool password_protected = false;
};

// What the builder keeps between builds for one library state (see the top of the file).
struct LibraryRecordTally;

struct LibraryViewCache {
    bool valid = false;
    std::string library_id;
    std::pair<std::uint64_t, std::uint64_t> stamp{};
    std::unordered_map<std::uint32_t, std::uint64_t> folder_counts;
    std::vector<std::pair<std::string, std::uint64_t>> tags;
    std::uint64_t count_unfiled = 0, count_suspected = 0;
    // The list's total by query (its JSON form): counting reads every record, a page turn
    // needs none. Dropped with the rest when the stamp moves.
    std::unordered_map<std::string, std::uint64_t> totals;
    // Whether a shown game has a source (the "Nguồn" column), which only its stored record
    // tells: read once while the stamp stays, so a page shown again reads no record.
    std::unordered_map<std::string, bool> has_source;
    std::shared_ptr<const std::vector<std::string>> trash_keys;  // read when the trash is shown
    std::uint64_t builds = 0;  // full reads done, for tests and the benchmark
    // What each record adds to the counts, kept so that after an edit only the records it
    // wrote are read again (the container's record journal); libraries with a query index.
    std::shared_ptr<LibraryRecordTally> tally;
};

// The application-side state of the library screen, owned by the application.
struct LibraryViewState {
    LibraryFilter filter;
    std::vector<app::CatalogSearchHit> catalog_hits;
    std::optional<LibraryView> cached_view;
    std::optional<LibraryNotice> notice;
    std::optional<GamePreview> preview;
    std::optional<base::Json> inspector;
    std::optional<std::string> inspector_note;  // a repair's outcome for the store, under its report
    std::set<std::uint32_t> expanded_folders;
    bool desktop_layout = true;  // the shell decides; only the desktop layout lists tags
    LibraryViewCache cache;
};

// A smart folder keeps a query, which has no position condition: saving one while a position
// is set would drop it without a word, so the filter panel and the handler refuse it.
bool smart_folder_allowed(const LibraryFilter& filter);
inline constexpr std::string_view kSmartFolderPositionRefusal =
    "Thư mục thông minh không lưu được điều kiện thế cờ; xóa thế cờ (FEN) trước khi lưu.";

// Trimmed, an optional "+", decimal digits of an unsigned 32-bit value in 1..=9999.
std::optional<std::uint32_t> parse_year(std::string_view text);
tsb::Query view_to_query(const LibraryFilter& filter);

LibraryView library_view_build(LibraryViewState& state, app::LibraryState& library);

}  // namespace velqa::screens

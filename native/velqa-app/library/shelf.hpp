// What the shelf screen takes from library management: which shelf item a folder or a game
// belongs to, the per-library shelf index (rebuilt only when the library's change stamp
// moves), the items and listings of a folder, the card texts, section ranges and search of
// an item, bookmark entries, markup-free comments, and the reading file
// "library-reading.json" (where reading stopped per collection, the last one read, the
// bookmarked games).
//
// Everything runs on the interface thread and only reads the library; nothing here reports
// an error: unreadable folders, records and listings drop what they would have given.
// Folders are looked up through the folder cache when it is loaded, else the folder table.
#pragma once

#include "velqa-app/library/header_cache.hpp"
#include "velqa-base/shelf_key.hpp"
#include "velqa-record/record.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/library_info.hpp"

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velqa::app {

using base::ShelfKey;
using base::ShelfKeyKind;

inline ShelfKey folder_key(std::uint32_t id) { return {ShelfKeyKind::Folder, id}; }
inline ShelfKey loose_key(std::uint32_t id) { return {ShelfKeyKind::Loose, id}; }

struct ShelfKeyHash {
    std::size_t operator()(const ShelfKey& k) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t(k.kind) << 32) | k.number);
    }
};

// --- shelf keys and folder rules ----------------------------------------------------------

// "f:<id>" or "loose:<id>".
std::string format_shelf_key(const ShelfKey& key);
// The folder exists, its provenance has "src.format" and not "app.placed".
bool is_unplaced_import_folder(tsb::TsbLibrary& lib, std::uint32_t folder);
// A collection key whose folder and every ancestor up to the top are unplaced imports
// (64 parent steps at most, then true).
bool in_unplaced_import_tree(tsb::TsbLibrary& lib, const ShelfKey& key);
// The item a record with these folders is shown under.
ShelfKey record_shelf_key(tsb::TsbLibrary& lib, std::span<const std::uint32_t> folders);
// (name, id) from the top down to the folder; at most 65 entries, so a deeper chain does
// not start at the top. Empty for an absent folder.
std::vector<std::pair<std::string, std::uint32_t>> folder_ancestry(tsb::TsbLibrary& lib, std::uint32_t folder);
// Child folders that are neither smart nor collections, in the library's child order.
std::vector<std::uint32_t> list_child_folder_ids(tsb::TsbLibrary& lib, std::uint32_t folder);
// Folder keys of the child collections that are not smart, in the same order.
std::vector<ShelfKey> list_child_collection_keys(tsb::TsbLibrary& lib, std::uint32_t folder);

// --- the shelf index ----------------------------------------------------------------------

// The pair of numbers that differs after any change of the library (record, folder, commit).
using ChangeStamp = std::pair<std::uint64_t, std::uint64_t>;
ChangeStamp library_change_stamp(const tsb::TsbLibrary& lib);

// A live record as the shelf files it: its modification time and folders. The lists and
// texts point into the index's header table or its own copies of records read since.
struct ShelfRecord {
    std::int64_t time = 0;
    std::span<const std::uint32_t> folders;
    // Its searched texts and tags, folded and joined (tsb::joined_search_texts); `odd` when
    // one holds the separator.
    std::string_view texts;
    bool odd = false;
};
// The copies behind the records read after the table (never moved: a deque).
struct ShelfRecordCopies {
    struct Copy {
        std::vector<std::uint32_t> folders;
        std::string texts;
    };
    std::deque<Copy> copies;
};
struct ShelfUuidHash {
    std::size_t operator()(const tsb::Uuid& id) const noexcept {
        std::uint64_t h = 0;
        for (std::size_t i = 0; i < 8; ++i) h = (h << 8) | id[i];
        return std::hash<std::uint64_t>{}(h);
    }
};

// The live records by id, in id order, in one array: the first build fills it in one pass
// from the header table (whose rows come in that order), with no allocation per record.
class ShelfRecords {
public:
    using value_type = std::pair<tsb::Uuid, ShelfRecord>;
    using const_iterator = std::vector<value_type>::const_iterator;
    const_iterator begin() const { return rows_.begin(); }
    const_iterator end() const { return rows_.end(); }
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const ShelfRecord* find(const tsb::Uuid& id) const;
    void clear() { rows_.clear(); }
    // Every record at once, in any order; of an id given twice the later one is kept.
    void assign(std::vector<value_type> rows);
    // Sets (a record) or drops (none) each id's record; of an id given twice the later change
    // is kept.
    void update(std::vector<std::pair<tsb::Uuid, std::optional<ShelfRecord>>> changes);

private:
    std::vector<value_type> rows_;
};

// The shelf's view of the library. The first build reads every record; later ones re-read
// only the records written since (the container's record journal) and file all of them
// again from memory against the current folders, so a commit costs a frame no full scan.
struct ShelfIndex {
    bool built = false;
    ChangeStamp stamp{};
    bool stale = false;  // forces the next build
    ShelfRecords records;  // the live records
    std::shared_ptr<const HeaderTable> table;  // what `records` point into
    std::shared_ptr<ShelfRecordCopies> copies = std::make_shared<ShelfRecordCopies>();
    std::weak_ptr<const tsb::RecordJournal> journal;  // whose history `records` follows
    std::uint64_t journal_pos = 0;
    std::uint64_t full_reads = 0;  // builds that read every record
    // Every record's texts were read from the query headers, the walk whole: a text search
    // may answer from `records`.
    bool texts_ready = false;
    // Loose games per plain folder, time then id ascending; folder 0: games in no usable folder.
    std::unordered_map<std::uint32_t, std::vector<tsb::Uuid>> loose_groups;
    // The newest modified_at (never below 0) of each collection and loose group with live games.
    std::unordered_map<ShelfKey, std::int64_t, ShelfKeyHash> last_modified;
    // Items below each plain folder: (outside, inside) unplaced import trees.
    std::unordered_map<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>> folder_counts;
    std::uint64_t builds = 0;  // rebuilds done, for callers that want to know
};

// Returns at once while the index is built for the library's current stamp and not stale.
// The first build takes the headers from the cache when one is given.
void build_shelf_index(ShelfIndex& index, tsb::TsbLibrary& lib, HeaderCacheMark* header_cache = nullptr);

// --- items and listings -------------------------------------------------------------------

struct ShelfItem {
    std::string key;  // "f:<id>" or "loose:<id>"
    std::string title;
    std::string author;
    std::string note;
    std::vector<std::string> tags;
    std::vector<std::string> path;
    std::string unit;  // "ván" or "bài"
    std::uint64_t game_count = 0;
    std::uint64_t section_count = 0;
    std::int64_t last_modified = 0;
    std::uint32_t location = 0;
    bool unplaced = false;
    std::uint8_t cover = 0;
    friend bool operator==(const ShelfItem&, const ShelfItem&) = default;
};

struct SubshelfEntry {
    std::string name;
    std::uint64_t count = 0;
    std::uint32_t id = 0;
    bool has_children = false;
    friend bool operator==(const SubshelfEntry&, const SubshelfEntry&) = default;
};

struct ShelfListing {
    std::vector<std::pair<std::string, std::uint32_t>> ancestry;
    std::vector<SubshelfEntry> subshelves;
    std::vector<ShelfItem> items;
};

// Listing modes: 0 items outside unplaced import trees, 1 only inside them, 2 and 3 all.
std::optional<ShelfItem> build_shelf_item(const ShelfIndex& index, tsb::TsbLibrary& lib, const ShelfKey& key);
std::vector<tsb::Uuid> item_record_ids(const ShelfIndex& index, tsb::TsbLibrary& lib, const ShelfKey& key);
// Listing: the folder's own loose games first (not in mode 1), then its child collections.
ShelfListing list_shelf_items(const ShelfIndex& index, tsb::TsbLibrary& lib, std::uint32_t folder, std::uint8_t mode);
std::vector<SubshelfEntry> list_subshelves(const ShelfIndex& index, tsb::TsbLibrary& lib, std::uint32_t folder,
                                           std::uint8_t mode);
std::vector<ShelfItem> collect_subtree_items(const ShelfIndex& index, tsb::TsbLibrary& lib, std::uint32_t folder,
                                             std::uint8_t mode);

// --- texts and search ---------------------------------------------------------------------

struct GameCard {
    std::optional<std::uint64_t> section;
    std::string game_id;
    std::string caption;  // "Ván 3 · <title>" or "Bài 3 · <title>"
    std::string title;
    std::string details;  // date, players, result joined with " · "
    std::uint64_t position = 0;
    std::uint32_t plies = 0;
    bool trashed = false;
    friend bool operator==(const GameCard&, const GameCard&) = default;
};

struct SectionRange {
    std::string title;
    std::uint64_t start = 0;
    std::uint64_t count = 0;
    friend bool operator==(const SectionRange&, const SectionRange&) = default;
};

struct BookmarkEntry {
    std::string game_id;
    std::string key;  // the shelf key text of the item showing it
    std::uint64_t position = 0;
    std::string caption;
    std::string location;  // the item's path and title joined with " / "
    friend bool operator==(const BookmarkEntry&, const BookmarkEntry&) = default;
};

std::string game_card_title(const tsb::RecordSummary& summary, std::uint64_t position);
std::string game_card_details(const tsb::RecordSummary& summary, std::string_view title);
std::vector<GameCard> list_game_cards(tsb::TsbLibrary& lib, const ShelfIndex& index, const ShelfKey& key,
                                      std::string_view unit, std::uint64_t first, std::uint64_t count);
std::vector<SectionRange> collection_section_ranges(tsb::TsbLibrary& lib, const ShelfKey& key);
// Positions of the item's games matching the folded query, at most 500.
std::vector<std::uint64_t> search_item_games(tsb::TsbLibrary& lib, const ShelfIndex& index, const ShelfKey& key,
                                             std::string_view query);

// Walks a list of bookmarked game id texts, one entry at a time.
struct BookmarkCursor {
    std::span<const std::string> ids;
    std::size_t next = 0;
};
std::optional<BookmarkEntry> next_bookmark_entry(BookmarkCursor& cursor, tsb::TsbLibrary& lib, const ShelfIndex& index);

std::string strip_bbcode_tags(std::string_view text);
// The node's personal note set from an edit: trailing white space cut, nothing but white
// space removes the note. False (nothing changed) when the note is equal or the node is
// not in the record.
bool set_node_personal_note(record::CanonicalRecord& record, const record::NodeId& node, std::string_view text);
bool subtree_has_no_comment(const record::RecordNode& node);
std::vector<const record::RecordNode*> line_through_node(const record::RecordNode& root, const record::NodeId& node);
// (moves from the root to the node, 0 when not found; length of line_through_node - 1).
std::pair<std::uint64_t, std::uint64_t> line_ply_span(const record::RecordNode& root, const record::NodeId& node);

// --- reading positions: library-reading.json ------------------------------------------------

inline constexpr std::string_view kReadingFileName = "library-reading.json";
inline constexpr std::size_t kReadingMaxCollections = 200;

struct ReadPos {
    std::string game;
    std::string node;
    std::uint64_t index = 0;
    std::uint64_t total = 0;
    std::uint32_t ply = 0;
    std::int64_t at = 0;
    friend bool operator==(const ReadPos&, const ReadPos&) = default;
};

struct Reading {
    std::uint32_t version = 1;
    std::string last;
    std::map<std::string, ReadPos> collections;  // by key text, byte order
    std::vector<std::string> bookmarks;          // most recently added first
    friend bool operator==(const Reading&, const Reading&) = default;
};

// The file's bytes: compact, keys in order.
std::string reading_state_json(const Reading& reading);
// Strict: none for anything the format does not accept (including a version other than 1).
std::optional<Reading> parse_reading_state(std::string_view text);
// The default state for a missing, unreadable or unacceptable file; nothing is reported.
Reading load_reading_state(const std::filesystem::path& data_dir);
// Written to "library-reading.json.tmp" (0600), flushed, renamed over the file. The system's
// text of a failed step; the old file is then unchanged.
std::expected<void, std::string> save_reading_state(const std::filesystem::path& data_dir, const Reading& reading);
void toggle_bookmark(Reading& reading, std::string_view game_id);

// Records where reading is in a collection: `last`, the entry (ply from the node's depth, 0
// when the node is not in the game), and the oldest entry evicted past 200.
void record_reading_position(Reading& reading, const ShelfKey& key, std::string_view game_id,
                             const record::RecordNode& game_root, const record::NodeId& node, std::uint64_t index,
                             std::uint64_t total, std::int64_t now_ms);

struct ReadingStart {
    std::size_t index = 0;               // the game to open
    std::optional<record::NodeId> node;  // the move to show; none: the start position
};
// Where to open a collection: the recorded game at its current place and node, else the
// first game at its start. With `asked`, that game at its start, clamped to the last game.
ReadingStart restore_reading_position(const Reading& reading, const ShelfKey& key, std::span<const tsb::Uuid> games,
                                      std::optional<std::size_t> asked = std::nullopt);

struct RecentReading {
    ShelfItem item;
    std::string game_id;
    std::string node;
    std::uint64_t position = 0;
    std::int64_t at = 0;
    std::uint32_t ply = 0;
};
inline constexpr std::string_view kNoRecentReading = "Chưa đọc tập nào. Mở một tập để tiếp tục từ đây.";
// Newest first; equal times keep key order.
std::vector<RecentReading> recent_readings(const Reading& reading, tsb::TsbLibrary& lib, const ShelfIndex& index);

}  // namespace velqa::app

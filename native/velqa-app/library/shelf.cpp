/*
 * Keeps an in-memory index of a game library and answers the shelf screens from it: folder
 * listings, items, game cards, search, bookmarks and recent readings. build_shelf_index fills the
 * index and has to run again after the library changes; the listing functions take the index as
 * const and fetch folder details and record summaries from the library. Cards, search hits,
 * bookmarks and recent readings all give a game's position as its offset in the list from
 * item_record_ids, so they agree only while that order holds. The later functions edit and walk a
 * record's move tree, and load, update and save the reading state as JSON.
 */
#include "velqa-app/library/shelf.hpp"

#include "velqa-base/file_io.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-base/text.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/folders.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/query_facts.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/stored_record.hpp"
#include "velqa-tsb/text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <unordered_set>

namespace velqa::app {
namespace {

// Counts the folder itself, so a path shows at most 64 ancestors; the limit also ends the walk
// when parent links form a loop.
constexpr std::size_t kAncestryMax = 65;
constexpr std::size_t kUnplacedWalkSteps = 64;
constexpr std::size_t kSearchMatchesMax = 500;

// Absent when the folder cannot be read; its error is dropped.
std::optional<tsb::Folder> lookup_folder(tsb::TsbLibrary& lib, std::uint32_t id) {
    // Id 0 stands for "no folder" and is the parent of a top-level folder, so walks up the tree
    // end here without a library read.
    if (id == 0) return std::nullopt;
    auto f = tsb::get_library_folder(lib, id);
    // Two failures become one: an outer error (the read failed) and an inner empty value (no such
    // folder). Callers cannot tell them apart.
    if (!f || !*f) return std::nullopt;
    return std::move(**f);
}

// Folder lookups of one index build: each folder is read (or copied from the cache) once.
class FolderMemo {
public:
    explicit FolderMemo(tsb::TsbLibrary& lib) : lib_(lib) {}
    // A folder that is missing is remembered too, as an empty value, so many records naming it
    // cost one lookup. The returned pointer stays valid across later calls, because an
    // unordered_map does not move its elements when it grows.
    const tsb::Folder* find(std::uint32_t id) {
        auto [it, inserted] = seen_.try_emplace(id);
        if (inserted) it->second = lookup_folder(lib_, id);
        return it->second ? &*it->second : nullptr;
    }

private:
    tsb::TsbLibrary& lib_;
    std::unordered_map<std::uint32_t, std::optional<tsb::Folder>> seen_;
};

// Only the presence of the two keys counts, not their values: adding "app.placed" with any content
// makes the folder placed.
bool is_unplaced(const tsb::Folder& f) {
    return f.provenance.contains("src.format") && !f.provenance.contains("app.placed");
}

bool blank(std::string_view s) { return base::trim_white_space(s).empty(); }

// A signed decimal (optional "+" or "-", digits only); anything else, or out of range, is 0.
std::int64_t decimal_or_zero(std::string_view text) {
    if (text.empty()) return 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Only one sign was removed above, so "+-5" still fails here, as does a sign alone.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size()) return 0;
    // The negative range reaches one further than the positive one: "-9223372036854775808" has a
    // magnitude of INT64_MAX + 1 and is accepted. The negation is done on the unsigned value,
    // where it wraps, so no signed overflow occurs.
    if (negative) return v <= std::uint64_t(INT64_MAX) + 1 ? static_cast<std::int64_t>(0 - v) : 0;
    return v <= std::uint64_t(INT64_MAX) ? static_cast<std::int64_t>(v) : 0;
}

}  // namespace

// --- keys and folder rules ----------------------------------------------------------------

std::string format_shelf_key(const ShelfKey& key) {
    // Gives for example "f:12" or "loose:0". Saved reading states use these texts as keys and
    // recent_readings parses them back, so a change of format would orphan stored positions.
    return fmt::format("{}{}", key.kind == ShelfKeyKind::Folder ? "f:" : "loose:", key.number);
}

// Looks at this one folder only; in_unplaced_import_tree also asks about its ancestors. A folder
// that cannot be read counts as placed.
bool is_unplaced_import_folder(tsb::TsbLibrary& lib, std::uint32_t folder) {
    const auto f = lookup_folder(lib, folder);
    return f && is_unplaced(*f);
}

// True only if the folder and the ancestors above it are unplaced, up to the top level. One placed
// or unreadable folder on the way makes the whole answer false, so placing an import's upper
// folder also places what lies below it. Loose groups are never unplaced.
bool in_unplaced_import_tree(tsb::TsbLibrary& lib, const ShelfKey& key) {
    if (key.kind == ShelfKeyKind::Loose) return false;
    const auto start = lookup_folder(lib, key.number);
    if (!start || !is_unplaced(*start)) return false;
    std::uint32_t parent = start->parent;
    for (std::size_t step = 0; step < kUnplacedWalkSteps; ++step) {
        if (parent == 0) return true;
        const auto f = lookup_folder(lib, parent);
        if (!f || !is_unplaced(*f)) return false;
        parent = f->parent;
    }
    // Reached after 64 ancestors that were all unplaced; the bound ends a loop of parent links,
    // and the answer stays with what was seen so far.
    return true;
}

// Picks the one shelf item under which a record is shown. A collection wins over a plain folder
// wherever it stands in the list: with plain folder 7 before collection 9 the result is "f:9".
// With neither, the record belongs to loose group 0.
ShelfKey record_shelf_key(tsb::TsbLibrary& lib, std::span<const std::uint32_t> folders) {
    if (folders.empty()) return loose_key(0);
    std::vector<std::optional<tsb::Folder>> found;
    found.reserve(folders.size());
    for (std::uint32_t id : folders) found.push_back(lookup_folder(lib, id));
    for (const auto& f : found)
        if (f && f->collection) return folder_key(f->id);
    // No folder found here is a collection, since the loop above would have returned; smart
    // folders are passed over because they hold no loose group.
    for (const auto& f : found)
        if (f && !f->smart) return loose_key(f->id);
    return loose_key(0);
}

// Walks from the folder upwards and reverses at the end, so the result runs from the top level
// down to the folder itself. Folder 0 gives an empty list, and an unreadable ancestor cuts off
// everything above it.
std::vector<std::pair<std::string, std::uint32_t>> folder_ancestry(tsb::TsbLibrary& lib, std::uint32_t folder) {
    std::vector<std::pair<std::string, std::uint32_t>> chain;
    std::uint32_t at = folder;
    while (chain.size() < kAncestryMax) {
        const auto f = lookup_folder(lib, at);
        if (!f) break;
        chain.emplace_back(f->name, f->id);
        at = f->parent;
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Plain folders only; collections come from list_child_collection_keys and smart folders from
// neither. A failed read looks like a folder without children.
std::vector<std::uint32_t> list_child_folder_ids(tsb::TsbLibrary& lib, std::uint32_t folder) {
    std::vector<std::uint32_t> ids;
    auto children = tsb::list_child_folders(lib, folder);
    if (!children) return ids;
    for (const auto& c : *children)
        if (!c.smart && !c.collection) ids.push_back(c.id);
    return ids;
}

std::vector<ShelfKey> list_child_collection_keys(tsb::TsbLibrary& lib, std::uint32_t folder) {
    std::vector<ShelfKey> keys;
    auto children = tsb::list_child_folders(lib, folder);
    if (!children) return keys;
    for (const auto& c : *children)
        if (!c.smart && c.collection) keys.push_back(folder_key(c.id));
    return keys;
}

// --- the shelf index ----------------------------------------------------------------------

ChangeStamp library_change_stamp(const tsb::TsbLibrary& lib) {
    // Either number changing makes a new stamp; build_shelf_index compares it with the one of its
    // last build to decide whether any work is due.
    return {lib.container.manifest.generation, tsb::library_change_count(lib)};
}

namespace {

// Compares ids alone, so a lookup can pass a row with an empty record as its search value.
bool by_id(const ShelfRecords::value_type& a, const ShelfRecords::value_type& b) { return a.first < b.first; }

// Sorted by id, the last of each run of equal ids kept (as assignment in that order would).
template <typename Row>
void sort_keeping_last(std::vector<Row>& rows) {
    const auto less = [](const Row& a, const Row& b) { return a.first < b.first; };
    // Looks for a neighbouring pair that is not strictly ascending, which catches both disorder
    // and equal ids. Rows that already ascend, the usual cost saver, are neither sorted nor moved.
    const bool ascending =
        std::adjacent_find(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return !less(a, b); }) ==
        rows.end();
    if (ascending) return;
    // The sort must be stable: equal ids keep their input order, and only then is the last of a
    // run the latest one given.
    std::stable_sort(rows.begin(), rows.end(), less);
    // Packs the rows towards the front, one per run. For ids 1, 1, 2 the second row moves to place
    // 0, the third to place 1, and the leftover tail is erased.
    auto out = rows.begin();
    for (auto it = rows.begin(); it != rows.end(); ++out) {
        auto last = it;
        while (std::next(last) != rows.end() && !less(*last, *std::next(last))) ++last;
        // A row already in its place is left alone, which avoids moving an object onto itself.
        if (out != last) *out = std::move(*last);
        it = std::next(last);
    }
    rows.erase(out, rows.end());
}

}  // namespace

// Binary search, so rows_ must stay sorted with unique ids, as assign and update leave it. The
// pointer goes into rows_ and becomes invalid once the array is replaced.
const ShelfRecord* ShelfRecords::find(const tsb::Uuid& id) const {
    const auto at = std::lower_bound(rows_.begin(), rows_.end(), value_type{id, {}}, by_id);
    return at != rows_.end() && at->first == id ? &at->second : nullptr;
}

void ShelfRecords::assign(std::vector<value_type> rows) {
    sort_keeping_last(rows);
    rows_ = std::move(rows);
}

// Applies a batch of changes, where an empty record means "drop this id". Equal ids in the batch
// are reduced to the last one first, because the merge below steps through both lists in order and
// expects each id once.
void ShelfRecords::update(std::vector<std::pair<tsb::Uuid, std::optional<ShelfRecord>>> changes) {
    sort_keeping_last(changes);
    // Records that stay are set in place; only new or dropped ones make a new array.
    bool reshaped = false;
    for (const auto& [id, rec] : changes) {
        const auto at = std::lower_bound(rows_.begin(), rows_.end(), value_type{id, {}}, by_id);
        const bool found = at != rows_.end() && at->first == id;
        // Four cases: a known id with a record is overwritten here; a known id without one (a
        // drop) or an unknown id with one (an insert) needs the merge; an unknown id without a
        // record changes nothing.
        if (found && rec)
            at->second = *rec;
        else if (found || rec)
            reshaped = true;
    }
    if (!reshaped) return;
    std::vector<value_type> merged;
    merged.reserve(rows_.size() + changes.size());
    auto change = changes.begin();
    // Merges two sorted lists. With rows 1 and 3 and the changes "2 set, 3 dropped", row 1 is
    // copied, 2 goes in before 3 is reached, and 3 is skipped, giving 1 and 2.
    for (const value_type& row : rows_) {
        for (; change != changes.end() && change->first < row.first; ++change)
            if (change->second) merged.emplace_back(change->first, *change->second);
        // Both lists stand at the same id: the change replaces the row, or drops it when it
        // carries no record.
        if (change != changes.end() && change->first == row.first) {
            if (change->second) merged.emplace_back(row.first, *change->second);
            ++change;
        } else {
            merged.push_back(row);
        }
    }
    // Changes behind the last row are appended; this is also the whole work when rows_ was empty.
    for (; change != changes.end(); ++change)
        if (change->second) merged.emplace_back(change->first, *change->second);
    rows_ = std::move(merged);
}

namespace {

// The collection folders: from the cache when loaded, else the "folder_collections" table.
std::vector<std::uint32_t> gather_collection_folders(tsb::TsbLibrary& lib) {
    std::vector<std::uint32_t> ids;
    if (lib.folders) {
        for (const auto& [id, f] : lib.folders->folders)
            if (f.collection) ids.push_back(id);
        return ids;
    }
    // The table is read in pages of up to 128 entries, each continuing from the last key of the
    // page before; an empty page ends it.
    std::optional<tsb::Key> after;
    for (;;) {
        auto page = tsb::paged_tree_scan_named(lib.container, "folder_collections", {}, after, 128);
        // A failed read gives an empty list rather than the part gathered so far, so the folder
        // counts are then made from the loose groups alone.
        if (!page) return {};
        if (page->empty()) break;
        for (const auto& [key, value] : *page) {
            if (key.size() != 4) return {};  // BadSchema "folder collection key": the build goes without
            // The key is the folder id with its highest byte first: bytes 0, 0, 1, 2 give 258.
            const std::uint32_t id = (std::uint32_t(key[0]) << 24) | (std::uint32_t(key[1]) << 16) |
                                     (std::uint32_t(key[2]) << 8) | key[3];
            auto f = tsb::get_library_folder(lib, id);
            if (!f) return {};
            // The table entry is checked against the folder itself; one whose folder is gone or is
            // no collection is passed over.
            if (*f && (*f)->collection) ids.push_back(id);
        }
        after = page->back().first;
    }
    return ids;
}

}  // namespace

namespace {

// A record as the listing shows it: its query header when the library keeps them, else the
// stored record (none: gone, unreadable or not listed).
std::optional<tsb::StoredRecord> listed_record(tsb::TsbLibrary& lib, bool by_headers, const tsb::Uuid& id) {
    if (!by_headers) {
        auto r = tsb::get_stored_record(lib.container, tsb::uuid_to_text(id));
        return r && *r ? std::move(*r) : std::nullopt;
    }
    // This tree is keyed by the raw bytes of the id, whereas the stored record above is looked up
    // by its text form.
    auto raw = tsb::paged_tree_get_named(lib.container, tsb::kQueryHeadersTree, tsb::Key(id.begin(), id.end()));
    if (!raw || !*raw || (*raw)->empty()) return std::nullopt;
    auto h = tsb::decode_stored_record(**raw);
    return h ? std::optional<tsb::StoredRecord>(std::move(*h)) : std::nullopt;
}

// The record in the shelf's view (its lists copied into the index), or none when trashed,
// purged or absent.
std::optional<ShelfRecord> copied_record(ShelfIndex& index, std::optional<tsb::StoredRecord> rec) {
    // Nothing is copied for a record that is not shown. In read_records the empty result becomes a
    // drop, which is how a trashed game leaves the index.
    if (!rec || rec->trashed || rec->purged) return std::nullopt;
    // Needs index.copies to be set, which read_all_records does. Copies are only ever added here,
    // so the older copy of a record that was updated stays until the next full read.
    ShelfRecordCopies::Copy& copy = index.copies->copies.emplace_back();
    ShelfRecord kept{decimal_or_zero(rec->modified_at), {}, {}, false};
    // The facts are taken from the whole record, so this has to come before the folder list is
    // moved out of it.
    copy.texts = tsb::joined_search_texts(tsb::header_facts_of(*rec, true), kept.odd);
    copy.folders = std::move(rec->folders);
    kept.texts = copy.texts;
    kept.folders = copy.folders;
    return kept;
}

// Reads every record anew, from the table of query headers when the library has a query index,
// else record by record through a cursor. Rows from the table take their folders and texts from
// it, while the cursor's records go through copied_record.
void read_all_records(ShelfIndex& index, tsb::TsbLibrary& lib, HeaderCacheMark* header_cache) {
    ++index.full_reads;
    // The records are cleared before the table and the copies they were made from are let go.
    index.records.clear();
    index.table.reset();
    index.copies = std::make_shared<ShelfRecordCopies>();
    index.texts_ready = false;
    std::vector<ShelfRecords::value_type> all;
    // A failed check for the index counts as having none and takes the cursor's way.
    if (auto indexed = tsb::has_query_index(lib); indexed && *indexed) {
        HeaderTableRead read = read_header_table(lib, header_cache);
        all.reserve(read.table->rows.size());
        for (const HeaderRow& row : read.table->rows) {
            // Rows that are not live, or whose id cannot be parsed, are left out without an error.
            if (!row.live()) continue;
            const auto id = tsb::uuid_from_text(row.game_id());
            if (!id) continue;
            all.emplace_back(*id, ShelfRecord{decimal_or_zero(row.modified_at()), row.folders, row.search_texts,
                                              row.odd_texts});
        }
        index.records.assign(std::move(all));
        index.table = std::move(read.table);
        // The rows that could be read are kept even when the read reported an error. The error is
        // recorded with the library, and texts_ready stays false so that the texts are not taken
        // as complete.
        if (!read.status) tsb::record_library_error(lib, read.status.error());
        index.texts_ready = read.status.has_value();
        return;
    }
    tsb::RecordCursor cursor = tsb::open_record_cursor(lib);
    while (auto rec = tsb::next_listed_record(cursor)) {
        // Besides skipping unwanted records, this test guarantees that copied_record gives a value
        // below, where its result is dereferenced without a check.
        if (rec->trashed || rec->purged) continue;
        const auto id = tsb::uuid_from_text(rec->game_id);
        if (!id) continue;
        all.emplace_back(*id, *copied_record(index, std::move(rec)));
    }
    index.records.assign(std::move(all));
}

// Brings the records up to date by the cheapest way: nothing when the journal has not moved, only
// the journalled ids when it can be followed, a full read otherwise.
void read_records(ShelfIndex& index, tsb::TsbLibrary& lib, HeaderCacheMark* header_cache) {
    const std::shared_ptr<tsb::RecordJournal>& journal = lib.container.record_journal;
    // The two owner_before tests together mean that both pointers share one owner, so the journal
    // is the very object seen last time and not a new one at the same address. The position must
    // also lie within what the journal still holds; if entries were dropped past it, the changes
    // between are unknown and only a full read helps.
    const bool follows = journal && index.built && !index.journal.owner_before(journal) &&
                         !journal.owner_before(index.journal) && !index.journal.expired() &&
                         index.journal_pos >= journal->base && index.journal_pos <= journal->end();
    if (!follows) {
        read_all_records(index, lib, header_cache);
    } else if (index.journal_pos < journal->end()) {
        auto indexed = tsb::has_query_index(lib);
        // With no index, or a failed check, the changed records are read from their stored form.
        const bool by_headers = indexed && *indexed;
        // A record written several times is read once.
        std::unordered_set<tsb::Uuid, ShelfUuidHash> seen;
        std::vector<std::pair<tsb::Uuid, std::optional<ShelfRecord>>> changes;
        // Positions count over the journal's whole life, and ids starts at base: with base 100,
        // position 103 and end 105, entries 3 and 4 are read.
        for (std::uint64_t p = index.journal_pos; p < journal->end(); ++p) {
            const tsb::Uuid& id = journal->ids[std::size_t(p - journal->base)];
            // The library is asked for the record's present state, not the state at the time of
            // the entry, so the first sighting of an id is enough.
            if (seen.insert(id).second) changes.emplace_back(id, copied_record(index, listed_record(lib, by_headers, id)));
        }
        index.records.update(std::move(changes));
    }
    index.journal = journal;
    // The position moves to the end only after the entries up to it have been applied, so the next
    // call starts with what is new.
    index.journal_pos = journal ? journal->end() : 0;
}

}  // namespace

// Refreshes the index if the library has changed. The records may be updated in part, but groups,
// times and counts are always cleared and made again from all records.
void build_shelf_index(ShelfIndex& index, tsb::TsbLibrary& lib, HeaderCacheMark* header_cache) {
    // Taken before the records are read, so that it never claims a later state than the one the
    // index was built from.
    const ChangeStamp stamp = library_change_stamp(lib);
    // An equal stamp is not enough when the index was marked stale; the flag forces a build and is
    // cleared by it.
    if (index.built && index.stamp == stamp && !index.stale) return;
    read_records(index, lib, header_cache);
    index.stale = false;
    index.stamp = stamp;
    index.built = true;
    ++index.builds;
    index.loose_groups.clear();
    index.last_modified.clear();
    index.folder_counts.clear();

    auto bump = [&](const ShelfKey& key, std::int64_t time) {
        // A key starts at 0 and only rises, so records with a negative time show as 0.
        auto [it, inserted] = index.last_modified.try_emplace(key, 0);
        it->second = std::max(it->second, time);
    };
    std::unordered_map<std::uint32_t, std::vector<std::pair<std::int64_t, tsb::Uuid>>> working;
    FolderMemo folders(lib);
    std::vector<std::uint32_t> candidates;
    // A record can count in several places: once for each collection it is in and once for each
    // plain folder. Folders that cannot be read are ignored here.
    for (const auto& [id, rec] : index.records) {
        const std::int64_t time = rec.time;
        bool in_collection = false;
        candidates.clear();
        for (std::uint32_t fid : rec.folders) {
            const tsb::Folder* f = folders.find(fid);
            if (!f) continue;
            if (f->collection) {
                bump(folder_key(fid), time);
                in_collection = true;
            } else if (!f->smart) {
                candidates.push_back(fid);
            }
        }
        // A record with no usable folder, such as one only in a smart or missing folder, goes to
        // loose group 0. One that is in a collection does not, since it is already shown there.
        if (candidates.empty() && !in_collection) candidates.push_back(0);
        for (std::uint32_t fid : candidates) {
            working[fid].emplace_back(time, id);
            bump(loose_key(fid), time);
        }
    }
    for (auto& [fid, list] : working) {
        // Oldest first, with the id deciding between equal times, so the order is the same at
        // every build. Positions in a loose group depend on it.
        std::sort(list.begin(), list.end());
        auto& ids = index.loose_groups[fid];
        ids.reserve(list.size());
        for (const auto& [t, id] : list) ids.push_back(id);
    }

    // The counts made below are of items, not games: each collection is one and each loose group
    // is one.
    std::vector<ShelfKey> items;
    for (std::uint32_t id : gather_collection_folders(lib)) items.push_back(folder_key(id));
    for (const auto& [fid, ids] : index.loose_groups) items.push_back(loose_key(fid));
    for (const ShelfKey& item : items) {
        const bool unplaced = in_unplaced_import_tree(lib, item);
        std::optional<std::uint32_t> start;
        // A collection is counted from its parent folder upwards, a loose group from the very
        // folder that holds its games.
        if (item.kind == ShelfKeyKind::Folder) {
            if (const tsb::Folder* f = folders.find(item.number)) start = f->parent;
        } else {
            start = item.number;
        }
        // Items at the top level have no folder to be counted under.
        if (!start || *start == 0) continue;
        std::unordered_set<std::uint32_t> seen;
        std::uint32_t at = *start;
        // Each item adds one to every folder on its way up: a collection in folder 5, whose parent
        // is 2, counts in both. The set of folders seen ends the walk if parent links form a loop.
        while (seen.insert(at).second) {
            auto& counts = index.folder_counts[at];
            (unplaced ? counts.second : counts.first) += 1;
            const tsb::Folder* f = folders.find(at);
            if (!f || f->parent == 0) break;
            at = f->parent;
        }
    }
}

// --- items and listings -------------------------------------------------------------------

std::optional<ShelfItem> build_shelf_item(const ShelfIndex& index, tsb::TsbLibrary& lib, const ShelfKey& key) {
    ShelfItem item;
    item.key = format_shelf_key(key);
    if (auto it = index.last_modified.find(key); it != index.last_modified.end()) item.last_modified = it->second;
    if (key.kind == ShelfKeyKind::Loose) {
        const auto group = index.loose_groups.find(key.number);
        if (group == index.loose_groups.end() || group->second.empty()) return std::nullopt;
        if (key.number == 0) {
            item.title = "Ván của tôi";
        } else {
            const auto f = lookup_folder(lib, key.number);
            if (!f) return std::nullopt;
            // The folder's name goes into the title here, and the path is asked for the folder
            // itself; a collection below asks for its parent's path.
            item.title = "Ván lẻ · " + f->name;
            if (auto names = tsb::folder_path_names(lib, key.number)) item.path = std::move(*names);
        }
        item.unit = "ván";
        item.game_count = group->second.size();
        item.location = key.number;
        item.cover = 3;
        return item;
    }
    const auto f = lookup_folder(lib, key.number);
    if (!f || !f->collection) return std::nullopt;
    const tsb::Collection& c = *f->collection;
    item.title = f->name;
    // The collection's own author comes first, then the "src.creator" entry. "src.from" is looked
    // at only when there is no creator entry at all.
    if (!blank(c.author)) {
        item.author = c.author;
    } else if (auto creator = f->provenance.find("src.creator"); creator != f->provenance.end()) {
        if (!blank(creator->second)) item.author = creator->second;
    } else if (auto from = f->provenance.find("src.from"); from != f->provenance.end()) {
        if (!blank(from->second)) item.author = from->second;
    }
    item.note = f->note;
    item.tags = c.tags;
    if (f->parent != 0)
        if (auto names = tsb::folder_path_names(lib, f->parent)) item.path = std::move(*names);
    // This word is more than a label: unit_prefix picks the wording of game captions by it.
    item.unit = f->provenance.contains("src.format") ? "ván" : "bài";
    if (auto entries = tsb::list_folder_items(lib, f->id)) item.game_count = entries->size();
    item.section_count = c.sections.size();
    item.location = f->parent;
    item.unplaced = in_unplaced_import_tree(lib, key);
    // Cover 0 means none was chosen; the id then picks one from 1 to 3 that stays the same at
    // every build, for example 7 % 3 + 1 = 2 for folder 7.
    item.cover = c.cover != 0 ? c.cover : static_cast<std::uint8_t>(f->id % 3 + 1);
    return item;
}

// The order of this list defines a game's position everywhere else. A loose group comes from the
// index, as of its last build; a collection is read from the library in its own order. An unknown
// group or a failed read gives an empty list.
std::vector<tsb::Uuid> item_record_ids(const ShelfIndex& index, tsb::TsbLibrary& lib, const ShelfKey& key) {
    if (key.kind == ShelfKeyKind::Loose) {
        const auto group = index.loose_groups.find(key.number);
        return group == index.loose_groups.end() ? std::vector<tsb::Uuid>{} : group->second;
    }
    auto entries = tsb::list_folder_items(lib, key.number);
    return entries ? std::move(*entries) : std::vector<tsb::Uuid>{};
}

namespace {

// Mode 0 admits placed items, 1 unplaced ones, and any other value both.
bool mode_admits(std::uint8_t mode, bool unplaced) {
    if (mode == 0) return !unplaced;
    if (mode == 1) return unplaced;
    return true;
}

std::vector<ShelfItem> child_collection_items(const ShelfIndex& index, tsb::TsbLibrary& lib, std::uint32_t folder,
                                              std::uint8_t mode) {
    std::vector<ShelfItem> items;
    for (const ShelfKey& key : list_child_collection_keys(lib, folder)) {
        if (!mode_admits(mode, in_unplaced_import_tree(lib, key))) continue;
        if (auto item = build_shelf_item(index, lib, key)) items.push_back(std::move(*item));
    }
    return items;
}

}  // namespace

// Lists one level only: the path to the folder, its subfolders, and the items directly in it.
ShelfListing list_shelf_items(const ShelfIndex& index, tsb::TsbLibrary& lib, std::uint32_t folder, std::uint8_t mode) {
    ShelfListing out{folder_ancestry(lib, folder), list_subshelves(index, lib, folder, mode), {}};
    // The folder's own games (saved from play, imported into it) are an item of its shelf,
    // first; else they would be counted under the folder and listed nowhere.
    if (mode != 1)
        if (auto loose = build_shelf_item(index, lib, loose_key(folder))) out.items.push_back(std::move(*loose));
    auto sets = child_collection_items(index, lib, folder, mode);
    std::move(sets.begin(), sets.end(), std::back_inserter(out.items));
    return out;
}

std::vector<SubshelfEntry> list_subshelves(const ShelfIndex& index, tsb::TsbLibrary& lib, std::uint32_t folder,
                                           std::uint8_t mode) {
    std::vector<SubshelfEntry> out;
    for (std::uint32_t id : list_child_folder_ids(lib, folder)) {
        const auto f = lookup_folder(lib, id);
        if (!f) continue;
        std::pair<std::uint64_t, std::uint64_t> counts{0, 0};
        if (auto it = index.folder_counts.find(id); it != index.folder_counts.end()) counts = it->second;
        // The pair holds placed items first and unplaced second. A folder with 0 and 3 is hidden
        // in mode 0, and shows 3 in mode 1 and in the others.
        const std::uint64_t count = mode == 0 ? counts.first : mode == 1 ? counts.second : counts.first + counts.second;
        // A folder with no items of either kind is still shown in mode 0, with count 0, so that a
        // newly made one can be seen. One holding only unplaced items is not such a folder.
        const bool empty_kept = mode == 0 && counts.first == 0 && counts.second == 0;
        if (count == 0 && !empty_kept) continue;
        // The last value says whether the folder has plain subfolders of its own, whatever the
        // mode and whether or not they hold anything.
        out.push_back({f->name, count, id, !list_child_folder_ids(lib, id).empty()});
    }
    return out;
}

// Gathers the collections of the folder and of all plain folders below it, each folder's own
// before those of its children. Loose groups are not included.
std::vector<ShelfItem> collect_subtree_items(const ShelfIndex& index, tsb::TsbLibrary& lib, std::uint32_t folder,
                                             std::uint8_t mode) {
    std::vector<ShelfItem> items = child_collection_items(index, lib, folder, mode);
    for (std::uint32_t child : list_child_folder_ids(lib, folder)) {
        auto below = collect_subtree_items(index, lib, child, mode);
        std::move(below.begin(), below.end(), std::back_inserter(items));
    }
    return items;
}

// --- texts and search ---------------------------------------------------------------------

namespace {

std::string side_text(std::string_view s) { return s.empty() ? std::string("?") : std::string(s); }

// 0 red, 1 black, none when neither side is exactly "Bạn" (red first when both are).
std::optional<int> user_side(std::string_view red, std::string_view black) {
    if (red == "Bạn") return 0;
    if (black == "Bạn") return 1;
    return std::nullopt;
}

std::string unit_prefix(std::string_view unit) { return unit == "ván" ? "Ván " : "Bài "; }

}  // namespace

// The position counts from 0 and the shown number from 1: an untitled game without names at
// position 0 becomes "Ván 1". If only one name is missing, "?" stands in for it.
std::string game_card_title(const tsb::RecordSummary& s, std::uint64_t position) {
    const std::string_view title = base::trim_white_space(s.title);
    if (!title.empty()) return std::string(title);
    const std::string_view red = base::trim_white_space(s.red), black = base::trim_white_space(s.black);
    if (red.empty() && black.empty()) return fmt::format("Ván {}", position + 1);
    return side_text(red) + " – " + side_text(black);
}

std::string game_card_details(const tsb::RecordSummary& s, std::string_view title) {
    std::vector<std::string> parts;
    const std::uint32_t d = s.date_key;
    // The key is read as year, month and day in decimal digits, and shorter numbers give no date.
    // 20240517 becomes "17/05/2024", 20240500 "05/2024", and 20240000 just "2024".
    if (d > 9'999'999) {
        const std::uint32_t year = d / 10000, month = d / 100 % 100, day = d % 100;
        if (month == 0)
            parts.push_back(fmt::format("{}", year));
        else if (day == 0)
            parts.push_back(fmt::format("{:02}/{}", month, year));
        else
            parts.push_back(fmt::format("{:02}/{:02}/{}", day, month, year));
    }
    const std::string_view red = base::trim_white_space(s.red), black = base::trim_white_space(s.black);
    const auto user = user_side(red, black);
    if (user) {
        const std::string_view opponent = *user == 0 ? black : red;
        // The opponent is left out when the title already names them, so a card does not say it
        // twice; the same holds below for a pair of players equal to the title.
        if (!opponent.empty() && title.find(opponent) == std::string_view::npos)
            parts.push_back("Đối thủ " + std::string(opponent));
    } else if (!red.empty() || !black.empty()) {
        std::string players = side_text(red) + " – " + side_text(black);
        if (players != title) parts.push_back(std::move(players));
    }
    // 0 is a win for red, 1 for black and 2 a draw; any other value adds no text.
    if (s.result == 2) {
        parts.emplace_back("Hòa");
    } else if (s.result == 0 || s.result == 1) {
        if (user)
            parts.emplace_back(*user == s.result ? "Bạn thắng" : "Bạn thua");
        else
            parts.emplace_back(s.result == 0 ? "Đỏ thắng" : "Xanh thắng");
    }
    return fmt::format("{}", fmt::join(parts, " · "));
}

std::vector<SectionRange> collection_section_ranges(tsb::TsbLibrary& lib, const ShelfKey& key) {
    std::vector<SectionRange> out;
    if (key.kind != ShelfKeyKind::Folder) return out;
    const auto& cache = tsb::folder_cache(lib);
    const auto it = cache.folders.find(key.number);
    if (it == cache.folders.end() || !it->second.collection) return out;
    const tsb::Collection& c = *it->second.collection;
    for (std::size_t i = 0; i < c.sections.size(); ++i) {
        const std::uint64_t start = c.sections[i].start;
        // A section runs to the start of the next one, the last to the end of the items: starts 0
        // and 10 in 25 items give lengths 10 and 15. The starts must ascend and stay within the
        // item count, since the lengths are unsigned.
        const std::uint64_t end = i + 1 < c.sections.size() ? c.sections[i + 1].start : c.items.size();
        out.push_back({c.sections[i].title, start, end - start});
    }
    return out;
}

std::vector<GameCard> list_game_cards(tsb::TsbLibrary& lib, const ShelfIndex& index, const ShelfKey& key,
                                      std::string_view unit, std::uint64_t first, std::uint64_t count) {
    std::vector<GameCard> cards;
    const std::vector<tsb::Uuid> ids = item_record_ids(index, lib, key);
    const std::vector<SectionRange> sections = collection_section_ranges(lib, key);
    // The count is cut first so that first + count cannot overflow; UINT64_MAX therefore works as
    // "all the rest". A first position behind the end gives no cards.
    const std::uint64_t end = std::min<std::uint64_t>(ids.size(), first + std::min(count, UINT64_MAX - first));
    for (std::uint64_t pos = first; pos < end; ++pos) {
        const std::string id = tsb::uuid_to_text(ids[pos]);
        const auto summary = tsb::library_record_summary(lib, id);
        // A record without a summary gives no card, yet the positions of the later ones do not
        // shift. Use card.position, not the place in this list, to find a game again.
        if (!summary) continue;
        GameCard card;
        // The last section starting at or before the position wins, so a game ahead of the first
        // section keeps the default.
        for (std::size_t i = 0; i < sections.size(); ++i)
            if (sections[i].start <= pos) card.section = i;
        card.game_id = id;
        card.title = game_card_title(*summary, pos);
        card.caption = fmt::format("{}{} · {}", unit_prefix(unit), pos + 1, card.title);
        card.details = game_card_details(*summary, card.title);
        card.position = pos;
        card.plies = summary->ply_main;
        card.trashed = summary->trashed;
        cards.push_back(std::move(card));
    }
    return cards;
}

std::vector<std::uint64_t> search_item_games(tsb::TsbLibrary& lib, const ShelfIndex& index, const ShelfKey& key,
                                             std::string_view query) {
    std::vector<std::uint64_t> hits;
    const std::string folded = tsb::fold_search_key(query);
    // A query that folds to nothing would be found in every text, so it ends the search with no
    // hits.
    if (folded.empty()) return hits;
    const std::vector<tsb::Uuid> ids = item_record_ids(index, lib, key);
    for (std::uint64_t pos = 0; pos < ids.size() && hits.size() < kSearchMatchesMax; ++pos) {
        const auto s = tsb::library_record_summary(lib, tsb::uuid_to_text(ids[pos]));
        if (!s) continue;
        // The title is the one shown on the card, so the number in "Ván 5" can be found too. Both
        // names are searched as one text, red first, and a query may run across the space between
        // them.
        if (tsb::fold_search_key(game_card_title(*s, pos)).find(folded) != std::string::npos ||
            tsb::fold_search_key(s->red + " " + s->black).find(folded) != std::string::npos)
            hits.push_back(pos);
    }
    return hits;
}

// Gives one entry a call, passing over bookmarks that can no longer be shown: unreadable ids,
// missing or trashed records, and records whose shelf item is gone.
std::optional<BookmarkEntry> next_bookmark_entry(BookmarkCursor& cursor, tsb::TsbLibrary& lib,
                                                 const ShelfIndex& index) {
    while (cursor.next < cursor.ids.size()) {
        // The cursor moves on before any check, so a bookmark that is passed over is not tried
        // again by the next call.
        const std::string& text = cursor.ids[cursor.next++];
        const auto id = tsb::uuid_from_text(text);
        if (!id) continue;
        const auto summary = tsb::library_record_summary(lib, tsb::uuid_to_text(*id));
        if (!summary || summary->trashed) continue;
        const ShelfKey key = record_shelf_key(lib, summary->folders);
        const auto item = build_shelf_item(index, lib, key);
        if (!item) continue;
        const auto ids = item_record_ids(index, lib, key);
        const auto at = std::find(ids.begin(), ids.end(), *id);
        const std::uint64_t pos = at == ids.end() ? 0 : static_cast<std::uint64_t>(at - ids.begin());
        std::string title;
        // The title is read from the game at this position, so that the caption's number and title
        // belong together; the bookmarked record's own title serves when that one cannot be read.
        if (pos < ids.size()) {
            if (const auto shown = tsb::library_record_summary(lib, tsb::uuid_to_text(ids[pos])))
                title = game_card_title(*shown, pos);
        }
        if (title.empty()) title = game_card_title(*summary, pos);
        std::vector<std::string> location = item->path;
        location.push_back(item->title);
        return BookmarkEntry{text, format_shelf_key(key), pos,
                             fmt::format("{}{} · {}", unit_prefix(item->unit), pos + 1, title),
                             fmt::format("{}", fmt::join(location, " / "))};
    }
    return std::nullopt;
}

namespace {

// Takes the text between the brackets, drops one leading "/" and everything from "=", then
// compares without regard to ASCII case: "/B" and "Color=red" are tags, "1" is not.
bool is_markup_tag(std::string_view candidate) {
    static constexpr std::string_view kTags[] = {"b",    "i",      "u",    "s",     "color", "size",
                                                 "font", "center", "left", "right", "url",   "quote"};
    if (!candidate.empty() && candidate.front() == '/') candidate.remove_prefix(1);
    if (const auto eq = candidate.find('='); eq != std::string_view::npos) candidate = candidate.substr(0, eq);
    candidate = base::trim_white_space(candidate);
    for (std::string_view tag : kTags) {
        if (candidate.size() != tag.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < tag.size() && same; ++i) {
            char c = candidate[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == tag[i];
        }
        if (same) return true;
    }
    return false;
}

}  // namespace

std::string strip_bbcode_tags(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '[') {
            out.push_back(text[i++]);
            continue;
        }
        const auto close = text.find(']', i + 1);
        // Only known tags go, so "[b]x[/b] [1]" becomes "x [1]".
        if (close != std::string_view::npos && is_markup_tag(text.substr(i + 1, close - i - 1))) {
            i = close + 1;
            continue;
        }
        // Only the bracket itself is kept and the scan goes on right behind it, since a tag may
        // start inside the text just rejected: "[x[b]" becomes "[x".
        out.push_back('[');
        ++i;
    }
    return std::string(base::trim_white_space(out));
}

// True only when the record has changed; an unknown node or a note equal to the present one gives
// false.
bool set_node_personal_note(record::CanonicalRecord& record, const record::NodeId& node, std::string_view text) {
    record::RecordNode* target = record.root.id == node ? &record.root : record::find_node_by_id_mut(record.root, node);
    if (!target) return false;
    const std::string_view kept = base::trim_white_space(text);
    std::optional<std::string> note;
    // Cuts white space at the end only. The offset of the trimmed view within the text brings the
    // leading part back, so an indented first line keeps its indent. A blank text removes the
    // note.
    if (!kept.empty()) note = std::string(text.substr(0, std::size_t(kept.data() - text.data()) + kept.size()));
    if (target->comment_mine == note) return false;
    target->comment_mine = std::move(note);
    return true;
}

// Looks only at external comments, not at personal notes, and one made of nothing but tags counts
// as none. An explicit stack replaces recursion, so a long game does not deepen the call stack.
bool subtree_has_no_comment(const record::RecordNode& node) {
    std::vector<const record::RecordNode*> stack{&node};
    while (!stack.empty()) {
        const record::RecordNode* at = stack.back();
        stack.pop_back();
        if (at->comment_external && !strip_bbcode_tags(*at->comment_external).empty()) return false;
        for (auto it = at->children.rbegin(); it != at->children.rend(); ++it) stack.push_back(&*it);
    }
    return true;
}

// Goes from the root to the node and on through first children to the end. An unknown node gives
// the main line from the root, so the result always holds at least the root.
std::vector<const record::RecordNode*> line_through_node(const record::RecordNode& root, const record::NodeId& node) {
    auto path = record::path_to_node(root, node);
    std::vector<const record::RecordNode*> line = path && !path->empty()
                                                      ? std::move(*path)
                                                      : std::vector<const record::RecordNode*>{&root};
    while (!line.back()->children.empty()) {
        const record::RecordNode* last = line.back();
        const record::RecordNode* next = &last->children.front();
        // The line stops before a move marked with validation errors, and also behind a node that
        // carries the mark itself.
        if (last->ext.contains("validation.errors") || next->ext.contains("validation.errors")) break;
        line.push_back(next);
    }
    return line;
}

// Gives the node's ply and the last ply of the line through it; the root is ply 0. A path of 4
// nodes followed by 3 more moves gives 3 and 6. An unknown node counts as ply 0.
std::pair<std::uint64_t, std::uint64_t> line_ply_span(const record::RecordNode& root, const record::NodeId& node) {
    const auto path = record::path_to_node(root, node);
    const std::uint64_t ply = path && !path->empty() ? path->size() - 1 : 0;
    return {ply, line_through_node(root, node).size() - 1};
}

// --- reading positions ----------------------------------------------------------------------

std::string reading_state_json(const Reading& r) {
    base::JsonWriter w;
    w.begin_object();
    w.key("version");
    w.uint64(r.version);
    w.key("last");
    w.string(r.last);
    w.key("collections");
    w.begin_object();
    for (const auto& [key, pos] : r.collections) {
        w.key(key);
        w.begin_object();
        w.key("game");
        w.string(pos.game);
        w.key("node");
        w.string(pos.node);
        w.key("index");
        w.uint64(pos.index);
        w.key("total");
        w.uint64(pos.total);
        w.key("ply");
        w.uint64(pos.ply);
        w.key("at");
        w.int64(pos.at);
        w.end_object();
    }
    w.end_object();
    w.key("bookmarks");
    w.begin_array();
    for (const auto& b : r.bookmarks) w.string(b);
    w.end_array();
    w.end_object();
    return w.take();
}

namespace {

using base::JsonReader;
template <typename T>
using Read = std::expected<T, base::JsonError>;

// One field given twice makes the object unacceptable.
struct Seen {
    // One bit per field number, so fields must be numbered below 32; read_pos and read_reading
    // also test these bits for required fields.
    std::uint32_t bits = 0;
    bool first(std::size_t field) {
        const std::uint32_t bit = 1u << field;
        if (bits & bit) return false;
        bits |= bit;
        return true;
    }
};

base::JsonError unacceptable(JsonReader& r) { return r.error("unacceptable"); }

// Field `f` of a reading position, 0 "game" to 5 "at", as both forms order them.
std::expected<void, base::JsonError> read_pos_field(JsonReader& r, std::size_t f, ReadPos& p) {
    switch (f) {
        case 0:
        case 1: {
            auto v = r.read_string();
            if (!v) return std::unexpected(v.error());
            (f == 0 ? p.game : p.node) = *v;
            return {};
        }
        case 2:
        case 3: {
            auto v = r.read_uint(UINT64_MAX, "u64");
            if (!v) return std::unexpected(v.error());
            (f == 2 ? p.index : p.total) = *v;
            return {};
        }
        case 4: {
            auto v = r.read_uint(UINT32_MAX, "u32");
            if (!v) return std::unexpected(v.error());
            p.ply = static_cast<std::uint32_t>(*v);
            return {};
        }
        // Stands for field 5 alone: both callers keep f below kPosFields.
        default: {
            auto v = r.read_int(INT64_MIN, INT64_MAX, "i64");
            if (!v) return std::unexpected(v.error());
            p.at = *v;
            return {};
        }
    }
}

constexpr std::size_t kPosFields = 6;

// Accepts an array with all six values in order, or an object with the keys in any order.
Read<ReadPos> read_pos(JsonReader& r) {
    ReadPos p;
    const auto next = r.peek();
    if (next == JsonReader::Next::Array) {
        if (auto ok = r.begin_array("ReadPos"); !ok) return std::unexpected(ok.error());
        std::size_t field = 0;
        for (;;) {
            auto more = r.next_element();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            if (field == kPosFields) return std::unexpected(unacceptable(r));
            if (auto ok = read_pos_field(r, field++, p); !ok) return std::unexpected(ok.error());
        }
        // `at` comes last and has no default, so every field must be there.
        if (field != kPosFields) return std::unexpected(unacceptable(r));
        return p;
    }
    if (auto ok = r.begin_object("ReadPos"); !ok) return std::unexpected(ok.error());
    Seen seen;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        const std::string& k = **key;
        static constexpr std::string_view kFields[kPosFields] = {"game", "node", "index", "total", "ply", "at"};
        const auto f = static_cast<std::size_t>(std::find(std::begin(kFields), std::end(kFields), k) -
                                                std::begin(kFields));
        // An unknown key is skipped with its whole value and may even be repeated; only known
        // fields are checked for repeats.
        if (f == kPosFields) {
            if (auto s = r.skip_value(); !s) return std::unexpected(s.error());
            continue;
        }
        if (!seen.first(f)) return std::unexpected(unacceptable(r));
        if (auto ok = read_pos_field(r, f, p); !ok) return std::unexpected(ok.error());
    }
    // In an object "node" (1) and "ply" (4) may be missing and keep their defaults; "game",
    // "index", "total" and "at" may not.
    const std::uint32_t required = (1u << 0) | (1u << 2) | (1u << 3) | (1u << 5);
    if ((seen.bits & required) != required) return std::unexpected(unacceptable(r));
    return p;
}

Read<std::map<std::string, ReadPos>> read_collections(JsonReader& r) {
    std::map<std::string, ReadPos> out;
    if (auto ok = r.begin_object("collections"); !ok) return std::unexpected(ok.error());
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        auto pos = read_pos(r);
        if (!pos) return std::unexpected(pos.error());
        out.insert_or_assign(std::move(**key), std::move(*pos));  // a repeated key keeps its last value
    }
    return out;
}

Read<std::vector<std::string>> read_bookmarks(JsonReader& r) {
    std::vector<std::string> out;
    if (auto ok = r.begin_array("bookmarks"); !ok) return std::unexpected(ok.error());
    for (;;) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto s = r.read_string();
        if (!s) return std::unexpected(s.error());
        out.push_back(std::move(*s));
    }
    return out;
}

// Takes the same two forms as read_pos, but only the version is required; whatever else is missing
// keeps its default.
Read<Reading> read_reading(JsonReader& r) {
    Reading out;
    if (r.peek() == JsonReader::Next::Array) {
        if (auto ok = r.begin_array("Reading"); !ok) return std::unexpected(ok.error());
        std::size_t field = 0;
        for (;;) {
            auto more = r.next_element();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            switch (field++) {
                case 0: {
                    auto v = r.read_uint(UINT32_MAX, "u32");
                    if (!v) return std::unexpected(v.error());
                    out.version = static_cast<std::uint32_t>(*v);
                    break;
                }
                case 1: {
                    auto v = r.read_string();
                    if (!v) return std::unexpected(v.error());
                    out.last = *v;
                    break;
                }
                case 2: {
                    auto v = read_collections(r);
                    if (!v) return std::unexpected(v.error());
                    out.collections = std::move(*v);
                    break;
                }
                case 3: {
                    auto v = read_bookmarks(r);
                    if (!v) return std::unexpected(v.error());
                    out.bookmarks = std::move(*v);
                    break;
                }
                // A fifth element makes the array unacceptable, where an object may carry unknown
                // keys.
                default: return std::unexpected(unacceptable(r));
            }
        }
        // An array may stop after any element but must hold the first one, the version.
        if (field == 0) return std::unexpected(unacceptable(r));
        return out;
    }
    if (auto ok = r.begin_object("Reading"); !ok) return std::unexpected(ok.error());
    Seen seen;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        static constexpr std::string_view kFields[] = {"version", "last", "collections", "bookmarks"};
        const auto f = std::find(std::begin(kFields), std::end(kFields), **key) - std::begin(kFields);
        // 4 is the number of names, so it means that the key was not found.
        if (f == 4) {
            if (auto s = r.skip_value(); !s) return std::unexpected(s.error());
            continue;
        }
        if (!seen.first(static_cast<std::size_t>(f))) return std::unexpected(unacceptable(r));
        switch (f) {
            case 0: {
                auto v = r.read_uint(UINT32_MAX, "u32");
                if (!v) return std::unexpected(v.error());
                out.version = static_cast<std::uint32_t>(*v);
                break;
            }
            case 1: {
                auto v = r.read_string();
                if (!v) return std::unexpected(v.error());
                out.last = *v;
                break;
            }
            case 2: {
                auto v = read_collections(r);
                if (!v) return std::unexpected(v.error());
                out.collections = std::move(*v);
                break;
            }
            default: {
                auto v = read_bookmarks(r);
                if (!v) return std::unexpected(v.error());
                out.bookmarks = std::move(*v);
                break;
            }
        }
    }
    // Bit 0 is the version, the one field an object must have.
    if (!(seen.bits & 1u)) return std::unexpected(unacceptable(r));
    return out;
}

}  // namespace

std::optional<Reading> parse_reading_state(std::string_view text) {
    JsonReader r(text);
    auto reading = read_reading(r);
    // All or nothing: a read error, a failed finish or a version other than 1 gives none, never a
    // partly filled state.
    if (!reading || !r.finish() || reading->version != 1) return std::nullopt;
    return std::move(*reading);
}

// A file that is absent, unreadable or not acceptable gives an empty state, and the caller cannot
// tell which it was.
Reading load_reading_state(const std::filesystem::path& data_dir) {
    const base::FileRead file = base::read_file_if_present(data_dir / std::string(kReadingFileName));
    if (file.kind != base::FileRead::Kind::Read) return Reading{};
    return parse_reading_state(file.bytes).value_or(Reading{});
}

// Writes a temporary file in the same folder, flushes it and renames it over the old one, so a
// reader finds either the old state or the new one whole. An error before the rename leaves the
// old file as it was.
std::expected<void, std::string> save_reading_state(const std::filesystem::path& data_dir, const Reading& reading) {
    const std::filesystem::path target = data_dir / std::string(kReadingFileName);
    const std::filesystem::path tmp = data_dir / (std::string(kReadingFileName) + ".tmp");
    const std::string bytes = reading_state_json(reading);
    int fd = -1;
    do {
        // O_TRUNC clears what an interrupted save may have left, O_NOFOLLOW refuses a symbolic
        // link at this name, and 0600 keeps the file to its owner.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(base::system_error_text(errno));
    if (int err = base::write_all_fd(fd, bytes); err != 0) {
        ::close(fd);
        return std::unexpected(base::system_error_text(err));
    }
    // The content has to reach the disk before the rename; otherwise a crash could leave the final
    // name on an incomplete file.
    if (int err = base::full_flush_fd(fd); err != 0) {
        ::close(fd);
        return std::unexpected(base::system_error_text(err));
    }
    ::close(fd);
    if (::rename(tmp.c_str(), target.c_str()) != 0) return std::unexpected(base::system_error_text(errno));
    // The rename itself lasts through a crash only once the folder is flushed. A failure here is
    // reported although the new file is already in place.
    if (int err = base::flush_folder(data_dir); err != 0) return std::unexpected(base::system_error_text(err));
    return {};
}

// Removes the game if it is marked, else puts it at the front, so the latest bookmark comes first.
void toggle_bookmark(Reading& reading, std::string_view game_id) {
    const auto it = std::find(reading.bookmarks.begin(), reading.bookmarks.end(), game_id);
    if (it != reading.bookmarks.end())
        reading.bookmarks.erase(it);
    else
        reading.bookmarks.insert(reading.bookmarks.begin(), std::string(game_id));
}

void record_reading_position(Reading& reading, const ShelfKey& key, std::string_view game_id,
                             const record::RecordNode& game_root, const record::NodeId& node, std::uint64_t index,
                             std::uint64_t total, std::int64_t now_ms) {
    reading.version = 1;
    reading.last = format_shelf_key(key);
    const auto path = record::path_to_node(game_root, node);
    // The path includes the root, hence one less; a node that is not found is stored as ply 0.
    const std::uint32_t ply = path && !path->empty() ? static_cast<std::uint32_t>(path->size() - 1) : 0;
    reading.collections.insert_or_assign(reading.last, ReadPos{std::string(game_id), std::string(node.str()), index,
                                                               total, ply, std::max<std::int64_t>(now_ms, 0)});
    // Over the limit, the single entry with the smallest time goes. Between equal times it is the
    // first in key order, because the comparison is strict.
    if (reading.collections.size() > kReadingMaxCollections) {
        auto oldest = reading.collections.begin();
        for (auto it = reading.collections.begin(); it != reading.collections.end(); ++it)
            if (it->second.at < oldest->second.at) oldest = it;
        reading.collections.erase(oldest);
    }
}

// An asked-for game wins over the stored position and is brought into range: 12 among 10 games
// gives 9, with no node. Otherwise the stored game is looked up by its id, since its place may
// have changed; if it is gone, the default start is returned.
ReadingStart restore_reading_position(const Reading& reading, const ShelfKey& key, std::span<const tsb::Uuid> games,
                                      std::optional<std::size_t> asked) {
    if (asked) return {games.empty() ? 0 : std::min(*asked, games.size() - 1), std::nullopt};
    const auto entry = reading.collections.find(format_shelf_key(key));
    if (entry == reading.collections.end()) return {};
    const auto id = tsb::uuid_from_text(entry->second.game);
    if (!id) return {};
    const auto at = std::find(games.begin(), games.end(), *id);
    if (at == games.end()) return {};
    return {static_cast<std::size_t>(at - games.begin()), record::parse_node_id(entry->second.node)};
}

// Leaves out entries whose key, item or game can no longer be found, without changing the stored
// state.
std::vector<RecentReading> recent_readings(const Reading& reading, tsb::TsbLibrary& lib, const ShelfIndex& index) {
    std::vector<RecentReading> out;
    for (const auto& [key_text, pos] : reading.collections) {
        const auto key = base::parse_shelf_key(key_text);
        if (!key) continue;
        auto item = build_shelf_item(index, lib, *key);
        if (!item) continue;
        const auto id = tsb::uuid_from_text(pos.game);
        if (!id) continue;
        const auto ids = item_record_ids(index, lib, *key);
        const auto at = std::find(ids.begin(), ids.end(), *id);
        if (at == ids.end()) continue;
        // The index is the game's present place in the item, not the one stored with the position,
        // which may be out of date.
        out.push_back(
            {std::move(*item), pos.game, pos.node, static_cast<std::uint64_t>(at - ids.begin()), pos.at, pos.ply});
    }
    // Latest first; entries with equal times stay in the order of their keys.
    std::stable_sort(out.begin(), out.end(),
                     [](const RecentReading& a, const RecentReading& b) { return a.at > b.at; });
    return out;
}

}  // namespace velqa::app

/*
 * Turns a library and the user's filter into the data one library screen shows: the folder tree,
 * one page of games, totals and status fields. library_view_build is the entry point. It refreshes
 * the cached counts when the library has changed, walks the folders, converts the filter into a
 * query, then fills the rows from that query or from a position search. It also writes to the
 * state it is given: ancestors of the selected folder are expanded, a vanished folder scope is
 * reset and the page number is clamped.
 */
#include "velqa-screens/libraryui/library_view.hpp"

#include "velqa-app/library/library_maintenance.hpp"
#include "velqa-app/library/shelf.hpp"
#include "velqa-base/text.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/entropy.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_set>

namespace velqa::render {
namespace {

// Blank input becomes an absent value, because view_to_query copies the result into optional
// criteria, where a stored empty string is not the same as no criterion.
std::optional<std::string> trimmed_or_none(std::string_view text) {
    const std::string_view t = base::trim_white_space(text);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// Folder lookups go through the cache when it is loaded, else to the table.
std::optional<tsb::Folder> folder_of(tsb::TsbLibrary& lib, std::uint32_t id) {
    if (lib.folders) {
        auto it = lib.folders->folders.find(id);
        if (it == lib.folders->folders.end()) return std::nullopt;
        return it->second;
    }
    // A failed lookup gives the same answer as an absent folder, so library_view_build resets the
    // folder scope in both cases.
    auto f = tsb::get_library_folder(lib, id);
    if (!f) return std::nullopt;
    return *f;
}

// Expands the ancestors but not the folder itself, which is enough for walk_folders to reach its
// row. With folder 9 inside 4 inside 1, it inserts 4, then 1, and stops there because 1 has parent
// 0, the top level.
void open_path_to_folder(LibraryViewState& state, tsb::TsbLibrary& lib, std::uint32_t folder) {
    std::optional<tsb::Folder> at = folder_of(lib, folder);
    // The chain is bounded so a damaged table with a cycle cannot hold the frame.
    for (int steps = 0; at && at->parent != 0 && steps < 256; ++steps) {
        state.expanded_folders.insert(at->parent);
        at = folder_of(lib, at->parent);
    }
}

// Costly: it scans the records, then runs a tag sample and two counts. The caller therefore runs
// it only when the cache no longer matches the library. The containers are emptied first because
// the folder counts are added up from zero.
void read_counts_and_tags(LibraryViewCache& cache, tsb::TsbLibrary& lib) {
    cache.folder_counts.clear();
    cache.tags.clear();
    ++cache.builds;
    tsb::RecordCursor cursor = tsb::open_record_cursor(lib);
    while (auto rec = tsb::next_listed_record(cursor)) {
        if (rec->trashed || rec->purged) continue;
        // A folder id repeated within one record must count once. Sorting brings repeats together
        // for std::unique, so {7, 3, 7} becomes {3, 7} and folder 7 gains one game, not two.
        std::vector<std::uint32_t> folders = rec->folders;
        std::sort(folders.begin(), folders.end());
        folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
        for (std::uint32_t f : folders) ++cache.folder_counts[f];
    }
    tsb::Query all;
    // Tags are tallied over at most kTagSampleRecords records, latest modified first, so their
    // numbers describe that sample and not the whole library.
    const auto sample = tsb::query_records_page(lib, all, tsb::SortField::Modified, true, 0, kTagSampleRecords);
    std::map<std::string, std::uint64_t> counts;
    for (const auto& s : sample)
        for (const auto& t : s.tags) ++counts[t];
    cache.tags.assign(counts.begin(), counts.end());
    tsb::Query unfiled;
    unfiled.folder = tsb::FolderScope::unfiled();
    cache.count_unfiled = tsb::count_library_records(lib, unfiled);
    tsb::Query suspected;
    suspected.suspect_dup_only = true;
    cache.count_suspected = tsb::count_library_records(lib, suspected);
    // The map delivered the tags in name order, and a stable sort keeps that order among equal
    // counts: a=2, b=5, c=2 becomes b, a, c.
    std::stable_sort(cache.tags.begin(), cache.tags.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
}

void walk_folders(const LibraryViewState& state, tsb::TsbLibrary& lib, const LibraryViewCache& cache,
                  LibraryView& view) {
    struct Pending {
        tsb::Folder folder;
        std::uint32_t depth;
    };
    std::vector<Pending> stack;
    // Children are pushed in reverse because the stack pops the last one first. For A and B, B is
    // pushed before A, so A is shown first, and its own children then land above B and appear
    // before it.
    auto push_children = [&](std::uint32_t parent, std::uint32_t depth) {
        auto children = tsb::list_child_folders(lib, parent);
        if (!children) return;
        for (auto it = children->rbegin(); it != children->rend(); ++it) stack.push_back({std::move(*it), depth});
    };
    push_children(0, 0);
    // A damaged table could list a folder under itself; each folder is shown once.
    std::unordered_set<std::uint32_t> seen;
    while (!stack.empty()) {
        Pending p = std::move(stack.back());
        stack.pop_back();
        if (!seen.insert(p.folder.id).second) continue;
        FolderRow row;
        row.name = p.folder.name;
        row.depth = p.depth;
        row.id = p.folder.id;
        row.parent = p.folder.parent;
        row.smart = p.folder.smart;
        row.expanded = state.expanded_folders.contains(p.folder.id);
        auto kids = tsb::list_child_folders(lib, p.folder.id);
        row.has_children = kids && !kids->empty();
        // folder_counts holds only the memberships written in the records, so a smart folder is
        // counted by a query on every build. It goes to a separate list, and its children are not
        // visited.
        if (p.folder.smart) {
            tsb::Query q;
            q.folder = tsb::FolderScope::folder(p.folder.id, false);
            row.count = tsb::count_library_records(lib, q);
            view.smart_folder_rows.push_back(std::move(row));
            continue;
        }
        auto c = cache.folder_counts.find(p.folder.id);
        row.count = c == cache.folder_counts.end() ? 0 : c->second;
        // Copied out because row is moved from before the flag is tested.
        const bool expanded = row.expanded;
        view.folder_rows.push_back(std::move(row));
        if (expanded && kids)
            for (auto it = kids->rbegin(); it != kids->rend(); ++it) stack.push_back({std::move(*it), p.depth + 1});
    }
}

GameRow game_row(tsb::TsbLibrary& lib, const tsb::RecordSummary& s) {
    GameRow row;
    row.key = s.game_id;
    row.title = s.title;
    row.red = s.red;
    row.black = s.black;
    row.date = app::list_date_text(s.date_key);
    row.tags = s.tags;
    row.folders = s.folders;
    row.plies = s.ply_main;
    row.suspected = s.suspect;
    row.in_trash = s.trashed;
    row.result = s.result;
    row.stars = s.user_stars;
    // The summary does not supply this flag, so each row costs a lookup of its stored record. If
    // that lookup fails, has_source keeps its default.
    if (auto stored = tsb::resolve_stored_record(lib, s.game_id); stored && *stored) {
        const tsb::StoredRecord& r = **stored;
        row.has_source = !r.sources.empty() || r.meta.extra.contains("source.sha256") ||
                         r.meta.source_metadata.contains("source.sha256");
    }
    return row;
}

// The games reaching the position in the filter's scope, each once, trash left out.
std::optional<std::vector<std::string>> position_games(tsb::TsbLibrary& lib, const LibraryFilter& filter,
                                                       const tsb::Query& query) {
    const std::string_view fen = base::trim_white_space(filter.position);
    // None means that no position filter applies and the caller uses the ordinary query; text that
    // does not parse as a FEN counts as no filter. A failed search instead returns an empty list,
    // which shows zero games.
    if (fen.empty() || !core::parse_fen_position(fen)) return std::nullopt;
    tsb::PositionFilter pf;
    pf.folder = query.folder;
    auto found = tsb::search_games_by_position(lib, fen, pf);
    if (!found) return std::vector<std::string>{};
    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
    for (const auto& move : *found)
        for (const auto& g : move.games) {
            // One game can be listed under several moves, so the set lets its id through once.
            std::string id = tsb::uuid_to_text(g.game_id);
            if (seen.insert(id).second) ids.push_back(std::move(id));
        }
    // Pages are cut from this list by index, so it needs an order that stays the same from one
    // build to the next.
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

// Looks only for non-blank text, so a position that does not parse also returns false.
bool smart_folder_allowed(const LibraryFilter& filter) { return base::trim_white_space(filter.position).empty(); }

// Accepts digits with one optional leading plus: "+1987" gives 1987, while "-5", "++5" and "19a"
// give none. A number too large for 32 bits makes from_chars report an error and also gives none.
std::optional<std::uint32_t> parse_year(std::string_view text) {
    std::string_view t = base::trim_white_space(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : t)
        if (c < '0' || c > '9') return std::nullopt;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    if (v < 1 || v > 9999) return std::nullopt;
    return v;
}

tsb::Query view_to_query(const LibraryFilter& filter) {
    tsb::Query q;
    q.text = trimmed_or_none(filter.text);
    std::vector<record::GameResult> results;
    // Index i doubles as the GameResult value, so the flag order must match that enum. With no
    // flag set the criterion stays absent, which leaves results unrestricted.
    for (std::uint8_t i = 0; i < 4; ++i)
        if (filter.results[i]) results.push_back(record::GameResult(i));
    if (!results.empty()) q.result = std::move(results);
    if (auto ecco = trimmed_or_none(filter.ecco_prefix)) {
        for (char& c : *ecco)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        q.ecco_prefix = std::move(ecco);
    }
    // Dates are compared as year, month and day in one number. From 1987 becomes 19870000, below
    // every day of that year, and to 1987 becomes 19871231, its last day.
    if (auto y = parse_year(filter.date_from)) q.date_from = *y * 10000;
    if (auto y = parse_year(filter.date_to)) q.date_to = *y * 10000 + 1231;
    if (filter.record_type) q.record_type = std::vector<std::uint8_t>{*filter.record_type};
    switch (filter.scope.kind) {
        case 1: q.folder = tsb::FolderScope::unfiled(); break;
        case 2:
            q.folder = tsb::FolderScope::all();
            q.suspect_dup_only = true;
            break;
        case 3: q.folder = tsb::FolderScope::trash(); break;
        case 4: q.folder = tsb::FolderScope::folder(filter.scope.folder, true); break;
        default: q.folder = tsb::FolderScope::all(); break;
    }
    if (filter.min_stars != 0) q.min_stars = filter.min_stars;
    return q;
}

LibraryView library_view_build(LibraryViewState& state, app::LibraryState& library) {
    LibraryView view;
    tsb::TsbLibrary& lib = library.active;
    LibraryFilter& filter = state.filter;

    // Must run before walk_folders, which reads the expanded set. As it runs on each build, the
    // ancestors of the selected folder cannot stay collapsed.
    if (filter.scope.kind == 4) open_path_to_folder(state, lib, filter.scope.folder);

    LibraryViewCache& cache = state.cache;
    const std::string id = app::library_identity_text(lib);
    const auto stamp = app::library_change_stamp(lib);
    // The identity is compared as well as the stamp, so that switching to another library with an
    // equal stamp still refreshes the cache.
    if (!cache.valid || cache.library_id != id || cache.stamp != stamp) {
        read_counts_and_tags(cache, lib);
        cache.totals.clear();
        cache.valid = true;
        cache.library_id = id;
        cache.stamp = stamp;
    }
    walk_folders(state, lib, cache, view);

    // Has to come before view_to_query, or the query would still name the missing folder.
    if (filter.scope.kind == 4) {
        if (!folder_of(lib, filter.scope.folder)) filter.scope = ListScope{};
    }

    const tsb::Query query = view_to_query(filter);
    const std::uint64_t page_size = std::max<std::uint64_t>(filter.page_size, 1);
    const auto by_position = position_games(lib, filter, query);
    if (by_position) {
        view.total = by_position->size();
    } else {
        // The query text is the key, and it holds neither page nor sort order, so paging and
        // sorting reuse the total. At 64 entries the whole map is dropped before the next insert.
        const std::string counted = tsb::write_query_json(query);
        auto known = cache.totals.find(counted);
        if (known == cache.totals.end()) {
            if (cache.totals.size() >= 64) cache.totals.clear();
            known = cache.totals.emplace(counted, tsb::count_library_records(lib, query)).first;
        }
        view.total = known->second;
    }
    // An empty result still has one page, so page_count - 1 cannot wrap below zero. With 101 games
    // and a page size of 50, (101 - 1) / 50 + 1 gives 3 pages; a requested page 9 becomes 2, with
    // offset 100 and one row.
    view.page_count = view.total == 0 ? 1 : (view.total - 1) / page_size + 1;
    view.page = std::min(filter.page, view.page_count - 1);
    filter.page = view.page;
    const std::uint64_t offset = page_size * view.page;
    if (by_position) {
        const std::uint64_t end = std::min<std::uint64_t>(by_position->size(), offset + page_size);
        for (std::uint64_t i = offset; i < end; ++i)
            if (auto s = tsb::library_record_summary(lib, (*by_position)[i]); s && !s->trashed)
                view.rows.push_back(game_row(lib, *s));
    } else {
        // The remainder keeps a stored sort key within the range of SortField.
        const auto page = tsb::query_records_page(lib, query, tsb::SortField(filter.sort_key % tsb::kSortFieldCount),
                                                  filter.sort_descending != 0, offset, page_size);
        view.rows.reserve(page.size());
        for (const auto& s : page) view.rows.push_back(game_row(lib, s));
    }

    const tsb::KeySlotSummary slots = tsb::summarize_key_slots(lib.container.key_slots.slots);
    view.password_protected = slots.kind == tsb::KeySlotSummary::Kind::PasswordProtected;
    view.protection = view.password_protected ? "Mật khẩu" : "Không mã hóa";

    if (auto books = app::list_book_sources(lib)) view.books = std::move(*books);
    if (!library.libraries_dir.empty()) view.catalog_libraries = app::catalog_libraries(library.libraries_dir);
    view.catalog_hits = state.catalog_hits;
    view.library_name = lib.info.name;
    view.notice = state.notice;
    view.preview = state.preview;
    view.inspector = state.inspector;

    view.count_unfiled = cache.count_unfiled;
    view.count_suspected = cache.count_suspected;
    view.count_all = lib.container.manifest.live_records;
    view.count_trash = lib.container.manifest.trashed_records;

    if (lib.container.storage)
        if (auto len = lib.container.storage->len()) view.file_size = *len;
    // The divisor is at least 1, so an unknown or zero file size does not divide by zero.
    view.garbage_ratio = static_cast<float>(lib.container.manifest.dead_bytes) /
                         static_cast<float>(std::max<std::uint64_t>(view.file_size, 1));
    view.locked = library.needs_password;
    if (state.desktop_layout) view.tags = cache.tags;
    return view;
}

}  // namespace velqa::render

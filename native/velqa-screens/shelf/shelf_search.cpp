/*
 * Runs the shelf search and keeps its last result in the state. build_shelf_search_results decides
 * whether the cached result still serves, whether typing is still going on, or whether to compute
 * afresh; compute then gathers folders, collections and entries in turn. Entries are first sought
 * in the in-memory shelf index, and when that route gives up for any reason the full query answers
 * instead. Both routes share the same tab filter and page size, so they fill the same kind of
 * list. The index in state.collection_cache is read here but not loaded, so it must be filled
 * beforehand.
 */
#include "velqa-screens/shelf/shelf_search.hpp"

#include "velqa-base/text.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/query.hpp"
#include "velqa-tsb/query_eval.hpp"
#include "velqa-tsb/query_facts.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <span>
#include <unordered_map>

namespace velqa::screens {
namespace {

// Only the first argument is folded here; the second must already have gone through
// fold_search_key or matches will be missed.
bool contains_folded(std::string_view text, std::string_view folded) {
    return tsb::fold_search_key(text).find(folded) != std::string::npos;
}

// Ascending folder ids give the collections a fixed order that does not depend on how loose_groups
// iterates. Groups without records are dropped.
std::vector<std::uint32_t> sorted_loose_groups(const app::ShelfIndex& index) {
    std::vector<std::uint32_t> groups;
    for (const auto& [folder, ids] : index.loose_groups)
        if (!ids.empty()) groups.push_back(folder);
    std::sort(groups.begin(), groups.end());
    return groups;
}

// What one collection contributes to the entries: its item and its record ids, read once.
struct CollectionFacts {
    // Empty when build_shelf_item yields nothing for the key; the entry is then still listed,
    // under a fallback name.
    std::optional<app::ShelfItem> item;
    std::vector<tsb::Uuid> ids;
};

// The entries a search lists: how many match in the tab class, and the first ones shown, newest
// first, each with the shelf item it is shown under.
struct ListedEntries {
    // Counted before the page cut, so it can exceed shown.size(); the difference is what the "Xem
    // thêm" button reports.
    std::uint64_t total = 0;
    std::vector<std::pair<tsb::RecordSummary, app::ShelfKey>> shown;
};

// Zero extra pages still means one page. If a page held 50 entries, 120 matches would show 50,
// then 100, then 120. Capping pages at 1<<20 keeps the multiplication from overflowing however
// large the counter gets.
std::uint64_t shown_entries(std::uint64_t matching, std::uint64_t pages) {
    return std::min<std::uint64_t>(matching,
                                   kShelfSearchPageEntries * (std::min<std::uint64_t>(pages, 1u << 20) + 1));
}

// Folder lists in order, a stored list found by a view of one.
struct FolderListLess {
    using is_transparent = void;
    // Taking spans on both sides, together with is_transparent, lets find() work from a view
    // without building a vector for each record.
    bool operator()(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }
};

// Places records on the shelf by their folder lists, each list once.
class Placement {
public:
    Placement(tsb::TsbLibrary& lib, std::uint8_t tab_class) : lib_(lib), tab_class_(tab_class) {}
    // None when the tab class does not show the record.
    std::optional<app::ShelfKey> place(std::span<const std::uint32_t> folders) {
        // Many records share the same folder list, so the key and the shared flag are worked out
        // on first sight and reused. Order matters: {1, 2} and {2, 1} are stored separately.
        // Nothing refreshes these answers, so a Placement should live no longer than one search.
        auto at = placed_.find(folders);
        if (at == placed_.end()) {
            const app::ShelfKey key = app::record_shelf_key(lib_, folders);
            at = placed_.emplace(std::vector<std::uint32_t>(folders.begin(), folders.end()),
                                 std::pair{key, app::in_unplaced_import_tree(lib_, key)})
                     .first;
        }
        const auto& [key, shared] = at->second;
        // Class 0 drops keys in the unplaced import tree, class 1 keeps only those, and any other
        // class keeps both.
        if ((tab_class_ == 0 && shared) || (tab_class_ == 1 && !shared)) return std::nullopt;
        return key;
    }

private:
    tsb::TsbLibrary& lib_;
    std::uint8_t tab_class_;
    std::map<std::vector<std::uint32_t>, std::pair<app::ShelfKey, bool>, FolderListLess> placed_;
};

// Every match read through the query (each header decoded).
std::optional<ListedEntries> entries_by_query(tsb::TsbLibrary& lib, const tsb::Query& query, std::uint8_t tab_class,
                                              std::uint64_t pages) {
    // Asks for every match with no limit, since trashed and wrong-tab records are removed
    // afterwards; a limited page would make both the total and the page too short.
    const std::vector<tsb::RecordSummary> found = tsb::query_records_page(
        lib, query, tsb::SortField::Modified, true, 0, std::numeric_limits<std::uint64_t>::max());
    Placement placement(lib, tab_class);
    // Holds pointers into found, which must stay unchanged until the shown summaries are copied
    // out below.
    std::vector<std::pair<const tsb::RecordSummary*, app::ShelfKey>> kept;
    for (const tsb::RecordSummary& s : found) {
        if (s.trashed) continue;
        if (auto key = placement.place(s.folders)) kept.emplace_back(&s, *key);
    }
    ListedEntries out;
    out.total = kept.size();
    const std::uint64_t shown = shown_entries(kept.size(), pages);
    for (std::uint64_t i = 0; i < shown; ++i) out.shown.emplace_back(*kept[i].first, kept[i].second);
    return out;
}

// The matches found among the shelf index's texts, the query reading only the headers of the
// entries shown; none when the index cannot answer for the query as the query would.
std::optional<ListedEntries> entries_from_index(const app::ShelfIndex& index, tsb::TsbLibrary& lib,
                                                const tsb::Query& query, std::uint8_t tab_class,
                                                std::uint64_t pages) {
    // From here on, an empty return means "let the query answer", which differs from returning a
    // list with a total of 0.
    if (!index.texts_ready || !query.text) return std::nullopt;
    const std::string needle = tsb::fold_name_key(*query.text);
    // This folding is not the one compute has already checked, so the needle can still be empty
    // here and needs its own test.
    if (needle.empty() || needle.find(tsb::kSearchTextSeparator) != std::string::npos) return std::nullopt;
    auto indexed = tsb::has_query_index(lib);
    if (!indexed || !*indexed) return std::nullopt;
    std::optional<tsb::CompiledQuery> compiled;
    // A folder limit is compiled into a set of folder ids for testing index records directly; any
    // other compiled scope cannot be tested that way and is left to the query.
    if (query.folder) {
        auto c = tsb::compile_query(lib, query);
        if (!c || c->scope != tsb::CompiledQuery::Scope::Folders) return std::nullopt;
        compiled = std::move(*c);
    }
    Placement placement(lib, tab_class);
    std::unordered_map<tsb::Uuid, app::ShelfKey, tsb::UuidHash> kept;
    for (const auto& [id, r] : index.records) {
        // One odd record gives up the whole route, even if it would not have matched, because the
        // total could no longer be relied on.
        if (r.odd) return std::nullopt;
        if (!app::search_texts_hold(r.texts, needle)) continue;
        // A record passes when at least one of its folders is in the compiled set. Without a
        // folder limit, compiled is empty and the test is skipped.
        if (compiled && std::none_of(r.folders.begin(), r.folders.end(),
                                     [&](std::uint32_t f) { return compiled->folders.contains(f); }))
            continue;
        if (auto key = placement.place(r.folders)) kept.emplace(id, *key);
    }
    ListedEntries out;
    out.total = kept.size();
    const std::uint64_t shown = shown_entries(kept.size(), pages);
    // No match is a full answer, so the list goes back as it is and the slower query is not run.
    if (shown == 0) return out;
    // The index loop keeps no date order, so all matches are offered as candidates and the query
    // picks the newest ones; passing only a first page of them would choose arbitrary entries.
    tsb::CandidateSet among;
    among.reserve(kept.size());
    for (const auto& [id, key] : kept) among.insert(id);
    std::vector<tsb::RecordSummary> page =
        tsb::query_records_page_among(lib, query, among, tsb::SortField::Modified, true, 0, shown);
    // The query disagrees with the index (a failed read, a header the index filed otherwise).
    if (page.size() != shown) return std::nullopt;
    for (tsb::RecordSummary& s : page) {
        // A returned record that is unparsable, not among the kept ones or trashed means the two
        // sources differ, so the partial list is thrown away.
        const auto id = tsb::uuid_from_text(s.game_id);
        const auto at = id ? kept.find(*id) : kept.end();
        if (at == kept.end() || s.trashed) return std::nullopt;
        out.shown.emplace_back(std::move(s), at->second);
    }
    return out;
}

ShelfSearchResults compute(const ShelfState& state, tsb::TsbLibrary& lib, std::string_view q, std::uint32_t scope,
                           std::uint8_t tab_class) {
    ShelfSearchResults out;
    const std::string f = tsb::fold_search_key(q);
    // Text that folds to nothing would be found in every name, so it returns empty results.
    if (f.empty()) return out;
    const app::ShelfIndex& index = state.collection_cache;

    // Folders.
    std::set<std::uint32_t> inside;
    // Scope 0 means the whole library. If the subtree cannot be read, the set stays empty and no
    // folder matches, so the search does not widen to everything.
    if (scope != 0)
        if (auto ids = tsb::folder_subtree_ids(lib, scope)) inside = std::move(*ids);
    // Sibling matches share one list_subshelves call per parent. The card is taken from that list,
    // so a folder whose name matches but which the tab does not list is left out.
    std::map<std::uint32_t, std::vector<app::SubshelfEntry>> cards_under;
    for (const auto& [id, folder] : tsb::folder_cache(lib).folders) {
        if (folder.smart || folder.collection) continue;
        // The folder being searched in is not itself a result, only those beneath it.
        if (scope != 0 && (id == scope || !inside.contains(id))) continue;
        if (!contains_folded(folder.name, f)) continue;
        auto [at, fresh] = cards_under.try_emplace(folder.parent);
        if (fresh) at->second = app::list_subshelves(index, lib, folder.parent, tab_class);
        for (const app::SubshelfEntry& card : at->second)
            if (card.id == id) out.folders.push_back(card);
    }

    // Collections.
    for (app::ShelfItem& item : shelf_collections_in(state, lib, scope, tab_class)) {
        // A matching parent folder name is enough: a collection under "Tàn cuộc" is listed for
        // that word even if its own title and author lack it.
        bool keep = contains_folded(item.title, f) || (!item.author.empty() && contains_folded(item.author, f));
        for (std::size_t i = 0; !keep && i < item.path.size(); ++i) keep = contains_folded(item.path[i], f);
        if (keep) out.items.push_back(std::move(item));
    }

    // Entries.
    tsb::Query query;
    // Takes the text as typed, not the folded f; entries_from_index folds it with fold_name_key
    // itself.
    query.text = std::string(q);
    if (scope != 0) query.folder = tsb::FolderScope::folder(scope, true);
    auto listed = entries_from_index(index, lib, query, tab_class, state.search_pages);
    if (!listed) listed = entries_by_query(lib, query, tab_class, state.search_pages);
    out.total_entries = listed->total;
    // Several entries often belong to one collection, so its item and record ids are fetched once
    // per key text.
    std::map<std::string, CollectionFacts> collections;
    for (const auto& [summary, key] : listed->shown) {
        const std::string key_text = app::format_shelf_key(key);
        auto [at, fresh] = collections.try_emplace(key_text);
        if (fresh) {
            at->second.item = app::build_shelf_item(index, lib, key);
            at->second.ids = app::item_record_ids(index, lib, key);
        }
        const CollectionFacts& c = at->second;
        ShelfEntryRef entry;
        entry.id = summary.game_id;
        entry.key = key_text;
        if (const auto id = tsb::uuid_from_text(summary.game_id)) {
            // The position is the record's place in the collection's id list, the number open_key
            // later receives when the row is clicked.
            const auto pos = std::find(c.ids.begin(), c.ids.end(), *id);
            if (pos != c.ids.end()) entry.position = std::size_t(pos - c.ids.begin());
        }
        // Position 4 becomes "Ván 5" or "Bài 5", while the title lookup gets the zero-based 4 back
        // through n - 1. An entry not found in the list is numbered 1.
        const std::size_t n = entry.position ? *entry.position + 1 : 1;
        const bool games = c.item && c.item->unit == "ván";
        const std::string word = fmt::format("{} {}", games ? "Ván" : "Bài", n);
        entry.caption = fmt::format("{} · {}", word, app::game_card_title(summary, n - 1));
        entry.collection = c.item ? c.item->title : std::string("Kho");
        std::string path;
        // Each parent is followed by a slash, so parents A and B with collection C read "A / B /
        // C". Without an item only "Kho" remains.
        if (c.item)
            for (const std::string& name : c.item->path) path += name + " / ";
        entry.path = path + entry.collection;
        out.entries.push_back(std::move(entry));
    }
    return out;
}

}  // namespace

std::uint8_t shelf_tab_class(ShelfTab tab) {
    return tab == ShelfTab::MyShelf ? 0 : tab == ShelfTab::Shared ? 1 : 2;
}

std::vector<app::ShelfItem> shelf_collections_in(const ShelfState& state, tsb::TsbLibrary& lib, std::uint32_t scope,
                                                 std::uint8_t tab_class) {
    std::vector<app::ShelfItem> all;
    // Without open storage there is nothing to read, so the library calls below are not reached.
    if (!lib.container.storage) return all;
    const app::ShelfIndex& index = state.collection_cache;
    // Loose groups are skipped for class 1 because the loop drops unplaced items, which are the
    // ones that tab is for. They come before the subtree's collections in the result.
    if (tab_class != 1) {
        std::set<std::uint32_t> inside;
        if (scope != 0)
            if (auto ids = tsb::folder_subtree_ids(lib, scope)) inside = std::move(*ids);
        for (std::uint32_t folder : sorted_loose_groups(index)) {
            if (scope != 0 && !inside.contains(folder)) continue;
            if (auto item = app::build_shelf_item(index, lib, app::loose_key(folder)))
                if (!item->unplaced) all.push_back(std::move(*item));
        }
    }
    auto sets = app::collect_subtree_items(index, lib, scope, tab_class);
    std::move(sets.begin(), sets.end(), std::back_inserter(all));
    return all;
}

// Returns nothing for blank text, and also while the first query is still being typed, so a caller
// cannot read an empty return as "no match". A search that found nothing returns a value with
// empty lists.
std::optional<ShelfSearchResults> build_shelf_search_results(ShelfState& state, tsb::TsbLibrary& lib, double now) {
    const std::string_view q = base::trim_white_space(state.search_text);
    if (q.empty()) return std::nullopt;
    const std::uint32_t scope = state.search_everywhere ? 0 : state.folder;
    const std::uint8_t tab_class = shelf_tab_class(state.tab);
    // Written as a negated "greater than", so a pause of exactly kShelfSearchPause still counts as
    // typing.
    const bool typing = !(now - state.search_edit_time > kShelfSearchPause);
    // An exact match on query, tab class, scope and revision is returned at once, typing or not.
    // Adding a trailing space keeps the match because the query is trimmed. Once typing stops, any
    // difference falls through to a new computation.
    if (const auto& cache = state.search_results) {
        if (cache->query == q && cache->tab_class == tab_class && cache->scope == scope &&
            cache->revision == state.library_revision)
            return cache->results;
        if (typing) return cache->results;  // the old results stay while the user types
    } else if (typing) {
        return std::nullopt;
    }
    ShelfSearchCache fresh;
    fresh.query = std::string(q);
    fresh.revision = state.library_revision;
    fresh.scope = scope;
    fresh.everywhere = state.search_everywhere;
    fresh.tab_class = tab_class;
    // With no storage the empty result is cached too, and stays until one of the compared values
    // changes or the cache is reset.
    if (lib.container.storage) fresh.results = compute(state, lib, q, scope, tab_class);
    state.search_results = std::move(fresh);
    return state.search_results->results;
}

}  // namespace velqa::screens

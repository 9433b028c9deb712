/*
 * Caches the work between the listing and the screen for one kind at a time. The calls build on
 * each other within a frame: refresh_catalog_facets first, as it alone notices a changed listing
 * and drops the results; then refresh_catalog_results, which compares only query, selection and
 * sort; then catalog_result_entries, which turns the stored positions into entries of this frame's
 * listing. catalog_sheet_count comes after the refreshes, since it leans on results_generation.
 * All of them must get the same entry list.
 */
#include "velqa-screens/learn/catalog_state.hpp"

#include <algorithm>
#include <map>
#include <string_view>

namespace velqa::screens {

std::string_view catalog_kind_label(CatalogKind kind) {
    switch (kind) {
        case CatalogKind::RecordPack: return "Kỳ phổ";
        case CatalogKind::VideoCourse: return "Khóa học";
        case CatalogKind::VideoBook: return "Sách video cờ";
    }
    return "Kỳ phổ";
}

std::uint8_t catalog_kind_icon(CatalogKind kind) {
    switch (kind) {
        case CatalogKind::RecordPack: return 27;
        case CatalogKind::VideoCourse: return 20;
        case CatalogKind::VideoBook: return 1;
    }
    return 27;
}

std::string_view catalog_facet_label(std::uint8_t facet) {
    switch (facet) {
        case 0: return "Giai đoạn";
        case 1: return "Chủ đề";
        case 2: return "Tác giả";
        case 3: return "Kỳ thủ";
        case 4: return "Khai cuộc";
        default: return "Trình độ phù hợp";
    }
}

std::string_view catalog_sort_label(CatalogSortOrder sort) {
    switch (sort) {
        case CatalogSortOrder::Relevance: return "Phù hợp nhất";
        case CatalogSortOrder::RecentlyUpdated: return "Mới cập nhật";
        case CatalogSortOrder::Title: return "Tên A–Z";
    }
    return "Phù hợp nhất";
}

CatalogKinds catalog_kinds(const app::CatalogListing& listing) {
    CatalogKinds out;
    // The casts rely on the kinds being numbered 0 to 2, the same index browse_state uses.
    for (std::uint8_t k = 0; k < 3; ++k) {
        out.entries[k] = app::catalog_kind_entries(listing, CatalogKind(k));
        if (!out.entries[k].empty()) out.available.push_back(CatalogKind(k));
    }
    return out;
}

// Suppose VideoCourse is current but only record packs and video books, in that order, have
// entries: the answer is VideoBook, the last in the list.
CatalogKind settle_catalog_kind(CatalogKind current, const std::vector<CatalogKind>& available) {
    if (std::ranges::find(available, current) != available.end()) return current;
    return available.empty() ? CatalogKind::RecordPack : available.back();
}

namespace {

// Order counts as well as content, because the results are stored as positions: the same ids in
// another order must trigger a rebuild.
bool same_ids(const std::vector<std::string>& ids, const std::vector<CatalogEntryRef>& entries) {
    if (ids.size() != entries.size()) return false;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] != app::catalog_entry_id(entries[i])) return false;
    return true;
}

}  // namespace

bool refresh_catalog_facets(CatalogBrowseState& s, const app::CatalogListing& listing,
                            const std::vector<CatalogEntryRef>& entries) {
    // listing_ready comes first so that a fresh state, whose generation is 0, is not mistaken for
    // an up-to-date one.
    if (s.listing_ready && s.listing_generation == listing.generation && same_ids(s.entry_ids, entries))
        return false;
    s.listing_generation = listing.generation;
    s.entry_ids.clear();
    s.entry_ids.reserve(entries.size());
    s.facet_values.clear();
    for (const CatalogEntryRef& e : entries) {
        const std::string_view id = app::catalog_entry_id(e);
        s.entry_ids.emplace_back(id);
        // An entry without a discovery record still has its id noted, but adds no facet values.
        const auto it = listing.discovery_by_item.find(id);
        if (it == listing.discovery_by_item.end()) continue;
        for (const std::uint8_t facet : kCatalogPageFacets)
            for (const std::string_view v : app::catalog_item_facet_values(facet, it->second)) {
                auto& set = s.facet_values[facet];
                if (!set.contains(v)) set.emplace(v);
            }
    }
    s.listing_ready = true;
    // The stored positions refer to the former entry list, so they must be recomputed.
    s.results_valid = false;
    return true;
}

bool refresh_catalog_results(CatalogBrowseState& s, const app::CatalogListing& listing,
                             const std::vector<CatalogEntryRef>& entries) {
    if (s.results_valid && s.results_query == s.query && s.results_selection == s.selection &&
        s.results_sort == s.sort)
        return false;
    // The later position of a repeated id wins.
    std::map<std::string_view, std::uint64_t, std::less<>> position;
    // For the ids a, b, a the map holds a = 2 and b = 1.
    for (std::size_t i = 0; i < entries.size(); ++i) position.insert_or_assign(app::catalog_entry_id(entries[i]), i);
    const auto found = app::search_catalog_entries(listing, entries, s.query, s.selection, s.sort);
    s.result_indices.clear();
    s.result_indices.reserve(found.size());
    for (const CatalogEntryRef& e : found)
        if (const auto it = position.find(app::catalog_entry_id(e)); it != position.end())
            s.result_indices.push_back(it->second);
    s.results_query = s.query;
    s.results_selection = s.selection;
    s.results_sort = s.sort;
    s.results_valid = true;
    // The new number also outdates the count cached by catalog_sheet_count.
    ++s.results_generation;
    return true;
}

std::vector<CatalogEntryRef> catalog_result_entries(const CatalogBrowseState& s,
                                                    const std::vector<CatalogEntryRef>& entries) {
    std::vector<CatalogEntryRef> out;
    out.reserve(s.result_indices.size());
    for (const std::uint64_t i : s.result_indices)
        if (i < entries.size()) out.push_back(entries[i]);
    return out;
}

std::uint64_t catalog_sheet_count(CatalogBrowseState& s, const app::CatalogListing& listing,
                                  const std::vector<CatalogEntryRef>& entries) {
    // Query, sort and listing are not compared here: changes to them reach this cache through
    // results_generation.
    if (s.sheet_count_selection && *s.sheet_count_selection == s.sheet_selection &&
        s.sheet_count_generation == s.results_generation)
        return s.sheet_count;
    s.sheet_count = app::search_catalog_entries(listing, entries, s.query, s.sheet_selection, s.sort).size();
    s.sheet_count_selection = s.sheet_selection;
    s.sheet_count_generation = s.results_generation;
    return s.sheet_count;
}

std::size_t chosen_value_count(const CatalogFacetFilter& selection) {
    std::size_t n = 0;
    // Counts values, not facets: {1: {a, b}, 3: {c}} gives 3.
    for (const auto& [facet, values] : selection) n += values.size();
    return n;
}

}  // namespace velqa::screens

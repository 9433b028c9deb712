// Search and filters over the catalog listing's courses, video books and record packs.
// Matching runs on folded text, so a query typed without Vietnamese marks, in any case and
// with any punctuation finds its items; level and phase tags match in Vietnamese as well as
// in their English tag words. The listing is only read; results point into it.
#pragma once

#include "velqa-app/learn/learn_listing.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velqa::app {

// One entry of the listing: index 0 a course or video book, 1 a record pack.
using CatalogEntryRef = std::variant<const CatalogCourseEntry*, const CatalogRecordPack*>;

// Selected tag words by facet number (CatalogFacet); an empty set selects nothing.
using CatalogFacetFilter = std::map<std::uint8_t, std::set<std::string, std::less<>>>;

// The kinds of the catalog page, by byte: record packs, courses, video books.
enum class CatalogKind : std::uint8_t { RecordPack = 0, VideoCourse = 1, VideoBook = 2 };

// The entries the catalog page lists for a kind, in listing order: courses and video books
// that are complete, record packs with their texts, a cover and a library or a readable
// collection; none that the store hides, and nothing while the store page is not offered.
std::vector<CatalogEntryRef> catalog_kind_entries(const CatalogListing& listing, CatalogKind kind);

// Adds `value` to the facet's set, or removes it; a set left empty is dropped, so a choice
// undone compares equal to the one before it.
void set_facet_value(CatalogFacetFilter& filter, std::uint8_t facet, std::string_view value, bool on);

std::string_view catalog_entry_id(const CatalogEntryRef& entry);
std::string_view catalog_entry_title(const CatalogEntryRef& entry);
const std::optional<std::string>& catalog_entry_summary(const CatalogEntryRef& entry);
const std::optional<std::string>& catalog_entry_cover_url(const CatalogEntryRef& entry);

enum class CatalogSortOrder : std::uint8_t {
    Relevance = 0,        // "Phù hợp nhất"
    RecentlyUpdated = 1,  // "Mới cập nhật"
    Title = 2,            // "Tên A–Z"
};

// Lower case, Vietnamese vowels and đ to their base letters, combining marks dropped, every
// character that is not a letter or digit made a space, words joined by single spaces.
std::string fold_search_text(std::string_view text);

// Facets join by and, the words of one facet by or; no selection passes everything, and an
// item without tags passes only when every selected set is empty.
bool catalog_facet_filter_passes(const CatalogFacetFilter& filter, const store::Discovery* discovery);

// The entries that pass the filter and match the query, in the chosen order (stable).
std::vector<CatalogEntryRef> search_catalog_entries(const CatalogListing& listing,
                                                    const std::vector<CatalogEntryRef>& entries,
                                                    std::string_view query, const CatalogFacetFilter& filter,
                                                    CatalogSortOrder order);

// The match rank of one entry for an already folded query: 0 (empty query or the title),
// 1 (one of the item's terms), 2 (within the title), 3 (every word somewhere), or none.
std::optional<std::uint8_t> catalog_match_rank(const CatalogListing& listing, const CatalogEntryRef& entry,
                                               std::string_view folded_query);

}  // namespace velqa::app

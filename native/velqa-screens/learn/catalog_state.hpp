// The catalog page's state per kind and the work it does before drawing: which kinds have
// entries, the facet values of a kind (rebuilt when the listing's generation or the kind's
// ids change) and the results (recomputed when query, selection or sort change, or after a
// rebuild). Results are kept as positions in the kind's entry list, never as pointers: the
// shell builds a new listing every frame, and only its generation says whether it changed.
// Plain functions over plain values; no toolkit.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velqa-app/learn/learn_listing.hpp"
#include "velqa-app/learn/learn_search.hpp"

namespace velqa::screens {

using app::CatalogEntryRef;
using app::CatalogFacetFilter;
using app::CatalogKind;
using app::CatalogSortOrder;
// The values that occur among a kind's entries, by facet: the shape of a selection.
using CatalogFacetValues = app::CatalogFacetFilter;

// Lists grow by pages of this many entries.
inline constexpr std::uint64_t kCatalogPage = 24;

// The facets the page offers, in order; authors have a label but no facet.
inline constexpr std::array<std::uint8_t, 5> kCatalogPageFacets{0, 1, 3, 4, 5};

struct CatalogBrowseState {
    bool listing_ready = false;
    std::uint64_t listing_generation = 0;
    std::string query;
    std::string player_filter;
    std::string seen_query;  // the query as the field last saw it
    std::vector<std::string> entry_ids;  // when facet_values was built
    std::string results_query;
    std::vector<std::uint64_t> result_indices;  // positions in the kind's entries, in display order
    CatalogFacetFilter selection;
    CatalogFacetFilter sheet_selection;  // the narrow sheet's working copy
    CatalogFacetFilter results_selection;
    std::optional<CatalogFacetFilter> sheet_count_selection;
    std::uint64_t sheet_count_generation = 0;
    std::uint64_t sheet_count = 0;
    std::uint64_t visible_count = kCatalogPage;
    CatalogFacetValues facet_values;
    std::uint64_t results_generation = 0;  // grows at every recomputation
    bool sheet_open = false;
    bool list_view = false;
    bool results_valid = false;
    CatalogSortOrder sort = CatalogSortOrder::Relevance;
    CatalogSortOrder results_sort = CatalogSortOrder::Relevance;
};

using CatalogBrowseStates = std::array<CatalogBrowseState, 3>;

inline CatalogBrowseState& browse_state(CatalogBrowseStates& states, CatalogKind kind) {
    return states[static_cast<std::size_t>(kind)];
}

// "Kỳ phổ", "Khóa học", "Sách video cờ"; the icon atlas cell of each tab.
std::string_view catalog_kind_label(CatalogKind kind);
std::uint8_t catalog_kind_icon(CatalogKind kind);
// "Giai đoạn", "Chủ đề", "Tác giả", "Kỳ thủ", "Khai cuộc", "Trình độ phù hợp".
std::string_view catalog_facet_label(std::uint8_t facet);
// "Phù hợp nhất", "Mới cập nhật", "Tên A–Z".
std::string_view catalog_sort_label(CatalogSortOrder sort);

// The entries of each kind, by kind byte, and the kinds that have any, in kind order.
struct CatalogKinds {
    std::array<std::vector<CatalogEntryRef>, 3> entries;
    std::vector<CatalogKind> available;
};
CatalogKinds catalog_kinds(const app::CatalogListing& listing);
// `current` when available, else the last available kind, else record packs.
CatalogKind settle_catalog_kind(CatalogKind current, const std::vector<CatalogKind>& available);

// Rebuilds the facet values when the state was never built, the generation moved on or the
// ids differ; true when it did (results are then invalid).
bool refresh_catalog_facets(CatalogBrowseState& s, const app::CatalogListing& listing,
                            const std::vector<CatalogEntryRef>& entries);
// Recomputes the results unless the cached ones were made with this query, selection and
// sort; true when it did.
bool refresh_catalog_results(CatalogBrowseState& s, const app::CatalogListing& listing,
                             const std::vector<CatalogEntryRef>& entries);
// The result entries in display order; stale positions are skipped.
std::vector<CatalogEntryRef> catalog_result_entries(const CatalogBrowseState& s,
                                                    const std::vector<CatalogEntryRef>& entries);
// The number of results the sheet's selection would give, from its cache while neither that
// selection nor the results moved on.
std::uint64_t catalog_sheet_count(CatalogBrowseState& s, const app::CatalogListing& listing,
                                  const std::vector<CatalogEntryRef>& entries);
// The number of chosen values, over every facet.
std::size_t chosen_value_count(const CatalogFacetFilter& selection);

}  // namespace velqa::screens

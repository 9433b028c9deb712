// The catalog page's search field and its suggestions: facet values of the kind whose
// folded text contains the folded query, at most four, in a popup under the field while it
// has the keyboard. Picking one puts the value into the field. Any edit shows the first 24
// results again. Main thread, inside a frame.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velqa-screens/learn/catalog_state.hpp"
#include "velqa-ui/context.hpp"

namespace velqa::screens {

inline constexpr std::string_view kCatalogSearchHint = "Tìm tên, kỳ thủ, chủ đề, khai cuộc…";

struct CatalogSuggestion {
    std::uint8_t facet = 0;
    std::string value;
    bool operator==(const CatalogSuggestion&) const = default;
};

// Facets in ascending order, values in byte order; stops at the fourth match.
std::vector<CatalogSuggestion> facet_suggestions(const CatalogFacetValues& values, std::string_view folded_query);
// "Kỳ thủ · Hồ Vinh Hoa": the facet's label and the value as stored.
std::string catalog_suggestion_label(const CatalogSuggestion& s);

// The field, as wide as the space given and 44 high, with its popup when due. `id` tells
// the kinds' fields apart.
void catalog_search_field(ui::Ui& ui, CatalogBrowseState& state, std::string_view id);
// The popup under `field` when the query is not blank and something matches; its rectangle.
// The field calls it while it has the keyboard; `id` is the field's.
std::optional<ui::Rect> catalog_suggestion_popup(ui::Ui& ui, CatalogBrowseState& state, ui::Rect field,
                                                 std::string_view id);
// The popup's rows, `width` wide; a pick sets the query and shows 24 results.
void catalog_suggestion_list(ui::Ui& ui, const std::vector<CatalogSuggestion>& suggestions, float width,
                             CatalogBrowseState& state);

}  // namespace velqa::screens

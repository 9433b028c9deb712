// The catalog page's filter controls: the toolbar (the narrow layout's filter button, the
// sort drop-down, chips of the chosen values), the facet panel as checkboxes (the wide
// sidebar) or chips (the narrow sheet), and the narrow filter sheet, which edits a copy of
// the choice and shows how many results the copy would give before it is applied. Every
// control that changes what is listed shows the first 24 results again. Main thread.
#pragma once
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "velqa-screens/learn/catalog_state.hpp"
#include "velqa-ui/context.hpp"

namespace velqa::screens {

inline constexpr std::string_view kCatalogSheetLayer = "catalog-mobile-filters";

// "Bộ lọc · {}" with the number of chosen values.
std::string catalog_filter_button_label(const CatalogFacetFilter& selection);
// "{} ×" with the value's label.
std::string catalog_chip_label(std::uint8_t facet, std::string_view value);
// "Xem {} kết quả".
std::string catalog_apply_label(std::uint64_t count);

void catalog_toolbar(ui::Ui& ui, CatalogBrowseState& state, bool narrow);
void catalog_filter_row(ui::Ui& ui, CatalogBrowseState& state, bool narrow);
void active_filter_chips(ui::Ui& ui, CatalogBrowseState& state);
void catalog_filter_panel(ui::Ui& ui, CatalogFacetFilter& selection, const CatalogFacetValues& facet_values,
                          bool chips_mode, std::string& player_filter);
void facet_value_list(ui::Ui& ui, const std::set<std::string, std::less<>>& values, std::uint8_t facet,
                      CatalogFacetFilter& selection, bool chips_mode, std::string_view folded_player_filter);
void catalog_filter_sidebar(ui::Ui& ui, CatalogBrowseState& state);
// The sidebar, 14 of space, then `results` in the remaining width.
void catalog_two_column(ui::Ui& ui, CatalogBrowseState& state, const std::function<void(ui::Ui&)>& results);

struct CatalogSheetOutcome {
    bool closed = false;   // "×"
    bool applied = false;  // "Xem {} kết quả"
    bool backdrop_clicked = false;
};
// The sheet over the whole window; `entries` are the kind's, for its count.
CatalogSheetOutcome catalog_filter_sheet(ui::Ui& ui, CatalogBrowseState& state, const app::CatalogListing& listing,
                                         const std::vector<CatalogEntryRef>& entries);

}  // namespace velqa::screens

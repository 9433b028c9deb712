/*
 * Runs the search box and the suggestion popup beneath it. Each frame catalog_search_field edits
 * the query in place, resets paging if it changed, then decides whether the popup is due;
 * catalog_suggestion_popup matches the query against the stored facet values and draws the rows. A
 * picked row writes the query directly, and the field notices it on its next pass by comparing
 * with seen_query. The popup's last rectangle is kept in the context's storage, as it must outlive
 * the frame.
 */
#include "velqa-screens/learn/catalog_search.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "velqa-base/text.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/learn/catalog_layout.hpp"
#include "velqa-screens/learn/catalog_look.hpp"
#include "velqa-ui/storage.hpp"
#include "velqa-ui/text_editors.hpp"

namespace velqa::screens {

using ui::Color32;
using ui::CornerRadius;
using ui::make_id;
using ui::Painter;
using ui::Rect;
using ui::Response;
using ui::Stroke;
using ui::text_line_editor;
using ui::TextEditorLook;
using ui::Ui;

// `folded_query` must already be folded, since only the values are folded here; an empty one
// matches every value.
std::vector<CatalogSuggestion> facet_suggestions(const CatalogFacetValues& values, std::string_view folded_query) {
    std::vector<CatalogSuggestion> out;
    for (const auto& [facet, set] : values)
        for (const std::string& v : set) {
            if (app::fold_search_text(v).find(folded_query) == std::string::npos) continue;
            out.push_back({facet, v});
            if (out.size() == kSuggestionLimit) return out;
        }
    return out;
}

std::string catalog_suggestion_label(const CatalogSuggestion& s) {
    return fmt::format("{} · {}", catalog_facet_label(s.facet), s.value);
}

namespace {

constexpr float kPopupMargin = 8.0f;

// The popup's rectangle while it was last shown: a press that starts in it takes the
// keyboard from the field before the click ends, and must still find the popup there.
struct PopupMemory {
    std::optional<Rect> shown;
};

}  // namespace

void catalog_suggestion_list(Ui& ui, const std::vector<CatalogSuggestion>& suggestions, float width,
                             CatalogBrowseState& state) {
    CatalogButtonLook look{Color32{}, Color32{}, catalog_ink(), 8.0f, 14.0f};
    for (const CatalogSuggestion& s : suggestions) {
        look.fill = ui.is_enabled() ? catalog_card_fill() : Color32{};
        const std::string label = catalog_suggestion_label(s);
        if (catalog_button(ui, {width, kCatalogRowHeight}, fmt::format("{}##suggestion", label), look)) {
            state.query = s.value;
            state.visible_count = kCatalogPage;
        }
    }
}

void catalog_search_field(Ui& ui, CatalogBrowseState& state, std::string_view id) {
    const float width = ui.available_width();
    const Rect field = ui.allocate_exact_size({width, kCatalogRowHeight});
    Painter p = ui.painter();
    p.rect(field, CornerRadius::same(10), catalog_card_fill(), Stroke{1.0f, catalog_card_border()});
    TextEditorLook look;
    look.text_size = 15.0f;
    look.text = catalog_ink();
    look.hint = catalog_muted();
    const std::string editor = fmt::format("catalog-search-{}", id);
    // The editor is placed over space already allocated, so the cursor is put back afterwards for
    // the widgets that follow.
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    const Rect inner{{field.min.x + 12.0f, field.min.y}, {field.max.x - 12.0f, field.max.y}};
    const Response r = text_line_editor(ui, state.query, editor, inner, kCatalogSearchHint, look);
    ImGui::SetCursorScreenPos(saved);
    // The second test catches a query set from outside the editor, such as by a picked suggestion.
    if (r.changed || state.query != state.seen_query) {
        state.visible_count = kCatalogPage;
        state.seen_query = state.query;
    }

    PopupMemory& memory = ui.ctx().data().get_or_insert_with<PopupMemory>(make_id("catalog-search-popup", editor),
                                                                           [] { return PopupMemory{}; });
    const ImGuiIO& io = ImGui::GetIO();
    // The release frame counts too, because that is when the click completes; this must be read
    // before the reset below.
    const bool pressing_popup = memory.shown && (io.MouseDown[0] || io.MouseReleased[0]) &&
                                memory.shown->contains({io.MousePos.x, io.MousePos.y});
    // Cleared first, so a popup that is not drawn this frame leaves no stale rectangle to catch
    // presses.
    memory.shown.reset();
    if (r.has_focus || pressing_popup) memory.shown = catalog_suggestion_popup(ui, state, field, editor);
}

std::optional<Rect> catalog_suggestion_popup(Ui& ui, CatalogBrowseState& state, Rect field, std::string_view id) {
    if (base::trim_white_space(state.query).empty()) return std::nullopt;
    const auto suggestions = facet_suggestions(state.facet_values, app::fold_search_text(state.query));
    if (suggestions.empty()) return std::nullopt;
    const float rows_w = catalog_popup_width(field.width());
    const float gap = ui.item_spacing().y;
    const float n = float(suggestions.size());
    // Height for 4 rows of 44 with a gap of 6: 176 + 18 + 16 = 210. The empty list was ruled out
    // above, so n - 1 is not negative.
    const Rect popup = Rect::from_min_size(
        {field.min.x, field.max.y},
        {rows_w + 2.0f * kPopupMargin, n * kCatalogRowHeight + (n - 1.0f) * gap + 2.0f * kPopupMargin});
    field_popup_window(ui, fmt::format("{}-popup", id), popup, [&](Ui& top) {
        Painter pp = top.painter();
        pp.rect(popup, CornerRadius::same(8), catalog_panel_fill(), Stroke{1.0f, catalog_card_border()});
        ImGui::SetCursorScreenPos({popup.min.x + kPopupMargin, popup.min.y + kPopupMargin});
        // Inside the group each new row starts at the group's left edge; without it the second row
        // would fall back to the window's own start.
        ImGui::BeginGroup();
        catalog_suggestion_list(top, suggestions, rows_w, state);
        ImGui::EndGroup();
    });
    return popup;
}

}  // namespace velqa::screens

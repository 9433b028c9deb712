/*
 * Draws the catalog page in one of five fixed situations, one frame per call. The name is first
 * checked against a table, then a browse state kept between frames is adjusted to suit it, and the
 * page is drawn into a child window. The suggestion popup has to come last, because it is placed
 * from the search field that the page registers while drawing.
 */
#include "velqa-screens/gallery/catalog_gallery.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <set>

#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/learn/catalog_browse.hpp"
#include "velqa-screens/learn/catalog_look.hpp"
#include "velqa-screens/learn/catalog_page.hpp"
#include "velqa-screens/learn/catalog_search.hpp"
#include "velqa-screens/learn/learn_covers.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::screens {

using ui::Context;
using ui::LabelledWidget;
using ui::load_theme_atlases;
using ui::Rect;
using ui::Ui;

namespace {

constexpr std::array<std::string_view, 5> kGalleries{"catalog-browse", "catalog-popup", "catalog-list",
                                                     "catalog-empty", "catalog-sheet"};

}  // namespace

bool is_catalog_gallery(std::string_view name) {
    return std::find(kGalleries.begin(), kGalleries.end(), name) != kGalleries.end();
}

bool draw_catalog_gallery(Context& ctx, std::string_view name, const app::CatalogListing& listing) {
    if (!is_catalog_gallery(name)) return false;
    // The learning home's own state and pictures, so the page is drawn as the hub draws it.
    static LearnHubState hub;
    load_theme_atlases(hub.atlases, ctx);
    learn_hero_image(hub, ctx, nullptr);
    hub.tab = LearnTab::Store{};
    hub.catalog.kind = CatalogKind::VideoCourse;
    // A reference into hub.catalog.kinds, so the edits below reach the page through hub; a copy
    // would leave the page unchanged.
    CatalogBrowseState& s = browse_state(hub.catalog.kinds, hub.catalog.kind);
    const bool narrow = name == "catalog-sheet";
    // Written again on each frame, so text typed into the field does not last in these two
    // galleries.
    if (name == "catalog-popup") s.query = "ng";
    if (name == "catalog-empty") s.query = "không có học liệu nào như thế";
    s.list_view = name == "catalog-list";
    // The selection is seeded only while the sheet is closed. Once it is open, later frames leave
    // it alone and choices made in it survive.
    if (narrow && !s.sheet_open) {
        s.sheet_open = true;
        s.sheet_selection = {{0, {"middlegame"}}};
    }

    ctx.central_panel([&](Ui& ui) {
        const Rect screen{{0, 0}, ctx.screen_size()};
        ui.painter().rect_filled(screen, {}, catalog_panel_fill());
        const float inset = narrow ? 12.0f : 28.0f;
        const Rect area{{inset, 20.0f}, {screen.max.x - inset, screen.max.y}};
        ImGui::SetCursorScreenPos({area.min.x, area.min.y});
        ImGui::BeginChild("catalog-gallery", {area.width(), area.height()}, false, ImGuiWindowFlags_NoBackground);
        Ui page(ctx);
        hub_style(page, [&](Ui& hub_ui) {
            // The collected actions are dropped with the local vector, so a click on a store
            // button carries nothing out.
            hub.requested_covers.clear();
            std::vector<StoreAction> actions;
            catalog_browse_page(hub, hub_ui, listing, narrow, actions);
        });
        // Dear ImGui wants EndChild after BeginChild whatever that returned.
        ImGui::EndChild();
        // A field that was not found skips the popup. An editor from x 100 to 300 gives a popup
        // rectangle from 88 to 312.
        if (name == "catalog-popup")
            if (const LabelledWidget* field = ctx.find_widget(kCatalogSearchHint)) {
                // The listed rectangle is the editor's, 12 inside the painted field.
                const Rect r{{field->rect.min.x - 12.0f, field->rect.min.y}, {field->rect.max.x + 12.0f, field->rect.max.y}};
                (void)catalog_suggestion_popup(page, s, r, "catalog-gallery");
            }
    });
    return true;
}

}  // namespace velqa::screens

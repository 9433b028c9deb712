/*
 * Draws one frame of the catalog page and carries clicks back into the hub. catalog_browse_page
 * settles the kind, takes that kind's entries and its own browse state, and refreshes the facets
 * before the controls read them. It then draws from top to bottom: header, banner, toolbar,
 * results, and the narrow filter sheet last. The header, toolbar, sidebar and sheet edit the same
 * CatalogBrowseState, so their order decides whether a change shows in this frame or the next.
 * Parts placed by hand move ImGui's screen cursor and must leave it where the next part should
 * start.
 */
#include "velqa-screens/learn/catalog_browse.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/learn/catalog_filters.hpp"
#include "velqa-screens/learn/catalog_layout.hpp"
#include "velqa-screens/learn/catalog_look.hpp"
#include "velqa-screens/learn/catalog_search.hpp"
#include "velqa-ui/controls.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::MeshShape;
using ui::opaque;
using ui::paint_accent_chip;
using ui::Painter;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::ThemeTexture;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;

std::string_view catalog_banner_title(CatalogKind kind) {
    return kind == CatalogKind::VideoCourse ? "Học cờ theo từng bước" : "Học qua những ván cờ hay";
}

std::string_view catalog_banner_paragraph(CatalogKind kind) {
    return kind == CatalogKind::VideoCourse
               ? "Khám phá các khóa học video và chọn nội dung phù hợp với cách học của bạn."
               : "Mỗi cuốn sách video gồm nhiều ván đấu, bình giải theo từng giai đoạn để hiểu sâu ý tưởng và vận dụng "
                 "vào thực chiến.";
}

// The response is allocated first and the icon, label and underline are then painted into its
// rectangle, so the whole 44-high cell takes the click, not just the text. Without an icon texture
// the label keeps its place 28 from the left, so tabs stay aligned.
bool catalog_kind_tab(Ui& ui, const ThemeTexture* icons, CatalogKind kind, bool selected, float width, bool narrow) {
    const std::string_view label = catalog_kind_label(kind);
    const Response r = ui.allocate_response({width, kCatalogRowHeight}, Sense::clicks(),
                                            fmt::format("{}##catalog-kind", label), WidgetRole::Button, selected);
    const Color32 colour = selected ? catalog_accent() : catalog_muted();
    // Clipped to the cell, so a label too long for a shared narrow tab is cut at its edge instead
    // of running into the next tab; the outer clip still applies.
    Painter p = ui.painter().with_clip_rect(r.rect.intersect(ui.painter().clip_rect()));
    if (icons && *icons)
        p.image(icons->id(), Rect::from_min_size({r.rect.min.x + 4.0f, r.rect.center().y - 9.0f}, {18.0f, 18.0f}),
                icon_cell_uv(catalog_kind_icon(kind)), colour);
    p.text({r.rect.min.x + 28.0f, r.rect.center().y}, Align2::left_center(), label,
           FontId{catalog_tab_text_size(width, narrow)}, colour);
    if (selected) p.rect_filled({{r.rect.min.x, r.rect.max.y - 3.0f}, r.rect.max}, CornerRadius::same(2), colour);
    return r.clicked;
}

namespace {

// The picture's texture coordinates that cover `area` with its aspect ratio kept, cut centrally.
Rect cover_uv(Vec2 picture, Vec2 area) {
    // Without a usable size the ratios below would divide by zero, so the whole picture is taken.
    if (picture.x <= 0.0f || picture.y <= 0.0f || area.x <= 0.0f || area.y <= 0.0f) return {{0, 0}, {1, 1}};
    const float pa = picture.x / picture.y, aa = area.x / area.y;
    // The picture is relatively wider than the area, so its sides are cut. A 1600 x 800 picture in
    // an 800 x 800 area has ratios 2 and 1: keep is 0.5 and u runs from 0.25 to 0.75.
    if (pa > aa) {
        const float keep = aa / pa;
        return {{(1.0f - keep) * 0.5f, 0.0f}, {(1.0f + keep) * 0.5f, 1.0f}};
    }
    const float keep = pa / aa;
    return {{0.0f, (1.0f - keep) * 0.5f}, {1.0f, (1.0f + keep) * 0.5f}};
}

void hero_banner(Ui& ui, CatalogPageHub& hub, CatalogKind kind, const CatalogEntryRef& first) {
    const float w = ui.available_width();
    const Rect banner = ui.allocate_exact_size({w, catalog_banner_height(w)});
    const CatalogBanner look = catalog_banner(banner);
    Painter p = ui.painter();
    const Color32 panel = catalog_panel_fill();
    p.rect_filled(banner, CornerRadius::same(10), panel);
    if (hub.hero_texture && *hub.hero_texture)
        p.image(hub.hero_texture->id(), banner, cover_uv(hub.hero_texture->size(), banner.size()),
                opaque(255, 255, 255), CornerRadius::same(10));
    // The left 37% is solid panel colour and the picture is fully visible from 63% on. In a banner
    // 1000 wide the blend runs from 370 to 630.
    const float band = banner.min.x + w * 0.37f, fade = banner.min.x + w * 0.63f;
    // One point under the blend, so the band's smoothed edge shows no seam of the picture.
    p.rect_filled({banner.min, {band + 1.0f, banner.max.y}}, CornerRadius{10, 0, 10, 0}, panel);
    MeshShape blend;
    const Color32 clear{};
    // Two triangles with the panel colour at both left corners and a fully transparent colour at
    // both right ones; interpolation between the vertices makes the horizontal fade.
    blend.vertices = {{{band, banner.min.y}, {}, panel},
                      {{fade, banner.min.y}, {}, clear},
                      {{fade, banner.max.y}, {}, clear},
                      {{band, banner.max.y}, {}, panel}};
    blend.indices = {0, 1, 2, 0, 2, 3};
    p.add(std::move(blend));

    // The banner's space is already allocated, so the text is drawn back inside it and the cursor
    // restored afterwards. Otherwise the next part would start right under the text, on top of the
    // banner.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({look.text.min.x, look.text.min.y});
    ui.with_max_width(look.text.width(), [&](Ui& text) {
        text.label(catalog_banner_title(kind), heading_font(look.title_size), catalog_ink());
        if (look.paragraph) text.label(catalog_banner_paragraph(kind), FontId{15.0f}, catalog_muted());
        if (paint_accent_chip(text, "Khám phá học liệu  ›", false))
            hub.cards.open = CatalogOpenItem{false, std::string(app::catalog_entry_id(first))};
    });
    ImGui::SetCursorScreenPos(after);
    ui.add_space(8.0f);
}

void header(Ui& ui, CatalogPageHub& hub, CatalogBrowseState& s, CatalogKind kind,
            const std::vector<CatalogKind>& available, bool narrow) {
    const float w = ui.available_width();
    const bool one_row = catalog_header_one_row(narrow, w);
    const float tab_w = catalog_tab_width(one_row, w, available.size());
    const std::string field_id = fmt::format("{}", static_cast<int>(kind));
    std::optional<CatalogKind> picked;
    auto tabs = [&](Ui& row) {
        for (std::size_t i = 0; i < available.size(); ++i) {
            if (i > 0) ImGui::SameLine(0.0f, kCatalogTabGap);
            row.scope([&](Ui& cell) {
                if (catalog_kind_tab(cell, hub.icons, available[i], available[i] == kind, tab_w, narrow))
                    picked = available[i];
            });
        }
    };
    if (one_row) {
        const ImVec2 start = ImGui::GetCursorScreenPos();
        ui.with_max_width(catalog_search_width(true, w), [&](Ui& cell) { catalog_search_field(cell, s, field_id); });
        // Three tabs take 134 * 3 + 12 * 2 = 426. The max keeps an empty list from wrapping the
        // unsigned count below zero.
        const float tabs_w = tab_w * float(available.size()) + kCatalogTabGap * float(std::max<std::size_t>(available.size(), 1) - 1);
        // Aligns the tabs to the right edge, on the same top line as the search field.
        ImGui::SetCursorScreenPos({start.x + w - tabs_w, start.y});
        ui.scope(tabs);
        // Both cells were placed from `start`, so the cursor is set below the row explicitly
        // instead of depending on which cell was drawn last.
        ImGui::SetCursorScreenPos({start.x, start.y + kCatalogRowHeight + ui.item_spacing().y});
    } else {
        catalog_search_field(ui, s, field_id);
        if (!available.empty()) ui.scope(tabs);
    }
    // The page holds its kind as a copy, so the rest of this frame is still drawn with the old
    // kind's entries and state; the new kind takes over on the next frame.
    if (picked) *hub.kind = *picked;
}

}  // namespace

void catalog_browse_page(Ui& ui, CatalogPageHub& hub, const app::CatalogListing& listing, bool narrow) {
    const CatalogKinds kinds = catalog_kinds(listing);
    // The settled kind is written back, so the hub and this frame agree on it even when the stored
    // one was replaced.
    const CatalogKind kind = *hub.kind = settle_catalog_kind(*hub.kind, kinds.available);
    const std::vector<CatalogEntryRef>& entries = kinds.entries[static_cast<std::size_t>(kind)];
    CatalogBrowseState& s = browse_state(*hub.states, kind);
    refresh_catalog_facets(s, listing, entries);
    const float width = ui.available_width();

    header(ui, hub, s, kind, kinds.available, narrow);
    // The header is drawn before this return, so the tabs stay reachable. Below it `entries` has
    // at least one element, which the front() calls rely on.
    if (entries.empty()) {
        themed_label(ui, kCatalogEmptyText);
        return;
    }
    if (std::holds_alternative<const app::CatalogCourseEntry*>(entries.front()))
        hero_banner(ui, hub, kind, entries.front());
    if (narrow) catalog_toolbar(ui, s, true);

    // Runs after the header and the narrow toolbar, so their edits of search, sort and chips count
    // in this frame. The sidebar is drawn later, inside catalog_two_column, so a tick there
    // changes this list from the next frame.
    refresh_catalog_results(s, listing, entries);
    const std::vector<CatalogEntryRef> results = catalog_result_entries(s, entries);
    auto body = [&](Ui& u) { catalog_results(u, s, results, listing, hub.cards, kind, narrow); };
    if (catalog_shows_sidebar(narrow, !s.facet_values.empty(), width))
        catalog_two_column(ui, s, body);
    else
        body(ui);

    // The sheet edits only its own copy of the choice. Applying copies it over the real one and
    // starts again at the first page; closing by any other way leaves the listed results as they
    // were.
    if (narrow && s.sheet_open) {
        const CatalogSheetOutcome out = catalog_filter_sheet(ui, s, listing, entries);
        if (out.applied) {
            s.selection = s.sheet_selection;
            s.visible_count = kCatalogPage;
        }
        if (out.closed || out.applied || out.backdrop_clicked) s.sheet_open = false;
    }
}

}  // namespace velqa::screens

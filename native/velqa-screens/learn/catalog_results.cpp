/*
 * Draws a catalog's results from the top down: toolbar on wide layouts, count and view switch,
 * rows of cards, then a button for more. catalog_results hands one entry at a time to
 * catalog_card, which paints it and reports back through the CatalogCardHub: wanted covers go into
 * a set, a clicked entry into `open`. The view switch and the paging button write to the
 * CatalogBrowseState, which the next frame reads again. The results come in already searched and
 * sorted.
 */
#include "velqa-screens/learn/catalog_results.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>

#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/learn/catalog_filters.hpp"
#include "velqa-screens/learn/catalog_layout.hpp"
#include "velqa-screens/learn/catalog_look.hpp"
#include "velqa-ui/controls.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::opaque;
using ui::paint_accent_chip;
using ui::Painter;
using ui::palette_accent_veil;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::Stroke;
using ui::TextWrap;
using ui::ThemeTexture;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;

namespace {

constexpr float kColumnGap = 12.0f;

// Tells by address whether `p` is an element of `list`: one past the last element is outside, and
// an equal copy stored elsewhere does not count.
template <class T>
bool points_into(const std::vector<T>& list, const T* p) {
    return !list.empty() && p >= list.data() && p < list.data() + list.size();
}

// The picture scaled to fit inside `cell`, keeping its aspect ratio, centred.
Rect fit_inside(Rect cell, Vec2 picture) {
    // A picture without a size would divide by zero below, so the whole cell is used.
    if (picture.x <= 0.0f || picture.y <= 0.0f) return cell;
    // The smaller ratio wins so that neither side overflows: a 400 by 300 picture in an 80 by 120
    // cell gets min(0.2, 0.4) = 0.2 and becomes 80 by 60.
    const float scale = std::min(cell.width() / picture.x, cell.height() / picture.y);
    return Rect::from_center_size(cell.center(), {picture.x * scale, picture.y * scale});
}

}  // namespace

// Courses and video books share one entry type, so `entry` must point into this very `listing`; a
// video book from another listing object would be labelled as a course.
std::string_view catalog_card_kind_label(const app::CatalogListing& listing, const CatalogEntryRef& entry) {
    if (std::holds_alternative<const app::CatalogRecordPack*>(entry)) return "Kỳ phổ";
    // Entries point into the listing's own lists, so the list it points into is its kind.
    return points_into(listing.video_books, std::get<const app::CatalogCourseEntry*>(entry)) ? "Sách video cờ"
                                                                                             : "Khóa học video";
}

std::string catalog_count_label(std::size_t count, CatalogKind kind) {
    return kind == CatalogKind::VideoBook ? fmt::format("{} sách video cờ", count) : fmt::format("{} học liệu", count);
}

void catalog_card(Ui& ui, const CatalogEntryRef& entry, const app::CatalogListing& listing, CatalogCardHub& hub) {
    const float w = ui.available_width();
    const float h = catalog_card_height(w);
    const std::string_view id = app::catalog_entry_id(entry);
    const std::string_view title = app::catalog_entry_title(entry);
    // The id in the hidden suffix keeps two cards with the same title apart.
    const Response r = ui.allocate_response({w, h}, Sense::clicks(), fmt::format("{}##card-{}", title, id));
    Painter p = ui.painter();
    // Space is reserved even for a card outside the clip, so the scroll length does not depend on
    // what is visible; this flag holds back the cover request and the text layout.
    const bool on_screen = p.clip_rect().intersect(r.rect).width() > 0.0f && p.clip_rect().intersect(r.rect).height() > 0.0f;
    p.rect(r.rect, CornerRadius::same(8), catalog_card_fill(),
           Stroke{1.0f, r.hovered ? catalog_accent() : catalog_card_border()});

    const CatalogCardCells cells = catalog_card_cells(r.rect);
    const std::optional<std::string>& url = app::catalog_entry_cover_url(entry);
    if (url && on_screen && hub.requested_covers) hub.requested_covers->insert(*url);
    const ThemeTexture* picture = nullptr;
    if (url && hub.cover_textures)
        if (const auto it = hub.cover_textures->find(*url); it != hub.cover_textures->end() && it->second)
            picture = &it->second;
    // A cover not loaded yet, or an entry without one, falls back to the shared book picture;
    // failing that, the cell stays empty.
    if (!picture && hub.book_texture && *hub.book_texture) picture = hub.book_texture;
    if (picture)
        p.image(picture->id(), fit_inside(cells.cover, picture->size()), Rect{{0, 0}, {1, 1}}, opaque(255, 255, 255));

    if (on_screen) {
        const Rect t = cells.text;
        const float tw = std::max(1.0f, t.width());
        Painter title_p = p.with_clip_rect(Rect{t.min, {t.max.x, t.min.y + 78.0f}}.intersect(p.clip_rect()));
        title_p.galley(t.min, p.layout(title, heading_font(17.0f), tw, TextWrap::Wrap), catalog_ink());
        p.with_clip_rect(t.intersect(p.clip_rect()))
            .text({t.min.x, t.min.y + 80.0f}, Align2::left_top(), catalog_card_kind_label(listing, entry),
                  FontId{11.0f}, catalog_accent());
        p.with_clip_rect(t.intersect(p.clip_rect()))
            .text({t.min.x, t.min.y + 96.0f}, Align2::left_top(), app::listing_author_name, FontId{11.0f},
                  catalog_muted());
        if (const std::optional<std::string>& summary = app::catalog_entry_summary(entry)) {
            // The summary gets what is left between 119 below the top and 28 above the bottom: a
            // text cell 200 high leaves 53, one of 147 or less leaves no room and draws none.
            const Rect box{{t.min.x, t.min.y + 119.0f}, {t.max.x, t.max.y - 28.0f}};
            if (box.height() > 0.0f)
                p.with_clip_rect(box.intersect(p.clip_rect()))
                    .galley(box.min, p.layout(catalog_cut_text(*summary, kCardSummaryChars), FontId{12.0f}, tw,
                                              TextWrap::Wrap),
                            catalog_muted());
        }
    }
    // Only recorded here; the caller reads `open` after the whole page is drawn and then switches
    // the tab.
    if (r.clicked) hub.open = CatalogOpenItem{std::holds_alternative<const app::CatalogRecordPack*>(entry), std::string(id)};
}

void catalog_results_header(Ui& ui, CatalogBrowseState& state, std::size_t count, CatalogKind kind) {
    const Rect row = ui.allocate_exact_size({ui.available_width(), kCatalogRowHeight});
    const std::string label = catalog_count_label(count, kind);
    Painter p = ui.painter();
    p.text({row.min.x, row.center().y}, Align2::left_center(), label, heading_font(18.0f), catalog_ink());
    ui.ctx().note_widget({label, WidgetRole::Label, row, true, false, 0});
    // Right to left: "Danh sách" at the right end, "Lưới" left of it.
    const float list_w = 96.0f, grid_w = 64.0f, gap = 8.0f;
    auto look = [](bool selected) {
        CatalogButtonLook l{selected ? palette_accent_veil() : Color32{}, Color32{},
                            selected ? catalog_accent() : catalog_ink(), 8.0f, 14.0f};
        l.role = WidgetRole::Selectable;
        return l;
    };
    const Rect list_r{{row.max.x - list_w, row.min.y}, row.max};
    const Rect grid_r{{list_r.min.x - gap - grid_w, row.min.y}, {list_r.min.x - gap, row.max.y}};
    if (catalog_button_at(ui, list_r, "Danh sách", look(state.list_view), state.list_view)) state.list_view = true;
    if (catalog_button_at(ui, grid_r, "Lưới", look(!state.list_view), !state.list_view)) state.list_view = false;
}

void catalog_results(Ui& ui, CatalogBrowseState& state, const std::vector<CatalogEntryRef>& results,
                     const app::CatalogListing& listing, CatalogCardHub& hub, CatalogKind kind, bool narrow) {
    if (!narrow) catalog_toolbar(ui, state, false);
    catalog_results_header(ui, state, results.size(), kind);
    const float width = ui.available_width();
    const std::size_t m = catalog_columns(state.list_view, narrow, width);
    const std::size_t shown = std::min<std::size_t>(std::size_t(std::min<std::uint64_t>(state.visible_count, results.size())),
                                                    results.size());
    // The gaps come off before dividing: 924 wide in 3 columns gives (924 - 24) / 3 = 300. `m`
    // must be at least 1.
    const float column = (width - kColumnGap * float(m - 1)) / float(m);
    std::size_t next = 0;
    // `next` runs on across rows, so the row sizes must not add up to more than `shown`, or the
    // index would leave the list.
    for (const std::size_t in_row : catalog_row_sizes(shown, m)) {
        ui.scope([&](Ui& row) {
            for (std::size_t c = 0; c < in_row; ++c) {
                if (c > 0) ImGui::SameLine(0.0f, kColumnGap);
                row.with_max_width(column, [&](Ui& cell) { catalog_card(cell, results[next++], listing, hub); });
            }
        });
        ui.add_space(10.0f);
    }
    if (results.empty()) {
        learn_heading(ui, "Chưa tìm thấy học liệu phù hợp", 22.0f);
        themed_label(ui, "Thử tên không dấu hoặc bỏ bớt điều kiện lọc.");
    }
    // The rows are already drawn, so the next 24 appear in the following frame; the button is
    // painted only while results remain hidden.
    if (results.size() > state.visible_count && paint_accent_chip(ui, "Xem thêm học liệu", false))
        state.visible_count += kCatalogPage;
}

}  // namespace velqa::screens

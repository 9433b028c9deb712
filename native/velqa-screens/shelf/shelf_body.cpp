// The shelf body on screen.
#include "velqa-screens/shelf/shelf_body.hpp"

#include <cmath>

#include "velqa-app/library/library.hpp"
#include "velqa-app/library/shelf.hpp"
#include "velqa-base/text.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/shelf/folder_browser.hpp"
#include "velqa-screens/shelf/shelf_dialogs.hpp"
#include "velqa-screens/shelf/shelf_icons.hpp"
#include "velqa-screens/shelf/shelf_results.hpp"
#include "velqa-screens/shelf/shelf_rows.hpp"
#include "velqa-screens/shelf/shelf_search.hpp"
#include "velqa-screens/shelf/shelf_shelves.hpp"
#include "velqa-screens/shelf/shelf_widgets.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/text_editors.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::is_liquid_light;
using ui::make_id;
using ui::opaque;
using ui::Painter;
using ui::palette_accent_veil;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::text_line_editor;
using ui::TextEditorLook;
using ui::TextureId;
using ui::Ui;

namespace {

// Draws the body card of the shelf: header, search row, toolbar and one content view below them.
// shelf_body fetches the folder's listing first, because title, breadcrumb and contents all come
// from it. It then shows search results, the recent shelf, the bookmarks or folder_content, in
// that order of preference. The parts work together through ShelfState, where clicks leave the
// page, order, view, selection or dialog. The listing and the page are settled before the controls
// that change them, so such clicks take effect in the next frame. Imports go out as commands
// instead.
struct BodyColours {
    Color32 strong, secondary, faint, accent, selection, tile, tile_hover, veil, plate, on_accent;
};
BodyColours body_colours() {
    if (is_liquid_light())
        return {opaque(24, 61, 52),    opaque(61, 95, 85),    opaque(70, 98, 90),    opaque(35, 115, 91),
                opaque(207, 232, 221), opaque(250, 252, 250), opaque(241, 246, 243), palette_accent_veil(),
                opaque(245, 247, 244), opaque(255, 255, 255)};
    return {opaque(242, 234, 214), opaque(169, 184, 173), opaque(127, 147, 136), opaque(219, 192, 124),
            opaque(42, 61, 47),    opaque(15, 29, 24),    opaque(22, 41, 34),    premultiplied(197, 166, 106, 56),
            opaque(11, 20, 17),    opaque(26, 42, 34)};
}

// The folder's listing, its collections sorted, kept in the toolkit's memory until the
// library, the folder, the tab or the order changes: a folder of thousands of collections
// is listed and sorted once, not in every frame.
struct ListingMemory {
    // Stamp, folder, tab class and order form the key of the stored listing. Anything else that
    // comes to influence the list has to join them, or the old list stays on screen.
    app::ChangeStamp stamp{};
    std::uint32_t folder = 0;
    std::uint8_t tab_class = 0, sort = 0;
    // Keeps the starting values from passing for a real key, since folder 0 and order 0 are both
    // possible.
    bool valid = false;
    app::ShelfListing listing;
};

const app::ShelfListing& cached_listing(ShelfState& s, Ui& ui, tsb::TsbLibrary& lib) {
    // There is one stored listing for all folders, and the returned reference points into it.
    // shelf_body reads it until the end of the frame, so a call with another key in between would
    // replace the list under its reader.
    ListingMemory& m = ui.ctx().data().get_or_insert_with<ListingMemory>(make_id("shelf-body", "listing"),
                                                                         [] { return ListingMemory{}; });
    const app::ChangeStamp stamp = app::library_change_stamp(lib);
    const std::uint8_t tab_class = shelf_tab_class(s.tab);
    if (!m.valid || m.stamp != stamp || m.folder != s.folder || m.tab_class != tab_class || m.sort != s.sort) {
        m.listing = app::list_shelf_items(s.collection_cache, lib, s.folder, tab_class);
        m.listing.items = sort_shelf_items(s.sort, std::move(m.listing.items));
        m.stamp = stamp;
        m.folder = s.folder;
        m.tab_class = tab_class;
        m.sort = s.sort;
        m.valid = true;
    }
    return m.listing;
}

std::string body_title(const ShelfState& s, const app::ShelfListing& listing) {
    if (s.tab == ShelfTab::Recent) return "Gần đây";
    if (s.tab == ShelfTab::Bookmarks) return "Đánh dấu";
    // The last entry of the ancestry names the current folder, so the listing must belong to that
    // folder. With an empty ancestry the tab's name stands in.
    if (!listing.ancestry.empty()) return listing.ancestry.back().first;
    return s.tab == ShelfTab::Shared ? "Được chia sẻ" : "Của tôi";
}

std::string joined(const std::vector<std::string>& names, std::string_view sep, std::string_view none) {
    if (names.empty()) return std::string(none);
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : std::string(sep)) + n;
    return out;
}

// Gives 0 when there is no clock or the clock has no value.
std::int64_t wall_now(const ShelfLibrary& lib) { return lib.wall_clock_ms ? lib.wall_clock_ms().value_or(0) : 0; }

// Covers 0 and 1 share texture 1, cover 2 takes texture 2 and every higher number texture 3, so an
// unknown cover still gets a picture. The textures must be loaded here, which paint_cover checks
// before it calls.
TextureId cover_of(const ShelfState& s, std::uint8_t cover) {
    const std::size_t i = cover <= 1 ? 1 : cover == 2 ? 2 : 3;
    return (*s.shelf_textures)[i].id();
}

void paint_cover(Painter& p, const ShelfState& s, std::uint8_t cover, Rect r) {
    if (s.shelf_textures) p.image(cover_of(s, cover), r, {{0, 0}, {1, 1}}, opaque(255, 255, 255));
}

// A frameless one-line editor over `r` bound to a copy of `search_text`.
void body_search_editor(ShelfState& s, Ui& ui, Rect r, const std::string& hint) {
    const BodyColours c = body_colours();
    // The editor works on a copy, and nothing is written back until it reports a change. An
    // untouched field therefore leaves the edit time, the result page and the scope alone.
    std::string text = s.search_text;
    TextEditorLook look;
    look.text_size = 16.0f;
    look.text = c.strong;
    look.hint = c.faint;
    if (!text_line_editor(ui, text, "shelf-body-search", r, hint, look).changed) return;
    s.search_text = std::move(text);
    s.search_edit_time = ui.ctx().time();
    // Each edit sets the scope back to the current folder, so the whole library has to be chosen
    // again after the text changes.
    s.search_everywhere = false;
    s.search_pages = 0;
    // Asks for a later frame, since none might come by itself once the typing stops.
    ui.ctx().request_repaint_after(kShelfSearchRepaint);
}

void header(ShelfState& s, Ui& ui, const app::ShelfListing& listing, const std::string& title, float x0, float y0,
            float w) {
    const BodyColours c = body_colours();
    Painter p = ui.painter();
    if (s.shelf_textures)
        p.image((*s.shelf_textures)[0].id(), Rect::from_center_size({x0 + 26.0f, y0 + 30.0f}, {52.0f, 52.0f}),
                {{0, 0}, {1, 1}}, opaque(255, 255, 255));
    paint_shelf_text(p, {{x0 + 64.0f, y0}, {x0 + w - 260.0f, y0 + 40.0f}}, title, heading_font(30.0f), c.strong,
                     kShelfLeftCentre);
    // The path leads up: each part but the current folder opens its folder.
    shelf_breadcrumb(ui, s, listing, {{x0 + 64.0f, y0 + 38.0f}, {x0 + w, y0 + 60.0f}}, FontId{14.5f}, c.secondary,
                     c.strong, c.faint);
}

void search_row(ShelfState& s, Ui& ui, const std::string& title, float x0, float y0, float right) {
    const BodyColours c = body_colours();
    // The row takes the 48 points from 74 to 122 below y0. Its last 176 points are the scope
    // button, and the editor ends 10 points before the divider, at right - 186, so the two do not
    // overlap.
    const Rect row{{x0, y0 + 74.0f}, {right, y0 + 122.0f}};
    const float mid = row.center().y;
    {
        Painter p = ui.painter();
        p.rect(row, CornerRadius::same(10), c.plate, {1.0f, c.veil});
        p.line_segment({right - 176.0f, row.min.y}, {right - 176.0f, row.max.y}, {1.0f, c.veil});
        paint_shelf_icon(p, ShelfIcon::Search, c.secondary, x0 + 26.0f, mid, 20.0f);
    }
    body_search_editor(s, ui, {{x0 + 48.0f, mid - 12.0f}, {right - 186.0f, mid + 12.0f}},
                       fmt::format("Tìm trong {}...", title));
    const Rect scope{{right - 176.0f, row.min.y}, row.max};
    const Response r = shelf_keyed_hit_area(ui, scope, "search-scope", "Phạm vi tìm");
    Painter p = ui.painter();
    paint_shelf_text(p, {{scope.min.x + 16.0f, scope.min.y}, {scope.max.x - 16.0f, scope.max.y}},
                     s.search_everywhere ? "Toàn thư viện" : "Thư mục này", FontId{15.0f}, c.secondary,
                     kShelfLeftCentre);
    paint_shelf_icon(p, ShelfIcon::ChevronDown, c.secondary, right - 22.0f, mid, 14.0f);
    // Results found under the old scope no longer fit, so they are dropped while the typed text
    // stays.
    if (r.clicked) {
        s.search_everywhere = !s.search_everywhere;
        s.search_results.reset();
    }
}

void toolbar(ShelfState& s, Ui& ui, const ShelfLibrary& lib, const ShelfToolbarLayout& t, bool import_running,
             std::vector<ShelfCommand>& commands) {
    const BodyColours c = body_colours();
    const bool shelf_tab = s.tab != ShelfTab::Recent && s.tab != ShelfTab::Bookmarks;
    if (shelf_button(ui, t.new_folder, "Thư mục", ShelfIcon::FolderPlus, true,
                     shelf_can_make_folder(s, lib.library.active))) {
        ShelfDialog d;
        d.kind = ShelfDialog::Kind::NewFolder;
        s.dialog = d;
    }
    // Either flag alone disables the button and changes its label: one comes from the caller, the
    // other from the state. The button is also off on the recent and bookmark tabs.
    const bool importing = import_running || s.import_started;
    if (shelf_button(ui, t.import, importing ? "Đang nhập…" : "Nhập tập kỳ phổ", ShelfIcon::FilePlus, false,
                     !importing && shelf_tab))
        push_shelf_command(commands, ImportFilesInto{s.folder});

    const Response sort = shelf_keyed_hit_area(ui, t.sort, "sort", "Sắp xếp");
    {
        Painter p = ui.painter();
        p.rect_stroke(t.sort, CornerRadius::same(10), {1.0f, c.veil});
        paint_shelf_text(p, {{t.sort.min.x + 16.0f, t.sort.min.y}, {t.sort.max.x - 16.0f, t.sort.max.y}},
                         shelf_sort_text(s.sort, t.sort.width()), FontId{15.0f}, c.strong, kShelfLeftCentre);
        paint_shelf_icon(p, ShelfIcon::ChevronDown, c.strong, t.sort.max.x - 20.0f, t.sort.center().y, 14.0f);
    }
    // Steps through orders 0, 1, 2 and back to 0. This frame's listing is already sorted, so
    // cached_listing notices the new order in the next frame and sorts again.
    if (sort.clicked) s.sort = std::uint8_t((s.sort + 1) % 3);

    for (std::uint32_t v = 0; v < 2; ++v) {
        const Rect b = v == 0 ? t.list_button : t.grid_button;
        const bool current = s.grid_view == (v == 1);
        const Response r = shelf_hit_area_id(ui, b, "view", v, v == 0 ? "Dạng danh sách" : "Dạng lưới");
        Painter p = ui.painter();
        if (current) p.rect(b, CornerRadius::same(10), c.selection, {1.2f, c.accent});
        paint_shelf_icon(p, v == 0 ? ShelfIcon::List : ShelfIcon::Grid, current ? c.accent : c.secondary, b.center().x,
                         b.center().y, 22.0f);
        // folder_content reads grid_view after the toolbar has run, so the new view is drawn in
        // the same frame as the click.
        if (r.clicked) s.grid_view = v == 1;
    }
}

// A vertical scroll area over `r` whose content is laid out from its top-left.
void scrolled(Ui& ui, std::string_view id, Rect r, const std::function<void(Ui&, float left, float width)>& add) {
    // The child window opens at the cursor, so the cursor is set first. ImGui takes sizes of 0 or
    // less as relative to the space left, hence the lower limit of 1.
    ImGui::SetCursorScreenPos({r.min.x, r.min.y});
    ImGui::BeginChild(ui.id_of(id), {std::max(1.0f, r.width()), std::max(1.0f, r.height())}, false,
                      ImGuiWindowFlags_NoBackground);
    Ui inner(ui.ctx());
    const float left = inner.cursor().x;
    add(inner, left, r.width() - 12.0f);
    ImGui::EndChild();
}

void click_collection(ShelfState& s, const ShelfLibrary& lib, const app::ShelfItem& item, const Response& r) {
    if (!r.clicked) return;
    // A double click opens the collection, any other click only selects it. A key that does not
    // parse opens nothing, and the branch still returns without selecting.
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        if (const auto key = base::parse_shelf_key(item.key))
            shelf_open_collection(s, lib, key->kind == app::ShelfKeyKind::Folder ? 0 : 1, key->number, false, 0, false);
        return;
    }
    s.selected = item.key;
}

void grid_page(ShelfState& s, Ui& ui, const ShelfLibrary& lib, std::span<const app::ShelfItem> items, float x0,
               float top, float w) {
    const BodyColours c = body_colours();
    // As many columns as fit at 220 points or more, and at least one, so the divisions by cols
    // below are never by zero. With w = 1000 there are 4 columns of 250 points, and item 5 lands
    // in column 1 of row 1, counted from 0.
    const std::size_t cols = std::max<std::size_t>(1, std::size_t(w / 220.0f));
    const float cell_w = w / float(cols);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const app::ShelfItem& item = items[i];
        const Rect cell = Rect::from_min_size({x0 + float(i % cols) * cell_w, top + float(i / cols) * 150.0f},
                                              {cell_w, 150.0f});
        const Rect tile = cell.shrink(8.0f);
        const Response r = shelf_row_hit_area(ui, tile, shelf_widget_id("cell", item.key), item.title);
        const bool selected = s.selected == item.key;
        Painter p = ui.painter();
        if (selected)
            p.rect(tile, CornerRadius::same(10), c.selection, {1.2f, c.accent});
        else
            p.rect_filled(tile, CornerRadius::same(10), r.hovered ? c.tile_hover : c.tile);
        paint_cover(p, s, item.cover, Rect::from_center_size({tile.center().x, tile.min.y + 46.0f}, {70.0f, 70.0f}));
        paint_shelf_text(p, {{tile.min.x + 8.0f, tile.min.y + 86.0f}, {tile.max.x - 8.0f, tile.min.y + 110.0f}},
                         item.title, FontId{15.5f}, c.strong, kShelfCentre);
        paint_shelf_text(p, {{tile.min.x + 8.0f, tile.min.y + 108.0f}, {tile.max.x - 8.0f, tile.min.y + 128.0f}},
                         fmt::format("{} {}", item.game_count, item.unit), FontId{13.0f}, c.secondary, kShelfCentre);
        click_collection(s, lib, item, r);
    }
}

void list_page(ShelfState& s, Ui& ui, const ShelfLibrary& lib, std::span<const app::ShelfItem> items, float x0,
               float top, float w) {
    const BodyColours c = body_colours();
    const float right = x0 + w;
    // The texts start 18 points inside 0, 40, 58 and 80 percent of the width. With w = 1000 that
    // is 18, 418, 598 and 818, and the first three end at 400, 580 and 800. The last one stops 50
    // points before the right edge, clear of the actions button.
    const float cols[4] = {x0 + 18.0f, x0 + 0.4f * w + 18.0f, x0 + 0.58f * w + 18.0f, x0 + 0.8f * w + 18.0f};
    auto column = [&](int i, float y0, float y1) {
        return Rect{{cols[i], y0}, {i < 3 ? cols[i + 1] - 18.0f : right - 50.0f, y1}};
    };
    {
        Painter p = ui.painter();
        const char* labels[4] = {"Tên tập kỳ phổ", "Tác giả / Nguồn", "Nội dung", "Cập nhật"};
        for (int i = 0; i < 4; ++i)
            paint_shelf_text(p, column(i, top, top + 48.0f), labels[i], FontId{15.0f}, c.secondary, kShelfLeftCentre);
        paint_shelf_icon(p, ShelfIcon::Sort, c.secondary, x0 + 150.0f, top + 24.0f, 14.0f);
    }
    // With search text each row also shows its folder path, so the title moves to the upper half.
    // White space alone does not count as a search.
    const bool searching = !base::trim_white_space(s.search_text).empty();
    const std::int64_t now = wall_now(lib);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const app::ShelfItem& item = items[i];
        // Rows follow the 48-point heading every 72 points, so row 2 starts at top + 192. Nothing
        // scrolls here: the caller passes the collections of one page.
        const float y = top + 48.0f + float(i) * 72.0f;
        const Rect row{{x0, y}, {right, y + 72.0f}};
        const float mid = row.center().y;
        const bool selected = s.selected == item.key;
        const Response r = shelf_row_hit_area(ui, row, shelf_widget_id("row", item.key), item.title);
        Painter p = ui.painter();
        p.hline(x0, right, y, {1.0f, c.veil});
        const Rect inset{{x0 + 1.0f, y + 1.0f}, {right - 1.0f, row.max.y - 1.0f}};
        if (selected) {
            p.rect_filled(inset, {}, c.selection);
            p.rect_filled({{x0, y}, {x0 + 3.0f, row.max.y}}, {}, c.accent);
        } else if (r.hovered) {
            p.rect_filled(inset, {}, c.tile_hover);
        }
        paint_cover(p, s, item.cover, Rect::from_center_size({x0 + 46.0f, mid}, {56.0f, 56.0f}));
        // The cover reaches to 74 points from the left edge, so the title starts at 86 and not at
        // the column's own 18.
        const float c1 = x0 + 86.0f, c1_end = x0 + 0.4f * w - 8.0f;
        if (!searching) {
            paint_shelf_text(p, {{c1, y}, {c1_end, row.max.y}}, item.title, FontId{17.0f}, c.strong, kShelfLeftCentre);
        } else {
            paint_shelf_text(p, {{c1, y + 6.0f}, {c1_end, mid + 2.0f}}, item.title, FontId{17.0f}, c.strong,
                             kShelfLeftCentre);
            paint_shelf_text(p, {{c1, mid + 2.0f}, {c1_end, row.max.y - 6.0f}},
                             fmt::format("trong {}", joined(item.path, " / ", "Thư viện")), FontId{13.5f}, c.faint,
                             kShelfLeftCentre);
        }
        const std::string who = !item.author.empty() ? item.author : item.unplaced ? "Được chia sẻ" : "Của tôi";
        paint_shelf_text(p, column(1, y, row.max.y), who, FontId{15.5f}, c.secondary, kShelfLeftCentre);
        const std::string content = item.section_count != 0 ? fmt::format("{} {}  •  {} chương", item.game_count,
                                                                          item.unit, item.section_count)
                                                            : fmt::format("{} {}", item.game_count, item.unit);
        paint_shelf_text(p, column(2, y, row.max.y), content, FontId{15.5f}, c.secondary, kShelfLeftCentre);
        paint_shelf_text(p, column(3, y, row.max.y), shelf_update_date_text(item.last_modified, now), FontId{15.5f},
                         c.secondary, kShelfLeftCentre);
        if (shelf_icon_button(ui, {{right - 44.0f, mid - 22.0f}, {right - 8.0f, mid + 22.0f}}, ShelfIcon::MoreVertical,
                              fmt::format("Thao tác tập {}", item.title), c.secondary)) {
            // The key goes into the dialog's text as well, which ties the dialog to this
            // collection even if the selection changes. The `continue` below keeps the same click
            // from also reaching click_collection.
            s.selected = item.key;
            ShelfDialog d;
            d.kind = ShelfDialog::Kind::Actions;
            d.text = item.key;
            s.dialog = d;
            continue;
        }
        click_collection(s, lib, item, r);
    }
}

void footer(ShelfState& s, Ui& ui, std::size_t n, const ShelfPaging& paging, float x0, float right, float bottom) {
    const BodyColours c = body_colours();
    const float top = bottom - 46.0f, end = bottom - 6.0f, mid = (top + end) / 2;
    {
        Painter p = ui.painter();
        paint_shelf_text(p, {{x0, top}, {x0 + 300.0f, end}}, fmt::format("{} tập trong thư mục", n), FontId{15.0f},
                         c.secondary, kShelfLeftCentre);
    }
    const ShelfPagerButtons b = shelf_pager_buttons(paging.pages, paging.page);
    // Buttons are 42 points wide, one every 48, and the 96 are for the two arrows. With five page
    // numbers the group takes 336 points: the first arrow starts at right - 336 and the last ends
    // at right - 6.
    float x = right - (float(b.count) * 48.0f + 96.0f);
    if (shelf_icon_button(ui, {{x, top}, {x + 42.0f, end}}, ShelfIcon::ChevronLeft, "Trang trước", c.strong))
        s.page = paging.page > 0 ? paging.page - 1 : 0;
    x += 48.0f;
    for (std::size_t i = b.first; i < b.first + b.count; ++i, x += 48.0f) {
        const Rect r{{x, top}, {x + 42.0f, end}};
        const bool current = i == paging.page;
        const Response hit = shelf_hit_area_id(ui, r, "page", std::uint64_t(i), fmt::format("Trang {}", i + 1));
        Painter p = ui.painter();
        p.rect(r, CornerRadius::same(8), current ? c.accent : c.tile, {1.0f, c.veil});
        p.text(r.center(), Align2::center_center(), fmt::format("{}", i + 1), FontId{15.0f},
               current ? c.on_accent : c.strong);
        // Pages count from 0 here, and only the label adds 1. The page of this frame is already
        // drawn, so the new one appears in the next frame.
        if (hit.clicked) s.page = i;
    }
    if (shelf_icon_button(ui, {{x, top}, {x + 42.0f, end}}, ShelfIcon::ChevronRight, "Trang sau", c.strong))
        s.page = std::min(paging.page + 1, paging.pages - 1);
    (void)mid;
}

void folder_content(ShelfState& s, Ui& ui, const ShelfLibrary& lib, const app::ShelfListing& listing, Rect content,
                    bool import_running);

}  // namespace

void shelf_body(ShelfState& s, Ui& ui, const ShelfLibrary& lib, Rect rect,
                const std::optional<ShelfSearchResults>& results, bool import_running,
                std::vector<ShelfCommand>& commands) {
    tsb::TsbLibrary& active = lib.library.active;
    {
        Painter p = ui.painter();
        paint_shelf_card(p, rect, 14.0f);
    }
    const float x0 = rect.min.x + 18.0f, y0 = rect.min.y + 14.0f, w = rect.width() - 36.0f, right = x0 + w;
    const float bottom = rect.max.y - 14.0f;
    const bool shelf_tab = s.tab == ShelfTab::MyShelf || s.tab == ShelfTab::Shared;
    // An empty listing stands in on the recent and bookmark tabs and for a library without
    // storage, so the header and title need no null check.
    static const app::ShelfListing kNoListing;
    const app::ShelfListing* listing_ptr = &kNoListing;
    if (shelf_tab && active.container.storage) {
        // The listing is built from the state's collection cache, so the loading comes before
        // cached_listing.
        load_folder_collections(s, lib.library);
        listing_ptr = &cached_listing(s, ui, active);
    }
    const app::ShelfListing& listing = *listing_ptr;
    const std::string title = body_title(s, listing);
    header(s, ui, listing, title, x0, y0, w);
    search_row(s, ui, title, x0, y0, right);
    const ShelfToolbarLayout t = shelf_toolbar_layout(x0, y0, w);
    toolbar(s, ui, lib, t, import_running, commands);

    // In a very low window the toolbar can end below the card's bottom. The content then gets a
    // height of 0 and not a negative one.
    const Rect content{{x0, t.content_top}, {right, std::max(t.content_top, bottom)}};
    // Results win over the tab: while the caller passes a set, even an empty one, it replaces the
    // folder and both special shelves. The header and toolbar stay.
    if (results) {
        scrolled(ui, "shelf-body-results", content,
                 [&](Ui& in, float left, float width) { shelf_search_results(s, in, lib, *results, left, width); });
        return;
    }
    if (s.tab == ShelfTab::Recent) {
        scrolled(ui, "shelf-body-recent", content,
                 [&](Ui& in, float left, float width) { recent_shelf_view(s, in, lib, left, width); });
        return;
    }
    if (s.tab == ShelfTab::Bookmarks) {
        const std::vector<ShelfEntryRef> entries = shelf_bookmark_entries(s, lib);
        scrolled(ui, "shelf-body-bookmarks", content, [&](Ui& in, float left, float width) {
            bookmark_shelf_view(s, in, lib, Rect::from_min_size({left, in.cursor().y}, {width, 0.0f}), entries);
        });
        return;
    }

    // Nothing below the toolbar is drawn outside the card: a folder with many subfolders
    // scrolls its tiles.
    ImGui::PushClipRect({rect.min.x, content.min.y}, {rect.max.x, bottom}, true);
    folder_content(s, ui, lib, listing, content, import_running);
    ImGui::PopClipRect();
}

namespace {

void folder_content(ShelfState& s, Ui& ui, const ShelfLibrary& lib, const app::ShelfListing& listing, Rect content,
                    bool import_running) {
    const float x0 = content.min.x, w = content.width(), right = content.max.x, bottom = content.max.y;
    // Folders, two tiles a row. Rows that do not fit scroll with the wheel inside the card,
    // leaving the collections below them at least half the body.
    float area_top = content.min.y;
    const float tile_w = (w - 16.0f) / 2.0f;
    // Rounds up, so 5 folders make 3 rows and 300 points. Each row is an 88-point tile and a
    // 12-point gap.
    const std::size_t rows = (listing.subshelves.size() + 1) / 2;
    const float tiles_h = float(rows) * 100.0f;
    const float room = listing.items.empty() ? content.height() : content.height() * 0.5f;
    auto tiles = [&](float top) {
        for (std::size_t i = 0; i < listing.subshelves.size(); ++i) {
            const app::SubshelfEntry& f = listing.subshelves[i];
            const float y = top + float(i / 2) * 100.0f;
            const float x = i % 2 == 0 ? x0 : x0 + tile_w + 16.0f;
            shelf_folder_tile(s, ui, {{x, y}, {x + tile_w, y + 88.0f}}, f.id, f.name, std::size_t(f.count));
        }
    };
    if (tiles_h <= room) {
        tiles(content.min.y);
        area_top = content.min.y + tiles_h;
    } else if (rows > 0) {
        // Shows whole rows only, and at least one: a room of 250 points gives 200, and a room of
        // 60 still gives 100.
        const float shown_h = std::max(100.0f, std::floor(room / 100.0f) * 100.0f);
        ImGui::SetCursorScreenPos({x0, content.min.y});
        ImGui::BeginChild(ui.id_of("shelf-body-folders"), {std::max(1.0f, w), shown_h}, false,
                          ImGuiWindowFlags_NoBackground);
        const ImVec2 origin = ImGui::GetCursorScreenPos();  // moves up as the area scrolls
        tiles(origin.y);
        // The tiles are placed by absolute position, so this blank item with the height of all
        // rows tells ImGui how far the area can scroll.
        ImGui::Dummy({std::max(1.0f, w - 12.0f), tiles_h});
        ImGui::EndChild();
        area_top = content.min.y + shown_h;
    }
    if (listing.subshelves.empty() && listing.items.empty()) {
        ImGui::SetCursorScreenPos({x0, area_top});
        empty_shelf_notice(s, ui, import_running, x0, w);
        return;
    }
    // Folders without collections get neither list nor footer, and the page and selection stay as
    // they are.
    if (listing.items.empty()) return;

    const std::vector<app::ShelfItem>& items = listing.items;  // sorted
    // The 56 points at the bottom are the footer, which starts 46 above the edge, and a gap of 10.
    // A content of 600 points without folders leaves 544 for the list.
    const float list_h = (bottom - 56.0f) - area_top;
    const ShelfPaging paging = shelf_body_paging(items.size(), list_h, w, s.grid_view, s.page);
    // Takes over the page that the paging settled on, which may differ from the one asked for.
    // This has to come before footer, or a click there would be overwritten.
    s.page = paging.page;
    // Borrows the items of the cached listing without copying. `last` is one past the end: first
    // 10 and last 20 show items 10 to 19.
    const std::span<const app::ShelfItem> shown(items.data() + paging.first, paging.last - paging.first);
    if (s.grid_view)
        grid_page(s, ui, lib, shown, x0, area_top, w);
    else
        list_page(s, ui, lib, shown, x0, area_top, w);
    // Without a selection the page's first collection is taken. This runs after the rows, so a
    // click in this frame wins, and the highlight appears in the next frame.
    if (!s.selected && !shown.empty()) s.selected = shown.front().key;
    footer(s, ui, items.size(), paging, x0, right, bottom);
}

}  // namespace

}  // namespace velqa::screens

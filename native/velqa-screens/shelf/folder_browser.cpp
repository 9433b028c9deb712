// The narrow shelf's folder browser on screen.
#include "velqa-screens/shelf/folder_browser.hpp"

#include "velqa-app/library/library.hpp"
#include "velqa-app/library/shelf.hpp"
#include "velqa-base/text.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/shelf/shelf_icons.hpp"
#include "velqa-screens/shelf/shelf_results.hpp"
#include "velqa-screens/shelf/shelf_rows.hpp"
#include "velqa-screens/shelf/shelf_shelves.hpp"
#include "velqa-screens/shelf/shelf_widgets.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-ui/text.hpp"
#include "velqa-ui/theme_textures.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace velqa::screens {

using ui::Align2;
using ui::align_rect;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::Galley;
using ui::is_liquid_light;
using ui::load_theme_atlases;
using ui::NavIcon;
using ui::opaque;
using ui::paint_glass_panel;
using ui::Painter;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::TextWrap;
using ui::Ui;
using ui::Vec2;

namespace {

// Text colours from strongest to faintest, then the dividing line. All are of one type and filled
// by position, so their order matters.
struct BrowserColours {
    Color32 strong, secondary, faint, line;
};
BrowserColours browser_colours() {
    if (is_liquid_light())
        return {opaque(24, 61, 52), opaque(61, 95, 85), opaque(70, 98, 90), premultiplied(24, 61, 52, 46)};
    return {opaque(242, 234, 214), opaque(169, 184, 173), opaque(127, 147, 136), premultiplied(197, 166, 106, 56)};
}

// A band of `height` across the column, allocated in the layout.
Rect band(Ui& ui, float left, float width, float height) {
    // Takes the full available width so that the layout moves down by the height, but returns the
    // caller's column, which may be narrower or shifted.
    const Rect r = ui.allocate_exact_size({ui.available_width(), height});
    return {{left, r.min.y}, {left + width, r.max.y}};
}

// Only the vertical overlap is tested, since the rows are stacked. A row that just touches the
// clip edge counts as visible.
bool visible(Ui& ui, Rect r) {
    const Rect clip = ui.painter().clip_rect();
    return r.max.y >= clip.min.y && r.min.y <= clip.max.y;
}

void breadcrumb(Ui& ui, ShelfState& s, const app::ShelfListing& listing, float left, float width) {
    const BrowserColours c = browser_colours();
    shelf_breadcrumb(ui, s, listing, band(ui, left, width, 34.0f), FontId{15.5f}, c.secondary, c.strong, c.faint);
}

}  // namespace

// Walks the crumbs from left to right, with x holding the left edge of the next one. Clicking
// changes only the browser's state; the new folder's listing must come from the caller.
void shelf_breadcrumb(Ui& ui, ShelfState& s, const app::ShelfListing& listing, Rect row, FontId font, Color32 link,
                      Color32 current, Color32 separator) {
    const std::vector<Crumb> crumbs = shelf_crumbs(s.tab, listing.ancestry);
    float x = row.min.x;
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
        const Crumb& crumb = crumbs[i];
        const bool last = i + 1 == crumbs.size();
        // Measured as the painter lays it out, a point to spare: a crumb that fits is not cut.
        const float text_w = ui.painter().layout(crumb.text, font, 0.0f, TextWrap::None).size.x;
        // Rounding up and adding a point turns a measured 40.2 into 42. The row's right edge is
        // passed too, so the width can depend on the room left.
        const float w = shelf_crumb_width(std::ceil(text_w) + 1.0f, x, row.max.x);
        const Rect r{{x, row.min.y}, {x + w, row.max.y}};
        // An id of -1 stands for the root, which is folder 0 in the state.
        if (crumb.id == -1) {
            if (shelf_keyed_hit_area(ui, r, "crumb-root", crumb.text).clicked) s.folder = 0;
        } else if (crumb.id >= 0 && !last) {
            // The last crumb is the folder already open, so it gets no hit area. Entering another
            // folder also folds its collection list back to the short form.
            if (shelf_hit_area_id(ui, r, "crumb", std::uint32_t(crumb.id), crumb.text).clicked) {
                s.folder = std::uint32_t(crumb.id);
                s.show_all_collections = false;
            }
        }
        Painter p = ui.painter();
        paint_shelf_text(p, r, crumb.text, font, last ? current : link, kShelfLeftCentre);
        if (last) break;
        // The slash is centred in the 28 point gap that the next line adds before the following
        // crumb.
        p.text({r.max.x + 14.0f, row.center().y}, Align2::center_center(), "/", FontId{font.size - 0.5f}, separator);
        x = r.max.x + 28.0f;
    }
}

namespace {

// Shows subfolders as two columns of tiles, shortened to four until the user asks for all.
void folders(Ui& ui, ShelfState& s, const app::ShelfListing& listing, float left, float width) {
    const std::vector<app::SubshelfEntry>& all = listing.subshelves;
    if (all.empty()) return;
    // The link appears from five folders on, exactly when the short form would hide one.
    const bool link = all.size() >= 5 && !s.show_all_folders;
    if (shelf_section_header(ui, ShelfIcon::Folder, "Thư mục",
                             link ? std::optional<std::string_view>("Xem tất cả") : std::nullopt, left, width))
        s.show_all_folders = true;
    // Computed after the header's click is handled, so the list expands in the same frame.
    const std::size_t shown = s.show_all_folders ? all.size() : std::min<std::size_t>(all.size(), 4);
    // Two tiles and a 12 point gap fill the column: a width of 332 gives 160 each, the second
    // starting at 172.
    const float w = (width - 12.0f) / 2.0f;
    for (std::size_t i = 0; i < shown; i += 2) {
        // The band is 82 high and a tile 72, which leaves 10 points between rows.
        const Rect row = band(ui, left, width, 82.0f);
        // The second test ends an odd row early, so three folders give a last row with one tile.
        for (std::size_t col = 0; col < 2 && i + col < shown; ++col) {
            const app::SubshelfEntry& f = all[i + col];
            const float x = left + float(col) * (w + 12.0f);
            shelf_folder_tile(s, ui, {{x, row.min.y}, {x + w, row.min.y + 72.0f}}, f.id, f.name, std::size_t(f.count));
        }
    }
}

void open_card(ShelfState& s, const ShelfLibrary& lib, const app::ShelfItem& item) {
    // A key that does not parse opens nothing. The number passed on is 0 for a folder key and 1
    // for any other kind.
    if (const auto key = base::parse_shelf_key(item.key))
        shelf_open_collection(s, lib, key->kind == app::ShelfKeyKind::Folder ? 0 : 1, key->number, false, 0, false);
}

// Draws one picture card and handles its two click targets. It is used only in the light theme,
// which is why its text colours are fixed. The atlases must be loaded beforehand, or the picture
// is left out.
void cover_card(Ui& ui, ShelfState& s, const ShelfLibrary& lib, const app::ShelfItem& item, Rect card) {
    const Response hit = shelf_row_hit_area(ui, card, shelf_widget_id("set", item.key), item.title);
    Painter p = ui.painter();
    // Only keyboard focus changes the panel: it adds a green edge colour.
    paint_glass_panel(p, card, hit.has_focus ? std::optional<Color32>(opaque(35, 115, 91)) : std::nullopt, 18.0f);
    const Rect area{{card.min.x + 8.0f, card.min.y + 8.0f}, {card.max.x - 8.0f, card.max.y - 52.0f}};
    const std::string_view name = shelf_cover_name(item.title);
    if (s.atlases)
        for (const NavIcon& icon : s.atlases->nav_icons)
            if (icon.name == name && icon.texture) {
                const Vec2 size = icon.texture.size();
                // The smaller ratio fits the whole picture inside the area without distortion: a
                // 400 by 400 image in a 200 by 100 area is scaled by 0.25 to 100 by 100. Treating
                // a side as at least 1 avoids a division by zero.
                const float k = std::min(area.width() / std::max(1.0f, size.x), area.height() / std::max(1.0f, size.y));
                p.image(icon.texture.id(), Rect::from_center_size(area.center(), size * k), {{0, 0}, {1, 1}},
                        opaque(255, 255, 255));
            }
    if (shelf_cover_has_plate(item.title)) {
        // The plate covers 34% to 68% of the picture's height, so from 68 to 136 in an area 200
        // high.
        const Rect plate{{card.min.x + 18.0f, area.min.y + 0.34f * area.height()},
                         {card.max.x - 18.0f, area.min.y + 0.68f * area.height()}};
        p.rect_filled(plate, CornerRadius::same(8), premultiplied(250, 252, 250, 242));
        const Galley g = p.layout(item.title, FontId{16.0f}, plate.width() - 16.0f, TextWrap::Wrap);
        // Clipped to the plate so that a long wrapped title cannot spill over the picture.
        // Intersecting with the current clip keeps the text inside the scroll area as well.
        Painter clipped = p.with_clip_rect(plate.intersect(p.clip_rect()));
        clipped.galley(align_rect(Align2::center_center(), plate.center(), g.size).min, g, opaque(24, 61, 52));
    }
    // Both text lines stop 40 points from the right edge, clear of the menu button that starts at
    // 38.
    paint_shelf_text(p, {{card.min.x + 12.0f, card.max.y - 54.0f}, {card.max.x - 40.0f, card.max.y - 28.0f}},
                     item.title, FontId{15.0f}, opaque(24, 61, 52), kShelfLeftCentre);
    paint_shelf_text(p, {{card.min.x + 12.0f, card.max.y - 28.0f}, {card.max.x - 40.0f, card.max.y - 8.0f}},
                     fmt::format("{} {}", item.game_count, item.unit), FontId{12.5f}, opaque(61, 95, 85),
                     kShelfLeftCentre);
    // The button lies over the card's own hit area. Returning after it opens the menu keeps the
    // same click from also opening the collection.
    if (shelf_icon_button(ui, {{card.max.x - 38.0f, card.max.y - 48.0f}, {card.max.x - 6.0f, card.max.y - 4.0f}},
                          ShelfIcon::MoreVertical, fmt::format("Thao tác tập {}", item.title), opaque(61, 95, 85))) {
        ShelfDialog d;
        d.kind = ShelfDialog::Kind::Actions;
        // The dialog is given the item's key, not its title, to identify the collection.
        d.text = item.key;
        s.dialog = d;
        return;
    }
    if (hit.clicked) open_card(s, lib, item);
}

// Lists the folder's collections as plain rows in the dark theme and as two columns of picture
// cards in the light one.
void collections(Ui& ui, ShelfState& s, const ShelfLibrary& lib, const app::ShelfListing& listing, float left,
                 float width) {
    if (listing.items.empty()) return;
    // Sorts into a separate list, so the caller's listing keeps its order.
    const std::vector<app::ShelfItem> items = sort_shelf_items(s.sort, listing.items);
    const bool link = items.size() >= 6 && !s.show_all_collections;
    if (shelf_section_header(ui, ShelfIcon::Book, "Tập kỳ phổ",
                             link ? std::optional<std::string_view>("Xem tất cả") : std::nullopt, left, width))
        s.show_all_collections = true;
    // At most five are shown until expanded, and the link above appears from six on.
    const std::size_t shown = s.show_all_collections ? items.size() : std::min<std::size_t>(items.size(), 5);
    if (!is_liquid_light()) {
        // Space for all rows is taken at once, so rows skipped as out of view still count towards
        // the scroll height.
        const Rect all = band(ui, left, width, float(shown) * 82.0f);
        for (std::size_t i = 0; i < shown; ++i) {
            const Rect row{{left, all.min.y + 82.0f * float(i)}, {left + width, all.min.y + 82.0f * float(i) + 72.0f}};
            if (visible(ui, row)) shelf_set_row(s, ui, lib, row, items[i]);
        }
        return;
    }
    // Loaded on the first light-theme draw that has collections and then kept in the state, so a
    // user of the dark theme never pays for it here.
    if (!s.atlases) {
        s.atlases.emplace();
        load_theme_atlases(*s.atlases, ui.ctx());
    }
    // The picture part is 0.92 of the card's width and the caption adds 58. A column 332 wide
    // gives cards 160 wide and 205.2 high.
    const float cw = (width - 12.0f) / 2.0f, ch = cw * 0.92f + 58.0f;
    for (std::size_t i = 0; i < shown; i += 2) {
        const Rect row = band(ui, left, width, ch + 12.0f);
        // Tested after the band is allocated, so a skipped row still holds its place and the
        // scroll position does not jump.
        if (!visible(ui, row)) continue;
        for (std::size_t c = 0; c < 2 && i + c < shown; ++c) {
            const float x = left + float(c) * (cw + 12.0f);
            cover_card(ui, s, lib, items[i + c], {{x, row.min.y}, {x + cw, row.min.y + ch}});
        }
    }
}

// Offers the most recent reading, only at the root of the user's own shelf.
void continue_reading(Ui& ui, ShelfState& s, const ShelfLibrary& lib, float left, float width) {
    if (s.tab != ShelfTab::MyShelf || s.folder != 0) return;
    // Read from the data directory once and then kept in the state, so later frames do not load it
    // again.
    if (!s.reading) s.reading = app::load_reading_state(lib.data_dir);
    if (!lib.library.active.container.storage) return;
    const std::vector<app::RecentReading> recent = app::recent_readings(*s.reading, lib.library.active,
                                                                        s.collection_cache);
    // Leaving before anything is allocated means that no stray divider or heading appears.
    if (recent.empty()) return;
    const Rect gap = band(ui, left, width, 12.0f);
    ui.painter().hline(left, left + width, gap.center().y, {1.0f, browser_colours().line});
    if (shelf_section_header(ui, ShelfIcon::Clock, "Đọc tiếp", std::optional<std::string_view>("Xem tất cả"), left,
                             width) &&
        s.tab != ShelfTab::Recent)
        shelf_switch_tab(s, ShelfTab::Recent);
    const Rect r = band(ui, left, width, 108.0f);
    const app::RecentReading& first = recent.front();
    // Stays at its default when the collection has no saved position.
    app::ReadPos pos;
    if (const auto it = s.reading->collections.find(first.item.key); it != s.reading->collections.end())
        pos = it->second;
    continue_reading_card(s, ui, lib, {r.min, {r.max.x, r.min.y + 98.0f}}, first.item, pos);
}

}  // namespace

// Chooses one view per frame: search results come before every tab, then the recent and bookmark
// tabs, and the remaining tabs share the folder view. Each path ends with the same 16 points of
// space below its content.
void shelf_folder_browser(Ui& ui, ShelfState& s, const ShelfLibrary& lib, const app::ShelfListing& listing,
                          const std::optional<ShelfSearchResults>& results, float left, float width,
                          bool import_running) {
    if (results) {
        shelf_search_results(s, ui, lib, *results, left, width);
        ui.add_space(16.0f);
        return;
    }
    if (s.tab == ShelfTab::Recent) {
        recent_shelf_view(s, ui, lib, left, width);
        ui.add_space(16.0f);
        return;
    }
    if (s.tab == ShelfTab::Bookmarks) {
        const std::vector<ShelfEntryRef> entries = shelf_bookmark_entries(s, lib);
        // The view is given the layout cursor as its top edge and the column's width; the height
        // is left at zero.
        bookmark_shelf_view(s, ui, lib, Rect::from_min_size({left, ui.cursor().y}, {width, 0.0f}), entries);
        ui.add_space(16.0f);
        return;
    }
    breadcrumb(ui, s, listing, left, width);
    folders(ui, s, listing, left, width);
    collections(ui, s, lib, listing, left, width);
    // Judged on the listing alone, so the notice can appear together with the recent reading drawn
    // above it.
    const bool empty = listing.subshelves.empty() && listing.items.empty();
    continue_reading(ui, s, lib, left, width);
    if (empty) empty_shelf_notice(s, ui, import_running, left, width);
    ui.add_space(16.0f);
}

}  // namespace velqa::screens

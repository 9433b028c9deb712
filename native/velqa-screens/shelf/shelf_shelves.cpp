/*
 * Prepares and draws the shelf's tiles, cards and lists from ShelfState. Layout, sorting and texts
 * are computed by functions that paint nothing, and the drawing functions use their results.
 * Clicks on a folder tile are not returned but written into ShelfState. The recent and bookmark
 * shelves share one preparation: reading state first, then the collection index through
 * load_folder_collections, then the app call that reads both. Recent does this while drawing;
 * bookmarks are gathered separately, so their view only paints the entries it is given.
 */
#include "velqa-screens/shelf/shelf_shelves.hpp"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "velqa-app/library/library.hpp"
#include "velqa-screens/shelf/shelf_rows.hpp"
#include "velqa-tsb/text.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::CornerRadius;
using ui::FontFamily;
using ui::FontId;
using ui::is_liquid_light;
using ui::kHeadingFamily;
using ui::opaque;
using ui::Painter;
using ui::palette_accent_veil;
using ui::Rect;
using ui::Response;
using ui::Stroke;
using ui::TextureId;
using ui::Ui;

namespace {

// Loads only while state.reading is empty, so later frames keep using the copy in memory, with its
// changes not yet saved.
void load_reading_when_absent(ShelfState& state, const ShelfLibrary& lib) {
    if (!state.reading) state.reading = app::load_reading_state(lib.data_dir);
}

// A card of `rect` with one centred line, the empty text of a shelf.
void empty_card(Painter& p, Rect card, std::string_view text) {
    paint_shelf_card(p, card, 12.0f);
    paint_shelf_text(p, card.shrink(8.0f), text, FontId{15.0f}, shelf_colours().soft, kShelfCentre);
}

// Id 0 means there is no picture: both callers test for it and skip the image, so the texts still
// draw while shelf_textures is unset.
TextureId folder_picture(const ShelfState& state) { return state.shelf_textures ? (*state.shelf_textures)[0].id() : 0; }

}  // namespace

// Takes the raw stored number, so a value outside 0 to 2 must be expected; it gives an empty
// label.
std::string_view shelf_sort_label(std::uint8_t sort) {
    switch (sort) {
        case 0: return "Tên tập";
        case 1: return "Cập nhật";
        case 2: return "Số bài";
        default: return "";
    }
}

std::vector<app::ShelfItem> sort_shelf_items(std::uint8_t sort, std::vector<app::ShelfItem> items) {
    if (items.size() < 2) return items;
    switch (ShelfSort(sort)) {
        case ShelfSort::ByTitle: {
            // Each title is folded once, not at every comparison.
            std::vector<std::string> keys;
            keys.reserve(items.size());
            for (const app::ShelfItem& item : items) keys.push_back(tsb::fold_search_key(item.title));
            // Indices are sorted instead of items because keys[i] must keep belonging to items[i]
            // during the sort. Titles folding to "c", "a", "b" turn the order 0, 1, 2 into 1, 2,
            // 0.
            std::vector<std::size_t> order(items.size());
            std::iota(order.begin(), order.end(), std::size_t(0));
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
            std::vector<app::ShelfItem> sorted;
            sorted.reserve(items.size());
            // Each index occurs once in the order, so no item is moved from twice.
            for (std::size_t i : order) sorted.push_back(std::move(items[i]));
            return sorted;
        }
        case ShelfSort::ByUpdated:
            // The comparison must stay strict: with >= equal times would each come before the
            // other, which std::stable_sort does not allow. Ties keep their incoming order.
            std::stable_sort(items.begin(), items.end(), [](const app::ShelfItem& a, const app::ShelfItem& b) {
                return a.last_modified > b.last_modified;
            });
            return items;
        case ShelfSort::ByCount:
            std::stable_sort(items.begin(), items.end(), [](const app::ShelfItem& a, const app::ShelfItem& b) {
                return a.game_count > b.game_count;
            });
            return items;
    }
    // Reached by a stored value that names no order. The cast above is still defined for it,
    // because the enum has a fixed underlying type.
    return items;
}

// The picture and button are centred on the tile's height, and the name and count meet 2 points
// below the middle. A tile of 300 by 64 at the origin has its picture at x 7 to 49, the name at y
// 10 to 34 and the count at y 34 to 56.
ShelfFolderTileLayout shelf_folder_tile_layout(Rect tile) {
    const float l = tile.min.x, t = tile.min.y, r = tile.max.x, b = tile.max.y, mid = tile.center().y;
    ShelfFolderTileLayout out;
    out.picture = Rect::from_center_size({l + 28.0f, mid}, {42.0f, 42.0f});
    out.name = {{l + 56.0f, t + 10.0f}, {r - 26.0f, mid + 2.0f}};
    out.count = {{l + 56.0f, mid + 2.0f}, {r - 26.0f, b - 8.0f}};
    out.actions = {{r - 30.0f, mid - 22.0f}, {r - 2.0f, mid + 22.0f}};
    return out;
}

void shelf_folder_tile(ShelfState& state, Ui& ui, Rect rect, std::uint32_t id, std::string_view name,
                       std::size_t count) {
    // The hit area comes before the painting because its hover state picks the fill.
    const Response tile = shelf_row_hit_area(ui, rect, shelf_widget_id("folder", std::uint64_t(id)), name);
    const ShelfFolderTileLayout at = shelf_folder_tile_layout(rect);
    const ShelfColours c = shelf_colours();
    Painter p = ui.painter();
    const CornerRadius radius = CornerRadius::same(10);
    p.rect_filled(rect, radius, tile.hovered ? c.row_fill_hovered : c.row_fill);
    p.rect_stroke(rect, radius, Stroke{1.0f, is_liquid_light() ? palette_accent_veil() : c.row_border});
    if (const TextureId t = folder_picture(state))
        p.image(t, at.picture, Rect{{0.0f, 0.0f}, {1.0f, 1.0f}}, opaque(255, 255, 255));
    paint_shelf_text(p, at.name, name, FontId{16.5f}, c.strong, kShelfLeftCentre);
    paint_shelf_text(p, at.count, fmt::format("{} tập", count), FontId{14.0f}, c.soft, kShelfLeftCentre);
    // Checked before the tile's own click, with an early return, so a press reported by both opens
    // the actions without also entering the folder. Folder 7 is passed to the dialog as "d:7".
    if (shelf_icon_button(ui, at.actions, ShelfIcon::MoreVertical, fmt::format("Thao tác thư mục {}", name), c.soft)) {
        state.dialog = ShelfDialog{ShelfDialog::Kind::Actions, fmt::format("d:{}", id)};
        return;
    }
    if (tile.clicked) {
        state.folder = id;
        state.show_all_collections = false;
        state.show_all_folders = false;
        // A page number from the folder just left may not exist in this one.
        state.page = 0;
    }
}

// An import outranks the tab, so the shared shelf shows the import text too while one runs. The
// views point at string literals and stay valid after the state changes.
EmptyShelfTexts empty_shelf_texts(const ShelfState& state, bool import_running) {
    if (import_running || state.import_started)
        return {"Đang nhập tập kỳ phổ…", "Có thể tiếp tục duyệt trong lúc chờ."};
    if (state.tab == ShelfTab::Shared)
        return {"Chưa có tập được chia sẻ", "Tập nhập từ file (CBL, CBR, XQF, PGN, TSB) hiện ở đây."};
    return {"Thư mục trống",
            "Bấm \"+\" ở góc trên rồi chọn \"Nhập tập kỳ phổ\" (CBL, CBR, XQF, PGN, TSB), \"Soạn kỳ phổ mới\" hoặc "
            "\"Thư mục mới\"."};
}

void empty_shelf_notice(ShelfState& state, Ui& ui, bool import_running, float x, float w) {
    // The row is reserved in full before painting; the card covers 10 to 200 of its 220 points,
    // which leaves a gap above and below. The card's contents are placed from its top edge.
    const Rect row = ui.allocate_exact_size({w, 220.0f});
    const Rect card{{x, row.min.y + 10.0f}, {x + w, row.min.y + 200.0f}};
    const ShelfColours c = shelf_colours();
    Painter p = ui.painter();
    paint_shelf_card(p, card, 12.0f);
    if (const TextureId t = folder_picture(state))
        p.image(t, Rect::from_center_size({x + w * 0.5f, card.min.y + 50.0f}, {64.0f, 64.0f}),
                Rect{{0.0f, 0.0f}, {1.0f, 1.0f}}, opaque(255, 255, 255));
    const EmptyShelfTexts texts = empty_shelf_texts(state, import_running);
    paint_shelf_text(p, {{x, card.min.y + 96.0f}, {x + w, card.min.y + 126.0f}}, texts.title,
                     FontId{18.0f, FontFamily::named(kHeadingFamily)}, c.strong, kShelfCentre);
    paint_shelf_text(p, {{x + 12.0f, card.min.y + 126.0f}, {x + w - 12.0f, card.min.y + 150.0f}}, texts.hint,
                     FontId{14.0f}, c.soft, kShelfCentre);
}

void recent_shelf_view(ShelfState& state, Ui& ui, const ShelfLibrary& lib, float x, float w) {
    load_reading_when_absent(state, lib);
    std::vector<app::RecentReading> recent;
    // Without storage the list stays empty and the empty card is drawn. Otherwise the index must
    // be built first, since recent_readings looks collections up in collection_cache.
    if (lib.library.active.container.storage) {
        load_folder_collections(state, lib.library);
        recent = app::recent_readings(*state.reading, lib.library.active, state.collection_cache);
    }
    const ShelfColours c = shelf_colours();
    ui.with_max_width(w, [&](Ui& column) {
        const Rect trail = column.allocate_exact_size({w, 34.0f});
        Painter p = column.painter();
        paint_shelf_text(p, {{x, trail.min.y}, {x + w, trail.max.y}}, "Thư viện  /  Gần đây", FontId{15.5f}, c.soft,
                         kShelfLeftCentre);
        if (recent.empty()) {
            const Rect row = column.allocate_exact_size({w, 120.0f});
            empty_card(p, {{x, row.min.y + 8.0f}, {x + w, row.min.y + 108.0f}}, app::kNoRecentReading);
            return;
        }
        for (const app::RecentReading& r : recent) {
            const Rect row = column.allocate_exact_size({w, 108.0f});
            // The card's progress needs the collection's size as it was read.
            app::ReadPos pos;
            // A collection with no stored position gets a default one that carries only the index
            // from the recent list.
            if (auto it = state.reading->collections.find(r.item.key); it != state.reading->collections.end())
                pos = it->second;
            else
                pos.index = r.position;
            continue_reading_card(state, column, lib, {{x, row.min.y}, {x + w, row.min.y + kContinueCardHeight}},
                                  r.item, pos);
        }
    });
}

std::vector<ShelfEntryRef> shelf_bookmark_entries(ShelfState& state, const ShelfLibrary& lib) {
    load_reading_when_absent(state, lib);
    std::vector<ShelfEntryRef> out;
    if (!lib.library.active.container.storage) return out;
    load_folder_collections(state, lib.library);
    const std::vector<std::string> ids = state.reading->bookmarks;  // a copy: the walk reads the library
    app::BookmarkCursor cursor{ids};
    while (std::optional<app::BookmarkEntry> e =
               app::next_bookmark_entry(cursor, lib.library.active, state.collection_cache)) {
        ShelfEntryRef ref;
        ref.position = std::size_t(e->position);
        ref.id = e->game_id;
        ref.key = e->key;
        ref.caption = e->caption;
        ref.path = e->location;
        out.push_back(std::move(ref));
    }
    return out;
}

void bookmark_shelf_view(ShelfState& state, Ui& ui, const ShelfLibrary& lib, Rect rect,
                         const std::vector<ShelfEntryRef>& entries) {
    // Only the left edge and width of rect are used; the height follows the list, at 72 points
    // reserved for each entry.
    const float x = rect.min.x, w = rect.width();
    ui.with_max_width(w, [&](Ui& column) {
        if (entries.empty()) {
            const Rect row = column.allocate_exact_size({w, 90.0f});
            Painter p = column.painter();
            empty_card(p, {{x, row.min.y}, {x + w, row.min.y + 80.0f}},
                       "Chưa đánh dấu bài nào. Bấm biểu tượng đánh dấu khi đọc bài.");
            return;
        }
        for (const ShelfEntryRef& entry : entries) {
            const Rect row = column.allocate_exact_size({w, 72.0f});
            shelf_entry_row(state, column, lib, {{x, row.min.y}, {x + w, row.min.y + kShelfEntryRowHeight}}, entry);
        }
    });
}

}  // namespace velqa::screens

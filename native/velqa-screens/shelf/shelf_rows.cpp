/*
 * Draws the shared list pieces and turns their clicks into state changes. Each piece follows the
 * same path: a pure layout function splits the given rectangle, the painter fills it, and the hit
 * areas report clicks in the same call. Clicks that open something go through one helper that
 * parses the collection's key text and calls shelf_open_collection, with or without an entry
 * number. The reading card also looks up the current entry's caption in the library, so it needs
 * the folder collections loaded before it asks.
 */
#include "velqa-screens/shelf/shelf_rows.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "velqa-app/library/library.hpp"
#include "velqa-base/shelf_key.hpp"
#include "velqa-base/text.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::CornerRadius;
using ui::FontFamily;
using ui::FontId;
using ui::is_liquid_light;
using ui::kHeadingFamily;
using ui::opaque;
using ui::Painter;
using ui::Rect;
using ui::Response;
using ui::Stroke;
using ui::TextureId;
using ui::Ui;

namespace {

// Rows paint their plate, then border, both radius 10.
void paint_row_plate(Painter& p, Rect rect, bool hovered) {
    const ShelfColours c = shelf_colours();
    const CornerRadius radius = CornerRadius::same(10);
    p.rect_filled(rect, radius, hovered ? c.row_fill_hovered : c.row_fill);
    p.rect_stroke(rect, radius, Stroke{1.0f, c.row_border});
}

// Texture id 0 means no texture, so the cover's place is left unpainted while the textures are
// absent.
void paint_row_cover(Painter& p, const ShelfState& state, std::uint8_t cover, Rect where) {
    if (const TextureId t = shelf_cover_texture(state, cover))
        p.image(t, where, Rect{{0.0f, 0.0f}, {1.0f, 1.0f}}, opaque(255, 255, 255));
}

// Opens the collection of a key text; a key that does not parse does nothing.
void open_key(ShelfState& state, const ShelfLibrary& lib, std::string_view key, std::optional<std::size_t> entry) {
    const std::optional<base::ShelfKey> parsed = base::parse_shelf_key(key);
    if (!parsed) return;
    // has_value() is passed beside the number because no entry and entry 0 both yield 0; without
    // the flag, a plain open would look the same as a request for the first entry.
    shelf_open_collection(state, lib, parsed->kind == base::ShelfKeyKind::Folder ? 0 : 1, parsed->number,
                          entry.has_value(), entry.value_or(0), false);
}

}  // namespace

TextureId shelf_cover_texture(const ShelfState& state, std::uint8_t cover) {
    if (!state.shelf_textures) return 0;
    // Slot 0 is never chosen here: 0 and 1 share slot 1, and values from 3 up share slot 3, so a
    // large cover value cannot index past it.
    const std::size_t slot = cover <= 1 ? 1 : (cover == 2 ? 2 : 3);
    return (*state.shelf_textures)[slot].id();
}

// --- section header ------------------------------------------------------------------------

ShelfHeaderLayout shelf_header_layout(Rect row) {
    // The title takes 60% of the width after a 36 indent and the link holds the last 130. In a row
    // 600 wide starting at 0, the title spans 36 to 396 and the link's hit area 470 to 600, 44
    // high.
    const float l = row.min.x, t = row.min.y, r = row.max.x, w = row.width();
    ShelfHeaderLayout out;
    out.icon_centre = {l + 12.0f, row.center().y};
    out.title = {{l + 36.0f, t}, {l + 36.0f + 0.6f * w, t + kShelfHeaderHeight}};
    out.link_hit = {{r - 130.0f, t + 4.0f}, {r, t + 48.0f}};
    out.link_text = {{r - 120.0f, t + 4.0f}, {r - 34.0f, t + 48.0f}};
    out.chevron_centre = {r - 12.0f, t + 26.0f};
    return out;
}

bool shelf_section_header(Ui& ui, ShelfIcon icon, std::string_view title, std::optional<std::string_view> link,
                          float left, float width) {
    // Only the y position of the allocated rectangle is used; x comes from the caller, so the
    // header lines up with rows placed by the same left and width.
    const Rect taken = ui.allocate_exact_size({width, kShelfHeaderHeight});
    const Rect row{{left, taken.min.y}, {left + width, taken.min.y + kShelfHeaderHeight}};
    const ShelfHeaderLayout at = shelf_header_layout(row);
    const ShelfColours c = shelf_colours();
    Painter p = ui.painter();
    paint_shelf_icon(p, icon, c.strong, at.icon_centre.x, at.icon_centre.y, 26.0f);
    paint_shelf_text(p, at.title, title, FontId{21.0f, FontFamily::named(kHeadingFamily)}, c.strong, kShelfLeftCentre);
    // Returns before the hit area is made, so a header without a link adds no clickable region.
    if (!link) return false;
    const Response r = shelf_hit_area(ui, at.link_hit, "more", *link);
    paint_shelf_text(p, at.link_text, *link, FontId{15.0f}, c.accent, kShelfRightCentre);
    paint_shelf_icon(p, ShelfIcon::ChevronRight, c.accent, at.chevron_centre.x, at.chevron_centre.y, 14.0f);
    return r.clicked;
}

// --- collection row ------------------------------------------------------------------------

std::string shelf_set_subtitle(const app::ShelfItem& item) {
    // Parts that are missing leave no separator behind: 24 games in unit "ván", no author and 3
    // sections give "24 ván  ·  3 chương".
    std::string out = fmt::format("{} {}", item.game_count, item.unit);
    if (!item.author.empty()) out += "  ·  " + item.author;
    if (item.section_count != 0) out += fmt::format("  ·  {} chương", item.section_count);
    return out;
}

std::string shelf_set_row_subtitle(const ShelfState& state, const app::ShelfItem& item) {
    std::string subtitle = shelf_set_subtitle(item);
    // Trimming makes a search box holding only spaces count as no search, the same rule
    // build_shelf_search_results uses.
    if (base::trim_white_space(state.search_text).empty()) return subtitle;
    return fmt::format("{} · trong {}", subtitle, item.path.empty() ? std::string("Thư viện") : item.path.back());
}

ShelfSetRowLayout shelf_set_row_layout(Rect row) {
    // The title and subtitle meet 2 below the middle: in a 72-high row they take 8 to 38 and 38 to
    // 64. The subtitle stops 40 from the right edge, 4 short of the actions button.
    const float l = row.min.x, t = row.min.y, r = row.max.x, b = row.max.y, mid = row.center().y;
    ShelfSetRowLayout out;
    out.thumbnail = Rect::from_center_size({l + 38.0f, mid}, {58.0f, 58.0f});
    out.title = {{l + 76.0f, t + 8.0f}, {r - 140.0f, mid + 2.0f}};
    out.subtitle = {{l + 76.0f, mid + 2.0f}, {r - 40.0f, b - 8.0f}};
    out.badge_icon = {r - 136.0f, t + 26.0f};
    out.badge_text = {{r - 122.0f, t + 14.0f}, {r - 32.0f, t + 38.0f}};
    out.actions = {{r - 36.0f, mid - 22.0f}, {r - 4.0f, mid + 22.0f}};
    return out;
}

void shelf_set_row(ShelfState& state, Ui& ui, const ShelfLibrary& lib, Rect rect, const app::ShelfItem& item) {
    // The hit area covers the whole row, including the place of the actions button, so both have
    // to be handled in this call.
    const Response row = shelf_row_hit_area(ui, rect, shelf_widget_id("set", item.key), item.title);
    const ShelfSetRowLayout at = shelf_set_row_layout(rect);
    const ShelfColours c = shelf_colours();
    Painter p = ui.painter();
    paint_row_plate(p, rect, row.hovered);
    paint_row_cover(p, state, item.cover, at.thumbnail);
    paint_shelf_text(p, at.title, item.title, FontId{17.5f}, c.strong, kShelfLeftCentre);
    paint_shelf_text(p, at.subtitle, shelf_set_row_subtitle(state, item), FontId{14.0f}, c.soft, kShelfLeftCentre);
    if (item.unplaced)
        paint_shelf_icon(p, ShelfIcon::People, c.soft, at.badge_icon.x, at.badge_icon.y, 18.0f);
    else
        paint_shelf_icon(p, ShelfIcon::BookmarkFilled, c.accent, at.badge_icon.x, at.badge_icon.y, 18.0f);
    paint_shelf_text(p, at.badge_text, item.unplaced ? "Được chia sẻ" : "Của tôi", FontId{13.0f}, c.soft,
                     kShelfLeftCentre);
    if (shelf_icon_button(ui, at.actions, ShelfIcon::MoreVertical, fmt::format("Thao tác tập {}", item.title),
                          c.soft)) {
        state.dialog = ShelfDialog{ShelfDialog::Kind::Actions, item.key};
        // Leaving here keeps a press on the actions button from also opening the collection
        // through the row's own click.
        return;
    }
    if (row.clicked) open_key(state, lib, item.key, std::nullopt);
}

// --- entry row -----------------------------------------------------------------------------

ShelfEntryRowLayout shelf_entry_row_layout(Rect row) {
    // In a 64-high row the title takes 6 to 34 and the caption 34 to 58, both starting 48 from the
    // left to clear the icon.
    const float l = row.min.x, t = row.min.y, r = row.max.x, b = row.max.y, mid = row.center().y;
    return {{l + 24.0f, mid}, {{l + 48.0f, t + 6.0f}, {r - 12.0f, mid + 2.0f}}, {{l + 48.0f, mid + 2.0f}, {r - 12.0f, b - 6.0f}}};
}

void shelf_entry_row(ShelfState& state, Ui& ui, const ShelfLibrary& lib, Rect rect, const ShelfEntryRef& entry) {
    // The entry's title is its numbered caption ("Ván 3 · …"); the line under it says where it is.
    const Response row = shelf_row_hit_area(ui, rect, shelf_widget_id("hit", entry.id), entry.caption);
    const ShelfEntryRowLayout at = shelf_entry_row_layout(rect);
    const ShelfColours c = shelf_colours();
    Painter p = ui.painter();
    paint_row_plate(p, rect, row.hovered);
    paint_shelf_icon(p, ShelfIcon::File, c.accent, at.icon_centre.x, at.icon_centre.y, 20.0f);
    paint_shelf_text(p, at.title, entry.caption, FontId{16.0f}, c.strong, kShelfLeftCentre);
    paint_shelf_text(p, at.caption, entry.path, FontId{13.0f}, c.soft, kShelfLeftCentre);
    // An entry number is passed in every case, so this asks for a given entry, not the saved
    // reading position. An entry with no known position opens the first one.
    if (row.clicked) open_key(state, lib, entry.key, entry.position.value_or(0));
}

// --- continue-reading card -----------------------------------------------------------------

ReadingProgress reading_progress(std::uint64_t index, std::uint64_t total) {
    // Index is zero-based and the result counts the current entry as read: index 4 of 20 gives
    // 5/20, a fraction of 0.25 and "25%". Index 250 of 200 is held at 200/200, and a total of 0
    // avoids the division and gives "0%".
    ReadingProgress out;
    // A reading position past the end (the collection lost entries since) counts as the
    // last entry, so the bar never runs past its track.
    const std::uint64_t at = total == 0 ? 0 : std::min(index, total - 1) + 1;
    out.fraction = total == 0 ? 0.0f : float(double(at) / double(total));
    if (total <= 99)
        out.text = fmt::format("{}%", total == 0 ? 0 : std::llround(double(at) / double(total) * 100.0));
    else
        out.text = fmt::format("{}/{}", at, total);
    return out;
}

// The stored chapter is zero-based, so 2 prints as "Chương 3". Just the first separator is
// replaced: "Bài 3 · A · B" becomes "Bài 3: A · B", which keeps separators inside the title
// itself. A caption without one is added unchanged.
std::string continue_chapter_line(std::optional<std::uint64_t> chapter, std::string_view caption) {
    std::string line = chapter ? fmt::format("Chương {}  •  ", *chapter + 1) : std::string();
    constexpr std::string_view separator = " · ";
    const std::size_t dot = caption.find(separator);
    if (dot == std::string_view::npos) {
        line += caption;
    } else {
        line += caption.substr(0, dot);
        line += ": ";
        line += caption.substr(dot + separator.size());
    }
    return line;
}

ContinueCardLayout continue_card_layout(Rect card) {
    // The track ends 196 from the right edge but is never shorter than 20: a card 400 wide gives
    // 92 to 204, and below 308 the minimum takes over. The progress text starts from the track's
    // actual end, so it moves with it, and both are centred 77.5 below the top.
    const float l = card.min.x, t = card.min.y, r = card.max.x, mid = card.center().y;
    ContinueCardLayout out;
    out.thumbnail = Rect::from_center_size({l + 46.0f, mid}, {70.0f, 76.0f});
    out.title = {{l + 92.0f, t + 12.0f}, {r - 150.0f, t + 40.0f}};
    out.chapter = {{l + 92.0f, t + 40.0f}, {r - 150.0f, t + 64.0f}};
    out.track = {{l + 92.0f, t + 74.0f}, {std::max(r - 196.0f, l + 112.0f), t + 81.0f}};
    out.progress_text = {{out.track.max.x + 6.0f, t + 67.5f}, {r - 142.0f, t + 87.5f}};
    out.button = {{r - 134.0f, mid - 24.0f}, {r - 16.0f, mid + 22.0f}};
    return out;
}

void continue_reading_card(ShelfState& state, Ui& ui, const ShelfLibrary& lib, Rect rect, const app::ShelfItem& item,
                           const app::ReadPos& pos) {
    const ContinueCardLayout at = continue_card_layout(rect);
    const ShelfColours c = shelf_colours();
    const bool light = is_liquid_light();
    Painter p = ui.painter();
    paint_shelf_card(p, rect, 12.0f);
    paint_row_cover(p, state, item.cover, at.thumbnail);
    paint_shelf_text(p, at.title, item.title, FontId{17.5f}, c.strong, kShelfLeftCentre);

    const std::optional<base::ShelfKey> key = base::parse_shelf_key(item.key);
    std::string chapter;
    // The key must parse and the library must have storage before any lookup; otherwise the
    // chapter line stays blank and the rest of the card is still drawn.
    if (key && lib.library.active.container.storage) {
        // Has to come before list_game_cards, which reads state.collection_cache.
        load_folder_collections(state, lib.library);
        const std::vector<app::GameCard> cards =
            app::list_game_cards(lib.library.active, state.collection_cache, *key, item.unit, pos.index, 1);
        // No card for the position, as when the collection has shrunk below the saved index,
        // leaves the line blank; the progress bar clamps that index instead.
        if (!cards.empty()) chapter = continue_chapter_line(cards.back().section, cards.back().caption);
    }
    paint_shelf_text(p, at.chapter, chapter, FontId{14.0f}, c.soft, kShelfLeftCentre);

    const ReadingProgress progress = reading_progress(pos.index, pos.total);
    const CornerRadius radius = CornerRadius::same(4);
    p.rect_filled(at.track, radius, light ? opaque(241, 246, 243) : opaque(22, 41, 34));
    // The fraction is zero only for a total of 0, so an empty collection shows the bare track with
    // no rounded sliver of accent colour.
    if (progress.fraction > 0.0f)
        p.rect_filled(Rect{at.track.min, {at.track.min.x + progress.fraction * at.track.width(), at.track.max.y}},
                      radius, c.accent);
    paint_shelf_text(p, at.progress_text, progress.text, FontId{12.0f}, c.soft, kShelfLeftCentre);

    // The button call stands first in the condition because it also draws; testing the key first
    // would make the button vanish for a key that does not parse.
    if (shelf_button(ui, at.button, "Tiếp tục  ›", std::nullopt, true, true) && key) open_key(state, lib, item.key, std::nullopt);
}

}  // namespace velqa::screens

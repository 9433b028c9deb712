// The table-of-contents panel as drawn: header (with the cover in liquid-light), filter
// field, the visible rows of the list and the "Đọc tiếp" bar.
#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "velqa-app/library/library.hpp"
#include "velqa-app/library/shelf.hpp"
#include "velqa-base/text.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/shelf/shelf_toc.hpp"
#include "velqa-screens/shelf/shelf_widgets.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/text.hpp"
#include "velqa-ui/text_editors.hpp"

namespace velqa::screens {

using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::is_liquid_light;
using ui::load_theme_atlases;
using ui::make_id;
using ui::opaque;
using ui::Painter;
using ui::premultiplied;
using ui::TextWrap;
using ui::Rect;
using ui::Response;
using ui::text_line_editor;
using ui::TextEditorLook;
using ui::TextWrap;
using ui::Ui;
using ui::Vec2;

namespace {

// toc_colours fills these by position, so a field added or moved here needs the same change in its
// list.
struct TocColours {
    Color32 body, heading, muted, accent, divider, editor, hint, current, hover;
};
// The values follow the field order of TocColours, with the liquid-light colour first in each
// pair. Only the divider is translucent, with alpha 46 or 56.
TocColours toc_colours() {
    const bool l = is_liquid_light();
    return {l ? opaque(24, 61, 52) : opaque(242, 234, 214),
            l ? opaque(29, 106, 84) : opaque(240, 217, 156),
            l ? opaque(61, 95, 85) : opaque(169, 184, 173),
            l ? opaque(35, 115, 91) : opaque(219, 192, 124),
            l ? premultiplied(24, 61, 52, 46) : premultiplied(197, 166, 106, 56),
            l ? opaque(245, 247, 244) : opaque(11, 20, 17),
            l ? opaque(70, 98, 90) : opaque(127, 147, 136),
            l ? opaque(207, 232, 221) : opaque(42, 61, 47),
            l ? opaque(241, 246, 243) : opaque(22, 41, 34)};
}

// Gives for example "12 bài  ·  3 chương"; the chapter part is dropped for a collection without
// sections. The separator brings its own spaces, since the callers use different dots.
std::string toc_count_line(const ShelfState& s, std::string_view dot) {
    std::string line = fmt::format("{} {}", s.game_keys.size(), s.open_item.unit.empty() ? "bài" : s.open_item.unit);
    if (!s.sections.empty()) line += fmt::format("{}{} chương", dot, s.sections.size());
    return line;
}

}  // namespace

// Draws from top to bottom and only remembers a click on the way. The click is applied after the
// last drawing step, because it can change the open entry, the folded chapters and toc_open, while
// the rows built earlier in the frame still describe the old state.
void shelf_toc_panel(ShelfState& state, Ui& ui, const ShelfLibrary& lib, Rect rect,
                     std::vector<ShelfCommand>& commands) {
    if (!state.open_game) return;
    const TocColours c = toc_colours();
    const bool light = is_liquid_light();
    const float w = rect.width();
    const float l = rect.min.x, r = rect.max.x, t = rect.min.y;
    // The filter field starts 48 below the top under the plain header; the taller header with the
    // cover moves it to 100.
    float field_top = t + 48.0f;
    {
        Painter p = ui.painter();
        // The cover and the text beside it need at least 260 of width. A narrower panel gets the
        // plain header even in liquid-light, with the short title.
        if (light && w >= 260.0f) {
            if (!state.atlases) {
                // The optional stays filled afterwards, so the images are loaded on the first
                // frame that needs them and not again.
                state.atlases.emplace();
                load_theme_atlases(*state.atlases, ui.ctx());
            }
            paint_named_icon(state.atlases->nav_icons, p, toc_cover_name(state.open_item.title),
                             Rect{{l, t + 2.0f}, {l + 70.0f, t + 94.0f}});
            paint_shelf_text(p, Rect{{l + 82.0f, t + 8.0f}, {r - 48.0f, t + 42.0f}}, state.open_item.title,
                             heading_font(22.0f), c.body, kShelfLeftCentre);
            paint_shelf_text(p, Rect{{l + 82.0f, t + 46.0f}, {r, t + 70.0f}}, toc_count_line(state, "  ·  "),
                             FontId{13.5f}, c.muted, kShelfLeftCentre);
            paint_shelf_text(p, Rect{{l + 82.0f, t + 68.0f}, {r, t + 92.0f}}, "Mục lục tập kỳ phổ", FontId{13.5f},
                             c.accent, kShelfLeftCentre);
            field_top = t + 100.0f;
        } else {
            paint_shelf_text(p, Rect{{l, t}, {r - 50.0f, t + 40.0f}}, w < 260.0f ? "Mục lục" : "Mục lục tập kỳ phổ",
                             heading_font(20.0f), c.body, kShelfLeftCentre);
        }
    }
    // The filter field.
    const Rect field{{l, field_top}, {r, field_top + 44.0f}};
    {
        Painter p = ui.painter();
        p.rect(field, CornerRadius::same(12), c.editor, {1.0f, c.divider});
        paint_shelf_icon(p, ShelfIcon::Search, c.muted, l + 22.0f, field.center().y, 18.0f);
    }
    TextEditorLook look;
    look.text_size = 15.5f;
    look.text = c.body;
    look.hint = c.hint;
    const Rect editor{{l + 40.0f, field.center().y - 11.0f}, {r - 8.0f, field.center().y + 11.0f}};
    // The whole hint or its short form: the editor clips a hint wider than itself mid-word.
    constexpr std::string_view kLongHint = "Tìm bài trong tập...";
    // The hint is measured on one unwrapped line at the editor's own text size; a different size
    // here would make the comparison with the editor's width meaningless.
    const bool long_fits =
        ui.painter().layout(kLongHint, FontId{look.text_size}, 0.0f, ui::TextWrap::None).size.x <= editor.width();
    text_line_editor(ui, state.toc_search_text, "shelf-toc-search", editor, long_fits ? kLongHint : "Tìm bài...",
                     look);
    const float summary_top = field.max.y + 8.0f;
    {
        Painter tp = ui.painter();
        paint_shelf_text(tp, Rect{{l, summary_top}, {r, field.max.y + 34.0f}}, toc_count_line(state, "  •  "),
                         FontId{14.5f}, c.muted, kShelfLeftCentre);
    }

    // Built after the editor has run, so that text typed in this frame already filters the list
    // drawn below.
    const std::vector<TocRow> rows = toc_row_list(state, library_toc_search(state, lib));
    // The 84 kept free at the bottom hold the 74 high continue bar and a gap of 10. In a very
    // short panel the max stops the list's bottom from rising above its top.
    const Rect list{{l, field.max.y + 40.0f}, {r, std::max(field.max.y + 40.0f, rect.max.y - 84.0f)}};
    const float spacing = ui.item_spacing().y;
    // Distance from one row's top to the next. Scrolling, the visible range, the content height
    // and the row rectangles must all use this same value, or the rows drawn would not match the
    // scroll position.
    const float pitch = kTocRowHeight + spacing;
    const std::string key_text = app::format_shelf_key(state.open_key);
    // The one scroll to the entry being read, per collection and entry.
    std::optional<float> set_offset;
    // Frames spent scrolling there; kDone once the list stands at the entry.
    constexpr int kDone = -1, kTries = 8;
    // The counter is kept in the interface context under the collection and entry, so opening
    // another entry starts a new count at 0 and the list scrolls once more. After kDone the user's
    // own scrolling is left alone.
    int& scrolling = ui.ctx().data().get_or_insert_with<int>(
        make_id("toc-scrolled", fmt::format("{}#{}", key_text, state.index)), [] { return 0; });
    // When the entry has no row, because its chapter is folded or the filter excludes it, no
    // offset is set and the counter stays as it is; the scroll then happens once the row appears.
    if (scrolling != kDone)
        if (auto row = toc_row_of_entry(rows, state.index)) set_offset = toc_scroll_to_entry(*row, pitch, list.height());
    std::optional<TocClick> click;
    // Only decides the indent of entry rows. Filtered rows come without chapter rows above them,
    // so they are not indented.
    const bool has_chapters = !state.sections.empty() && base::trim_white_space(state.toc_search_text).empty();
    ImGui::SetCursorScreenPos({list.min.x, list.min.y});
    // Must come before BeginChild, as it applies to the next window begun. The negative x leaves
    // horizontal scrolling untouched.
    if (set_offset) ImGui::SetNextWindowScroll({-1.0f, *set_offset});
    // The shelf key makes the window's identity, so each collection keeps a scroll position of its
    // own.
    const std::string child = "toc##" + key_text;
    // ImGui reads a zero or negative child size as relative to the remaining space, so an empty
    // list still asks for 1 by 1.
    ImGui::BeginChild(child.c_str(), {std::max(list.width(), 1.0f), std::max(list.height(), 1.0f)}, false,
                      ImGuiWindowFlags_NoBackground);
    {
        const float scroll = ImGui::GetScrollY();
        const TocRowRange range = toc_visible_rows(scroll, scroll + list.height(), pitch, rows.size());
        // The last row has no gap after it: three rows of 58 with a spacing of 4 make 3 * 62 - 4 =
        // 182.
        const float content = std::max(float(rows.size()) * pitch - spacing, 0.0f);
        // Inside the child the cursor position already includes the scroll, so this is the top of
        // the whole list, above the visible part once scrolled. Row i can be placed at i * pitch
        // without subtracting the scroll again.
        const Vec2 origin{ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y};
        const float row_w = ImGui::GetContentRegionAvail().x;
        // Titles and captions of the visible entries, fetched in one call.
        std::uint64_t lo = UINT64_MAX, hi = 0;
        // lo and hi start crossed over; if only chapter rows are visible they stay so, and the
        // test lo <= hi skips the fetch.
        for (std::size_t i = range.first; i < range.end; ++i)
            if (rows[i].kind == TocRow::Kind::Entry) {
                lo = std::min(lo, rows[i].index);
                hi = std::max(hi, rows[i].index);
            }
        std::map<std::uint64_t, app::GameCard> cards;
        // One call covers everything from the lowest to the highest visible entry: rows for
        // entries 4, 7 and 9 ask for 6 cards starting at 4. The map is keyed by position, so the
        // cards in between are simply not looked up.
        if (lo <= hi && lib.library.active.container.storage)
            for (app::GameCard& card : app::list_game_cards(lib.library.active, state.collection_cache, state.open_key,
                                                            state.open_item.unit, lo, hi - lo + 1))
                cards.emplace(card.position, std::move(card));
        Painter p = ui.painter();
        for (std::size_t i = range.first; i < range.end; ++i) {
            const TocRow& row = rows[i];
            const Rect rr = Rect::from_min_size({origin.x, origin.y + float(i) * pitch}, {row_w, kTocRowHeight});
            const float mid = rr.center().y;
            if (row.kind == TocRow::Kind::Chapter) {
                const app::SectionRange& sec = state.sections[std::size_t(row.index)];
                // Chapters and entries pass different names with their index, which keeps chapter
                // 2 apart from entry 2.
                const Response hit = shelf_hit_area_id(ui, rr, "chapter", row.index, sec.title);
                p.hline(rr.min.x, rr.max.x, rr.min.y, {1.0f, c.divider});
                // The folder picture is optional: without the shelf textures the row keeps its
                // text and chevron.
                if (state.shelf_textures)
                    p.image((*state.shelf_textures)[0].id(), Rect::from_center_size({rr.min.x + 18.0f, mid}, {30, 30}),
                            Rect{{0, 0}, {1, 1}}, opaque(255, 255, 255));
                paint_shelf_text(p, Rect{{rr.min.x + 42.0f, rr.min.y + 2.0f}, {rr.max.x - 36.0f, mid + 4.0f}},
                                 fmt::format("Chương {} · {}", row.index + 1, sec.title), FontId{15.5f}, c.body,
                                 kShelfLeftCentre);
                paint_shelf_text(p, Rect{{rr.min.x + 42.0f, mid + 4.0f}, {rr.max.x - 36.0f, rr.max.y - 2.0f}},
                                 fmt::format("{} {}", sec.count, state.open_item.unit), FontId{13.0f}, c.muted,
                                 kShelfLeftCentre);
                paint_shelf_icon(
                    p, state.collapsed_chapters.contains(row.index) ? ShelfIcon::ChevronDown : ShelfIcon::ChevronUp,
                    c.muted, rr.max.x - 16.0f, mid, 14.0f);
                // Folding now would change the set while later rows are still being drawn from the
                // old list.
                if (hit.clicked) click = TocClick{TocClick::Kind::Chapter, row.index};
                continue;
            }
            const auto card = cards.find(row.index);
            // Without a card the row still gets a name and stays clickable; entry index 7 reads
            // "Ván 8".
            const std::string title = card != cards.end() ? card->second.title : fmt::format("Ván {}", row.index + 1);
            // Asked for before painting, because the hover plate has to lie under the icon and
            // text.
            const Response hit = shelf_hit_area_id(ui, rr, "toc-item", row.index, title);
            const float indent = has_chapters ? rr.min.x + 18.0f : rr.min.x;
            const bool current = row.index == state.index;
            const Rect plate{{rr.min.x, rr.min.y + 2.0f}, {rr.max.x, rr.max.y - 2.0f}};
            // The entry being read keeps its own plate and accent bar while hovered, so the hover
            // colour applies to the other rows only.
            if (current) {
                p.rect_filled(plate, CornerRadius::same(8), c.current);
                p.rect_filled(Rect{{indent, rr.min.y + 2.0f}, {indent + 3.0f, rr.max.y - 2.0f}}, CornerRadius::same(1),
                              c.accent);
            } else if (hit.hovered) {
                p.rect_filled(plate, CornerRadius::same(8), c.hover);
            }
            paint_shelf_icon(p, ShelfIcon::File, current ? c.accent : c.muted, indent + 20.0f, mid, 16.0f);
            // A view into the card held by the map, valid because the map is not changed during
            // this loop.
            const std::string_view caption = card != cards.end() ? std::string_view(card->second.details) : "";
            const Color32 ink = current ? c.heading : c.body;
            if (caption.empty()) {
                paint_shelf_text(p, Rect{{indent + 40.0f, rr.min.y}, {rr.max.x - 8.0f, rr.max.y}}, title, FontId{15.5f},
                                 ink, kShelfLeftCentre);
            } else {
                // The split lies 55% down the row, 31.9 of its 58. The title sits just above that
                // line and the caption starts 2 below it, so the two lines stay together around
                // the middle.
                const float split = 0.45f * rr.min.y + 0.55f * rr.max.y;
                paint_shelf_text(p, Rect{{indent + 40.0f, rr.min.y}, {rr.max.x - 8.0f, split}}, title, FontId{15.5f},
                                 ink, ShelfTextAlign{0, 2});
                paint_shelf_text(p, Rect{{indent + 40.0f, split + 2.0f}, {rr.max.x - 8.0f, rr.max.y}}, caption,
                                 FontId{12.5f}, c.muted, ShelfTextAlign{0, 0});
            }
            if (hit.clicked) click = TocClick{TocClick::Kind::Entry, row.index};
        }
        // Reserves the height of all rows, including those not drawn. Without it the child would
        // not know its full content and could not scroll through the list.
        ui.allocate_exact_size({row_w, content});
        // A list shown for the first time has no height yet and clamps the offset to 0: the
        // scroll counts as done only once the list stands there.
        if (set_offset) {
            // An entry near the end cannot stand a third of the way down. With 20 rows of pitch 62
            // in a view 600 high, row 18 wants offset 916 but the scroll ends at about 636, so
            // that is the value to compare with.
            const float reachable = std::min(*set_offset, ImGui::GetScrollMaxY());
            // A maximum of 0 means either that the height is not known yet or that everything
            // fits; comparing the content with the view tells the two apart.
            const bool known = ImGui::GetScrollMaxY() > 0.0f || content <= list.height();
            // The counter goes up only in frames where the list does not yet stand at the offset.
            // The eighth such frame gives up, so an offset that cannot be reached does not hold
            // the scroll or request repaints forever.
            if ((known && std::abs(ImGui::GetScrollY() - reachable) <= 1.0f) || ++scrolling >= kTries) {
                scrolling = kDone;
            } else {
                // The next try needs another frame, which might otherwise wait for input.
                ui.ctx().request_repaint();
            }
        }
    }
    // ImGui requires this call whatever BeginChild returned.
    ImGui::EndChild();

    // "Đọc tiếp": back to the entry being read.
    const Rect bar{{l, rect.max.y - 74.0f}, rect.max};
    const Response cont = shelf_keyed_hit_area(ui, bar, "toc-continue", "Đọc tiếp");
    {
        Painter p = ui.painter();
        p.rect_stroke(bar, CornerRadius::same(10), {1.2f, c.accent});
        paint_shelf_icon(p, ShelfIcon::Clock, c.body, l + 30.0f, bar.center().y, 24.0f);
        paint_shelf_text(p, Rect{{l + 58.0f, bar.min.y + 10.0f}, {r - 42.0f, bar.min.y + 34.0f}}, "Đọc tiếp",
                         FontId{15.5f}, c.accent, kShelfLeftCentre);
        std::string reading;
        // Fetched separately, since the entry being read may be scrolled out of view or filtered
        // away and so be missing from the cards above. Without storage or a card the second line
        // stays empty.
        if (lib.library.active.container.storage) {
            const auto one = app::list_game_cards(lib.library.active, state.collection_cache, state.open_key,
                                                  state.open_item.unit, state.index, 1);
            if (!one.empty()) reading = one.front().title;
        }
        paint_shelf_text(p, Rect{{l + 58.0f, bar.min.y + 36.0f}, {r - 42.0f, bar.min.y + 60.0f}}, reading,
                         FontId{15.0f}, c.body, kShelfLeftCentre);
        paint_shelf_icon(p, ShelfIcon::ChevronRight, c.body, r - 24.0f, bar.center().y, 16.0f);
    }
    // Checked last, so the bar would take precedence over a row click remembered in the same
    // frame.
    if (cont.clicked) click = TocClick{TocClick::Kind::Continue, 0};
    if (click) apply_toc_click(state, lib, *click, commands);
}

}  // namespace velqa::screens

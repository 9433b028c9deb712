// The collection view as drawn: frame steps, the header, the three columns of the wide
// layout or the one column of the narrow one, and the contents overlay.
#include "velqa-screens/shelf/shelf_collection.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "velqa-app/library/shelf.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/shelf/shelf_playback.hpp"
#include "velqa-screens/shelf/shelf_toc.hpp"
#include "velqa-screens/shelf/shelf_viewer.hpp"
#include "velqa-screens/shelf/shelf_widgets.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::is_liquid_light;
using ui::opaque;
using ui::Painter;
using ui::palette_accent_veil;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::TextWrap;
using ui::Ui;
using ui::Vec2;
using ui::white_alpha;

namespace {

// Filled by position in `view_colours`, so the fields must keep the order of the values there;
// swapping two of them compiles and silently swaps their colours.
struct ViewColours {
    Color32 ink, muted, accent, veil, plate, plate_hover, selected_plate, selected_ink, screen;
};
// Asks for the theme on each call and stores nothing, so the drawing functions that call it follow
// a theme change the next time they draw.
ViewColours view_colours() {
    const bool l = is_liquid_light();
    return {
        l ? opaque(24, 61, 52) : opaque(242, 234, 214),  l ? opaque(61, 95, 85) : opaque(169, 184, 173),
        l ? opaque(35, 115, 91) : opaque(219, 192, 124), l ? palette_accent_veil() : premultiplied(197, 166, 106, 56),
        l ? opaque(250, 252, 250) : opaque(15, 29, 24),  l ? opaque(241, 246, 243) : opaque(22, 41, 34),
        l ? opaque(241, 246, 243) : opaque(22, 41, 34),  l ? opaque(29, 106, 84) : opaque(240, 217, 156),
        l ? opaque(245, 247, 244) : opaque(11, 20, 17)};
}

// `index` counts from zero while the text counts from one: index 2 of 12 entries ends in "3 / 12".
std::string entry_position_text(const ShelfState& s) {
    return fmt::format("{} {} / {}", shelf_entry_word(s), s.index + 1, s.game_keys.size());
}

// The header actions both layouts share.
void collection_back(ShelfState& s, const ShelfLibrary& lib, std::vector<ShelfCommand>& commands) {
    shelf_leave_collection(s, lib, commands);
}
void collection_more(ShelfState& s) {
    // The dialog gets the entry's key as text, not a reference to the open game, and replaces
    // whatever `dialog` held.
    if (s.open_game) s.dialog = ShelfDialog{ShelfDialog::Kind::Actions, app::format_shelf_key(s.open_key)};
}
// Either raises a flag in the state or queues a command. The wide header picks its button label
// with the same `offers_review` test, so the two must change together or the label will promise
// the wrong action.
void own_game_action(ShelfState& s, std::vector<ShelfCommand>& commands) {
    if (offers_review(s))
        s.review_requested = true;
    else
        commands.emplace_back(ShareCollection{app::format_shelf_key(s.open_key)});
}

// Stores the board's place as fractions of `screen_rect` and paints nothing. Both layouts call it
// once the board rectangle is known; a frame that returns earlier leaves the previous viewport in
// the state.
void report_board(ShelfState& s, Rect board) { s.board_viewport = board_viewport_fractions(board, s.screen_rect); }

// The step line and the progress bar under a wide board.
void progress_rows(ShelfState& s, Ui& ui, const ShelfLibrary& lib, const WideBoard& b,
                   std::vector<ShelfCommand>& commands) {
    const ViewColours c = view_colours();
    const bool light = is_liquid_light();
    // `open_game` is dereferenced here without a test, so the caller must check it first. The
    // later test in this function covers only the seeking.
    const auto [ply, last] = app::line_ply_span(s.open_game->record.root, s.open_game->current);
    Painter p = ui.painter();
    paint_shelf_text(p, b.step_box, fmt::format("Bước {} / {}", ply, last), FontId{13.0f}, c.ink, kShelfLeftCentre);
    const float len = b.bar_band.width();
    const float track_y = b.bar_band.center().y;
    const Rect track{{b.bar_band.min.x, track_y - 2.5f}, {b.bar_band.max.x, track_y + 2.5f}};
    p.rect_filled(track, CornerRadius::same(3), light ? opaque(241, 246, 243) : opaque(22, 41, 34));
    // A game without moves has `last` 0, and the test avoids dividing by it: the knob then rests
    // at the left end. At step 12 of 40 on a 400 point bar the filled part is 120 points long.
    const float done = last == 0 ? 0.0f : len * float(ply) / float(last);
    if (done > 0.0f) p.rect_filled(Rect{track.min, {track.min.x + done, track.max.y}}, CornerRadius::same(3), c.accent);
    p.circle({track.min.x + done, track_y}, 9.0f, light ? opaque(29, 106, 84) : opaque(240, 217, 156), {});
    // The pointer is accepted 8 points above and below the band, since the track itself is only 5
    // points high.
    const Rect hit{{b.bar_band.min.x, b.bar_band.min.y - 8.0f}, {b.bar_band.max.x, b.bar_band.max.y + 8.0f}};
    const Response r = ui.interact(hit, ui.id_of("shelf-progress"), Sense::click_and_drag(), "Tiến độ");
    // Reacting to the press and the drag as well as the click makes the position follow the
    // pointer while it is held, not just on release.
    if ((r.pressed || r.dragged || r.clicked) && s.open_game) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        // The pointer is measured against the same left edge and length that the track was drawn
        // with, so the step chosen matches the place on the bar. The step then indexes the line
        // through the current node, which keeps a seek inside the variation being viewed; a step
        // beyond the end of that line is ignored.
        const std::uint64_t target = progress_target_ply(m.x, b.bar_band.min.x, len, last);
        const auto line = app::line_through_node(s.open_game->record.root, s.open_game->current);
        if (target < line.size()) shelf_select_node(s, lib, line[std::size_t(target)]->id, commands);
    }
}

void side_tab_plates(ShelfState& s, Ui& ui, Rect panel) {
    const ViewColours c = view_colours();
    struct Tab {
        std::string_view label;
        ShelfIcon icon;
    };
    const Tab tabs[3] = {
        {"Lời giảng", ShelfIcon::Book}, {"Nước đi", ShelfIcon::List}, {"Ghi chú của tôi", ShelfIcon::File}};
    // The 76 points are the 12 at the left, two gaps of 6, and 52 at the right where the caller
    // puts its collapse button. A panel 376 wide gives tabs of exactly 100, the narrowest that
    // still has icon and label side by side; below that the label goes under the icon in a smaller
    // size.
    const float tw = (panel.width() - 76.0f) / 3.0f;
    for (std::uint8_t i = 0; i < 3; ++i) {
        const Rect cell = Rect::from_min_size({panel.min.x + 12.0f + float(i) * (tw + 6.0f), panel.min.y + 12.0f},
                                              {tw, 56.0f});
        const Response r = shelf_hit_area_id(ui, cell, "rtab", std::uint32_t(i), tabs[i].label);
        const bool on = s.side_tab == i;
        Painter p = ui.painter();
        if (on)
            p.rect(cell, CornerRadius::same(10), c.selected_plate, {1.3f, c.accent});
        else
            p.rect(cell, CornerRadius::same(10), c.plate, {1.0f, c.veil});
        const Color32 ink = on ? c.selected_ink : c.ink;
        if (tw < 100.0f) {
            paint_shelf_icon(p, tabs[i].icon, ink, cell.center().x, cell.min.y + 18.0f, 18.0f);
            paint_shelf_text(p, Rect{{cell.min.x + 2.0f, cell.min.y + 30.0f}, {cell.max.x - 2.0f, cell.max.y - 4.0f}},
                             tabs[i].label, FontId{12.0f}, ink, kShelfCentre);
        } else {
            const float text_w = p.layout(tabs[i].label, FontId{14.0f}, 0.0f, TextWrap::None).size.x;
            // Icon and label are centred as one group: 18 for the icon, 8 for the gap, then the
            // measured text. The 26 used here must equal the text's offset from `start` below.
            const float start = cell.center().x - (text_w + 26.0f) / 2.0f;
            paint_shelf_icon(p, tabs[i].icon, ink, start + 9.0f, cell.center().y, 18.0f);
            paint_shelf_text(p, Rect{{start + 26.0f, cell.min.y}, {cell.max.x - 4.0f, cell.max.y}}, tabs[i].label,
                             FontId{14.0f}, ink, kShelfLeftCentre);
        }
        // The plate was already painted for the old tab. The caller reads `side_tab` after this
        // function, so the new tab's content appears in this frame and its highlight the next time
        // the plates are drawn.
        if (r.clicked) s.side_tab = i;
    }
}

// Draws from the header down and acts on each control as soon as it is hit. Many of the helpers
// take the state by mutable reference, so `open_game` is tested again after groups of them, before
// code that needs an entry. A new control that can leave or replace the entry needs the same care:
// return at once or test again.
void draw_wide_collection(ShelfState& s, Ui& ui, const ShelfLibrary& lib, Rect rect,
                          std::vector<ShelfCommand>& commands, double now) {
    const ViewColours c = view_colours();
    const float l = rect.min.x, t = rect.min.y, W = rect.width(), r = rect.max.x;
    // Header.
    if (shelf_icon_button(ui, Rect::from_min_size({l + 14.0f, t + 10.0f}, {46.0f, 46.0f}), ShelfIcon::ChevronLeft,
                          "Về thư viện", c.ink)) {
        collection_back(s, lib, commands);
        // The rest of the function draws the entry that was just left, so the frame ends here.
        return;
    }
    {
        Painter p = ui.painter();
        paint_shelf_icon(p, ShelfIcon::Book, c.ink, l + 96.0f, t + 32.0f, 34.0f);
        paint_shelf_text(p, Rect{{l + 126.0f, t}, {l + 236.0f, t + 64.0f}}, "Thư viện", heading_font(22.0f), c.ink,
                         kShelfLeftCentre);
        p.line_segment({l + 248.0f, t + 16.0f}, {l + 248.0f, t + 48.0f}, {1.0f, c.veil});
        paint_shelf_text(p, Rect{{l + 266.0f, t}, {l + 266.0f + W / 4.0f, t + 64.0f}}, collection_location(s, "  /  "),
                         FontId{15.5f}, c.muted, kShelfLeftCentre);
        paint_shelf_text(p, Rect{{(l + r) / 2.0f - 60.0f, t}, {l + W - 490.0f, t + 64.0f}}, s.open_item.title,
                         FontId{19.0f}, c.ink, kShelfRightCentre);
    }
    // The actions are placed from the right edge, so their spacing does not depend on the title's
    // length. The title's box ends at `l` + `W` - 490, 20 points before the first button.
    const float x0 = l + W - 470.0f;
    // Read once before the button, so icon and hint agree with each other; after a toggle both
    // change the next time the header is drawn.
    const bool marked = shelf_entry_bookmarked(s);
    if (shelf_icon_button(ui, Rect::from_min_size({x0, t + 9.0f}, {46.0f, 46.0f}),
                          marked ? ShelfIcon::BookmarkFilled : ShelfIcon::Bookmark,
                          marked ? "Bỏ đánh dấu" : "Đánh dấu bài", c.accent))
        shelf_toggle_bookmark(s, lib);
    if (shelf_button(ui, Rect::from_min_size({x0 + 62.0f, t + 10.0f}, {130.0f, 44.0f}), "Ghi chú", ShelfIcon::Note,
                     false, true) &&
        s.open_game) {
        // Set before `wide_columns` reads the flag, so a collapsed side panel opens in this same
        // frame, already on the notes tab.
        s.lesson_panel_open = true;
        s.side_tab = 2;
    }
    const bool review = offers_review(s);
    if (shelf_button(ui, Rect::from_min_size({x0 + 204.0f, t + 10.0f}, {130.0f, 44.0f}),
                     review ? "Phân tích" : "Chia sẻ", ShelfIcon::Share, false, true))
        own_game_action(s, commands);
    if (shelf_icon_button(ui, Rect::from_min_size({r - 60.0f, t + 9.0f}, {46.0f, 46.0f}), ShelfIcon::MoreHorizontal,
                          "Thêm", c.ink))
        collection_more(s);

    // The columns are fixed here for the frame. The collapse and expand buttons below change the
    // flags later, so the new widths apply from the next frame. Both cards are painted even when
    // collapsed, and then hold just the button that opens them again.
    const WideColumns cols = wide_columns(rect, s.toc_panel_open, s.lesson_panel_open);
    {
        Painter p = ui.painter();
        paint_shelf_card(p, cols.toc, 14.0f);
        paint_shelf_card(p, cols.side, 14.0f);
    }
    // Contents column.
    if (s.toc_panel_open) {
        // The collapse button is handled first and the contents list is its alternative, so the
        // frame that collapses the column does not draw the list.
        if (shelf_icon_button(ui, Rect::from_min_size({cols.toc.max.x - 46.0f, cols.toc.min.y + 10.0f}, {40.0f, 40.0f}),
                              ShelfIcon::ChevronLeft, "Thu gọn mục lục", c.muted))
            s.toc_panel_open = false;
        else
            shelf_toc_panel(s, ui, lib,
                            Rect{{cols.toc.min.x + 14.0f, cols.toc.min.y + 12.0f},
                                 {cols.toc.max.x - 14.0f, cols.toc.max.y - 12.0f}},
                            commands);
    } else if (shelf_icon_button(ui, Rect::from_min_size(cols.toc.min + Vec2{2.0f, 2.0f}, {40.0f, 40.0f}),
                                 ShelfIcon::List, "Mở mục lục", c.ink)) {
        s.toc_panel_open = true;
    }
    // The contents panel above had the state to change, and everything from here on describes an
    // open entry.
    if (!s.open_game) return;
    // Board column.
    const Rect col = cols.board;
    {
        Painter p = ui.painter();
        paint_shelf_text(p, Rect{{col.min.x, col.min.y + 2.0f}, {col.max.x, col.min.y + 34.0f}},
                         shelf_game_caption(s).first, heading_font(26.0f), c.ink, kShelfLeftCentre);
        // The separator is added together with the author, so an entry without one starts directly
        // with its position instead of a stray dot.
        std::string under = s.open_item.author.empty() ? std::string() : s.open_item.author + "   •   ";
        under += entry_position_text(s);
        paint_shelf_text(p, Rect{{col.min.x, col.min.y + 34.0f}, {col.max.x, col.min.y + 54.0f}}, under, FontId{15.5f},
                         c.muted, kShelfLeftCentre);
    }
    const WideBoard b = wide_board_layout(col, s.board_aspect);
    report_board(s, b.board);
    shelf_playback_controls(s, ui, lib, commands, b.controls_centre.x, b.controls_centre.y, 40.0f);
    // Tested again after the playback controls, because `progress_rows` dereferences the game
    // straight away.
    if (s.open_game) progress_rows(s, ui, lib, b, commands);
    // Side panel.
    const Rect side = cols.side;
    // A collapsed panel offers only its open button; the return also skips the previous and next
    // buttons at the bottom.
    if (!s.lesson_panel_open) {
        if (shelf_icon_button(ui, Rect::from_min_size(side.min + Vec2{2.0f, 2.0f}, {40.0f, 40.0f}), ShelfIcon::Book,
                              "Mở lời giảng", c.ink))
            s.lesson_panel_open = true;
        return;
    }
    side_tab_plates(s, ui, side);
    if (shelf_icon_button(ui, Rect::from_min_size({side.max.x - 48.0f, side.min.y + 18.0f}, {40.0f, 40.0f}),
                          ShelfIcon::ChevronRight, "Thu gọn", c.muted)) {
        s.lesson_panel_open = false;
        return;
    }
    // The top 80 points hold the tab plates (12 + 56) and a gap of 12; the bottom 98 keep 10
    // points clear above the divider at 88. A panel 700 high leaves 522 for the body.
    const Rect body{{side.min.x + 12.0f, side.min.y + 80.0f}, {side.max.x - 12.0f, side.max.y - 98.0f}};
    if (body.height() > 20.0f) {
        if (s.side_tab == 1) {
            shelf_moves_tab(s, ui, lib, body, commands);
        } else if (s.side_tab == 2) {
            shelf_notes_tab(s, ui, body, now);
        } else {
            // The commentary gets 60 percent and the note card the rest less a 10 point gap: a
            // body of 522 gives about 313 and 199. The card needs more than 60 points, so it
            // disappears once the body is 175 high or less, and the notes tab remains the way to
            // the note.
            const float split = body.min.y + 0.6f * body.height();
            shelf_commentary_tab(s, ui, lib, Rect{body.min, {body.max.x, split}}, false, commands);
            const Rect card{{body.min.x, split + 10.0f}, body.max};
            if (card.height() > 60.0f) {
                Painter p = ui.painter();
                paint_shelf_card(p, card, 12.0f);
                paint_shelf_icon(p, ShelfIcon::Pencil, c.accent, card.min.x + 26.0f, card.min.y + 26.0f, 22.0f);
                paint_shelf_text(
                    p, Rect{{card.min.x + 50.0f, card.min.y + 6.0f}, {card.max.x - 50.0f, card.min.y + 46.0f}},
                    "Ghi chú của tôi", heading_font(20.0f), c.ink, kShelfLeftCentre);
                shelf_note_editor(
                    s, ui, Rect{{card.min.x + 14.0f, card.min.y + 52.0f}, {card.max.x - 14.0f, card.max.y - 14.0f}},
                    now);
            }
        }
    }
    if (!s.open_game) return;
    // Previous and next entry.
    const float div_y = side.max.y - 88.0f;
    ui.painter().hline(side.min.x + 12.0f, side.max.x - 12.0f, div_y, {1.0f, c.veil});
    // 40 is the two side margins of 16 and a gap of 8 between the buttons: a panel 360 wide gives
    // two buttons of 160. They start 70 points above the panel's bottom and the divider lies at
    // 88, which leaves an 18 point strip for the position text.
    const float bw = (side.width() - 40.0f) / 2.0f;
    const std::string_view word = shelf_entry_word(s);
    const float by = side.max.y - 16.0f - 54.0f;
    // The last argument is false on the first entry, where `s.index - 1` would fall below zero.
    if (shelf_button(ui, Rect::from_min_size({side.min.x + 16.0f, by}, {bw, 54.0f}), fmt::format("{} trước", word),
                     ShelfIcon::ChevronLeft, false, s.index > 0)) {
        shelf_reopen_entry(s, lib, s.index - 1, commands);
        // Reopening works on the state this function is reading, so the position text and the next
        // button wait for the following frame.
        return;
    }
    {
        Painter tp = ui.painter();
        paint_shelf_text(tp, Rect{{side.min.x, div_y}, {side.max.x, by}}, entry_position_text(s), FontId{16.0f}, c.ink,
                         kShelfCentre);
    }
    // Written as `index + 1 < size` because `size() - 1` would wrap to a huge number on an empty
    // list. Nothing is drawn after this, so no return is needed.
    if (shelf_button(ui, Rect::from_min_size({side.max.x - 16.0f - bw, by}, {bw, 54.0f}),
                     fmt::format("{} tiếp →", word), std::nullopt, true, s.index + 1 < s.game_keys.size()))
        shelf_reopen_entry(s, lib, s.index + 1, commands);
}

// The narrow form of the side tabs. It shares `side_tab` with the wide layout, so the chosen tab
// survives a switch between the two, and the order of the tabs must stay the same in both.
void narrow_tabs(ShelfState& s, Ui& ui, Rect row) {
    const bool light = is_liquid_light();
    struct Tab {
        std::string_view label;
        ShelfIcon icon;
    };
    const Tab tabs[3] = {
        {"Lời giảng", ShelfIcon::Book}, {"Nước đi", ShelfIcon::List}, {"Ghi chú của tôi", ShelfIcon::Note}};
    const float cw = row.width() / 3.0f;
    Painter p = ui.painter();
    if (!light) p.hline(row.min.x, row.max.x, row.max.y, {1.0f, premultiplied(197, 166, 106, 56)});
    for (std::uint8_t i = 0; i < 3; ++i) {
        const Rect cell = Rect::from_min_size({row.min.x + float(i) * cw, row.min.y}, {cw, row.height()});
        const Response r = shelf_hit_area(ui, cell, "tab", tabs[i].label);
        const bool on = s.side_tab == i;
        Color32 ink;
        if (light) {
            const Rect pill{{cell.min.x + 3.0f, cell.min.y + 4.0f}, {cell.max.x - 3.0f, cell.max.y - 4.0f}};
            // Half the height gives round ends: a 44 point row has 36 point pills and a radius of
            // 18. The cap at 255 keeps the value within the 8 bits it is converted to.
            const auto radius = std::uint8_t(std::min(255.0f, std::round(pill.height() / 2.0f)));
            if (on)
                p.rect_filled(pill, CornerRadius::same(radius), opaque(35, 115, 91));
            else
                p.rect(pill, CornerRadius::same(radius), white_alpha(176), {1.0f, palette_accent_veil()});
            ink = on ? opaque(255, 255, 255) : opaque(61, 95, 85);
        } else {
            if (on) p.rect(cell, CornerRadius::same(10), opaque(15, 29, 24), {1.2f, opaque(219, 192, 124)});
            ink = on ? opaque(240, 217, 156) : opaque(169, 184, 173);
        }
        float size = 15.0f;
        float text_w = p.layout(tabs[i].label, FontId{size}, 0.0f, TextWrap::None).size.x;
        // Icon and gap take 28 points and the margins 12, so the label may use the cell width less
        // 40. In a 120 point cell a label 100 wide is too long and drops from size 15 to 12, but
        // no label goes below 11. It is measured again because the group is centred on its real
        // width; the test for a positive width guards the division.
        if (text_w + 28.0f > cell.width() - 12.0f && text_w > 0.0f) {
            size = std::max((cell.width() - 40.0f) * 15.0f / text_w, 11.0f);
            text_w = p.layout(tabs[i].label, FontId{size}, 0.0f, TextWrap::None).size.x;
        }
        const float group = cell.center().x - (text_w + 28.0f) / 2.0f;
        paint_shelf_icon(p, tabs[i].icon, ink, group + 10.0f, cell.center().y, 18.0f);
        p.text({group + 28.0f, cell.center().y}, Align2::left_center(), tabs[i].label, FontId{size}, ink);
        if (r.clicked && s.open_game) s.side_tab = i;
    }
}

void toc_overlay(ShelfState& s, Ui& ui, const ShelfLibrary& lib, Rect rect, std::vector<ShelfCommand>& commands) {
    const ViewColours c = view_colours();
    const bool light = is_liquid_light();
    // The dimming covers the whole screen, while the sheet itself stays within the view's
    // rectangle and takes its lower 78 percent: for a height of 800 it starts 176 points down.
    const Rect screen{{s.screen_rect[0], s.screen_rect[1]}, {s.screen_rect[2], s.screen_rect[3]}};
    const float h = rect.height();
    const float sheet_top = rect.min.y + 0.22f * h;
    screens::overlay_window(ui, "shelf-toc-sheet", screen, [&](Ui& top) {
        Painter p = top.painter();
        p.rect_filled(screen, {}, premultiplied(0, 0, 0, 140));
        // This area ends where the sheet begins, so a tap inside the sheet does not count as a
        // dismissal.
        const Response dismiss = shelf_keyed_hit_area(top, Rect{rect.min, {rect.max.x, sheet_top}}, "toc-dismiss",
                                                      "Đóng mục lục");
        const Rect sheet{{rect.min.x, sheet_top}, rect.max};
        p.rect_filled(sheet, CornerRadius{18, 18, 0, 0}, light ? opaque(250, 252, 250) : opaque(15, 29, 24));
        p.rect_filled(Rect::from_center_size({sheet.center().x, sheet_top + 10.0f}, {44.0f, 5.0f}),
                      CornerRadius::same(3), light ? opaque(70, 98, 90) : opaque(127, 147, 136));
        const bool close = shelf_icon_button(
            top, Rect::from_min_size({rect.max.x - 58.0f, sheet_top + 14.0f}, {46.0f, 46.0f}), ShelfIcon::ChevronDown,
            "Đóng mục lục", c.ink);
        shelf_toc_panel(s, top, lib,
                        Rect{{rect.min.x + 14.0f, sheet_top + 22.0f}, {rect.max.x - 14.0f, rect.max.y - 10.0f}},
                        commands);
        // The result of the close button is kept until the contents list has been drawn, so the
        // sheet is complete in its last frame. The game is tested here because the list had the
        // state to change.
        if ((dismiss.clicked || close) && s.open_game) s.toc_open = false;
    });
}

// One column from top to bottom: header, caption, board, controls, an optional review row, tabs
// and content. Everything under the board is placed from its bottom edge `bb`, so a change in the
// board's height moves all of it.
void draw_narrow_collection(ShelfState& s, Ui& ui, const ShelfLibrary& lib, Rect rect,
                            std::vector<ShelfCommand>& commands, double now) {
    const ViewColours c = view_colours();
    const float l = rect.min.x, t = rect.min.y, r = rect.max.x, W = rect.width();
    if (shelf_icon_button(ui, Rect{{l + 6.0f, t + 8.0f}, {l + 50.0f, t + 52.0f}}, ShelfIcon::ChevronLeft, "Về thư viện",
                          c.ink)) {
        collection_back(s, lib, commands);
        // As in the wide layout, nothing more is drawn for an entry that was just left.
        return;
    }
    {
        Painter p = ui.painter();
        paint_shelf_icon(p, ShelfIcon::Book, c.ink, l + 68.0f, t + 30.0f, 28.0f);
        paint_shelf_text(p, Rect{{l + 94.0f, t + 8.0f}, {r - 110.0f, t + 52.0f}}, s.open_item.title,
                         heading_font(20.0f), c.ink, kShelfLeftCentre);
    }
    const bool marked = shelf_entry_bookmarked(s);
    if (shelf_icon_button(ui, Rect{{r - 102.0f, t + 8.0f}, {r - 58.0f, t + 52.0f}},
                          marked ? ShelfIcon::BookmarkFilled : ShelfIcon::Bookmark,
                          marked ? "Bỏ đánh dấu" : "Đánh dấu bài", c.accent))
        shelf_toggle_bookmark(s, lib);
    if (shelf_icon_button(ui, Rect{{r - 54.0f, t + 8.0f}, {r - 10.0f, t + 52.0f}}, ShelfIcon::MoreVertical, "Thêm",
                          c.ink))
        collection_more(s);
    // Caption block.
    {
        Painter p = ui.painter();
        std::string path = collection_location(s, "   /   ");
        // Chapter number 0 means there is no chapter to show, and the path then ends with the
        // location.
        if (const std::size_t chapter = open_chapter_number(s); chapter > 0)
            path += fmt::format("   /   Chương {}", chapter);
        paint_shelf_text(p, Rect{{l + 14.0f, t + 52.0f}, {r - 14.0f, t + 72.0f}}, path, FontId{13.5f}, c.muted,
                         kShelfLeftCentre);
        paint_shelf_text(p, Rect{{l + 14.0f, t + 74.0f}, {r - 146.0f, t + 112.0f}}, shelf_game_caption(s).first,
                         heading_font(21.0f), c.ink, kShelfLeftCentre);
        std::string line = entry_position_text(s);
        if (!s.open_item.author.empty()) line += "   •   " + s.open_item.author;
        paint_shelf_text(p, Rect{{l + 14.0f, t + 112.0f}, {r - 14.0f, t + 132.0f}}, line, FontId{13.5f}, c.muted,
                         kShelfLeftCentre);
    }
    if (shelf_button(ui, Rect::from_min_size({r - 136.0f, t + 74.0f}, {122.0f, 38.0f}), "Mục lục", ShelfIcon::List,
                     false, true) &&
        s.open_game)
        s.toc_open = true;
    // Taken once and used three times: for the board's size, for the review row and for the top of
    // the tabs. Asking again after the controls could give another answer and put the row over the
    // tabs.
    const bool review = offers_review(s);
    const Rect board = narrow_board_rect(rect, s.board_aspect, review, s.read_mode);
    report_board(s, board);
    const float bb = board.max.y;
    // Centred in the width less 52 points, which moves the controls 26 to the left to make room
    // for the read mode button at the right: in a view 390 wide the centre is at 169 instead of
    // 195.
    shelf_playback_controls(s, ui, lib, commands, l + (W - 52.0f) / 2.0f, bb + 34.0f, 44.0f);
    if (!s.open_game) return;
    {
        const Rect toggle{{r - 58.0f, bb + 12.0f}, {r - 14.0f, bb + 56.0f}};
        const Response hit = shelf_hit_area_id(ui, toggle, "read-mode", std::uint32_t(0),
                                               s.read_mode ? "Phóng to bàn cờ" : "Thu nhỏ bàn cờ, mở rộng lời giảng");
        const bool light = is_liquid_light();
        Painter p = ui.painter();
        if (s.read_mode) {
            p.rect(toggle, CornerRadius::same(10), c.accent, {1.0f, c.accent});
            paint_shelf_icon(p, ShelfIcon::Card, light ? opaque(255, 255, 255) : opaque(26, 42, 34), toggle.center().x,
                             toggle.center().y, 22.0f);
        } else {
            p.rect(toggle, CornerRadius::same(10), hit.hovered ? c.plate_hover : c.plate, {1.0f, c.veil});
            paint_shelf_icon(p, ShelfIcon::Card, c.ink, toggle.center().x, toggle.center().y, 22.0f);
        }
        // The board was already placed with the old mode, so the new size shows from the next
        // frame.
        if (hit.clicked) s.read_mode = !s.read_mode;
    }
    if (review) {
        const Rect row{{l + 14.0f, bb + 64.0f}, {r - 14.0f, bb + 104.0f}};
        const Response hit = shelf_hit_area_id(ui, row, "review", std::uint32_t(0), "Đánh giá ván");
        Painter p = ui.painter();
        p.rect(row, CornerRadius::same(10), hit.hovered ? c.plate_hover : c.plate, {1.0f, c.accent});
        paint_shelf_text(p, row, "Đánh giá ván: khai cuộc, bước ngoặt, thử lại →", FontId{14.5f}, c.ink, kShelfCentre);
        if (hit.clicked) s.review_requested = true;
    }
    // The review row ends at `bb` + 104, so the tabs start 4 points below it; without the row they
    // move up to its place at 64.
    const float T = bb + (review ? 108.0f : 64.0f);
    narrow_tabs(s, ui, Rect{{l + 14.0f, T}, {r - 14.0f, T + 44.0f}});
    const Rect content{{l + 14.0f, T + 46.0f}, {r - 14.0f, rect.max.y - 12.0f}};
    if (content.height() > 20.0f) {
        if (s.side_tab == 1)
            shelf_moves_tab(s, ui, lib, content, commands);
        else if (s.side_tab == 2)
            shelf_notes_tab(s, ui, content, now);
        else
            shelf_commentary_tab(s, ui, lib, content, true, commands);
    }
    // Nothing drawn under the content stays visible down to the screen's bottom.
    ui.painter().rect_filled(Rect{{s.screen_rect[0], rect.max.y - 12.0f}, {s.screen_rect[2], s.screen_rect[3]}}, {},
                             c.screen);
    // Drawn last, after the strip above has been filled, so a press on the contents button earlier
    // in this function shows the sheet in the same frame.
    if (s.toc_open && s.open_game) toc_overlay(s, ui, lib, rect, commands);
}

}  // namespace

void shelf_collection_screen(ShelfState& state, Ui& ui, const ShelfLibrary& lib, Rect rect, bool wide,
                             std::vector<ShelfCommand>& commands, double now) {
    if (!state.open_game) return;
    // Autoplay, note saving and keys run before any drawing, so the frame shows their result. All
    // three and the drawing get the same `now`, which keeps their timing consistent within a
    // frame.
    shelf_autoplay_step(state, lib, now, commands);
    shelf_timed_note_save(state, now, commands);
    shelf_collection_keys(state, ui, lib, commands);
    // The keys may have left the collection, and the layouts expect an open entry.
    if (!state.open_game) return;
    // Autoplay and the timed save advance only when this function runs. Without user input there
    // may be no next frame, so one is requested within a tenth of a second while either has work
    // left.
    if (state.playing || state.note_dirty) ui.ctx().request_repaint_after(0.1);
    // The width of the rectangle counts as well as the caller's `wide`, so the flag alone does not
    // settle which layout is drawn.
    if (collection_layout_is_wide(rect.width(), wide))
        draw_wide_collection(state, ui, lib, rect, commands, now);
    else
        draw_narrow_collection(state, ui, lib, rect, commands, now);
}

}  // namespace velqa::screens

/*
 * Draws the wide opening-book page and turns clicks into library commands, which the caller
 * receives as a vector. book_manager_page computes the geometry, paints the panels and buttons,
 * settles the selection, and then draws the table, the optional kind list and the information
 * panel from the same view. The table shows the books that match the search, while the panel looks
 * the selected id up in the full list, so a book hidden by the search can still have its details
 * shown. Changes to books leave as commands, whereas the selection, search text, popup and
 * page-open flag live in LibraryScreenState and change in place. Drawing order matters, because
 * later parts read the state that earlier ones have just changed.
 */
#include "velqa-screens/library/library_book_page.hpp"

#include "velqa-app/books/book_sources.hpp"
#include "velqa-base/text.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/library/library_wide_parts.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::Galley;
using ui::gamma_multiply;
using ui::is_liquid_light;
using ui::load_theme_atlases;
using ui::opaque;
using ui::paint_card_panel;
using ui::paint_screen_backdrop;
using ui::Painter;
using ui::PathShape;
using ui::Rect;
using ui::Response;
using ui::scroll_area;
using ui::Sense;
using ui::text_size;
using ui::TextWrap;
using ui::theme_focus;
using ui::theme_track_off;
using ui::Ui;
using ui::Vec2;
using ui::white_alpha;
using ui::WidgetRole;

namespace {


// Null covers both a value that is not an object and an object without the member. The pointer
// borrows from `v` and lasts only as long as that document stays unchanged.
const base::Json* book_member(const base::Json& v, std::string_view name) {
    const base::JsonObject* o = v.if_object();
    if (!o) return nullptr;
    auto it = o->find(name);
    return it == o->end() ? nullptr : &it->second;
}
// A member of another type also gives null, so callers can simply go on to their next choice.
const std::string* book_string_member(const base::Json& v, std::string_view name) {
    const base::Json* m = book_member(v, name);
    return m ? m->if_string() : nullptr;
}

// The first `n` characters (code points) of UTF-8 text.
std::string book_first_characters(std::string_view s, std::size_t n) {
    std::size_t i = 0, seen = 0;
    while (i < s.size()) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so only the other bytes start a
        // character and are counted.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // The stop comes at the start of character n + 1, so a character is never split. With
            // the bytes C3 A9 61 and n = 1, the loop counts C3, passes A9, stops at 61 and returns
            // the two bytes of "é".
            if (seen == n) break;
            ++seen;
        }
        ++i;
    }
    return std::string(s.substr(0, i));
}

// A small painted button whose accessible label names its book.
bool book_small_button(Ui& ui, Rect r, std::string_view glyph, const std::string& label) {
    // The label is also the source of the widget's id, so callers end it with a suffix holding the
    // action and the book's id; otherwise the buttons of two books with equal names would clash.
    const Response resp = ui.interact(r, ui.id_of(label), Sense::clicks(), label, WidgetRole::Button);
    Painter p = ui.painter();
    p.rect(r, CornerRadius::same(10), resp.hovered ? gamma_multiply(wide_accent(), 0.25f) : white_alpha(is_liquid_light() ? 170 : 16),
           {1.0f, gamma_multiply(wide_accent(), 0.7f)});
    // The interface fonts have no "∧" and "∨": those two are drawn as chevrons.
    const Vec2 c = r.center();
    if (glyph == "∧" || glyph == "∨") {
        // Screen y grows downwards. With d = -1 the ends lie 3.5 below the centre and the tip 3.5
        // above it, which points up; d = 1 turns the shape over.
        const float d = glyph == "∧" ? -1.0f : 1.0f;
        p.add(PathShape{{{c.x - 7.0f, c.y - 3.5f * d}, {c.x, c.y + 3.5f * d}, {c.x + 7.0f, c.y - 3.5f * d}}, false, {},
                        {2.0f, wide_ink()}});
    } else {
        p.text(c, Align2::center_center(), glyph, FontId{17.0f}, wide_ink());
    }
    return resp.clicked;
}

// Reports a click and changes nothing itself; book_row sends the opposite of `b.enabled`, and the
// knob moves once the view holds the new mark.
bool page_book_switch(Ui& ui, Rect r, const app::BookSource& b) {
    const std::string label = fmt::format("Bật/Tắt {}##switch-{}", b.name, b.id);
    // A book the program cannot read gets a switch that only senses hovering, and the return value
    // tests `supported` once more.
    const Response resp = ui.interact(r, ui.id_of(label), b.supported ? Sense::clicks() : Sense::hover(), label,
                                      WidgetRole::Checkbox, b.enabled);
    Painter p = ui.painter();
    const Color32 track = !b.supported ? theme_track_off.pick() : b.enabled ? wide_accent() : theme_track_off.pick();
    p.rect_filled(r, CornerRadius::same(15), track);
    // The knob's centre sits 15 from one end. In the 56 by 30 switch of book_row that is x = 15
    // for off and x = 41 for on, and the radius of 12 leaves a rim of 3.
    const float knob_x = b.enabled ? r.max.x - 15.0f : r.min.x + 15.0f;
    p.circle({knob_x, r.center().y}, 12.0f, b.supported ? opaque(255, 255, 255) : opaque(200, 200, 200), {});
    return b.supported && resp.clicked;
}

void book_row(LibraryScreenState& state, Ui& ui, const app::BookSource& b, std::size_t position, Rect row,
              std::vector<LibraryCommand>& out) {
    // Columns are fractions of the row's width, and book_table uses the same fractions for the
    // header. A column moved in one place must be moved in the other, or titles and cells no
    // longer line up.
    const auto at = [&](float f) { return row.min.x + f * row.width(); };
    const float cy = row.center().y;
    // A smaller key stands for a higher priority: at key 3, "∧" asks for 2 and "∨" asks for 4.
    // Both send the enabled mark unchanged, and the switch sends the key unchanged.
    const std::int64_t order = app::book_order_key(b);
    // The controls come before the row, so the row's click is what is left around them.
    if (page_book_switch(ui, Rect::from_min_size({at(0.11f), cy - 15.0f}, {56.0f, 30.0f}), b))
        out.push_back(LibraryCommand::UpdateBook{b.id, order, !b.enabled});
    // The two 44-wide buttons sit around the centre of the priority column with a gap of 8: one
    // ends at mid - 4, the other starts at mid + 4.
    const float mid = at(0.75f);
    if (book_small_button(ui, Rect::from_min_size({mid - 48.0f, cy - 20.0f}, {44.0f, 40.0f}), "∧",
                     fmt::format("∧ {}##up-{}", b.name, b.id)))
        out.push_back(LibraryCommand::UpdateBook{b.id, order - 1, b.enabled});
    if (book_small_button(ui, Rect::from_min_size({mid + 4.0f, cy - 20.0f}, {44.0f, 40.0f}), "∨",
                     fmt::format("∨ {}##down-{}", b.name, b.id)))
        out.push_back(LibraryCommand::UpdateBook{b.id, order + 1, b.enabled});
    if (book_small_button(ui, Rect::from_center_size({at(0.92f), cy}, {52.0f, 40.0f}), "···",
                     fmt::format("··· {}##more-{}", b.name, b.id))) {
        // The book is selected as well as inspected, because the panel shows preview rows only for
        // the selected book.
        state.selected_book = b.id;
        out.push_back(LibraryCommand::InspectBook{b.id, std::nullopt});
    }
    const std::string label = fmt::format("{}##book-row-{}", b.name, b.id);
    // Read before the click is handled, so a newly clicked row gets its selected background on the
    // next frame, while the information panel, drawn later, follows at once.
    const bool selected = state.selected_book == b.id;
    const Response r = ui.interact(row, ui.id_of(label), Sense::clicks(), label, WidgetRole::Selectable, selected);
    if (r.clicked) state.selected_book = b.id;
    Painter p = ui.painter();
    wide_row_background(p, row, selected, r.hovered);
    wide_text(p, {at(0.03f), cy}, Align2::left_center(), fmt::format("{}", position), 17.0f, wide_muted());
    // The name may fill the space up to the kind chip less a gap of 10. In a row 1000 wide it runs
    // from 240 and gets 500 - 240 - 10 = 250; longer names are truncated.
    const float name_w = at(0.5f) - at(0.24f) - 10.0f;
    const Galley name = p.layout(b.name, wide_heading_font(18.0f), std::max(name_w, 10.0f), TextWrap::Truncate);
    p.galley({at(0.24f), cy - name.size.y / 2.0f}, name, wide_ink());
    const std::string_view chip = book_kind_chip(b.family);
    const Vec2 cs = text_size(p.ctx().fonts(), chip, FontId{14.0f});
    // The chip grows with its text, leaving 11 on either side.
    const Rect chip_rect = Rect::from_min_size({at(0.5f), cy - 15.0f}, {cs.x + 22.0f, 30.0f});
    p.rect(chip_rect, CornerRadius::same(15), gamma_multiply(wide_accent(), 0.16f), {1.0f, wide_accent()});
    p.text(chip_rect.center(), Align2::center_center(), chip, FontId{14.0f}, wide_accent());
}

void book_table(LibraryScreenState& state, Ui& ui, const LibraryView& view, const BookPageGeometry& g,
                const std::vector<const app::BookSource*>& shown, std::vector<LibraryCommand>& out) {
    Painter p = ui.painter();
    const Rect& h = g.header;
    const auto at = [&](float f) { return h.min.x + f * h.width(); };
    p.rect_filled(h, CornerRadius::same(10), gamma_multiply(wide_accent(), 0.10f));
    const float cy = h.center().y;
    wide_text(p, {at(0.03f), cy}, Align2::left_center(), "#", 15.0f, wide_muted());
    wide_text(p, {at(0.11f), cy}, Align2::left_center(), "Bật/Tắt", 15.0f, wide_muted());
    wide_text(p, {at(0.24f), cy}, Align2::left_center(), "Tên book", 15.0f, wide_muted());
    wide_text(p, {at(0.5f), cy}, Align2::left_center(), "Loại", 15.0f, wide_muted());
    wide_text(p, {at(0.75f), cy}, Align2::center_center(), "Thứ tự ưu tiên", 15.0f, wide_muted());
    wide_text(p, {at(0.92f), cy}, Align2::center_center(), "Thao tác", 15.0f, wide_muted());

    // On a short window `rows_bottom` can lie above `rows_top`; the max turns that into an area of
    // zero height instead of a negative one.
    const Rect area{{h.min.x, g.rows_top}, {h.max.x, std::max(g.rows_top, g.rows_bottom)}};
    if (shown.empty()) {
        const Vec2 c = area.center();
        p.text({c.x, c.y - 14.0f}, Align2::center_center(),
               view.books.empty() ? "Chưa có book nào trên thiết bị" : "Không tìm thấy book phù hợp",
               wide_heading_font(22.0f), wide_ink());
        wide_text(p, {c.x, c.y + 18.0f}, Align2::center_center(),
                  "Nhập tệp .dat, .bin, .xob, .xqb hoặc .obk; app tự nhận diện loại.", 15.0f, wide_muted());
        return;
    }
    // Without even one unit of height there is no room for a scroll area, so the rows are left
    // out. The test follows the empty-list message, which is drawn regardless.
    if (area.height() < 1.0f) return;
    // Rows past the panel's room scroll into it, the first screenful as before.
    wide_region(ui, "book-rows", area, [&](Ui& region) {
        // Item spacing is set to zero so that the slots follow each other at exactly
        // kBookRowPitch. The style variable must be popped on the way out, or the spacing would
        // leak into later widgets.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, 0.0f});
        scroll_area(region, "library-book-rows", area.height(), std::nullopt, [&](Ui& list) {
            for (std::size_t i = 0; i < shown.size(); ++i) {
                const Rect slot = list.allocate_exact_size({std::max(1.0f, list.available_width()), kBookRowPitch});
                // The number shown is the place in the filtered list, not the order key: if a
                // search leaves only the third book, that row is numbered 1.
                book_row(state, list, *shown[i], i + 1, Rect{slot.min, {slot.max.x, slot.min.y + kBookRowHeight}}, out);
            }
        });
        ImGui::PopStyleVar();
    });
}

// The value is cut with "…" at `right`: the narrowest panel leaves it less room than its text.
void book_dot_row(Painter& p, float x, float right, float y, std::string_view name, std::string_view value,
                  std::optional<Color32> dot) {
    // The value starts where the drawn name ends. For a name ending at x = 100 it starts at 108,
    // or at 122 when a dot is drawn, whose centre is then at 112.
    const Rect n = wide_text(p, {x, y}, Align2::left_center(), name, 15.0f, wide_muted());
    float vx = n.max.x + 8.0f;
    if (dot) {
        p.circle({vx + 4.0f, y}, 4.0f, *dot, {});
        vx += 14.0f;
    }
    // At least 10 units are kept for the value, so the layout never gets a zero or negative width
    // when the name already reaches `right`.
    const Galley v = p.layout(value, FontId{15.0f}, std::max(10.0f, right - vx), TextWrap::Truncate);
    p.galley({vx, y - v.size.y / 2.0f}, v, wide_ink());
}

void book_info_panel(LibraryScreenState& state, Ui& ui, const LibraryView& view, const BookPageGeometry& g,
                     std::vector<LibraryCommand>& out) {
    const Rect& c = g.info;
    Painter p = ui.painter();
    const float x = c.min.x + 22.0f;
    p.text({x, c.min.y + 36.0f}, Align2::left_center(), "Thông tin book", wide_heading_font(26.0f), theme_focus.pick());
    p.hline(x, c.max.x - 22.0f, c.min.y + 62.0f, {1.0f, gamma_multiply(wide_accent(), 0.4f)});
    // Searches the full list rather than the filtered one, so typing in the search field does not
    // empty the panel.
    auto it = std::find_if(view.books.begin(), view.books.end(),
                           [&](const app::BookSource& b) { return state.selected_book == b.id; });
    // keep_book_selection has run by now and row clicks store ids from this same list, so this
    // branch is taken when there are no books.
    if (it == view.books.end()) {
        wide_text(p, {x, c.min.y + 92.0f}, Align2::left_center(), "Chọn một book để xem thông tin.", 16.0f, wide_muted());
        return;
    }
    const app::BookSource& b = *it;
    const Rect tile = Rect::from_min_size({x, c.min.y + 80.0f}, {84.0f, 96.0f});
    p.rect(tile, CornerRadius::same(12), gamma_multiply(wide_accent(), 0.18f), {1.0f, wide_accent()});
    p.text(tile.center(), Align2::center_center(), book_type_mark(b.name), wide_heading_font(24.0f), wide_accent());
    const float tx = tile.max.x + 16.0f;
    const Galley name = p.layout(b.name, wide_heading_font(20.0f), std::max(20.0f, c.max.x - 22.0f - tx), TextWrap::Truncate);
    p.galley({tx, c.min.y + 92.0f - name.size.y / 2.0f}, name, wide_ink());
    const Color32 good = opaque(47, 160, 110), warn = opaque(214, 150, 40), off = opaque(150, 150, 150);
    const float right = c.max.x - 22.0f;
    book_dot_row(p, tx, right, c.min.y + 122.0f, "Loại:", books::book_kind_label(b.family), std::nullopt);
    // `supported` is tested before `enabled`, and the dot's colour below follows the same order,
    // so an unreadable book shows as unsupported even if it is marked enabled.
    const std::string_view status = !b.supported ? "Chưa hỗ trợ" : b.enabled ? "Đã nhập · đang bật" : "Đã nhập · đang tắt";
    book_dot_row(p, tx, right, c.min.y + 152.0f, "Trạng thái:", status, !b.supported ? warn : b.enabled ? good : off);
    book_dot_row(p, tx, right, c.min.y + 182.0f, "Nhận diện:", b.diagnostics.empty() ? "Đã xác nhận" : "Có cảnh báo",
            b.diagnostics.empty() ? good : warn);
    // The button only asks for the data. The rows appear below once `view.inspector` holds a
    // document for this book.
    const Rect source = Rect::from_min_size({x, c.min.y + 204.0f}, {c.width() - 44.0f, 50.0f});
    if (round_glyph_button(ui, state.atlases, source, "Xem dữ liệu nguồn", 17, 1, true).clicked)
        out.push_back(LibraryCommand::InspectBook{b.id, std::nullopt});

    const Rect& box = g.preview_box;
    p.text({x, box.min.y - 26.0f}, Align2::left_center(), "Xem trước dữ liệu nguồn", wide_heading_font(19.0f), wide_ink());
    p.rect(box, CornerRadius::same(10), white_alpha(is_liquid_light() ? 120 : 8), {1.0f, gamma_multiply(wide_accent(), 0.5f)});
    const float content_x = box.min.x + 0.4f * box.width();
    wide_text(p, {box.min.x + 14.0f, box.min.y + 20.0f}, Align2::left_center(), "Vị trí", 14.0f, wide_muted());
    wide_text(p, {content_x, box.min.y + 20.0f}, Align2::left_center(), "Nội dung", 14.0f, wide_muted());
    if (const base::JsonArray* rows = book_preview_rows(view.inspector, b.id)) {
        // The count depends on the box as well as on the number of rows, so a low panel shows
        // fewer lines instead of drawing past its frame.
        const std::size_t n = preview_rows_fitting(box, rows->size());
        for (std::size_t i = 0; i < n; ++i) {
            // Row centres start 48 below the top of the box, under the column titles, and follow
            // every 30: 48, 78, 108.
            const float y = box.min.y + 48.0f + 30.0f * float(i);
            wide_text(p, {box.min.x + 14.0f, y}, Align2::left_center(), fmt::format("{}", i + 1), 14.0f, wide_ink());
            const Galley t = p.layout(book_preview_text((*rows)[i]), FontId{14.0f},
                                      std::max(10.0f, box.max.x - 12.0f - content_x), TextWrap::Truncate);
            p.galley({content_x, y - t.size.y / 2.0f}, t, wide_ink());
        }
    } else {
        const Galley hint = p.layout("Bấm \"Xem dữ liệu nguồn\" để tải các dòng đầu.", FontId{14.0f},
                                     std::max(20.0f, box.width() - 28.0f), TextWrap::Wrap);
        p.galley({box.center().x - hint.size.x / 2.0f, box.center().y - hint.size.y / 2.0f}, hint, wide_muted());
    }
    // The strip is placed from the panel's bottom edge, not after the content above: with c.max.y
    // = 800 it spans 720 to 786.
    const Rect strip{{x, c.max.y - 14.0f - 66.0f}, {c.max.x - 22.0f, c.max.y - 14.0f}};
    p.rect_filled(strip, CornerRadius::same(12), gamma_multiply(wide_accent(), 0.10f));
    p.circle({strip.min.x + 22.0f, strip.center().y}, 11.0f, {}, {1.5f, wide_accent()});
    p.text({strip.min.x + 22.0f, strip.center().y}, Align2::center_center(), "i", FontId{14.0f}, wide_accent());
    const Galley note = p.layout("Dùng trong chuỗi chấm ván: cây → book → Tarsu B", FontId{15.0f},
                                 std::max(20.0f, strip.width() - 56.0f), TextWrap::Wrap);
    p.galley({strip.min.x + 44.0f, strip.center().y - note.size.y / 2.0f}, note, wide_ink());
}

void kind_list(LibraryScreenState& state, Ui& ui, const BookPageGeometry& g, std::vector<LibraryCommand>& out) {
    overlay_window(ui, "library-book-kinds", g.kind_list, [&](Ui& inner) {
        Painter p = inner.painter();
        paint_card_panel(p, g.kind_list, false);
        for (std::size_t k = 0; k < books::kBookKinds; ++k) {
            // Buttons 40 high follow at a step of 44, so the one for k = 2 starts 10 + 88 = 98
            // below the top of the list.
            const Rect r = Rect::from_min_size({g.kind_list.min.x + 12.0f, g.kind_list.min.y + 10.0f + 44.0f * float(k)},
                                               {g.kind_list.width() - 24.0f, 40.0f});
            if (round_glyph_button(inner, state.atlases, r, books::book_kind_label(books::BookKind(k)), kNoIcon, 4, true).clicked) {
                out.push_back(LibraryCommand::ImportBook{std::uint8_t(k)});
                // Choosing a kind closes the list; otherwise it would still be open over the table
                // on the next frame.
                state.book_popup.reset();
            }
        }
    });
}

}  // namespace

std::string_view book_kind_chip(books::BookKind kind) {
    const std::string_view label = books::book_kind_label(kind);
    // find returns npos when the label has no " (", and the min then keeps the whole label.
    return label.substr(0, std::min(label.size(), label.find(" (")));
}

// The result points into `books` and owns nothing, so it must be dropped before that vector is
// changed or destroyed. The page uses it within a single call.
std::vector<const app::BookSource*> filtered_books(const std::vector<app::BookSource>& books, std::string_view query) {
    const std::string q = base::lower_case(base::trim_white_space(query));
    std::vector<const app::BookSource*> out;
    for (const app::BookSource& b : books)
        if (q.empty() || base::lower_case(b.name).find(q) != std::string::npos) out.push_back(&b);
    return out;
}

void keep_book_selection(std::optional<std::string>& selected, const std::vector<app::BookSource>& books) {
    if (books.empty()) {
        selected.reset();
        return;
    }
    // A selected id that is still in the list is kept even if the book has moved, because books
    // are matched by id and not by position.
    const bool known = selected && std::any_of(books.begin(), books.end(),
                                               [&](const app::BookSource& b) { return b.id == *selected; });
    if (!known) selected = books.front().id;
}

std::string book_type_mark(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // "a.b.xqb" gives "xqb" and the mark "XQB". A name ending in a dot gives an empty mark, and
    // "opening", with no dot and 7 bytes, gives "BOOK".
    const std::string_view tail = dot == std::string_view::npos ? name : name.substr(dot + 1);
    if (tail.size() >= 5) return "BOOK";
    std::string mark(tail);
    // Only ASCII letters are changed, so the bytes of other UTF-8 characters pass through intact.
    for (char& ch : mark)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    return mark;
}

std::string book_preview_text(const base::Json& row) {
    // A decoding error wins over a decoded key. A `decoded` object with neither as text falls
    // through to the row's own members.
    if (const base::Json* decoded = book_member(row, "decoded"); decoded && decoded->if_object()) {
        if (const std::string* e = book_string_member(*decoded, "error")) return "Lỗi: " + *e;
        if (const std::string* k = book_string_member(*decoded, "key")) return book_first_characters(*k, 14) + "…";
    }
    // The first member that holds text wins, so a row with both "uci" and "key" shows its "uci". A
    // row that is not an object matches none of them and is written out as JSON.
    for (std::string_view name : {"move", "uci", "fen", "key"})
        if (const std::string* s = book_string_member(row, name)) return *s;
    return base::write_json(row);
}

const base::JsonArray* book_preview_rows(const std::optional<base::Json>& inspector, std::string_view book) {
    if (!inspector) return nullptr;
    const std::string* owner = book_string_member(*inspector, "book");
    // The inspector may still hold the document of a book looked at earlier; comparing the owner
    // keeps its rows from appearing under another book's name.
    if (!owner || *owner != book) return nullptr;
    const base::Json* rows = book_member(*inspector, "rows");
    const base::JsonArray* array = rows ? rows->if_array() : nullptr;
    // An empty array counts as no rows, so the panel shows its hint instead of an empty table.
    return array && !array->empty() ? array : nullptr;
}

std::vector<LibraryCommand> book_manager_page(LibraryScreenState& state, Ui& ui, const LibraryView& view) {
    std::vector<LibraryCommand> out;
    load_theme_atlases(state.atlases, ui.ctx());
    // The layout is worked out again on each call from the screen size and the theme, so a resize
    // needs no stored state.
    const BookPageGeometry g = book_page_geometry(wide_page_rect(ui.ctx().screen_size(), is_liquid_light()));
    Painter p = ui.painter();
    paint_screen_backdrop(state.atlases, p, g.page, {0.6f, 0.35f}, 0.55f);
    paint_card_panel(p, g.books, false);
    paint_card_panel(p, g.info, false);

    // Going back only clears the flag: the rest of the page is still drawn in this call, and its
    // commands are still returned.
    if (round_glyph_button(ui, state.atlases, g.back, "‹", kNoIcon, 1, true).clicked) state.book_page_open = false;
    const float L = g.page.min.x, T = g.page.min.y;
    wide_text(p, {g.back.max.x + 14.0f, g.back.center().y}, Align2::left_center(),
              "Thư viện  /  Quản lý kho  /  Book khai cuộc", 15.0f, wide_muted());
    p.text({L + 26.0f, T + 84.0f}, Align2::left_center(), "Book khai cuộc", wide_heading_font(44.0f), theme_focus.pick());
    wide_text(p, {L + 28.0f, T + 124.0f}, Align2::left_center(), "Quản lý các book khai cuộc để phục vụ chấm ván", 17.0f,
              wide_muted());

    if (round_glyph_button(ui, state.atlases, g.import_auto, "Nhập book · Tự nhận diện", 7, 0, true).clicked)
        out.push_back(LibraryCommand::ImportBook{std::nullopt});
    if (round_glyph_button(ui, state.atlases, g.import_kind, "Nhập theo loại chỉ định", 17, 1, true).clicked) {
        // The same button opens and closes the list. kind_list runs later in this call, so the
        // change is visible at once.
        if (state.book_popup)
            state.book_popup.reset();
        else
            state.book_popup = "kind";
    }
    wide_text(p, {g.books.min.x + 22.0f, g.search.center().y}, Align2::left_center(), "Chọn tệp DAT, BIN, XOB, XQB hoặc OBK",
              15.0f, wide_muted());
    // The search icon is drawn only when its atlas is loaded; the field works without it.
    if (state.atlases.icons)
        p.image(state.atlases.icons.id(), Rect::from_center_size({g.search.min.x + 14.0f, g.search.center().y}, {20.0f, 20.0f}),
                icon_cell_uv(9), wide_muted());
    wide_region(ui, "book-search", Rect{{g.search.min.x + 28.0f, g.search.min.y}, g.search.max},
                [&](Ui& r) { (void)themed_text_field(r, state.book_search, "Tìm trong danh sách…"); });

    // The selection follows the whole list, whatever the search shows.
    keep_book_selection(state.selected_book, view.books);
    // The text field has already run, so the filter uses the search text as it stands after this
    // frame's typing.
    const std::vector<const app::BookSource*> shown = filtered_books(view.books, state.book_search);
    book_table(state, ui, view, g, shown, out);
    if (state.book_popup == "kind") kind_list(state, ui, g, out);
    // Drawn after the table so that a row clicked in this call is already the selection the panel
    // shows.
    book_info_panel(state, ui, view, g, out);
    return out;
}

}  // namespace velqa::screens

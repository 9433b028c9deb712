/*
 * Draws the explore page anew each frame: explore_page asks explore_layout which of three layouts
 * fits the listing and runs that one's painter. The painters keep nothing between frames. A click
 * either writes hub.tab, which changes the page, or appends a StoreAction for the caller to carry
 * out. The functions outside the anonymous namespace hold the choices and sizes and draw nothing,
 * apart from explore_page itself, and the painters call them so that measuring and drawing agree.
 */
#include "velqa-screens/learn/explore_page.hpp"

#include <imgui.h>

#include <fmt/format.h>
#include <algorithm>

#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/learn/course_cards.hpp"
#include "velqa-screens/learn/explore_cards.hpp"
#include "velqa-screens/learn/free_videos.hpp"
#include "velqa-screens/learn/learn_covers.hpp"
#include "velqa-screens/learn/learn_home_cards.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::MeshShape;
using ui::opaque;
using ui::paint_accent_chip;
using ui::Painter;
using ui::palette_accent_veil_soft;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::Stroke;
using ui::TextWrap;
using ui::ThemePair;
using ui::Ui;
using ui::Vec2;

namespace {

// jade-dark / liquid-light as the explore page gives them, here in the ThemePair's order.
constexpr ThemePair kHeroFill{opaque(245, 247, 244), opaque(11, 20, 17)};
// Text on a button filled with learn_accent_colour: white on the light theme's green, near black
// on the dark theme's gold.
constexpr ThemePair kPrimaryText{opaque(255, 255, 255), opaque(29, 34, 20)};
constexpr ThemePair kSecondaryFill{opaque(207, 232, 221), opaque(23, 56, 46)};

// Expects an opaque colour, since the channels are scaled by `a` alone. The light hero fill (245,
// 247, 244) at 31 becomes (30, 30, 30, 31).
Color32 with_alpha(Color32 c, std::uint8_t a) {
    // Premultiplied: scale every channel.
    const float f = float(a) / 255.0f;
    // The cast truncates, so the added half rounds to the nearest value.
    return {std::uint8_t(float(c.r) * f + 0.5f), std::uint8_t(float(c.g) * f + 0.5f),
            std::uint8_t(float(c.b) * f + 0.5f), a};
}

// A horizontal gradient over `r`, `left` at its left edge and `right` at its right.
void paint_gradient(Painter& p, Rect r, Color32 left, Color32 right) {
    MeshShape m;
    m.texture = 0;
    const Vec2 uv{0.0f, 0.0f};
    // Corners run clockwise from the top left. The colours sit on the vertices and are blended
    // between them, which makes the gradient without a texture.
    m.vertices = {{r.min, uv, left}, {{r.max.x, r.min.y}, uv, right}, {r.max, uv, right}, {{r.min.x, r.max.y}, uv, left}};
    // Two triangles that share the diagonal from the top left to the bottom right corner.
    m.indices = {0, 1, 2, 0, 2, 3};
    p.add(std::move(m));
}

// Runs `body` at `at` in a column `width` wide, then puts the layout back under `below`.
void place_column(Ui& ui, Vec2 at, float width, float spacing, Vec2 below, const std::function<void(Ui&)>& body) {
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    (void)saved;
    // The position is absolute, so the column can lie on top of a card that has already been
    // allocated and painted.
    ImGui::SetCursorScreenPos({at.x, at.y});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ui.item_spacing().x, spacing});
    ui.with_max_width(width, body);
    // Must match the push above, or the changed spacing would leak into everything drawn later.
    ImGui::PopStyleVar();
    ImGui::SetCursorScreenPos({below.x, below.y});
    // ImGui wants an item after the cursor has been moved by hand; the empty one makes the new
    // position count towards the parent's extent.
    ImGui::Dummy({0.0f, 0.0f});
}

// The whole label is the widget's id, while only the part before "##" is drawn: "Tiếp tục
// học##hero" shows "Tiếp tục học". Without "##", find gives npos and substr keeps the full label.
bool hero_button(Ui& ui, std::string_view label, float width, bool primary) {
    const Response r = ui.allocate_response({width, 44.0f}, Sense::clicks(), label);
    Painter p = ui.painter();
    const Color32 fill = primary ? learn_accent_colour() : kSecondaryFill.pick();
    // Hover grows only the painted shape by a point on each side. The allocated rectangle stays
    // the same, so nothing around the button moves.
    p.rect_filled(r.rect.expand(r.hovered ? 1.0f : 0.0f), CornerRadius::same(9), fill);
    p.text(r.rect.center(), Align2::center_center(), label.substr(0, label.find("##")), FontId{15.0f},
           primary ? kPrimaryText.pick() : learn_text_colour());
    return r.clicked;
}

// The background must be painted before the text, so the card's height has to be known first.
// Title and summary are therefore laid out once for measuring and drawn later in the column.
// Fonts, sizes and wrap width have to stay the same in both places, or the text no longer fits the
// card.
void hero_card(LearnHubState& hub, Ui& ui, const app::CatalogListing& listing, const app::CatalogCourseEntry& e,
               std::vector<StoreAction>& actions) {
    const float width = ui.available_width();
    const HeroLayout L = hero_layout(width);
    const bool book = is_video_book(listing, e.item_id);
    const std::string summary = hero_summary(e.summary.value_or(""));
    Painter p = ui.painter();
    const float h = p.layout(e.title, heading_font(L.title_size), L.text_width, TextWrap::Wrap).size.y +
                    p.layout(summary, FontId{14.0f}, L.text_width, TextWrap::Wrap).size.y;
    const Rect card = ui.allocate_exact_size({width, hero_card_height(L.wide, h)});
    const Color32 fill = kHeroFill.pick();
    p.rect_filled(card, CornerRadius::same(14), fill);
    if (hub.hero_texture) {
        const Rect pic = hero_picture_rect(card, L.wide);
        // The radii go top left, top right, bottom left, bottom right. The narrow picture touches
        // only the card's lower edge, so only its lower corners are round.
        const CornerRadius radius = L.wide ? CornerRadius::same(14) : CornerRadius{0, 0, 14, 14};
        p.image(hub.hero_texture.id(), pic, cover_crop_uv(hub.hero_texture.size(), pic.size(), !L.wide),
                opaque(255, 255, 255), radius);
    }
    if (L.wide) {
        // Keeps the text readable over the picture: solid fill up to 40 % of the width, then a
        // fade that ends at 66 %. On a card 1000 wide the fill ends at 400 and the fade at 660,
        // while the text column runs from 18 to 542.
        const float x40 = card.min.x + card.width() * 0.40f, x66 = card.min.x + card.width() * 0.66f;
        p.rect_filled({card.min, {x40, card.max.y}}, CornerRadius{14, 0, 14, 0}, fill);
        // With premultiplied colours all zeros is the clear end of any fade, so the fill does not
        // darken on the way.
        paint_gradient(p, {{x40, card.min.y}, {x66, card.max.y}}, fill, Color32{0, 0, 0, 0});
    }
    p.rect_stroke(card, CornerRadius::same(14), Stroke{1.0f, palette_accent_veil_soft()});

    // May be null; then the card has no "Tiếp tục học" button in either form.
    const app::CatalogLessonRow* target = continue_target(e);
    bool open_page = false;
    // The body captures locals by reference and sets open_page, which is read right after this
    // call. Layout continues at the card's lower left corner, however far the column's content
    // reached.
    place_column(ui, {card.min.x + 18.0f, card.min.y + 18.0f}, L.text_width, 10.0f, {card.min.x, card.max.y},
                 [&](Ui& col) {
                     learn_note_line(col, fmt::format("{} · {} bài", book ? "Sách video cờ" : "Khóa học video",
                                                      e.lessons.size()));
                     learn_heading(col, e.title, L.title_size);
                     if (!summary.empty()) learn_note_line(col, summary);
                     const std::string_view secondary = book ? "Khám phá sách" : "Khám phá khóa học";
                     // Narrow cards stack full-width buttons; wide ones put chips on one row. In
                     // both, `target &&` comes first, so without a target the button is not even
                     // laid out.
                     if (!L.wide) {
                         if (target && hero_button(col, "Tiếp tục học##hero", L.text_width, true))
                             actions.push_back(StoreAction::OpenLesson{target->item_id});
                         open_page = hero_button(col, secondary, L.text_width, false);
                         return;
                     }
                     col.horizontal([&](Ui& row) {
                         if (target && paint_accent_chip(row, "Tiếp tục học##hero", true))
                             actions.push_back(StoreAction::OpenLesson{target->item_id});
                         open_page = paint_accent_chip(row, secondary, false);
                     });
                 });
    if (open_page) hub.tab = LearnTab::Course{e.item_id};
}

void featured_layout(LearnHubState& hub, Ui& ui, const app::CatalogListing& listing, const app::CatalogCourseEntry& e,
                     std::vector<StoreAction>& actions) {
    hero_card(hub, ui, listing, e, actions);
    // Asks hero_layout again, so the cards below follow the same 640 point limit as the hero.
    const bool hero_wide = hero_layout(ui.available_width()).wide;
    ui.add_space(12.0f);
    learn_card(ui, [&](Ui& card) { feature_tiles(hub, card); }, 12.0f);
    // Counts every entry, also record packs and those that are incomplete or excluded. The
    // featured entry is itself in one of the first two lists, so a count of one means it is `e`.
    // One course and one record pack make two, and the store chip is shown instead of the detail
    // cards.
    const std::size_t entries = listing.courses.size() + listing.video_books.size() + listing.record_packs.size();
    if (entries == 1) {
        ui.add_space(12.0f);
        if (explore_details_side_by_side(hero_wide, ui.available_width())) {
            explore_detail_columns(ui, listing, e, hub);
        } else {
            learn_card(ui, [&](Ui& card) { course_about_card(card, listing, e); }, 0.0f);
            learn_card(ui, [&](Ui& card) { course_contents_card(card, e, hub); }, 0.0f);
        }
    } else if (paint_accent_chip(ui, "Khám phá cửa hàng", false)) {
        // The store tab exists here, because explore_layout picks Featured only when
        // store_tab_available holds.
        hub.tab = LearnTab::Store{};
    }
    free_videos_section(hub, ui, listing.free_videos, actions);
}

// Order on the page: the entry to continue, the free videos, then the released entries.
void content_layout(LearnHubState& hub, Ui& ui, const app::CatalogListing& listing,
                    std::vector<StoreAction>& actions) {
    // The first owned entry with at least one playable lesson, courses before video books, which
    // is the reverse of featured_entry's order. It points into the listing, so the listing must
    // not change while the page is drawn.
    const app::CatalogCourseEntry* mine = nullptr;
    for (const auto* list : {&listing.courses, &listing.video_books})
        for (const auto& e : *list)
            if (!mine && e.in_your_content && std::ranges::any_of(e.lessons, lesson_playable)) mine = &e;
    if (mine) {
        learn_heading(ui, "Tiếp tục học", 23.0f);
        // The id scope keeps this card's widgets apart from those of the other cards, which are
        // drawn by the same course_card.
        ui.with_id("continue", [&](Ui& in) { learn_card(in, [&](Ui& card) { course_card(card, hub, *mine); }); });
    }
    free_videos_section(hub, ui, listing.free_videos, actions);
    // Everything below leads to the store, so without a store tab the page ends after the free
    // videos.
    if (!app::store_tab_available(listing)) return;
    learn_heading(ui, "Nội dung đã phát hành", 24.0f);
    for (const app::CatalogCourseEntry* e : released_entries(listing))
        ui.with_id(e->item_id, [&](Ui& in) { learn_card(in, [&](Ui& card) { course_card(card, hub, *e); }); });
    if (paint_accent_chip(ui, "Xem tất cả trong cửa hàng", false)) hub.tab = LearnTab::Store{};
}

void empty_state(LearnHubState& hub, Ui& ui, std::vector<StoreAction>& actions) {
    const float width = ui.available_width();
    const bool narrow = width < 520.0f;
    const Rect r = ui.allocate_exact_size({width, empty_state_height(width)});
    Painter p = ui.painter();
    const Color32 fill = kHeroFill.pick();
    p.rect_filled(r, CornerRadius::same(14), fill);
    if (hub.hero_texture)
        p.image(hub.hero_texture.id(), r, {{0, 0}, {1, 1}}, opaque(255, 255, 255), CornerRadius::same(14));
    // Opaque at the left under the text, fading to alpha 31, about 12 %, at the right, where the
    // picture shows through.
    paint_gradient(p, r, fill, with_alpha(fill, 31));
    p.rect_stroke(r, CornerRadius::same(14), Stroke{1.0f, palette_accent_veil_soft()});
    const Rect text = r.shrink(24.0f);
    float column = text.width();
    // A narrow text column spans the whole width and reaches the faint end of the gradient, so it
    // gets its own panel at alpha 199, about 78 %. Wide, the text stays on the left instead: a
    // card 800 wide leaves 752 inside and a column of 466, and 560 is the most it gets.
    if (narrow)
        p.rect_filled(text.expand(12.0f), CornerRadius::same(12), with_alpha(fill, 199));
    else
        column = std::min(text.width() * 0.62f, 560.0f);
    place_column(ui, text.min, column, ui.item_spacing().y, {r.min.x, r.max.y}, [&](Ui& col) {
        learn_note_line(col, "ZUZE ZUV ED · TARSU");
        learn_heading(col, "Zuze zuv ed", narrow ? 29.0f : 34.0f);
        learn_note_line(col,
                        "Khóa học, kỳ phổ và sách video cờ đang được chuẩn bị. Trong lúc chờ, bạn có thể xem cách "
                        "chơi và luyện cờ với máy.");
        col.add_space(8.0f);
        if (paint_accent_chip(col, "Xem Cách chơi", true)) actions.push_back(StoreAction::ShowHowToPlay{});
    });
}

// The one rule for what may be advertised. featured_entry and released_entries both use it, so a
// change here affects both.
bool offered(const app::CatalogListing& l, const app::CatalogCourseEntry& e) {
    return app::catalog_item_is_complete(e) && !l.store_excluded_ids.contains(e.item_id);
}

}  // namespace

// Video books come first: with one offered book and one offered course, the book wins. The result
// points into `l` and lives only as long as its lists stay unchanged.
const app::CatalogCourseEntry* featured_entry(const app::CatalogListing& l) {
    for (const auto* list : {&l.video_books, &l.courses})
        for (const auto& e : *list)
            if (offered(l, e)) return &e;
    return nullptr;
}

// The order matters: Featured is tried first and is returned only when featured_entry is not null,
// which explore_page relies on.
ExploreLayout explore_layout(const app::CatalogListing& l) {
    if (app::store_tab_available(l) && featured_entry(l)) return ExploreLayout::Featured;
    if (has_available_courses(l)) return ExploreLayout::Content;
    return ExploreLayout::Empty;
}

HeroLayout hero_layout(float w) {
    const bool wide = w >= 640.0f;
    // The 36 is the 18 point inset on both sides. At 640 the hero is wide with a text column of
    // 322.4; at 639 it is narrow with one of 603.
    return {wide, wide ? 34.0f : 27.0f, wide ? 0.56f * w - 36.0f : w - 36.0f};
}

// With h = 150 a wide card would need 282 and gets the minimum of 330, which applies up to h =
// 198. The same text makes a narrow card 500 high, of which 190 covers the 186 point picture at
// the bottom.
float hero_card_height(bool wide, float h) { return wide ? std::max(h + 132.0f, 330.0f) : h + 160.0f + 190.0f; }

Rect hero_picture_rect(Rect card, bool wide) {
    if (wide) return card;
    // On a card lower than 186 the picture starts at the card's top and does not stick out above
    // it.
    return {{card.min.x, std::max(card.min.y, card.max.y - 186.0f)}, card.max};
}

std::string hero_summary(std::string_view s) {
    std::size_t at = 0;
    for (int chars = 0; at < s.size() && chars < 200; ++chars) {
        // Steps over one lead byte; the inner loop then skips the UTF-8 continuation bytes, those
        // of the form 10xxxxxx. The cut thus never splits a character: a precomposed "ờ" takes
        // three bytes and counts as one. Shorter text comes back whole, and a cut adds no
        // ellipsis.
        ++at;
        while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
    }
    return std::string(s.substr(0, at));
}

// At a width of 700 the hero is already wide, but the two cards still stack.
bool explore_details_side_by_side(bool hero_wide, float w) { return hero_wide && w >= 760.0f; }

// The 520 is also the limit for `narrow` in empty_state; change both together.
float empty_state_height(float w) { return w < 520.0f ? 290.0f : 250.0f; }

std::vector<const app::CatalogCourseEntry*> released_entries(const app::CatalogListing& l) {
    std::vector<const app::CatalogCourseEntry*> out;
    for (const auto* list : {&l.courses, &l.video_books})
        for (const auto& e : *list)
            if (out.size() < 4 && offered(l, e) && !e.in_your_content) out.push_back(&e);
    return out;
}

void explore_page(LearnHubState& hub, Ui& ui, const app::CatalogListing& listing, std::vector<StoreAction>& actions) {
    switch (explore_layout(listing)) {
        // The dereference relies on explore_layout having just found an entry in this same
        // listing.
        case ExploreLayout::Featured: featured_layout(hub, ui, listing, *featured_entry(listing), actions); break;
        case ExploreLayout::Content: content_layout(hub, ui, listing, actions); break;
        case ExploreLayout::Empty: empty_state(hub, ui, actions); break;
    }
}

}  // namespace velqa::screens

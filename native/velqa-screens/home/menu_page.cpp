// The home menu: the play panel with its six rows beside the navigation.
#include <fmt/format.h>

#include <algorithm>

#include <imgui.h>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/home/pages.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::Galley;
using ui::gamma_multiply;
using ui::is_liquid_light;
using ui::kTransparent;
using ui::opaque;
using ui::paint_card_panel;
using ui::Painter;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::StrokeKind;
using ui::TextWrap;
using ui::ThemeTextures;
using ui::Ui;
using ui::Vec2;

namespace {

// One general's disc of the new-game row's emblem.
void general_disc(Painter& p, Vec2 c, float r, std::string_view glyph, Color32 ink) {
    // The shadow goes first, two points lower, so the disc painted next leaves only a sliver of it
    // showing along the lower edge.
    p.circle({c.x, c.y + 2.0f}, r, premultiplied(0, 0, 0, 90), {});
    p.circle(c, r, opaque(234, 221, 188), {1.5f, is_liquid_light() ? opaque(198, 168, 106) : opaque(168, 140, 82)});
    p.circle(c, 0.8f * r, kTransparent, {1.0f, opaque(168, 148, 98)});
    p.text(c, Align2::center_center(), glyph, FontId{1.05f * r}, ink);
}

// Used by the saved-game row to dim its icon, texts and chevron by one common factor, so that they
// fade together.
Color32 faded(Color32 c, float o) { return gamma_multiply(c, o); }

}  // namespace

// The 36 per cent share counts only between the limits: up to a content width of about 1055 the
// panel stays at 380, at 1280 it is 460.8, and from about 1444 it stays at 520.
float menu_panel_width(float w) { return std::clamp(0.36f * w, 380.0f, 520.0f); }

// Returns centre heights and font sizes, not top edges, because menu_page draws both lines with
// left_center. In liquid-light they are fixed offsets from the row's centre; in jade-dark they are
// fitted between the frame's borders.
ResumeLines menu_resume_lines(Rect row, bool light) {
    const float cy = row.center().y;
    if (light) return {cy - 11.0f, 23.0f, cy + 14.0f, 13.0f};
    // The jade-dark frame picture's border is 10 px wide and its inner line 14 px in: the two
    // lines share what lies between, smaller where the menu's rhythm made the row short.
    constexpr float kTop = 10.0f, kBottom = 14.0f, kGap = 2.0f;
    // Full sizes need 23 + 2 + 13 = 38 points, which is what an unscaled row of 62 leaves after
    // the borders. At scale 0.9 the row is 55.8 and the room 31.8, so the subtitle takes its floor
    // of 11 and the title the remaining 18.8.
    const float room = row.height() - kTop - kBottom;
    const float k = std::min(1.0f, room / (23.0f + kGap + 13.0f));
    const float sub = std::max(13.0f * k, 11.0f);
    // The subtitle is settled first and the title takes what remains, within 17 to 23. Below a
    // room of 30 both lines stand at their smallest size.
    const float title = std::clamp(room - kGap - sub, 17.0f, 23.0f);
    // Half of the leftover room goes above the block, which keeps the two lines centred between
    // the borders whatever sizes were chosen.
    const float top = row.min.y + kTop + (room - (title + kGap + sub)) * 0.5f;
    return {top + title * 0.5f, title, top + title + kGap + sub * 0.5f, sub};
}

// Finds one scale for the rows and one gap between them. 572 is the sum of menu_page's unscaled
// heights (88 + 84 + 62 + 122 + 132 + 84) and 5 the number of gaps, so a changed or added row must
// be carried over here.
MenuRhythm menu_rhythm(float y0, float y1) {
    const float top = y0 + 20.0f;
    const float h = (y1 - 20.0f) - top;
    // 642 is the 572 of the rows plus five gaps of 14. At that height the scale is 1 and the gap
    // 14; taller panels widen only the gap, up to 22 from a height of 682, while shorter ones
    // shrink rows and gaps alike until the scale stops at 0.72.
    const float s = std::clamp(h / 642.0f, 0.72f, 1.0f);
    return {s, std::clamp((h - 572.0f * s) / 5.0f, 8.0f, 22.0f)};
}

// Lays the rows out from top to bottom, each starting at the previous row's end plus the gap.
// Widgets are handled and painted in the same pass, so a click either changes the page through
// switch_screen or appends an action at that point of the order.
void menu_page(Ui& ui, HomeState& state, const HomeView& view, Rect content, std::vector<UiAction>& actions) {
    const float L = content.min.x, T = content.min.y, R = content.max.x, B = content.max.y, W = R - L;
    const float P = menu_panel_width(W);
    const bool light = is_liquid_light();
    paint_left_veil(false, ui, content, P + 40.0f);
    // Runs before the panel's rows, so whatever the navigation requests stands ahead of theirs in
    // actions. The 0 lights the home entry.
    page_rail(ui, state, content, 0, actions);

    const float x0 = L + 16.0f, y0 = T + band_top() + 14.0f, y1 = B - 16.0f;
    Painter p = ui.painter();
    paint_card_panel(p, {{x0, y0}, {x0 + P, y1}}, false);
    const float xa = x0 + 24.0f, xb = x0 + P - 24.0f;
    // Must receive the same y0 and y1 as the card panel above, since the rhythm takes off 20
    // points at each end and Y0 begins at that upper margin.
    const MenuRhythm m = menu_rhythm(y0, y1);
    const float s = m.scale, g = m.gap;
    const ThemeTextures& tex = state.textures;

    // Heading.
    const float Y0 = y0 + 20.0f;
    paint_shadowed_text(p, {xa, Y0 + 30.0f}, "CHƠI CỜ", heading_font(W < 1280.0f ? 38.0f : 48.0f), home_heading.pick());
    p.text({x0 + 26.0f, Y0 + 70.0f}, Align2::left_center(), "Đấu máy · Hai người", FontId{17.0f}, home_muted.pick());

    // New game.
    const float Y1 = Y0 + 88.0f * s + g, h1 = 84.0f * s;
    const Rect row1{{xa, Y1}, {xb, Y1 + h1}};
    // The button gets an empty text and kNoIcon; discs, title and chevron are painted over it
    // afterwards, so this call has to stay ahead of them. The other rows work the same way.
    const bool new_game = round_glyph_button(ui, tex, row1, "", kNoIcon, 0, true, "Bắt đầu ván mới").clicked;
    // With an unscaled row of 84 the radius is 25.2. The disc centres lie 1.55 radii apart, less
    // than a diameter, so the second disc overlaps the first.
    const float r = std::min(0.3f * h1, 32.0f), cy1 = row1.center().y;
    general_disc(p, {xa + 92.0f - 0.8f * r, cy1}, r, "將", opaque(26, 26, 24));
    general_disc(p, {xa + 92.0f + 0.75f * r, cy1}, r, "帥", opaque(180, 34, 28));
    const Color32 on_primary = light ? opaque(255, 255, 255) : opaque(240, 217, 156);
    // In liquid-light the title begins 10 points past the right disc's edge, at 92 + 1.75r + 10,
    // and its size follows the row's width. In jade-dark both are fixed values that change at a
    // content width of 1280.
    if (light)
        paint_shadowed_text(p, {xa + 92.0f + 1.75f * r + 10.0f, cy1}, "Bắt đầu ván mới",
                            heading_font(std::clamp(0.056f * (xb - xa), 17.0f, 25.0f)), on_primary);
    else
        paint_shadowed_text(p, {W < 1280.0f ? xa + 150.0f : xa + 168.0f, cy1}, "Bắt đầu ván mới",
                            heading_font(W < 1280.0f ? 23.0f : 29.0f), on_primary);
    p.text({xb - 46.0f, cy1}, Align2::center_center(), "›", FontId{30.0f}, on_primary);
    if (new_game) switch_screen(state, Screen::Setup);

    // Continue the saved game.
    const float Y2 = Y1 + h1 + g, h2 = 62.0f * s;
    const Rect row2{{xa, Y2}, {xb, Y2 + h2}};
    const bool can_continue = view.saved_game;
    // Without a saved game the row stays in place, dimmed and passed to the button as not enabled,
    // so the rows below do not move.
    const float o = can_continue ? 1.0f : 0.55f;
    const bool resume = round_glyph_button(ui, tex, row2, "", kNoIcon, 1, can_continue, "Tiếp tục ván").clicked;
    const float cy2 = row2.center().y;
    if (tex.icons)
        p.image(tex.icons.id(), Rect::from_center_size({xa + 40.0f, cy2}, {44.0f, 44.0f}), icon_cell_uv(17),
                faded(home_gold.pick(), o));
    const ResumeLines lines = menu_resume_lines(row2, light);
    p.text({xa + 76.0f, lines.title_y}, Align2::left_center(), "Tiếp tục ván", heading_font(lines.title_size),
           faded(home_body.pick(), o));
    const std::string sub = can_continue ? fmt::format("Ván đang chơi · {} nước", view.saved_game_moves)
                                         : "Chưa có ván lưu";
    p.text({xa + 76.0f, lines.sub_y}, Align2::left_center(), sub, FontId{lines.sub_size},
           faded(home_muted.pick(), o));
    p.text({xb - 22.0f, cy2}, Align2::center_center(), "›", FontId{26.0f}, faded(home_chevron.pick(), o));
    // The saved game is tested again here, so ResumeGame is never requested without one, whatever
    // the button reports.
    if (resume && can_continue) actions.push_back(UiAction::plain(UiKind::ResumeGame));

    // Learning card.
    const float Y3 = Y2 + h2 + g, h3 = 122.0f * s;
    const Rect card{{xa, Y3}, {xb, Y3 + h3}};
    // This card is a bare interaction area, so its hover tint and focus ring are painted by hand
    // below. The ##card suffix keeps its id string apart from the navigation's entries with the
    // same label, which end in ##rail or ##tab.
    const Response lr = ui.interact(card, ui.id_of("Zuze zuv ed##card"), Sense::clicks(), "Zuze zuv ed##card");
    paint_card_panel(p, card, true);
    const Color32 gold = home_gold.pick();
    p.rect(card, CornerRadius::same(20), gamma_multiply(gold, lr.hovered ? 0.16f : 0.08f),
           {1.2f, gamma_multiply(gamma_multiply(gold, 0.45f), 115.0f / 255.0f)});
    paint_home_card_art(state, p, 0, Rect::from_center_size({xa + 43.0f, card.center().y}, {70.0f, 78.0f}));
    // The card is 48 points narrower than the panel, so the smaller type applies while the panel
    // is under 388, that is for content widths below about 1078.
    const bool narrow = card.width() < 340.0f;
    const float cy3 = card.center().y;
    p.text({xa + 88.0f, cy3 - 24.0f}, Align2::left_center(), "Zuze zuv ed", heading_font(narrow ? 22.0f : 26.0f),
           home_body.pick());
    // Course availability only selects the wording of the two lower lines; a click opens the
    // learning page in both cases.
    const bool courses = has_available_courses(view.catalog);
    p.text({xa + 88.0f, cy3 + 3.0f}, Align2::left_center(),
           courses ? "Khóa học · Kỳ phổ · Video" : "Hướng dẫn và luyện cờ với máy", FontId{narrow ? 11.0f : 12.5f},
           home_muted.pick());
    p.text({xa + 88.0f, cy3 + 27.0f}, Align2::left_center(), courses ? "Khám phá ngay  ›" : "Xem hướng dẫn  ›",
           FontId{13.0f}, gold);
    if (lr.has_focus)
        p.rect_stroke(card.expand(2.0f), CornerRadius::same(5), {2.0f, home_heading.pick()}, StrokeKind::Outside);
    if (lr.clicked) switch_screen(state, Screen::Learn);

    // Library and record editor cards.
    const float Y4 = Y3 + h3 + g, h4 = 132.0f * s, cw = (xb - xa - 12.0f) / 2.0f;
    struct Card {
        const char* title;
        const char* subtitle;
        int art;
        UiKind action;
    };
    const Card cards[] = {{"Thư viện kỳ phổ", "Khám phá tinh hoa các danh thủ", 0, UiKind::OpenLibrary},
                          {"Soạn kỳ phổ", "Tạo và lưu lại những ý tưởng hay", 1, UiKind::ComposeRecord}};
    for (int i = 0; i < 2; ++i) {
        const float x = xa + float(i) * (cw + 12.0f);
        const Rect c{{x, Y4}, {x + cw, Y4 + h4}};
        const bool clicked = round_glyph_button(ui, tex, c, "", kNoIcon, 1, true, cards[i].title).clicked;
        // The picture ends at 48 per cent of the card's height, about 63 of 132 points unscaled,
        // and leaves the lower part to the texts.
        paint_home_card_art(state, p, cards[i].art, {{x + 6.0f, Y4 + 6.0f}, {x + cw - 6.0f, Y4 + 0.48f * 132.0f * s}});
        // A subtitle that wraps, or the jade-dark frame's border, would cut its last line: the
        // texts rise until it ends inside the card's inner edge.
        // The jade-dark frame is about 24 points deep on every side: its texts keep inside it.
        const float frame = light ? 0.0f : 24.0f;
        const float left = x + std::max(16.0f, frame);
        // Laid out before anything is placed, because the wrapped height decides where both texts
        // go. The wrap width is the card less 44 points in liquid-light and less 60 in jade-dark.
        Galley subtitle = p.layout(cards[i].subtitle, FontId{11.5f}, cw - 44.0f - 2.0f * frame / 3.0f, TextWrap::Wrap);
        // The higher of two positions wins. A subtitle 30 points tall starts 30 above the card's
        // bottom in liquid-light and 54 above it in jade-dark; the title hangs on the same value
        // and rises with it.
        const float sub_top = std::min(c.max.y - 28.0f, c.max.y - frame - subtitle.size.y);
        p.text({left, sub_top - 14.0f}, Align2::left_center(), cards[i].title,
               heading_font(cw < 190.0f ? 17.0f : 21.0f), home_body.pick());
        // The layout is moved away here, so its size has to be read before this call.
        p.galley({left, sub_top}, std::move(subtitle), home_muted.pick());
        p.text({x + cw - std::max(14.0f, frame), c.max.y - std::max(24.0f, frame + 8.0f)}, Align2::center_center(), "›",
               FontId{22.0f}, home_chevron.pick());
        if (clicked) actions.push_back(UiAction::plain(cards[i].action));
    }

    // Opening trees and appearance.
    const float Y5 = Y4 + h4 + g, h5 = 84.0f * s;
    // Each button carries both pictures: the name is looked up among the liquid-light icons, the
    // cell in the jade-dark atlas.
    struct Button {
        const char* label;
        const char* icon;
        std::uint8_t cell;
    };
    const Button buttons[] = {{"Binh pháp", "binh-phap", 23}, {"Bàn cờ & quân cờ", "ban-quan", 27}};
    for (int i = 0; i < 2; ++i) {
        const float x = xa + float(i) * (cw + 12.0f);
        const Rect b{{x, Y5}, {x + cw, Y5 + h5}};
        const bool clicked = round_glyph_button(ui, tex, b, "", kNoIcon, 1, true, buttons[i].label).clicked;
        const Vec2 icon_at{b.center().x, Y5 + 0.38f * 84.0f * s};
        if (light)
            paint_named_icon(tex.nav_icons, p, buttons[i].icon, Rect::from_center_size(icon_at, {56.0f, 56.0f}));
        else if (tex.icons)
            p.image(tex.icons.id(), Rect::from_center_size(icon_at, {48.0f, 48.0f}), icon_cell_uv(buttons[i].cell),
                    opaque(240, 217, 156));
        p.text({b.center().x, b.max.y - (light ? 18.0f : 24.0f)}, Align2::center_center(), buttons[i].label,
               FontId{14.5f}, home_body.pick());
        // The index ties this branch to the order of the buttons array: the first asks the shell
        // for an action, the second changes the page directly.
        if (clicked) {
            if (i == 0)
                actions.push_back(UiAction::plain(UiKind::OpenOpeningTrees));
            else
                switch_screen(state, Screen::Appearance);
        }
    }
    // The featured carousel takes the region right of the panel.
    featured_carousel(ui, state, view, {{x0 + P + 16.0f, y0}, {R - 16.0f, y1}}, actions, !ImGui::GetIO().AppFocusLost);
    // Painted last so that the toast lies over the panel and the carousel.
    bottom_toast(ui, content, view);
}

}  // namespace velqa::screens

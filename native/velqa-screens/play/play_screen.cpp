// The play screen and its player cards and command buttons.
#include "velqa-screens/play/play_screen.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/home/pages.hpp"
#include "velqa-screens/learn/learn_panels.hpp"
#include "velqa-ui/layout_rules.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-ui/text.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::flourish_dim_colour;
using ui::FontId;
using ui::Insets;
using ui::is_liquid_light;
using ui::kAtlasFramePrimary;
using ui::kAtlasFrameTile;
using ui::kTransparent;
using ui::make_id;
using ui::opaque;
using ui::Order;
using ui::paint_atlas_image;
using ui::paint_card_panel;
using ui::paint_glass_panel;
using ui::paint_icon_fit;
using ui::Painter;
using ui::palette_accent_veil;
using ui::palette_ink;
using ui::palette_ink_medium;
using ui::palette_ink_strong;
using ui::premultiplied;
using ui::Rect;
using ui::rect_gradient_mesh;
using ui::Response;
using ui::Sense;
using ui::Stroke;
using ui::take_sheet_opened_flag;
using ui::text_size;
using ui::theme_atlas_textures;
using ui::ThemePair;
using ui::ThemeTextures;
using ui::Ui;
using ui::Vec2;
using ui::white_alpha;

namespace {

// In these pairs the light theme's colour comes first and the dark theme's second: dark ink for
// light panels, pale ink for dark ones. pick() is called at each drawing site, so a change of
// theme needs no new constants.
constexpr ThemePair kText{opaque(24, 61, 52), opaque(239, 230, 207)};
constexpr ThemePair kMuted{opaque(70, 98, 90), opaque(180, 171, 144)};
constexpr ThemePair kAccent{opaque(35, 115, 91), opaque(219, 192, 124)};
constexpr ThemePair kAccentHover{opaque(29, 106, 84), opaque(240, 217, 156)};
constexpr ThemePair kChevron{opaque(198, 168, 106), opaque(168, 140, 82)};

// The false turns off key repeat. play_screen toggles pause on this key, so with repeat on,
// holding Escape would flip the game between paused and running.
bool escape_pressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

void paint_icon(Painter& p, const ThemeTextures& tex, std::uint8_t cell, Rect r, Color32 tint) {
    // Without an icon texture nothing is drawn, and the caller's layout stays as it was.
    if (tex.icons) p.image(tex.icons.id(), r, icon_cell_uv(cell), tint);
}

void general_avatar(Painter& p, Vec2 c, float r, bool red) {
    // The shadow goes first and 2 px lower, so the disc painted next covers all but its lower rim.
    p.circle({c.x, c.y + 2.0f}, r, premultiplied(0, 0, 0, 90), {});
    p.circle(c, r, opaque(234, 221, 188), {1.5f, kChevron.pick()});
    p.circle(c, 0.8f * r, kTransparent, {1.0f, opaque(168, 148, 98)});
    p.text(c, Align2::center_center(), red ? "帥" : "將", FontId{1.05f * r},
           red ? opaque(180, 34, 28) : opaque(26, 26, 24));
}

// Draws the emblem in a box of 1.5 r on a disc 2 r across. The disc is plain white on the light
// theme, and dark with a gold ring and a thinner inner ring otherwise.
void engine_avatar(Painter& p, const ThemeTextures& tex, Vec2 c, float r) {
    if (is_liquid_light()) {
        p.circle(c, r, opaque(255, 255, 255), {});
    } else {
        p.circle(c, r, opaque(12, 26, 21), {3.0f, opaque(224, 189, 104)});
        p.circle(c, 0.8f * r, kTransparent, {1.0f, opaque(109, 85, 39)});
    }
    paint_icon_fit(p, theme_emblem(tex), c, {1.5f * r, 1.5f * r}, opaque(255, 255, 255));
}

// The pill of the turn banner, centred on the card between l and r.
void turn_pill(Ui& ui, float l, float r, float yb, const HomeView& view) {
    Painter p = ui.painter();
    const std::string text = play_turn_text(view);
    const float tw = text_size(ui.ctx().fonts(), text, FontId{14.0f}).x;
    // The 56 px beyond the text hold the dot and the margins, and the card's width caps the pill.
    // With a text 100 wide the pill is 156: the dot ends 21 px from the left, and the text,
    // centred 8 px right of the middle, runs from 36 to 136.
    const float w = std::min(tw + 56.0f, r - l), cx = (l + r) / 2.0f;
    const Rect pill{{cx - w / 2.0f, yb}, {cx + w / 2.0f, yb + 30.0f}};
    const bool light = is_liquid_light();
    p.rect(pill, CornerRadius::same(15), light ? opaque(245, 247, 244) : opaque(11, 20, 17),
           {2.0f, opaque(184, 146, 74)});
    p.rect_stroke(pill.shrink(3.0f), CornerRadius::same(13), {1.0f, opaque(74, 56, 22)});
    Color32 dot = view.red_to_move ? (light ? opaque(180, 40, 31) : opaque(201, 79, 60))
                                   : (light ? opaque(35, 115, 91) : opaque(127, 196, 162));
    // A finished game has no side to move, so the accent replaces the red or green of the turn.
    if (view.result_text) dot = kAccent.pick();
    p.circle({pill.min.x + 16.0f, pill.center().y}, 5.0f, dot, {});
    p.text({pill.center().x + 8.0f, pill.center().y}, Align2::center_center(), text, FontId{14.0f}, kText.pick());
}

// Reads *view.result_text without a test, so the caller must have a result. play_screen meets this
// by computing a card rectangle only when the game is over. Clicks are appended to `actions` and
// the card keeps no state of its own.
void result_card(Ui& ui, HomeState& home, const HomeView& view, const Rect card, std::vector<UiAction>& actions) {
    const float px = card.center().x;
    overlay_window(ui, "play-result", card, [&](Ui& top) {
        Painter p = top.painter();
        const Color32 line = kAccent.pick();
        p.rect(card, CornerRadius::same(4), palette_ink_strong(), {1.5f, line});
        const Rect in = card.shrink(2.0f);
        const Stroke st{1.6f, line};
        // Corner brackets: dx and dy are the signs that point from a corner into the card. At the
        // bottom right both are -1, so its two 14 px strokes run left and up.
        for (const auto& [x, y, dx, dy] : {std::array{in.min.x, in.min.y, 1.0f, 1.0f},
                                           {in.max.x, in.min.y, -1.0f, 1.0f},
                                           {in.min.x, in.max.y, 1.0f, -1.0f},
                                           {in.max.x, in.max.y, -1.0f, -1.0f}}) {
            p.line_segment({x, y}, {x + 14.0f * dx, y}, st);
            p.line_segment({x, y}, {x, y + 14.0f * dy}, st);
        }
        p.text({px, card.min.y + 38.0f}, Align2::center_center(), "棋", FontId{22.0f}, kChevron.pick());
        p.text({px, card.min.y + 76.0f}, Align2::center_center(), *view.result_text, heading_font(26.0f),
               kAccentHover.pick());
        const float top_y = card.max.y - 72.0f;
        // The two buttons fill the 400 px card evenly: 24 + 170 + 12 + 170 leaves 24 on the right,
        // and 72 - 48 leaves 24 below. A change to the card size in result_card_rect needs these
        // numbers changed too.
        const Rect again = Rect::from_min_size({card.min.x + 24.0f, top_y}, {170.0f, 48.0f});
        const Rect go_home = Rect::from_min_size({again.max.x + 12.0f, top_y}, {170.0f, 48.0f});
        if (round_glyph_button(top, home.textures, again, "Ván mới", 29, 2, true).clicked)
            actions.push_back(UiAction::plain(UiKind::RestartGame));
        if (round_glyph_button(top, home.textures, go_home, "Về trang chủ", 0, 1, true).clicked)
            actions.push_back(UiAction::plain(UiKind::GoHome));
    });
}

}  // namespace

std::optional<Rect> result_card_rect(Rect screen, Vec2 banner, std::optional<float> board_top) {
    const Rect& s = screen;
    // Banner coordinates run from -1 to 1 with y pointing up, hence 1 + x but 1 - y. On a 1600 x
    // 900 screen at the origin, (0, 0) becomes (800, 450).
    const float px = s.min.x + (banner.x + 1.0f) * s.width() / 2.0f;
    const float py = s.min.y + (1.0f - banner.y) * s.height() / 2.0f;
    if (!board_top) return Rect::from_center_size({px, py}, {400.0f, 200.0f});
    // Centred on the banner the card would hide the final position: it stands above the
    // board, under the top band, or not at all.
    const float bottom = s.min.y + (1.0f - *board_top) * s.height() / 2.0f - 12.0f;
    // The 58 px are the top band's share, the same offset at which play_screen starts its side
    // panel. A board top of 0.5 on a 900 px screen would put the card at 13, so there is none and
    // the caller shows its bottom buttons.
    if (bottom - 200.0f < s.min.y + 58.0f) return std::nullopt;
    return Rect{{px - 200.0f, bottom - 200.0f}, {px + 200.0f, bottom}};
}

// The limits take over below about 1185 px and above about 1481 px of page width; a page of 1280
// gets 345.6.
float play_panel_width(float width) { return std::clamp(0.27f * width, 320.0f, 400.0f); }
float player_card_height(float width) { return width < 1280.0f ? 76.0f : 88.0f; }

std::string play_clock_text(bool clock_on, double seconds_left) {
    if (!clock_on) return "∞";
    // NaN has its own test because it compares false with everything and would pass the check for
    // negatives. Both cases show as 00:00.
    const double s = std::isnan(seconds_left) || seconds_left < 0.0 ? 0.0 : seconds_left;
    const auto whole = static_cast<long long>(std::floor(s + 0.5));
    // Rounding comes before the split into minutes and seconds, so 59.5 gives 01:00 and not 00:60.
    // Minutes do not roll over into hours: 3600 seconds read 60:00.
    return fmt::format("{:02}:{:02}", whole / 60, whole % 60);
}

std::string play_turn_text(const HomeView& v) {
    if (v.result_text) return *v.result_text;
    // The hint search is tested before the engine because both flags can be set at once.
    // play_move_now_offered ranks them the same way, so the pill and the first command agree.
    if (v.hint_searching) return "ĐANG TÌM GỢI Ý…";
    if (v.engine_thinking) return "MÁY ĐANG NGHĨ…";
    if (v.paused) return "TẠM DỪNG";
    return v.red_to_move ? "LƯỢT ĐỎ" : "LƯỢT ĐEN";
}

std::vector<std::string> play_move_rows(const std::vector<std::string>& moves) {
    std::vector<std::string> rows;
    // Steps by two half-moves, so i / 2 + 1 is the move number. Three moves give row 1 with a pair
    // and row 2 with one move; an empty list gives no rows.
    for (std::size_t i = 0; i < moves.size(); i += 2)
        rows.push_back(i + 1 < moves.size() ? fmt::format("{}.  {}   ·   {}", i / 2 + 1, moves[i], moves[i + 1])
                                            : fmt::format("{}.  {}", i / 2 + 1, moves[i]));
    return rows;
}

// play_screen takes both the label and the action of its first command from this answer. While a
// hint search runs the command stays a hint request even if engine_thinking is set.
bool play_move_now_offered(const HomeView& v) { return v.engine_thinking && !v.hint_searching; }

// Paints one side's frame, avatar, name and clock from the values given and keeps no state. The
// frame has three forms: glass on the light theme, atlas art when the textures are there, and a
// plain bordered rectangle as the fallback.
void player_card(Ui& ui, const ThemeTextures& textures, Rect rect, std::string_view title, std::string_view subtitle,
                 bool is_red, bool engine_card, bool clock_on, double seconds_left, bool active) {
    Painter p = ui.painter();
    const bool light = is_liquid_light();
    const float w = rect.width(), h = rect.height();
    const bool red_human = is_red && !engine_card;
    if (light) {
        std::optional<Color32> border;
        if (active) border = red_human ? opaque(180, 40, 31) : opaque(35, 115, 91);
        paint_glass_panel(p, rect, border, 18.0f);
    } else if (const auto atlases = theme_atlas_textures()) {
        // The side not to move is drawn at 80 % (204 of 255). The tint is premultiplied, so the
        // colour channels drop together with alpha.
        const Color32 tint = active ? opaque(255, 255, 255) : premultiplied(204, 204, 204, 204);
        if (red_human) {
            // Scales the frame's fixed borders with the card height: at 88 px, k is about 0.33 and
            // a border of 110 becomes about 36. Even 110 and 120 together take 230 of the 270, so
            // opposite borders cannot meet vertically.
            const float k = h / 270.0f;
            paint_atlas_image(p, (*atlases)[kAtlasFramePrimary], rect, {110.0f, 110.0f, 120.0f, 110.0f},
                              {110.0f * k, 110.0f * k, 120.0f * k, 110.0f * k}, true, tint);
        } else {
            paint_atlas_image(p, (*atlases)[kAtlasFrameTile], rect, Insets::same(72.0f), Insets::same(22.0f), true,
                              tint);
        }
    } else {
        p.rect(rect, CornerRadius::same(4), palette_ink(), {1.0f, palette_accent_veil()});
    }
    const float pad = std::clamp(0.06f * w, 14.0f, 22.0f);
    // The avatar's diameter is also the clock box's height, which keeps the two level on the
    // card's centre line. Cards of 76 and 88 give about 43 and 49.
    const float d = std::clamp(0.56f * h, 40.0f, 56.0f), cy = rect.center().y;
    const Vec2 ac{rect.min.x + pad + d / 2.0f, cy};
    if (engine_card)
        engine_avatar(p, textures, ac, d / 2.0f);
    else
        general_avatar(p, ac, d / 2.0f, is_red);
    const float bw = std::clamp(0.25f * w, 72.0f, 90.0f);
    const Rect box{{rect.max.x - pad - bw, cy - d / 2.0f}, {rect.max.x - pad, cy + d / 2.0f}};
    // The room for the title between avatar and clock box, less a gap of 8 on both sides. The
    // title is measured at 18 and scaled to fit: 150 px of text in 120 px of room gives size 14.4.
    // The result stays within 12 to 18, and a title of zero width skips the division.
    const float space = box.min.x - 8.0f - (ac.x + d / 2.0f + 8.0f);
    const float tw = text_size(ui.ctx().fonts(), title, heading_font(18.0f)).x;
    const float size = std::clamp(tw > 0.0f ? space * 18.0f / tw : 18.0f, 12.0f, 18.0f);
    // The middle of that same gap, so title and subtitle are centred between avatar and clock and
    // not on the card.
    const float tx = (ac.x + d / 2.0f + 8.0f + box.min.x - 8.0f) / 2.0f;
    p.text({tx, cy - 11.0f}, Align2::center_center(), title, heading_font(size), kText.pick());
    p.text({tx, cy + 13.0f}, Align2::center_center(), subtitle, FontId{14.0f}, kMuted.pick());
    // The red highlight marks a human Red player whose turn it is. An engine playing Red, or a
    // finished game (no active side), keeps the normal clock colours.
    const bool hot = is_red && active && !engine_card;
    if (light) {
        p.rect(box, CornerRadius::same(std::uint8_t(box.height() / 2.0f)), white_alpha(208),
               {1.0f, hot ? opaque(180, 40, 31) : palette_accent_veil()});
    } else {
        p.rect(box, CornerRadius::same(6), opaque(5, 11, 9), {2.0f, opaque(184, 146, 74)});
        p.rect_stroke(box.shrink(4.0f), CornerRadius::same(4), {1.0f, hot ? opaque(195, 74, 42) : opaque(109, 85, 39)});
    }
    p.text(box.center(), Align2::center_center(), play_clock_text(clock_on, seconds_left),
           // The heading face has no "∞": the body face draws it.
           // The light orange reads on the dark box only; on the light theme's white box the red
           // of the hot ring does.
           clock_on ? heading_font(25.0f) : FontId{26.0f},
           hot ? (light ? opaque(180, 40, 31) : opaque(255, 176, 131)) : kText.pick());
}

// With a column of 150 and a row of 84, index 0 covers x 0 to 150, index 1 covers 158 to 308, and
// index 2 spans 0 to 308 from 92 px down, all relative to left and top. The gap of 8 is also
// assumed by play_side_column.
Rect play_action_rect(const CommandLayout& l, std::size_t index) {
    if (index == 0) return Rect::from_min_size({l.left, l.top}, {l.column, l.row});
    if (index == 1) return Rect::from_min_size({l.left + l.column + 8.0f, l.top}, {l.column, l.row});
    return Rect::from_min_size({l.left, l.top + l.row + 8.0f}, {2.0f * l.column + 8.0f, l.row});
}

PlaySideColumn play_side_column(float top, float bottom, float card_height, bool review_link) {
    PlaySideColumn c;
    // Two cards, the gap of 8 between them and 8 below. play_screen places the cards with the same
    // spacing, so the two must change together.
    c.pill = top + 2.0f * card_height + 16.0f;
    // The pill is 30 tall, which leaves 10 before the move card.
    c.moves = c.pill + 40.0f;
    // The heading and its divider need 60; the review link's row and gap 30 and 6 more.
    const float card_min = review_link ? 96.0f : 60.0f;
    // From the top: gap, first row, gap, second row, gap, then the new-game button; 264 in all at
    // full size.
    const float full_block = 8.0f + 84.0f + 8.0f + 84.0f + 8.0f + 72.0f;
    // Example with top 76, cards of 88 and no link, so moves is 308. A bottom of 866 puts the move
    // card's end at 602 and the block keeps its full size. A bottom of 566 would put it at 302,
    // above the card's own start, so the minimum of 60 wins and it ends at 368.
    c.moves_bottom = std::max(bottom - full_block, c.moves + card_min);
    const float room = bottom - c.moves_bottom - 24.0f;  // the block's three gaps of 8
    // One factor shrinks all three heights in proportion. In the low example room is 566 - 368 -
    // 24 = 174, so scale is 0.725, rows are 60.9 and the new-game button is 52.2, which ends at
    // 566 again.
    const float scale = std::clamp(room / (84.0f + 84.0f + 72.0f), 0.0f, 1.0f);
    c.row = std::max(44.0f, 84.0f * scale);
    c.fresh = std::max(44.0f, 72.0f * scale);
    // Skips the two rows that play_action_rect lays out, with a gap of 8 after both. A different
    // gap there would make the new-game button overlap the save button or drift from it.
    c.fresh_top = c.moves_bottom + 8.0f + 2.0f * (c.row + 8.0f);
    return c;
}

bool play_action_button(const CommandLayout& layout, Ui& ui, const ThemeTextures& textures, std::size_t index,
                        std::string_view label, std::uint8_t icon_cell, bool enabled) {
    return round_glyph_button(ui, textures, play_action_rect(layout, index), label, icon_cell, 1, enabled).clicked;
}

// Draws and handles input in one pass, from the page's edges inwards to the dialogs. Game changes
// are returned as actions, while the learn sheet and the pending question live in `home`. Later
// blocks read what earlier clicks wrote there, so their order decides what appears in the same
// frame.
std::vector<UiAction> play_screen(HomeState& home, Ui& ui, Rect rect, const HomeView& view) {
    std::vector<UiAction> actions;
    // Returns before any input is read, so in this state Escape, the pause menu and a pending
    // question are left alone.
    if (view.play_hidden == 1) return actions;
    const float x0 = rect.min.x, y0 = rect.min.y, x1 = rect.max.x, y1 = rect.max.y, W = rect.width();
    const float pw = play_panel_width(W);
    const Rect panel{{x1 - pw - 16.0f, y0 + 58.0f}, {x1 - 16.0f, y1 - 16.0f}};
    // Taken before any button runs, so it describes the frame's start. While one of these is open,
    // Escape belongs to it and must not also toggle the pause.
    const bool overlay = view.review_card || home.learn_sheet_open ||
                         !std::holds_alternative<std::monostate>(home.replace_pending);
    const bool escape = escape_pressed();
    const ThemeTextures& tex = home.textures;
    Painter p = ui.painter();

    if (!overlay) {
        // Escape works both ways, so it also leaves the pause menu. After a result there is
        // nothing to pause and the key is ignored.
        if (escape && !view.result_text)
            actions.push_back(UiAction::plain(view.paused ? UiKind::Resume : UiKind::Pause));
    } else {
        home_escape_back(home, ui);
        // The review card replaces the whole play layout: this branch returns before the band, the
        // player cards and the commands are drawn.
        if (view.review_card) {
            paint_card_panel(p, panel, true);
            std::vector<LearnAction> chosen;
            bool end = false;
            // The card starts below the panel's heading, which would otherwise cover its first line.
            Rect body = panel.shrink(16.0f);
            body.min.y += 28.0f;
            review_card_panel(ui, body, *view.review_card, chosen, end);
            for (LearnAction& a : chosen) actions.push_back(UiAction::learn(std::move(a)));
            if (end || escape) actions.push_back(UiAction::show_screen(Screen::Learn));
            // The heading uses a foreground layer so that the card's content cannot paint over it.
            // It is centred 24 px below the panel's top, while the body starts at 44.
            Painter top = ui.ctx().layer_painter({Order::Foreground, make_id("review-heading", "play")});
            top.text({panel.min.x + 24.0f, panel.min.y + 24.0f}, Align2::left_center(), "Ôn tập hôm nay", FontId{23.0f},
                     kText.pick());
            return actions;
        }
    }

    // Top band.
    // The light theme's inks are dark: its band is the light page colour, not the dark one.
    rect_gradient_mesh(p, {{x0, y0}, {x1, y0 + 72.0f}},
                       is_liquid_light() ? premultiplied(245, 247, 244, 240) : premultiplied(12, 21, 18, 240),
                       kTransparent);
    // The centre line of the band, 28 px down. The emblem (44 tall), the home button (40 tall from
    // 8) and the menu button (44 tall from 6) share it.
    const float mid = y0 + 6.0f + 22.0f;
    paint_icon_fit(p, theme_emblem(tex), {x0 + 38.0f, mid}, {44.0f, 44.0f}, opaque(255, 255, 255));
    p.text({x0 + 68.0f, mid}, Align2::left_center(), "TARSU", heading_font(24.0f), kAccentHover.pick());
    p.line_segment({x0 + 176.0f, mid - 12.0f}, {x0 + 176.0f, mid + 12.0f}, {1.0f, palette_accent_veil()});
    p.text({x0 + 192.0f, mid}, Align2::left_center(), "Chơi cờ", FontId{17.0f}, kText.pick());
    if (round_glyph_button(ui, tex, Rect::from_min_size({x1 - pw - 16.0f, y0 + 8.0f}, {150.0f, 40.0f}), "Trang chủ", 0,
                           4, true)
            .clicked)
        actions.push_back(UiAction::plain(UiKind::GoHome));
    if (round_glyph_button(ui, tex, Rect::from_min_size({x1 - 60.0f, y0 + 6.0f}, {44.0f, 44.0f}), "", 3, 4, true,
                           "Menu ván")
            .clicked)
        actions.push_back(UiAction::plain(UiKind::Pause));

    // Side card.
    paint_card_panel(p, panel, false);
    const float L = panel.min.x + 18.0f, T = panel.min.y + 18.0f, R = panel.max.x - 18.0f, B = panel.max.y - 18.0f;
    const float ch = player_card_height(W);
    const bool over = view.result_text.has_value();
    const Rect upper{{L, T}, {R, T + ch}}, lower{{L, T + ch + 8.0f}, {R, T + 2.0f * ch + 8.0f}};
    auto clock_of = [&](bool red) { return red ? view.red_clock_s : view.black_clock_s; };
    // Once the game is over neither side is active, so both cards lose their highlight whatever
    // red_to_move says.
    auto active = [&](bool red) { return !over && red == view.red_to_move; };
    if (!view.vs_ai) {
        player_card(ui, tex, upper, "ĐEN", "Người chơi 2", false, false, view.clock_on, clock_of(false), active(false));
        player_card(ui, tex, lower, "ĐỎ", "Người chơi 1", true, false, view.clock_on, clock_of(true), active(true));
    } else {
        // Against the engine the human is on the lower card whatever the colour. The clock and
        // highlight therefore follow the colour, not the position: a human with Black puts Red's
        // clock on the upper card.
        const bool engine_red = !view.human_red;
        player_card(ui, tex, upper, "TARSU B", "Máy", engine_red, true, view.clock_on, clock_of(engine_red),
                    active(engine_red));
        player_card(ui, tex, lower, "BẠN", view.human_red ? "Cầm Đỏ" : "Cầm Đen", view.human_red, false, view.clock_on,
                    clock_of(view.human_red), active(view.human_red));
    }
    const PlaySideColumn column = play_side_column(T, B, ch, view.review_offered);
    turn_pill(ui, L, R, column.pill, view);

    // Move card.
    const float ym = column.moves, yc = column.moves_bottom;
    paint_card_panel(p, {{L, ym}, {R, yc}}, true);
    paint_icon(p, tex, 17, Rect::from_center_size({L + 34.0f, ym + 30.0f}, {34.0f, 34.0f}), kAccent.pick());
    p.text({L + 60.0f, ym + 30.0f}, Align2::left_center(), "Lịch sử nước đi", heading_font(20.0f), kText.pick());
    p.hline(L + 20.0f, R - 20.0f, ym + 52.0f, {1.5f, palette_accent_veil()});
    // y is the running top of the free space in the move card. The review link and the learning
    // panel each push it down, and the move list gets what remains above yc - 16.
    float y = ym + 58.0f;
    const float cl = L + 20.0f, cr = R - 20.0f;
    if (view.review_offered) {
        const char* link = "Đánh giá ván: khai cuộc, bước ngoặt, thử lại →";
        const Rect row{{cl, y}, {cr, y + 24.0f}};
        const Response r = ui.interact(row, ui.id_of("play-review-link"), Sense::clicks(), link);
        if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // 14 px overruns the row of a side panel narrower than about 350 px: smaller to fit.
        const float tw = text_size(ui.ctx().fonts(), link, FontId{14.0f}).x;
        // At the narrowest panel the row is 244 px, so a link measuring 300 px at size 14 is drawn
        // at about 11.4. The size stops at 11.
        const float size = tw > cr - cl ? std::max(11.0f, 14.0f * (cr - cl) / tw) : 14.0f;
        p.text({cl, row.center().y}, Align2::left_center(), link, FontId{size},
               r.hovered ? kAccentHover.pick() : kAccent.pick());
        if (r.clicked) actions.push_back(UiAction::plain(UiKind::StartGameReview));
        y += 30.0f;
    }
    if (view.learn_panel) {
        const LearnPanel& lp = *view.learn_panel;
        // The learning panel gets 24 px a row but at most 45 % of the free height, so the move
        // list keeps the larger part. With 200 px free, three rows take 72 and six rows are held
        // to 90 instead of 144. Negative space gives 0.
        const float h = std::clamp(0.45f * (yc - 16.0f - y), 0.0f, 24.0f * float(learn_panel_rows(lp)));
        LearnPanelClick click;
        learn_panel_list(ui, {{cl, y}, {cr, y + h}}, lp, FontId{14.0f}, kText.pick(), kMuted.pick(),
                         kAccentHover.pick(), click);
        switch (click.kind) {
            case LearnPanelClick::Kind::OpenItem:
                // The action reports the change from closed to open. Picking another item while
                // the sheet is open just switches its row and sends nothing.
                if (!home.learn_sheet_open) actions.push_back(UiAction::flag(UiKind::LearnSheet, true));
                home.learn_sheet_open = true;
                home.learn_sheet_row = click.index;
                break;
            case LearnPanelClick::Kind::TakeBack: actions.push_back(UiAction::plain(UiKind::TakeBack)); break;
            case LearnPanelClick::Kind::RunAction:
                if (click.index < lp.actions.size()) actions.push_back(UiAction::learn(lp.actions[click.index]));
                break;
            case LearnPanelClick::Kind::None: break;
        }
        p.hline(cl, cr, y + h + 4.0f, {1.0f, palette_accent_veil()});
        y += h + 10.0f;
    }
    const float room = yc - 16.0f - y;
    // The picture with its caption needs more height when a hint line follows. At the limit of 108
    // the centre sits 40 px below y and the hint line ends at 104, just inside.
    if (view.move_texts.empty() && room < (view.hint_text ? 108.0f : 80.0f)) {
        // A low window leaves the card no room for the picture: only a hint's line, if any.
        if (view.hint_text && room > 0.0f) move_list_panel(ui, {{cl, y}, {cr, yc - 16.0f}}, {}, view.hint_text);
    } else if (view.move_texts.empty()) {
        // A hint asked before the first move still shows, one line under the empty list: in
        // learning mode its first stage is that text alone, with no arrow on the board.
        const float my = (y + yc - 16.0f) / 2.0f - (view.hint_text ? 14.0f : 0.0f), mx = (L + R) / 2.0f;
        paint_icon(p, tex, 17, Rect::from_center_size({mx, my - 18.0f}, {56.0f, 56.0f}),
                   flourish_dim_colour(kChevron.pick()));
        p.text({mx, my + 26.0f}, Align2::center_center(), "Chưa có nước đi", FontId{15.0f}, kMuted.pick());
        if (view.hint_text)
            move_list_panel(ui, {{cl, my + 42.0f}, {cr, std::min(my + 64.0f, yc - 16.0f)}}, {}, view.hint_text);
    } else {
        move_list_panel(ui, {{cl, y}, {cr, yc - 16.0f}}, play_move_rows(view.move_texts), view.hint_text);
    }
    // Runs after the panel's list, so an item clicked above opens its sheet in this same frame.
    if (home.learn_sheet_open) {
        bool closed = true;
        // The panel can disappear while its sheet is open. `closed` then stays true, so the sheet
        // is shut below and LearnSheet false is sent.
        if (!view.learn_panel) {
            take_sheet_opened_flag(ui.ctx(), "learn-sheet");
        } else {
            LearnSheetResult r = learn_sheet(ui.ctx(), *view.learn_panel, home.learn_sheet_row);
            if (r.action) actions.push_back(UiAction::learn(std::move(*r.action)));
            closed = r.close;
        }
        if (closed) {
            home.learn_sheet_open = false;
            actions.push_back(UiAction::flag(UiKind::LearnSheet, false));
        }
    }

    // Commands.
    const CommandLayout cmd{L, (R - L - 8.0f) / 2.0f, yc + 8.0f, column.row};
    const bool move_now = play_move_now_offered(view);
    if (play_action_button(cmd, ui, tex, 0, move_now ? "Đi ngay" : "Gợi ý", 16, !over))
        actions.push_back(UiAction::plain(move_now ? UiKind::MoveNow : UiKind::Hint));
    if (play_action_button(cmd, ui, tex, 1, view.paused ? "Tiếp tục" : "Tạm dừng", view.paused ? 20 : 19, !over))
        actions.push_back(UiAction::plain(view.paused ? UiKind::Resume : UiKind::Pause));
    // Saving depends on there being a move, not on the game still running, so a finished game can
    // be saved too.
    if (play_action_button(cmd, ui, tex, 2, "Lưu ván", 26, view.move_count != 0))
        actions.push_back(UiAction::plain(UiKind::SaveGame));
    const Rect fresh = Rect::from_min_size({L, column.fresh_top}, {R - L, column.fresh});
    if (round_glyph_button(ui, tex, fresh, "Ván mới", 29, 0, true).clicked) {
        // With no moves yet, or with the game over, no running game would be lost and the restart
        // is immediate. Otherwise the request is parked in replace_pending, and the question
        // further down picks it up in this frame.
        if (view.move_count == 0 || over)
            actions.push_back(UiAction::plain(UiKind::RestartGame));
        else
            home.replace_pending = NewGameConfirm{};
    }

    // Notice chip.
    if (view.notice) {
        const float tw = text_size(ui.ctx().fonts(), *view.notice, FontId{12.0f}).x;
        const Rect chip = Rect::from_min_size({x0 + 16.0f, y0 + 66.0f}, {tw + 20.0f, 24.0f});
        p.rect(chip, CornerRadius::same(4), palette_ink_medium(), {1.0f, palette_accent_veil()});
        p.text(chip.center(), Align2::center_center(), *view.notice, FontId{12.0f}, kAccent.pick());
    }

    // Pause menu.
    const bool pending = !std::holds_alternative<std::monostate>(home.replace_pending);
    if (!over && view.paused && !pending) {
        overlay_window(ui, "play-pause", rect, [&](Ui& top) {
            // Four rows every 62 px from 8 px in need 246 px of content; a card of 330 would
            // leave 228 and run the last row over its frame, so it is as tall as its rows.
            const Rect c = modal_card(top, rect, {420.0f, 78.0f + 8.0f + 3.0f * 62.0f + 52.0f + 24.0f}, "Tạm dừng");
            struct Row {
                const char* label;
                GlyphTone tone;
                std::uint8_t icon;
            };
            const Row rows[] = {{"Tiếp tục", 0, 20}, {"Lưu ván", 1, 26}, {"Ván mới", 1, 29}, {"Về trang chủ", 1, 0}};
            for (int i = 0; i < 4; ++i) {
                const Rect r = Rect::from_min_size({c.min.x, c.min.y + 8.0f + 62.0f * float(i)}, {c.width(), 52.0f});
                // Several labels here repeat those of the side card's buttons, which are drawn in
                // the same frame; the numbered name tells the rows apart.
                if (!round_glyph_button(top, tex, r, rows[i].label, rows[i].icon, rows[i].tone, true,
                                        fmt::format("pause-{}", i))
                         .clicked)
                    continue;
                if (i == 0) actions.push_back(UiAction::plain(UiKind::Resume));
                if (i == 1) actions.push_back(UiAction::plain(UiKind::SaveGame));
                // Unlike the side card's button, this row asks even when no move has been played.
                if (i == 2) home.replace_pending = NewGameConfirm{};
                if (i == 3) actions.push_back(UiAction::plain(UiKind::GoHome));
            }
        });
    }

    // New-game question.
    if (std::holds_alternative<NewGameConfirm>(home.replace_pending)) {
        const std::uint8_t answer = confirm_dialog(
            home, ui, rect, "Bắt đầu ván mới?",
            "Ván đang chơi sẽ kết thúc. Hãy lưu ván trước nếu muốn chơi tiếp sau này.", "Ván mới");
        // 0 cancels and 1 confirms; another value leaves the question pending for the next frame.
        // Both answers clear replace_pending, or the question would return.
        if (answer == 0) home.replace_pending = std::monostate{};
        if (answer == 1) {
            home.replace_pending = std::monostate{};
            actions.push_back(UiAction::plain(UiKind::RestartGame));
        }
    }

    // Result.
    const std::optional<Rect> card =
        over && view.play_hidden == 2 ? result_card_rect(home.screen_rect, view.banner_pos, view.board_top) : std::nullopt;
    if (over && (view.play_hidden == 0 || !card)) {
        // The middle of the area left of the side panel. On a page 1600 wide with a panel of 400
        // it is 592, so the buttons span 382 to 582 and 602 to 802.
        const float cx = (x0 + x1) / 2.0f - (pw + 16.0f) / 2.0f;
        const Rect again{{cx - 210.0f, y1 - 142.0f}, {cx - 10.0f, y1 - 90.0f}};
        const Rect go_home{{cx + 10.0f, y1 - 142.0f}, {cx + 210.0f, y1 - 90.0f}};
        // The side card already shows a button with this label, so this one gets its own name.
        if (round_glyph_button(ui, tex, again, "Ván mới", 29, 2, true, "result-new").clicked)
            actions.push_back(UiAction::plain(UiKind::RestartGame));
        if (round_glyph_button(ui, tex, go_home, "Về trang chủ", 0, 1, true, "result-home").clicked)
            actions.push_back(UiAction::plain(UiKind::GoHome));
    } else if (card) {
        result_card(ui, home, view, *card, actions);
    }
    bottom_toast(ui, rect, view);
    return actions;
}

}  // namespace velqa::screens

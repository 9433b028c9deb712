/*
 * Draws the controls and surfaces that screens share: icon buttons, front windows, modal cards,
 * breadcrumbs, a toast, backdrops and text inputs, with a few catalogue and cover helpers beside
 * them. Most painting branches on the light or dark theme, and the dark buttons prefer atlas
 * frames but fall back to plain rectangles. The pieces stack: confirm_dialog opens an overlay
 * window, paints a modal card in it and puts two glyph buttons on top. Results are per frame, so a
 * caller acts on a click in the frame that returns it. The text inputs edit the caller's string in
 * place through ImGui's resize callback.
 */
#include "velqa-screens/common/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "velqa-app/study/learn_panel.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-ui/text.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::apply_dialog_content_style;
using ui::Color32;
using ui::CornerRadius;
using ui::dialog_header;
using ui::DialogStyle;
using ui::find_nav_icon;
using ui::FontAtlas;
using ui::FontId;
using ui::Galley;
using ui::Insets;
using ui::is_liquid_light;
using ui::kAtlasFramePanel;
using ui::kAtlasFrameRed;
using ui::kTransparent;
using ui::NavIcon;
using ui::opaque;
using ui::paint_atlas_image;
using ui::paint_card_panel;
using ui::paint_icon_fit;
using ui::paint_screen_backdrop;
using ui::Painter;
using ui::palette_accent_veil;
using ui::palette_ink;
using ui::palette_ink_strong;
using ui::PathShape;
using ui::premultiplied;
using ui::radius_of;
using ui::Rect;
using ui::rect_gradient_mesh;
using ui::Response;
using ui::Sense;
using ui::Stroke;
using ui::StrokeKind;
using ui::text_size;
using ui::TextWrap;
using ui::theme_atlas_textures;
using ui::ThemePair;
using ui::ThemeTexture;
using ui::ThemeTextures;
using ui::Ui;
using ui::Vec2;
using ui::white_alpha;
using ui::WidgetRole;

namespace {

// The resolved look of a button for one tone, theme and pointer state.
struct GlyphColours {
    Color32 fill;
    Stroke stroke;
    Color32 text;
};

// Pressed is tested before hovered, so a held button shows its pressed fill although the pointer
// is also over it. The default branches take tone 4 and any value not listed: no fill while idle,
// and a text colour that changes on hover.
GlyphColours glyph_colours(GlyphTone tone, bool light, bool hovered, bool pressed) {
    const bool active = hovered || pressed;
    if (light) {
        switch (tone) {
            case 0:
            case 2:
                return {pressed   ? opaque(29, 106, 84)
                        : hovered ? opaque(42, 132, 103)
                                  : opaque(35, 115, 91),
                        {1.0f, white_alpha(144)},
                        opaque(255, 255, 255)};
            case 1:
                return {pressed   ? opaque(255, 255, 255)
                        : hovered ? white_alpha(242)
                                  : white_alpha(204),
                        {1.0f, hovered ? opaque(35, 115, 91) : palette_accent_veil()},
                        opaque(24, 61, 52)};
            case 3:
                return {active ? opaque(251, 211, 205) : opaque(253, 230, 226),
                        {1.0f, opaque(240, 183, 174)},
                        opaque(163, 35, 26)};
            default:
                return {
                    active ? white_alpha(128) : kTransparent, {}, hovered ? opaque(29, 106, 84) : opaque(24, 61, 52)};
        }
    }
    switch (tone) {
        case 0:
            return {pressed   ? opaque(31, 74, 60)
                    : hovered ? opaque(28, 68, 55)
                              : opaque(23, 56, 46),
                    {1.6f, opaque(219, 192, 124)},
                    opaque(240, 217, 156)};
        case 1:
            return {pressed   ? premultiplied(42, 64, 52, 240)
                    : hovered ? premultiplied(33, 55, 45, 240)
                              : palette_ink(),
                    {1.0f, hovered ? opaque(219, 192, 124) : palette_accent_veil()},
                    opaque(239, 230, 207)};
        // The fill is transparent because round_glyph_button paints a gradient for this tone in
        // the dark theme; just the text colour is used from here.
        case 2: return {kTransparent, {}, opaque(29, 34, 20)};
        case 3:
            return {active ? premultiplied(90, 34, 30, 240) : premultiplied(62, 27, 24, 224),
                    {1.0f, opaque(208, 98, 85)},
                    opaque(240, 180, 168)};
        default:
            return {active ? premultiplied(200, 169, 98, 34) : kTransparent,
                    {},
                    hovered ? opaque(240, 217, 156) : opaque(239, 230, 207)};
    }
}

// A disabled colour: its channels scaled, at a fixed alpha.
Color32 dimmed(Color32 c, bool light) {
    // Nothing to dim, and the division below needs a non-zero alpha.
    if (c.a == 0) return c;
    // The factor matches the fixed alpha at the end: 0.6 of 255 is 153 and 0.45 of 255 is about
    // 115. Scaling the unmultiplied channel by it therefore yields a channel premultiplied for
    // that alpha: opaque white in the light theme becomes 153 in all four channels.
    const float k = light ? 0.6f : 0.45f;
    const float un = 255.0f / float(c.a);  // back to unmultiplied first
    auto ch = [&](std::uint8_t v) { return std::uint8_t(std::clamp(std::lround(float(v) * un * k), 0l, 255l)); };
    return premultiplied(ch(c.r), ch(c.g), ch(c.b), light ? 153 : 115);
}

// The ring sits outside the rectangle with a gap of 2, so it stays visible against the button's
// own outline.
void focus_ring(Painter& p, const Response& r) {
    if (r.has_focus)
        p.rect_stroke(r.rect.expand(2.0f), CornerRadius::same(5), {2.0f, home_heading.pick()}, StrokeKind::Outside);
}

float text_width(Ui& ui, std::string_view s, FontId font) { return text_size(ui.ctx().fonts(), s, font).x; }

}  // namespace

// The light theme rounds up to half the height, with a cap by tone: at height 48, tone 0 gets 24
// and the others 22. Heights up to 44 give a full pill for every tone. The dark theme has a fixed
// small corner.
float glyph_button_radius(GlyphTone tone, float height, bool light) {
    if (!light) return 4.0f;
    return std::min(height / 2.0f, tone == 0 ? 44.0f : 22.0f);
}
float glyph_button_font_size(float height) { return height < 55.0f ? 15.0f : 18.0f; }
// The icon follows the height within limits: 48 gives about 29.8, while 30 would give 18.6 and is
// raised to 20, and 60 would give 37.2 and is cut to 32.
float glyph_button_icon_size(float height) { return std::clamp(0.62f * height, 20.0f, 32.0f); }

// The icon sheet has 8 columns and 5 rows, numbered row by row, so cells 0 to 39 lie inside it.
// Cell 9 is column 1, row 1: from (0.125, 0.2) to (0.25, 0.4).
Rect icon_cell_uv(std::uint8_t cell) {
    const float c = float(cell % 8), r = float(cell / 8);
    return {{c / 8.0f, r / 5.0f}, {(c + 1.0f) / 8.0f, (r + 1.0f) / 5.0f}};
}

// Takes its input first and paints afterwards, so the colours match the pointer state of the same
// frame. The rectangle is the caller's: the button is placed by it and not by the layout cursor.
Response round_glyph_button(Ui& ui, const ThemeTextures& textures, Rect rect, std::string_view label,
                            std::uint8_t icon_cell, GlyphTone tone, bool enabled, std::string_view name) {
    const bool light = is_liquid_light();
    // An icon-only button has no label, so its name supplies both the id and the listed text. With
    // both empty, a common fallback id is used, so two such buttons in one id scope would share
    // it.
    const std::string_view key = label.empty() ? name : label;
    // Read outside the disabled pair, because BeginDisabled lowers the style's alpha itself; the
    // painter below applies its own half instead, and the two must not multiply.
    const float base_alpha = ImGui::GetStyle().Alpha;
    ImGui::BeginDisabled(!enabled);
    Response r = ui.interact(rect, ui.id_of(key.empty() ? "##glyph-button" : key),
                             enabled ? Sense::clicks() : Sense::hover(), key, WidgetRole::Button);
    ImGui::EndDisabled();
    // Clears the state so that a disabled button is painted as idle, shows no focus ring and
    // cannot report a click to the caller.
    if (!enabled) r.hovered = r.pressed = r.clicked = r.has_focus = false;
    Painter p = ui.painter();
    p.set_opacity(enabled ? base_alpha : base_alpha * 0.5f);
    GlyphColours c = glyph_colours(tone, light, r.hovered, r.pressed);
    if (!enabled) {
        c.fill = dimmed(c.fill, light);
        c.stroke.color = dimmed(c.stroke.color, light);
        c.text = dimmed(c.text, light);
    }
    const float h = rect.height();
    const CornerRadius radius = radius_of(glyph_button_radius(tone, h, light));
    if (light) {
        // Painted before the button body, which covers all but the lower edge of this offset
        // shadow.
        if (enabled && (tone == 0 || tone == 2))
            p.rect_filled(rect.expand(1.0f).translate({0.0f, 3.0f}), radius, premultiplied(35, 115, 91, 64));
        p.rect(rect, radius, c.fill, c.stroke);
    } else if (tone == 2) {
        rect_gradient_mesh(p, rect.shrink(1.0f), opaque(240, 217, 156), opaque(195, 154, 76));
        p.rect_stroke(rect, radius, {2.0f, opaque(122, 90, 34)});
        p.rect_stroke(rect.shrink(2.0f), radius, {1.0f, opaque(255, 240, 192)});
    } else {
        const auto atlases = theme_atlas_textures();
        // Tone 4 carries no frame until the pointer is on it; while idle it falls through to the
        // plain rectangle below.
        const bool quiet_idle = tone == 4 && !(r.hovered || r.pressed);
        const ThemeTexture* frame = nullptr;
        if (atlases && !quiet_idle) frame = tone == 0 ? &(*atlases)[kAtlasFramePanel] : &(*atlases)[kAtlasFrameRed];
        // Tests both that a frame was chosen and that its texture is present. If either fails, the
        // button is still drawn, from the fill and stroke of glyph_colours.
        if (frame && *frame) {
            if (tone == 0) {
                // Scales the frame's borders with the button: at height 48, k is about 0.145,
                // giving borders of 34.8 at the sides and 17.4 at top and bottom. The top and
                // bottom borders together take about 73% of the height, so they do not meet.
                const float k = 1.1f * h / 364.0f;
                paint_atlas_image(p, *frame, rect, Insets{240, 120, 240, 120},
                                  Insets{240 * k, 120 * k, 240 * k, 120 * k}, true, opaque(255, 255, 255));
            } else {
                // Borders of 10 on a low button (a 20-px tab) meet in its middle, and the
                // frame's beads then run through the label: at most a quarter of the height.
                paint_atlas_image(p, *frame, rect, Insets::same(24), Insets::same(std::min(10.0f, h / 4.0f)), true,
                                  tone == 3 ? opaque(255, 150, 140) : opaque(255, 255, 255));
            }
            // The framed path does not use c.fill, so pressed and hovered are shown by a dark or a
            // warm veil over the picture.
            if (enabled && r.pressed)
                p.rect_filled(rect.shrink(3.0f), radius, premultiplied(0, 0, 0, 56));
            else if (enabled && r.hovered)
                p.rect_filled(rect.shrink(3.0f), radius, premultiplied(255, 226, 154, 30));
        } else {
            p.rect(rect, radius, c.fill, c.stroke);
        }
    }
    // Icon, 8 points, label: centred together.
    const FontId font{glyph_button_font_size(h)};
    // Without a loaded icon texture the width and gap of the icon become zero, and the label is
    // centred alone.
    const bool has_icon = icon_cell != kNoIcon && textures.icons;
    const float icon = has_icon ? glyph_button_icon_size(h) : 0.0f;
    Galley g = p.layout(label.substr(0, label.find("##")), font, 0.0f, TextWrap::None);
    const float gap = has_icon && g.size.x > 0.0f ? 8.0f : 0.0f;
    const float total = icon + gap + g.size.x;
    // With an icon of 30, the gap of 8 and a label 60 wide, the total is 98 and drawing starts 49
    // left of the centre.
    float x = rect.center().x - total / 2.0f;
    if (has_icon) {
        p.image(textures.icons.id(), Rect::from_center_size({x + icon / 2.0f, rect.center().y}, {icon, icon}),
                icon_cell_uv(icon_cell), c.text);
        x += icon + gap;
    }
    if (g.size.x > 0.0f) p.galley({x, rect.center().y - g.size.y / 2.0f}, std::move(g), c.text);
    if (enabled) focus_ring(p, r);
    return r;
}

namespace {

// Opens a bare ImGui window at exactly the given rectangle and runs the content in it with its own
// Ui. The window's identity comes from the name, and ImGui appends to a window begun twice in a
// frame, so overlays shown together need different names.
void front_window(Ui& ui, std::string_view name, Rect rect, ImGuiWindowFlags extra,
                  const std::function<void(Ui&)>& content) {
    const std::string id = "##overlay/" + std::string(name);
    ImGui::SetNextWindowPos({rect.min.x, rect.min.y});
    ImGui::SetNextWindowSize({rect.width(), rect.height()});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    ImGui::Begin(id.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | extra);
    // Begin has already taken the padding, so it is undone here and does not reach child windows
    // or popups opened by the content.
    ImGui::PopStyleVar();
    // Not while a menu is open: the menu, opened from here, has to stay in front of it.
    if (GImGui->OpenPopupStack.empty()) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ui.ctx().note_area(name);
    Ui inner(ui.ctx());
    content(inner);
    // ImGui requires End after every Begin, whatever Begin returned.
    ImGui::End();
}

}  // namespace

void overlay_window(Ui& ui, std::string_view name, Rect rect, const std::function<void(Ui&)>& content) {
    front_window(ui, name, rect, 0, content);
}

// Unlike overlay_window, it does not take the focus when it appears, so a text field that opens it
// can go on receiving the keyboard.
void field_popup_window(Ui& ui, std::string_view name, Rect rect, const std::function<void(Ui&)>& content) {
    front_window(ui, name, rect, ImGuiWindowFlags_NoFocusOnAppearing, content);
}

// Keeps a margin of at least 16 on each side: in an area of 400 x 600, a wanted 460 x 290 becomes
// 368 x 290. An area smaller than the margins gives a size of zero, not a negative one.
Rect modal_card_rect(Rect area, Vec2 wanted) {
    const Vec2 size{std::min(wanted.x, area.width() - 32.0f), std::min(wanted.y, area.height() - 32.0f)};
    return Rect::from_center_size(area.center(), {std::max(0.0f, size.x), std::max(0.0f, size.y)});
}

// Two lines with a small diamond between them. The lines stop 7 from the centre and the diamond
// reaches 3.5, so half has to be larger than 7 for the lines to run outwards.
void title_ornament(Painter& p, float cx, float y, float half) {
    const Stroke s{1.0f, palette_accent_veil()};
    p.hline(cx - half, cx - 7.0f, y, s);
    p.hline(cx + 7.0f, cx + half, y, s);
    p.add(PathShape{{{cx, y - 3.5f}, {cx + 3.5f, y}, {cx, y + 3.5f}, {cx - 3.5f, y}}, true, home_chevron.pick(), {}});
}

// Veils the whole area, paints the centred card with its title and ornament, and returns the space
// left for content. A full 460 x 290 card leaves 404 x 188.
Rect modal_card(Ui& ui, Rect area, Vec2 wanted, std::string_view title) {
    Painter p = ui.painter();
    p.rect_filled(area, {}, premultiplied(12, 21, 18, 184));
    const Rect card = modal_card_rect(area, wanted);
    paint_card_panel(p, card, true);
    p.text({card.center().x, card.min.y + 36.0f}, Align2::center_center(), title, heading_font(26.0f),
           home_heading.pick());
    title_ornament(p, card.center().x, card.min.y + 62.0f, 80.0f);
    return {{card.min.x + 28.0f, card.min.y + 78.0f}, {card.max.x - 28.0f, card.max.y - 24.0f}};
}

// Returns 0 for cancel, 1 for confirm and 2 while there is no decision. It keeps no state of its
// own: the caller draws it again on each frame it should stay open and stops after an answer.
std::uint8_t confirm_dialog(HomeState& state, Ui& ui, Rect area, std::string_view title, std::string_view text,
                            std::string_view confirm_label) {
    std::uint8_t answer = 2;
    overlay_window(ui, "confirm-dialog", area, [&](Ui& top) {
        const Rect content = modal_card_rect(area, {460.0f, 290.0f});
        // These insets repeat the ones modal_card uses for its return value; change them together,
        // or the buttons and the text will no longer line up.
        const Rect inner{{content.min.x + 28.0f, content.min.y + 78.0f},
                         {content.max.x - 28.0f, content.max.y - 24.0f}};
        // Two equal buttons with 12 between them: an inner width of 404 gives 196 each.
        const float w = (inner.width() - 12.0f) / 2.0f;
        const Rect cancel{{inner.min.x, inner.max.y - 48.0f}, {inner.min.x + w, inner.max.y}};
        const Rect confirm{{cancel.max.x + 12.0f, cancel.min.y}, {inner.max.x, inner.max.y}};
        // Paints the veil and the card, so it has to come before the text and the buttons that lie
        // on them.
        const Rect c = modal_card(top, area, {460.0f, 290.0f}, title);
        Painter p = top.painter();
        p.galley({c.min.x, c.min.y + 4.0f}, p.layout(text, FontId{15.0f}, c.width(), TextWrap::Wrap), home_body.pick());
        const bool no = round_glyph_button(top, state.textures, cancel, "Hủy", kNoIcon, 1, true).clicked;
        const bool yes = round_glyph_button(top, state.textures, confirm, confirm_label, kNoIcon, 3, true).clicked;
        // Cancel is checked first and wins if both were to report a click in one frame.
        answer = no ? 0 : yes ? 1 : 2;
    });
    return answer;
}

// For callers that need to know that a crumb was clicked, but not which one.
bool chevron_link_button(Ui& ui, const ThemeTextures& textures, Vec2 start,
                         const std::vector<std::string_view>& crumbs, bool on_dark_veil) {
    return chevron_link_choice(ui, textures, start, crumbs, on_dark_veil).has_value();
}

// Returns the index of the clicked crumb. The last crumb stands for the current page and is plain
// text, so a trail with a single crumb or none has no result.
std::optional<std::size_t> chevron_link_choice(Ui& ui, const ThemeTextures& textures, Vec2 start,
                                               const std::vector<std::string_view>& crumbs, bool on_dark_veil) {
    Painter p = ui.painter();
    // Over the dark veil the light theme's dark inks vanish: the trail takes the dark theme's.
    const auto ink = [&](const ThemePair& pair) { return on_dark_veil ? pair.dark : pair.pick(); };
    const FontId font{14.0f};
    float x = start.x;
    const float cy = start.y + 14.0f;
    if (textures.icons)
        p.image(textures.icons.id(), Rect::from_center_size({x + 9.0f, cy}, {18.0f, 18.0f}), icon_cell_uv(9),
                ink(home_muted));
    // Leaves room for the icon, 18 wide, and a gap of 22, whether or not the texture is loaded, so
    // the text does not shift once it arrives.
    x += 18.0f + 22.0f;
    std::optional<std::size_t> clicked;
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
        const float w = text_width(ui, crumbs[i], font);
        const bool last = i + 1 == crumbs.size();
        if (last) {
            p.text({x, cy}, Align2::left_center(), crumbs[i], font, ink(home_heading));
            break;
        }
        // The leading icon belongs to the first crumb: it is no control of its own.
        const Rect r{{i == 0 ? start.x : x, start.y}, {x + w, start.y + 28.0f}};
        // The id is built from the crumb's text, so clickable crumbs of one trail need different
        // texts.
        const std::string label = std::string(crumbs[i]) + "##crumb";
        const Response resp = ui.interact(r, ui.id_of(label), Sense::clicks(), label, WidgetRole::Button);
        p.text({x, cy}, Align2::left_center(), crumbs[i], font, resp.hovered ? ink(home_body) : ink(home_muted));
        focus_ring(p, resp);
        if (resp.clicked && !clicked) clicked = i;
        x += w + 10.0f;
        // The painted rectangle gives the true width of the sign, and the next crumb starts 18
        // after it. With a start of 0 and a first crumb 50 wide, the text runs from 40 to 90 and
        // the sign begins at 100.
        const Rect chev = p.text({x, cy}, Align2::left_center(), ">", FontId{13.0f}, ink(home_chevron));
        x = chev.max.x + 18.0f;
    }
    return clicked;
}

void bottom_toast(Ui& ui, Rect rect, const HomeView& view) {
    if (!view.toast) return;
    const FontId font{14.0f};
    // Adds 20 on each side of the text, but keeps 16 free at the edges of the given rectangle.
    const float w = std::min(text_width(ui, *view.toast, font) + 40.0f, rect.width() - 32.0f);
    const Rect r = Rect::from_center_size({rect.center().x, rect.max.y - 40.0f}, {w, 36.0f});
    // Over the page's own windows (the learning page's cards are in a scrolled child window).
    Painter p = ui.ctx().layer_painter({ui::Order::Foreground, ui::make_id("bottom-toast", "notice")});
    p.rect(r, CornerRadius::same(4), palette_ink_strong(), {1.0f, home_chevron.pick()});
    // A notice wider than the capped box is cut at both ends, since the text stays centred and is
    // clipped to the box.
    p.with_clip_rect(r).text(r.center(), Align2::center_center(), *view.toast, font, home_body.pick());
}

void page_backdrop(const HomeState& state, Ui& ui, Rect rect) {
    Painter p = ui.painter();
    Rect r = rect;
    // In the dark theme the top 72 are left unpainted by the backdrop.
    if (!is_liquid_light()) r.min.y += 72.0f;
    // Intersecting with the current clip keeps the picture inside the surrounding window, while
    // the full rectangle is still passed on for its placement.
    Painter clipped = p.with_clip_rect(r.intersect(p.clip_rect()));
    paint_screen_backdrop(state.textures, clipped, r, {0.5f, 0.3f}, 0.3f);
}

// A name that is not in the list draws nothing. The white tint leaves the icon's own colours
// unchanged.
void paint_named_icon(std::span<const NavIcon> icons, Painter& p, std::string_view name, Rect rect) {
    if (const NavIcon* icon = find_nav_icon(icons, name))
        paint_icon_fit(p, icon->texture, rect.center(), rect.size(), opaque(255, 255, 255));
}

// A value of 0 selects the first picture and any other value the second, in both themes.
void paint_home_card_art(const HomeState& state, Painter& p, int which, Rect rect) {
    if (is_liquid_light()) {
        paint_named_icon(state.textures.nav_icons, p, which == 0 ? "thu-vien" : "soan-pho", rect);
        return;
    }
    const ThemeTexture& art = which == 0 ? state.textures.book : state.textures.brush;
    paint_icon_fit(p, art, rect.center(), rect.size(), opaque(255, 255, 255));
}

// The position is the left end of the text at its vertical middle. The shadow, 2 lower and drawn
// first so that it lies beneath, appears in the dark theme alone.
void paint_shadowed_text(Painter& p, Vec2 pos, std::string_view text, FontId font, Color32 colour) {
    if (!is_liquid_light())
        p.text({pos.x, pos.y + 2.0f}, Align2::left_center(), text, font, premultiplied(32, 20, 4, 208));
    p.text(pos, Align2::left_center(), text, font, colour);
}

void centered_column(Ui& ui, Rect rect, const std::function<void(Ui&)>& content) {
    // Remembered because placing and ending the child window moves the parent's cursor; restoring
    // it lets the caller's layout continue as if the column took no space.
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({rect.min.x, rect.min.y});
    ImGui::BeginChild(ui.id_of("##centered-column"), {rect.width(), rect.height()}, false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    Ui inner(ui.ctx());
    inner.with_max_width(rect.width(), content);
    ImGui::EndChild();
    ImGui::SetCursorScreenPos(saved);
}

// One free video is enough. Otherwise something must already be in the user's content, or be a
// complete item while the store tab is available. A listing with just one complete, unowned course
// thus gives false when that tab is not available.
bool has_available_courses(const app::CatalogListing& l) {
    if (!l.free_videos.empty()) return true;
    const bool store = app::store_tab_available(l);
    auto group = [&](const app::CatalogCourseEntry& e) {
        return e.in_your_content || (store && app::catalog_item_is_complete(e));
    };
    auto pack = [&](const app::CatalogRecordPack& p) { return p.in_your_content || (store && record_pack_is_complete(p)); };
    return std::ranges::any_of(l.courses, group) || std::ranges::any_of(l.video_books, group) ||
           std::ranges::any_of(l.record_packs, pack);
}

// Returns one key per call and leaves the iterator behind it, so a later call goes on from there.
// For keys a, b, c with a already in the store, the first call returns b and the next one looks at
// c. The iterator and the end must belong to the same vector, and changing that vector between
// calls can invalidate them.
std::optional<std::string> next_missing_cover(std::vector<std::string>::const_iterator& it,
                                              std::vector<std::string>::const_iterator end,
                                              const std::set<std::string, std::less<>>& store,
                                              const std::map<std::string, ThemeTexture>& loaded) {
    while (it != end) {
        // Advances before the test, so a skipped key is not looked at again and the loop always
        // makes progress.
        const std::string& key = *it++;
        if (!store.contains(key) && !loaded.contains(key)) return key;
    }
    return std::nullopt;
}

void dialog_body(Ui& ui, std::string_view title, const std::function<void(Ui&)>& content) {
    apply_dialog_content_style(ui, DialogStyle::Full);
    dialog_header(ui, title, true);
    content(ui);
}

std::string learn_sheet_text(const TextWidth& width, std::string_view text, float max_width) {
    return app::learn_sheet_text(width, text, max_width);
}

// Supplies the width measurement from the font atlas, so max_width is in the units of the given
// font at its size.
std::string learn_sheet_text(const FontAtlas& fonts, std::string_view text, FontId font, float max_width) {
    return app::learn_sheet_text([&](std::string_view s) { return text_size(fonts, s, font).x; }, text, max_width);
}

namespace {

// ImGui calls this when the edited text needs a different buffer length. BufTextLen excludes the
// terminator, which std::string keeps by itself.
int grow_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(data->UserData);
        s->resize(std::size_t(data->BufTextLen));
        // Resizing may move the string's storage, so ImGui must be given the new pointer;
        // otherwise it would go on writing to the old one.
        data->Buf = s->data();
    }
    return 0;
}

// Common body of the text inputs. The id is made from the hint, so two inputs with the same hint
// in one ImGui id scope would be taken for the same field. The extra flags apply to the
// single-line form.
Response text_edit(Ui& ui, std::string& text, std::string_view hint, bool multi, ImGuiInputTextFlags flags = 0) {
    const std::string id = "##text-" + std::string(hint);
    const ImGuiID iid = ImGui::GetID(id.c_str());
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {12.0f, 12.0f});
    const float width = ui.available_width();
    const Vec2 at = ui.cursor();
    bool changed = false;
    const std::string hint_z(hint);
    if (multi) {
        // Four lines of text plus the padding of 12 above and below.
        const float h = ImGui::GetTextLineHeight() * 4.0f + 24.0f;
        // ImGui's buffer size includes the terminator, hence the added one. The string's address
        // goes along as user data for grow_string.
        changed = ImGui::InputTextMultiline(id.c_str(), text.data(), text.capacity() + 1, {width, h},
                                            ImGuiInputTextFlags_CallbackResize, grow_string, &text);
        // The multi-line input has no hint of its own, so it is painted over the empty field,
        // offset by the same 12 as the frame padding, and disappears as soon as the field is being
        // edited.
        if (text.empty() && !ImGui::IsItemActive())
            ui.painter().text({at.x + 12.0f, at.y + 12.0f}, Align2::left_top(), hint, FontId{16.0f}, home_muted.pick());
    } else {
        ImGui::SetNextItemWidth(width);
        changed = ImGui::InputTextWithHint(id.c_str(), hint_z.c_str(), text.data(), text.capacity() + 1,
                                           ImGuiInputTextFlags_CallbackResize | flags, grow_string, &text);
    }
    ImGui::PopStyleVar();
    Response r;
    r.id = iid;
    // These queries describe the last ImGui item, so no other item may be submitted between the
    // input and this point.
    r.rect = {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
              {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
    r.changed = changed;
    r.hovered = ImGui::IsItemHovered();
    // Focus here means that the field is being edited. IsItemDeactivated is true just for the
    // frame in which editing ends, so lost_focus has to be read in that frame.
    r.has_focus = ImGui::IsItemActive();
    r.lost_focus = ImGui::IsItemDeactivated();
    // The input is listed under its hint; the text itself is not passed on, which matters for the
    // password field.
    ui.ctx().note_widget({std::string(hint), WidgetRole::TextInput, r.rect, ui.is_enabled(), false, iid});
    return r;
}

}  // namespace

Response themed_text_field(Ui& ui, std::string& text, std::string_view hint) {
    return text_edit(ui, text, hint, false);
}
Response themed_text_area(Ui& ui, std::string& text, std::string_view hint) { return text_edit(ui, text, hint, true); }
// The flag masks the characters on screen; the caller's string still receives the text as typed.
Response themed_password_field(Ui& ui, std::string& text, std::string_view hint) {
    return text_edit(ui, text, hint, false, ImGuiInputTextFlags_Password);
}

}  // namespace velqa::screens

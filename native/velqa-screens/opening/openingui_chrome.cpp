/*
 * Draws the opening trainer's chrome in immediate mode: a button registers its rectangle with the
 * toolkit, paints itself from the response it gets back, and returns whether it was clicked.
 * Nothing is kept between calls; the theme is asked again on each paint. A toolbar label decides
 * both whether the caption is indented and which icon fills that room, through one lookup table.
 * The tree miniature is recursive: leaf counts divide the width among siblings, and counting,
 * depth and drawing share one cap on children, so the space reserved matches what is drawn.
 */
#include "velqa-screens/opening/openingui_chrome.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::hover_text;
using ui::is_liquid_light;
using ui::opaque;
using ui::paint_screen_backdrop;
using ui::paint_theme_frame_panel;
using ui::Painter;
using ui::palette_ink;
using ui::palette_ink_strong;
using ui::PathShape;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::Stroke;
using ui::StrokeKind;
using ui::theme_gold;
using ui::ThemeTexture;
using ui::ThemeTextures;
using ui::Ui;
using ui::Vec2;
using ui::white_alpha;
using ui::WidgetRole;

namespace {

constexpr float kIconStroke = 1.8f;
// Children beyond the fourth are neither counted nor drawn in the miniature.
constexpr std::size_t kPreviewChildren = 4;

// The jade-dark colour comes first here, the reverse of the (liquid-light, jade-dark) order of the
// `ThemePair` constants; swapping the arguments still compiles and exchanges the themes.
Color32 pick(Color32 jade, Color32 light) { return is_liquid_light() ? light : jade; }
// The trainer's gold (jade-dark) or green (liquid-light).
Color32 chrome_accent() { return pick(opaque(224, 183, 108), opaque(35, 115, 91)); }

// The path stays open and has no fill, so a chevron or bracket is only its strokes, with no line
// from the last point back to the first.
void polyline(Painter& p, std::initializer_list<Vec2> points, Stroke s) {
    p.add(PathShape{std::vector<Vec2>(points), false, {}, s});
}

// A corner bracket: from (corner + along x) over the corner to (corner + along y).
void bracket(Painter& p, Vec2 corner, float dx, float dy, Stroke s) {
    polyline(p, {{corner.x + dx, corner.y}, corner, {corner.x, corner.y + dy}}, s);
}

// The one place where the cap is applied. Depth, leaf count and drawing must all go through it, or
// the shares of the width would no longer fit the children painted.
std::size_t shown_children(const record::RecordNode& n) { return std::min(n.children.size(), kPreviewChildren); }

}  // namespace

void toolbar_icon(Painter& p, ToolbarIcon kind, Color32 colour, Vec2 c) {
    const Stroke s{kIconStroke, colour};
    const float x = c.x, y = c.y;
    switch (kind) {
        case ToolbarIcon::Back: polyline(p, {{x + 3, y - 8}, {x - 5, y}, {x + 3, y + 8}}, s); return;
        case ToolbarIcon::More:
            for (float dy : {-6.0f, 0.0f, 6.0f}) p.circle({x, y + dy}, 2.0f, colour, {});
            return;
        case ToolbarIcon::Save:
            p.rect_stroke(Rect{{x - 7.5f, y - 8}, {x + 7.5f, y + 8}}, CornerRadius::same(1), s, StrokeKind::Middle);
            p.rect_stroke(Rect{{x - 3.5f, y - 6.5f}, {x + 3.5f, y - 1.5f}}, {}, s, StrokeKind::Middle);
            p.line_segment({x - 4, y + 4}, {x + 4, y + 4}, s);
            return;
        case ToolbarIcon::Expand:
            // Corners sit 7 out from the centre with arms turned 4 back inwards: for sx = -1 the
            // corner is at x - 7 and its arm ends at x - 3.
            for (float sx : {-1.0f, 1.0f})
                for (float sy : {-1.0f, 1.0f}) bracket(p, {x + 7 * sx, y + 7 * sy}, -4 * sx, -4 * sy, s);
            return;
        case ToolbarIcon::Collapse:
            // The opposite of Expand: corners sit 3 from the centre and the arms run 5 outwards,
            // so for sx = -1 from x - 3 to x - 8.
            for (float sx : {-1.0f, 1.0f})
                for (float sy : {-1.0f, 1.0f}) bracket(p, {x + 3 * sx, y + 3 * sy}, 5 * sx, 5 * sy, s);
            return;
        case ToolbarIcon::Eye:
            p.circle(c, 6.0f, {}, s);
            p.circle(c, 2.0f, colour, {});
            p.line_segment({x - 9, y}, {x - 6, y}, s);
            p.line_segment({x + 6, y}, {x + 9, y}, s);
            return;
        case ToolbarIcon::Plus:
            p.line_segment({x - 7, y}, {x + 7, y}, s);
            p.line_segment({x, y - 7}, {x, y + 7}, s);
            return;
        case ToolbarIcon::Bulb:
            p.circle({x, y - 3}, 5.0f, {}, s);
            p.line_segment({x - 3, y + 4}, {x + 3, y + 4}, s);
            p.line_segment({x - 2, y + 7}, {x + 2, y + 7}, s);
            return;
        case ToolbarIcon::Book:
        default:
            p.rect_stroke(Rect{{x - 8, y - 7}, {x + 8, y + 7}}, CornerRadius::same(1), s, StrokeKind::Middle);
            p.line_segment({x, y - 7}, {x, y + 7}, s);
            return;
    }
}

std::optional<ToolbarIcon> toolbar_icon_for_label(std::string_view label) {
    // Matched by exact bytes, so a label reworded at its button loses its icon and its indent
    // until the text here is changed too. The hide and show captions share the Eye, which keeps
    // the icon steady while the button's text toggles.
    static constexpr std::array<std::pair<std::string_view, ToolbarIcon>, 7> kByLabel{{
        {"Lưu", ToolbarIcon::Save},
        {"Mở rộng cây", ToolbarIcon::Expand},
        {"Ẩn mũi tên", ToolbarIcon::Eye},
        {"Hiện mũi tên", ToolbarIcon::Eye},
        {"Thêm nhánh", ToolbarIcon::Plus},
        {"Gợi ý engine", ToolbarIcon::Bulb},
        {"Kỳ phổ thiết bị", ToolbarIcon::Book},
    }};
    for (const auto& [text, icon] : kByLabel)
        if (text == label) return icon;
    return std::nullopt;
}

void paint_trainer_backdrop(const ThemeTextures& atlases, float top_inset, const ThemeTexture& landscape, Painter& p,
                            Rect rect) {
    const bool light = is_liquid_light();
    // Liquid-light takes the theme picture whatever the inset; only jade-dark with no inset
    // reaches the flat fill below.
    if (top_inset > 0.0f || light) {
        paint_screen_backdrop(atlases, p, rect, {0.6f, 0.35f}, light ? 0.62f : 0.6f);
        return;
    }
    p.rect_filled(rect, {}, opaque(4, 28, 25));
    if (landscape) p.image(landscape.id(), rect, Rect{{0.0f, 0.0f}, {1.0f, 1.0f}}, white_alpha(60));
}

void paint_trainer_panel(Painter& p, Rect rect) {
    // Both limits are strict and both must be passed: a panel 150 wide, or one 400 by 100, still
    // gets the plain rounded surface.
    if (rect.width() > 150.0f && rect.height() > 100.0f) {
        p.rect_filled(rect, CornerRadius::same(4), palette_ink_strong());
        paint_theme_frame_panel(p, rect);
        return;
    }
    const bool light = is_liquid_light();
    p.rect_filled(rect, CornerRadius::same(10), light ? palette_ink() : premultiplied(5, 30, 26, 210));
    const Color32 outline = light ? premultiplied(35, 115, 91, 115) : premultiplied(224, 183, 108, 115);
    p.rect_stroke(rect, CornerRadius::same(10), {0.8f, outline});
}

bool chrome_icon_button(Ui& ui, Rect rect, std::string_view label, ToolbarIcon icon) {
    // The prefix keeps these ids apart from `toolbar_button`, which hashes its bare label, so an
    // icon button and a pill may carry the same text.
    const std::uint32_t id = ui.id_of("opening-chrome/" + std::string(label));
    const Response r = ui.interact(rect, id, Sense::clicks(), label, WidgetRole::Button);
    // A suffix from "##" on tells apart buttons with the same visible text and is cut from the
    // tooltip. Without one, `find` gives npos and `substr` keeps the whole label.
    hover_text(ui, r, label.substr(0, label.find("##")));
    Painter p = ui.painter();
    const Color32 colour = chrome_accent();
    toolbar_icon(p, icon, colour, rect.center());
    // The button has no border at rest, so this outline is its only painted sign of hover or
    // keyboard focus.
    if (r.hovered || r.has_focus) p.rect_stroke(rect.shrink(2.0f), CornerRadius::same(6), {1.0f, colour});
    return r.clicked;
}

std::string toolbar_caption(std::string_view label) {
    // The caption is painted centred, so the leading spaces push the visible words right, away
    // from the icon at the left edge.
    return toolbar_icon_for_label(label) ? "    " + std::string(label) : std::string(label);
}

bool toolbar_button(Ui& ui, Rect rect, std::string_view label, bool active) {
    const Response r = ui.interact(rect, ui.id_of(label), Sense::clicks(), label, WidgetRole::Button, active);
    const bool light = is_liquid_light();
    const Color32 fill = active ? chrome_accent() : (light ? palette_ink() : opaque(8, 40, 35));
    const Color32 ink = active ? (light ? opaque(255, 255, 255) : opaque(4, 28, 25))
                               : (light ? opaque(24, 61, 52) : opaque(240, 233, 217));
    Painter p = ui.painter();
    p.rect(rect, CornerRadius::same(8), fill, {0.8f, chrome_accent()});
    p.text(rect.center(), Align2::center_center(), toolbar_caption(label), FontId{13.0f}, ink);
    // The icon takes the caption's ink, not the accent: an active button is filled with the
    // accent, and an icon in that colour would vanish. Its centre is fixed 16 from the left edge
    // whatever the caption's length.
    if (const auto icon = toolbar_icon_for_label(label)) toolbar_icon(p, *icon, ink, {rect.min.x + 16.0f, rect.center().y});
    return r.clicked;
}

unsigned preview_depth(const record::RecordNode& node, unsigned limit) {
    // The limit ends the recursion as well as the picture. A chain of three nodes gives 2 at limit
    // 5 but 1 at limit 1.
    if (limit == 0 || node.children.empty()) return 0;
    unsigned deepest = 0;
    for (std::size_t i = 0; i < shown_children(node); ++i)
        deepest = std::max(deepest, preview_depth(node.children[i], limit - 1));
    return 1 + deepest;
}

unsigned preview_leaves(const record::RecordNode& node, unsigned limit) {
    // A node cut off by the limit counts as one line, like a true leaf, so the result is at least
    // 1 and each drawn child gets some width.
    if (limit == 0 || node.children.empty()) return 1;
    unsigned sum = 0;
    // With one leaf child and one child that has three leaves, limit 2 gives 1 + 3 = 4, while
    // limit 1 gives 1 + 1 = 2.
    for (std::size_t i = 0; i < shown_children(node); ++i) sum += preview_leaves(node.children[i], limit - 1);
    return sum;
}

std::string_view preview_root_glyph(const record::RecordNode& root) {
    // The optional move is tested before it is dereferenced below. The glyphs returned are string
    // literals, so the view outlives the node.
    if (root.children.empty() || !root.children.front().move_san) return "棋";
    std::string_view san = *root.children.front().move_san;
    const auto is_space = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; };
    while (!san.empty() && is_space(san.front())) san.remove_prefix(1);
    std::size_t end = 0;
    while (end < san.size() && !is_space(san[end])) ++end;
    // A move of white space only leaves an empty word, which matches no name and falls through to
    // the default glyph.
    const std::string_view word = san.substr(0, end);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kGlyphs{{
        {"Tướng", "帥"}, {"Sĩ", "仕"}, {"Tượng", "相"}, {"Mã", "馬"}, {"Xe", "車"}, {"Pháo", "炮"}, {"Tốt", "兵"},
    }};
    // The whole word must match, capitals and marks included: "Mã 8 tiến 7" gives "馬", while "mã"
    // gives the default.
    for (const auto& [name, glyph] : kGlyphs)
        if (name == word) return glyph;
    return "棋";
}

void draw_tree_preview(Painter& p, const record::RecordNode& node, unsigned depth_left, bool is_root,
                       std::optional<Vec2> anchor, float left, float right, float y, float step) {
    const bool light = is_liquid_light();
    const Vec2 centre{(left + right) * 0.5f, y};
    if (anchor) {
        const Stroke s{1.4f, theme_gold.pick()};
        // The connector goes down to half height, across, then down to this node. It is painted
        // before the node's own disc, which therefore covers its lower end.
        const float m = (anchor->y + y) * 0.5f;
        p.line_segment(*anchor, {anchor->x, m}, s);
        p.line_segment({anchor->x, m}, {centre.x, m}, s);
        p.line_segment({centre.x, m}, centre, s);
    }
    const Color32 accent = light ? opaque(35, 115, 91) : opaque(219, 192, 124);
    if (is_root) {
        p.circle(centre, 15.0f, opaque(234, 221, 188), {1.5f, accent});
        p.text(centre, Align2::center_center(), preview_root_glyph(node), FontId{17.0f}, opaque(26, 26, 24));
    } else {
        p.circle(centre, 7.0f, accent, {1.0f, opaque(138, 106, 32)});
    }
    if (depth_left == 0 || node.children.empty()) return;
    const std::size_t n = shown_children(node);
    unsigned total = 0;
    // Counted with the same reduced depth that the recursive call receives; a different limit here
    // would reserve room for lines that are never drawn, or too little for those that are.
    for (std::size_t i = 0; i < n; ++i) total += preview_leaves(node.children[i], depth_left - 1);
    const float per_leaf = (right - left) / float(std::max(1u, total));
    float from = left;
    for (std::size_t i = 0; i < n; ++i) {
        // Spans are laid edge to edge. Over 0 to 80 with children of 1 and 3 leaves, a leaf is 20
        // wide: the first child gets 0 to 20 and the second 20 to 80, centred at 50 with its own
        // leaves at 30, 50 and 70.
        const float to = from + per_leaf * float(preview_leaves(node.children[i], depth_left - 1));
        draw_tree_preview(p, node.children[i], depth_left - 1, false, centre, from, to, y + step, step);
        from = to;
    }
}

}  // namespace velqa::screens

/*
 * Supplies the building blocks of the wide pages: a way to run a layout inside a given rectangle,
 * painters for text, check boxes, rows, badges and cards, and the lookup of the focused game. The
 * painters pick their colours from the theme at each call and keep nothing between frames.
 * settled_focus relies on find_row to decide whether a remembered key still names a row of the
 * page.
 */
#include "velqa-screens/library/library_wide_parts.hpp"

#include "velqa-screens/common/widgets.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-ui/text.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::gamma_multiply;
using ui::is_liquid_light;
using ui::paint_card_panel;
using ui::Painter;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::StrokeKind;
using ui::text_size;
using ui::theme_accent;
using ui::theme_on_accent;
using ui::theme_text;
using ui::theme_text_muted;
using ui::Ui;
using ui::Vec2;
using ui::white_alpha;
using ui::WidgetRole;

// Moves the toolkit's cursor to the rectangle, runs `content` in a child window there, then puts
// the cursor back so the surrounding layout goes on as if the region took no room. ImGui needs
// EndChild after BeginChild whatever BeginChild returns, so its result is not tested.
void wide_region(Ui& ui, std::string_view id, Rect rect, const std::function<void(Ui&)>& content) {
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({rect.min.x, rect.min.y});
    // ImGui reads a child size of 0 as "the remaining space" and a negative one as an offset from
    // the far edge, so an empty rectangle is raised to one point.
    ImGui::BeginChild(ui.id_of(std::string("##wide-") + std::string(id)),
                      {std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)}, false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoScrollWithMouse);
    Ui inner(ui.ctx());
    inner.with_max_width(rect.width(), content);
    ImGui::EndChild();
    ImGui::SetCursorScreenPos(saved);
}

Color32 wide_ink() { return theme_text.pick(); }
Color32 wide_muted() { return theme_text_muted.pick(); }
Color32 wide_accent() { return theme_accent.pick(); }
FontId wide_heading_font(float size) { return heading_font(size); }

Rect wide_text(Painter& p, Vec2 anchor, Align2 align, std::string_view text, float size, Color32 colour) {
    return p.text(anchor, align, text, FontId{size}, colour);
}

// Only reports the click; `ticked` is an input, so the caller has to flip its own value.
bool wide_check_box(Ui& ui, Rect box, bool ticked, std::string_view label) {
    const Response r = ui.interact(box, ui.id_of(label), Sense::clicks(), label, WidgetRole::Checkbox, ticked);
    Painter p = ui.painter();
    const Color32 accent = wide_accent();
    p.rect(box, CornerRadius::same(5), ticked ? accent : white_alpha(is_liquid_light() ? 200 : 20),
           {1.5f, r.hovered ? accent : wide_muted()});
    if (ticked) {
        const Color32 on = theme_on_accent.pick();
        const Vec2 c = box.center();
        p.line_segment({c.x - 5.0f, c.y}, {c.x - 1.5f, c.y + 4.0f}, {2.0f, on});
        p.line_segment({c.x - 1.5f, c.y + 4.0f}, {c.x + 5.5f, c.y - 4.5f}, {2.0f, on});
    }
    return r.clicked;
}

void wide_row_background(Painter& p, Rect row, bool selected, bool hovered) {
    const bool light = is_liquid_light();
    if (selected)
        p.rect(row, CornerRadius::same(10), light ? premultiplied(47, 143, 114, 46) : premultiplied(219, 192, 124, 40),
               {1.0f, wide_accent()});
    else if (hovered)
        p.rect_filled(row, CornerRadius::same(10), light ? premultiplied(47, 143, 114, 20) : white_alpha(14));
}

Rect wide_badge(Painter& p, float x, float cy, std::string_view text, Color32 colour) {
    const FontId font{13.0f};
    const Vec2 size = text_size(p.ctx().fonts(), text, font);
    // The width is the text plus 9 points on either side; the 24-point height with a radius of 12
    // rounds the ends fully.
    const Rect r{{x, cy - 12.0f}, {x + size.x + 18.0f, cy + 12.0f}};
    p.rect(r, CornerRadius::same(12), gamma_multiply(colour, 0.18f), {1.0f, colour});
    p.text(r.center(), Align2::center_center(), text, font, colour);
    return r;
}

void paint_card_around(Painter& p, Rect card, std::optional<Rect> hole) {
    if (!hole) {
        paint_card_panel(p, card, false);
        return;
    }
    const Rect h = *hole;
    // The bands above and below the hole span the full card, and the two at its sides cover only
    // the hole's height, so a translucent fill isn't laid twice anywhere.
    const std::array<Rect, 4> bands{Rect{{card.min.x, card.min.y}, {card.max.x, h.min.y}},
                                    Rect{{card.min.x, h.max.y}, {card.max.x, card.max.y}},
                                    Rect{{card.min.x, h.min.y}, {h.min.x, h.max.y}},
                                    Rect{{h.max.x, h.min.y}, {card.max.x, h.max.y}}};
    for (const Rect& b : bands) {
        if (b.width() <= 0.0f || b.height() <= 0.0f) continue;
        // Each band paints the whole card through a clip, which keeps the borders and corners
        // continuous from band to band. Intersecting with the current clip stops a band from
        // painting outside an enclosing region.
        Painter clipped = p.with_clip_rect(b.intersect(p.clip_rect()));
        paint_card_panel(clipped, card, false);
    }
    // Growing the hole by a point and stroking outwards keeps the outline off what shows through
    // it.
    p.rect_stroke(h.expand(1.0f), CornerRadius::same(6), {1.0f, gamma_multiply(wide_accent(), 0.6f)}, StrokeKind::Outside);
}

// The pointer leads into `view.rows`, so it is good only while that list is unchanged. No key and
// an unknown key both give null.
const GameRow* find_row(const LibraryView& view, const std::optional<std::string>& key) {
    if (!key) return nullptr;
    auto it = std::find_if(view.rows.begin(), view.rows.end(), [&](const GameRow& r) { return r.key == *key; });
    return it == view.rows.end() ? nullptr : &*it;
}

std::optional<std::string> settled_focus(const std::optional<std::string>& focused, const LibraryView& view) {
    if (find_row(view, focused)) return focused;
    if (view.rows.empty()) return std::nullopt;
    return view.rows.front().key;
}

}  // namespace velqa::screens

/*
 * Draws the shared controls of the shelf screens and gives them clickable areas. Each public
 * hit-area function forms a shelf id, by hashing or from its caller, and passes it to the one
 * internal `hit_area`, which ties it to the current window, clips it and draws the focus ring.
 * Controls ask for their response first and paint afterwards, because the look depends on hover.
 * Geometry and button colours come from small functions without side effects, so they can be
 * checked without a frame.
 */
#include "velqa-screens/shelf/shelf_widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "velqa-ui/hover_hints.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-ui/text_editors.hpp"

namespace velqa::screens {

using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::Galley;
using ui::GalleyRow;
using ui::gamma_multiply;
using ui::hover_tooltip;
using ui::is_liquid_light;
using ui::kTransparent;
using ui::opaque;
using ui::paint_theme_frame_panel;
using ui::Painter;
using ui::palette_accent_veil;
using ui::premultiplied;
using ui::radius_of;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::Stroke;
using ui::StrokeKind;
using ui::text_line_editor;
using ui::TextEditorLook;
using ui::TextWrap;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;

namespace {

// FNV-1a, 32 bits, over the parts with a separator after each, so ("ab", "c") and
// ("a", "bc") differ.
struct IdHash {
    std::uint32_t h = 2166136261u;
    // Folds one part into the running hash and returns the object so parts can be chained; their
    // order matters. The unsigned multiplication wraps modulo 2^32, which the hash relies on.
    IdHash& bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
        const unsigned char sep = 0xff;
        h = (h ^ sep) * 16777619u;
        return *this;
    }
    IdHash& text(std::string_view s) { return bytes(s.data(), s.size()); }
    IdHash& number(std::uint64_t v) { return bytes(&v, sizeof v); }
    // Hashes four bytes where `number` hashes eight, so the same value gives different hashes
    // through the two.
    IdHash& number32(std::int32_t v) { return bytes(&v, sizeof v); }
};

// The toolkit id of a shelf id inside the current window, so two windows never share one.
std::uint32_t toolkit_id(std::uint32_t shelf_id) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // The top of the id stack depends on the window and on any id scope pushed inside it. The same
    // shelf id therefore gives another toolkit id inside a child window than in its parent.
    const ImGuiID seed = w && !w->IDStack.empty() ? w->IDStack.back() : 0;
    const ImGuiID id = ImHashData(&shelf_id, sizeof shelf_id, seed);
    // ImGui reads id 0 as "no item", so a hash that happens to be 0 is moved to 1.
    return id == 0 ? 1 : id;
}

Response hit_area(Ui& ui, Rect rect, std::uint32_t shelf_id, std::string_view label, Sense sense = Sense::clicks()) {
    // Only the visible part takes the pointer. A row from 90 to 130 in an area clipped at 100
    // reacts from 90 to 100, so its hidden part cannot catch clicks meant for whatever lies there.
    const Rect clipped = rect.intersect(ui.painter().clip_rect());
    // A fully clipped control is still submitted, with an empty rectangle at its corner, so the
    // toolkit sees its id in this frame too.
    Response r = ui.interact(clipped.width() > 0.0f && clipped.height() > 0.0f ? clipped : Rect{rect.min, rect.min},
                             toolkit_id(shelf_id), sense, label, WidgetRole::Button);
    // Callers get the full rectangle back, so what they place by the response does not shift when
    // the control is partly scrolled out.
    r.rect = rect;
    if (r.has_focus) {
        Painter p = ui.painter();
        p.rect_stroke(rect.expand(1.0f), CornerRadius::same(8), Stroke{1.5f, shelf_colours().focus},
                      StrokeKind::Middle);
    }
    return r;
}

}  // namespace

// Filled by position in the field order of ShelfColours; all fields have the same type, so a new
// colour has to go in at the same place in both lists.
ShelfColours shelf_colours() {
    if (is_liquid_light())
        return {opaque(24, 61, 52),    opaque(61, 95, 85),    opaque(35, 115, 91),
                opaque(250, 252, 250), opaque(241, 246, 243), premultiplied(24, 61, 52, 46),
                opaque(29, 106, 84)};
    return {opaque(242, 234, 214), opaque(169, 184, 173), opaque(219, 192, 124),
            opaque(15, 29, 24),    opaque(22, 41, 34),    premultiplied(197, 166, 106, 56),
            opaque(240, 217, 156)};
}

// --- text ----------------------------------------------------------------------------------

float shelf_text_wrap_width(Rect rect) { return std::max(rect.width(), 1.0f); }

// Works the same way on both axes. In a rectangle from 100 to 300 a text 80 wide starts at 100,
// 160 or 220 for alignment 0, 1 or 2; any other value counts as 0.
Vec2 shelf_text_origin(Rect rect, Vec2 size, ShelfTextAlign align) {
    auto place = [](std::uint8_t a, float lo, float hi, float extent) {
        if (a == 1) return (lo + hi) * 0.5f - extent * 0.5f;
        if (a == 2) return hi - extent;
        return lo;
    };
    return {place(align.h, rect.min.x, rect.max.x, size.x), place(align.v, rect.min.y, rect.max.y, size.y)};
}

void paint_shelf_text(Painter& painter, Rect rect, std::string_view text, FontId font, Color32 colour,
                      ShelfTextAlign align) {
    Galley g = painter.layout(text, font, shelf_text_wrap_width(rect), TextWrap::Truncate);
    const bool glyphs = std::any_of(g.rows.begin(), g.rows.end(), [](const GalleyRow& r) { return !r.text.empty(); });
    if (!glyphs) return;
    // The origin needs the measured size, so it is computed before the galley is moved into the
    // paint call.
    const Vec2 origin = shelf_text_origin(rect, g.size, align);
    painter.galley(origin, std::move(g), colour);
}

// --- hit areas -----------------------------------------------------------------------------

std::uint32_t shelf_widget_id(std::string_view key, std::string_view label) {
    // The label is part of the id, so a control whose label changes becomes a different widget to
    // the toolkit, without the focus or press of the old one. Use the keyed variant where the
    // label varies.
    return IdHash{}.text(key).text(label).h;
}
std::uint32_t shelf_widget_id(std::string_view key, std::uint64_t number) {
    return IdHash{}.text(key).number(number).h;
}
// The position tells apart buttons with equal key and label. Corners at 12.3 and 12.9 both give 12
// and keep the id, while a move to 13.0 gives a new one.
std::uint32_t shelf_button_widget_id(std::string_view key, std::string_view label, Rect rect) {
    // The corner truncated toward zero, as 32-bit integers.
    auto corner = [](float v) {
        // True only for NaN, which has no integer value and must not reach the cast.
        if (!(v == v)) return std::int32_t(0);
        // The upper bound is the largest float below 2^31. The largest 32-bit integer itself would
        // round up to 2^31 as a float and no longer fit the result.
        return std::int32_t(std::clamp(std::trunc(v), -2147483648.0f, 2147483520.0f));
    };
    return IdHash{}.text(key).text(label).number32(corner(rect.min.x)).number32(corner(rect.min.y)).h;
}

Response shelf_hit_area(Ui& ui, Rect rect, std::string_view key, std::string_view label) {
    return hit_area(ui, rect, shelf_widget_id(key, label), label);
}
Response shelf_hit_area_id(Ui& ui, Rect rect, std::string_view key, std::uint32_t number, std::string_view label) {
    // Widened to 64 bits before hashing, so both overloads give the same id for the same key and
    // number.
    return hit_area(ui, rect, shelf_widget_id(key, std::uint64_t(number)), label);
}
Response shelf_hit_area_id(Ui& ui, Rect rect, std::string_view key, std::uint64_t number, std::string_view label) {
    return hit_area(ui, rect, shelf_widget_id(key, number), label);
}
Response shelf_button_hit_area(Ui& ui, Rect rect, std::string_view key, std::string_view label) {
    return hit_area(ui, rect, shelf_button_widget_id(key, label, rect), label);
}
Response shelf_row_hit_area(Ui& ui, Rect rect, std::uint32_t shelf_id, std::string_view label) {
    return hit_area(ui, rect, shelf_id, label, Sense::clicks_under_others());
}
Response shelf_keyed_hit_area(Ui& ui, Rect rect, std::string_view key, std::string_view label) {
    return hit_area(ui, rect, shelf_widget_id("shelf", key), label);
}

// --- buttons, card, search field -----------------------------------------------------------

bool shelf_icon_button(Ui& ui, Rect rect, ShelfIcon kind, std::string_view label, Color32 colour) {
    const Response r = shelf_button_hit_area(ui, rect, "icon", label);
    Painter p = ui.painter();
    if (r.hovered) p.rect_filled(rect.shrink(2.0f), CornerRadius::same(8), shelf_colours().row_fill_hovered);
    const Vec2 c = rect.center();
    paint_shelf_icon(p, kind, colour, c.x, c.y, 22.0f);
    hover_tooltip(ui, r, label);
    return r.clicked;
}

// Centres icon and text as one group. In a button from 0 to 200 with a text 90 wide, the icon slot
// of 30 makes the group 120 wide: it starts at 40, the icon is centred at 51 and the text begins
// at 70. Without an icon the text begins at 55.
ShelfButtonLayout shelf_button_layout(Rect rect, float text_width, bool has_icon) {
    const float slot = has_icon ? 30.0f : 0.0f;
    const float left = rect.center().x - (slot + text_width) * 0.5f;
    const float mid = rect.center().y;
    ShelfButtonLayout out;
    if (has_icon) out.icon_centre = Vec2{left + 11.0f, mid};
    out.text_origin = {left + slot, mid};
    return out;
}

// A primary button is a filled plate without an outline; the other kind has an outline and a fill
// only under the pointer. Disabling multiplies every colour by 0.4, so the outline, already at
// 0.8, ends at 0.32.
ShelfButtonColours shelf_button_colours(bool primary, bool hovered, bool enabled, bool light) {
    const float o = enabled ? 1.0f : 0.4f;
    const Color32 accent = light ? opaque(35, 115, 91) : opaque(219, 192, 124);
    const Color32 accent_hovered = light ? opaque(29, 106, 84) : opaque(240, 217, 156);
    const Color32 on_accent = light ? opaque(255, 255, 255) : opaque(26, 42, 34);
    const Color32 tint = light ? opaque(241, 246, 243) : opaque(22, 41, 34);
    if (primary) return {gamma_multiply(hovered ? accent_hovered : accent, o), gamma_multiply(on_accent, o), {}};
    return {hovered ? gamma_multiply(tint, o) : kTransparent, gamma_multiply(accent, o),
            gamma_multiply(accent, 0.8f * o)};
}

void paint_shelf_button(Painter& p, Rect rect, std::string_view label, std::optional<ShelfIcon> icon, bool primary,
                        bool hovered, bool enabled) {
    const ShelfButtonColours c = shelf_button_colours(primary, hovered, enabled, is_liquid_light());
    const CornerRadius radius = CornerRadius::same(10);
    if (!c.fill.is_transparent()) p.rect_filled(rect, radius, c.fill);
    if (!c.outline.is_transparent()) p.rect_stroke(rect, radius, Stroke{1.2f, c.outline});
    // Laid out without wrapping or cutting, so a label wider than the button runs past both edges.
    // The caller has to allow enough width.
    Galley g = p.layout(label, FontId{15.5f}, 0.0f, TextWrap::None);
    const ShelfButtonLayout at = shelf_button_layout(rect, g.size.x, icon.has_value());
    if (icon && at.icon_centre) paint_shelf_icon(p, *icon, c.content, at.icon_centre->x, at.icon_centre->y, 20.0f);
    // The layout gives the vertical middle, while a galley is placed by its top, hence the half
    // height.
    const Vec2 origin{at.text_origin.x, at.text_origin.y - g.size.y * 0.5f};
    p.galley(origin, std::move(g), c.content);
}

bool shelf_button(Ui& ui, Rect rect, std::string_view label, std::optional<ShelfIcon> icon, bool primary,
                  bool enabled) {
    // Disabled without a layout group: the caller placed the rectangle itself.
    ImGui::BeginDisabled(!enabled);
    const Response r = shelf_button_hit_area(ui, rect, "btn", label);
    ImGui::EndDisabled();
    Painter p = ui.painter();
    paint_shelf_button(p, rect, label, icon, primary, r.hovered, enabled);
    return r.clicked && enabled;
}

std::uint8_t shelf_card_corner(float corner_radius) { return radius_of(corner_radius).nw; }
// Both sides must exceed 150: a card of 400 x 120 keeps the thin border, and so does one of
// exactly 150 x 150.
bool shelf_card_is_framed(Rect rect) { return rect.width() > 150.0f && rect.height() > 150.0f; }

void paint_shelf_card(Painter& painter, Rect rect, float corner_radius) {
    const ShelfColours c = shelf_colours();
    const CornerRadius radius = CornerRadius::same(shelf_card_corner(corner_radius));
    painter.rect_filled(rect, radius, c.row_fill);
    if (shelf_card_is_framed(rect)) {
        paint_theme_frame_panel(painter, rect);
        return;
    }
    painter.rect_stroke(rect, radius, Stroke{1.0f, c.row_border});
}

// Leaves 44 on the left for the magnifier, which is centred 24 in, and 10 on the right. A field
// from 0 to 300 gives an editor from 44 to 290, always 24 high around the middle.
Rect shelf_search_editor_rect(Rect rect) {
    const float cy = rect.center().y;
    return {{rect.min.x + 44.0f, cy - 12.0f}, {rect.max.x - 10.0f, cy + 12.0f}};
}

void shelf_search_field(ShelfState& state, Ui& ui, Rect rect, std::string_view hint, double now) {
    const bool light = is_liquid_light();
    Painter p = ui.painter();
    const CornerRadius radius = CornerRadius::same(14);
    p.rect_filled(rect, radius, light ? opaque(250, 252, 250) : opaque(15, 29, 24));
    p.rect_stroke(rect, radius, Stroke{1.0f, light ? palette_accent_veil() : premultiplied(197, 166, 106, 56)});
    paint_shelf_icon(p, ShelfIcon::Search, light ? opaque(61, 95, 85) : opaque(169, 184, 173), rect.min.x + 24.0f,
                     rect.center().y, 20.0f);
    TextEditorLook look;
    look.text_size = 16.0f;
    look.text = light ? opaque(24, 61, 52) : opaque(242, 234, 214);
    look.hint = light ? opaque(70, 98, 90) : opaque(127, 147, 136);
    look.desired_width = rect.width() - 60.0f;
    const Response r =
        text_line_editor(ui, state.search_text, kShelfSearchEditorId, shelf_search_editor_rect(rect), hint, look);
    if (r.changed) {
        state.search_edit_time = now;
        // Extra pages belong to the previous query, so a changed text starts again without them.
        state.search_pages = 0;
    }
    // The search runs once typing pauses. The typing frame's own input already asks for
    // the next frame at once, which would swallow a single 220 ms request: every frame of
    // the pause asks again for the time left, so the screen wakes without more input.
    const double since = now - state.search_edit_time;
    // With an edit at 10.00 and a frame at 10.05 the request is for the remaining 0.17 s. Once
    // 0.22 s have passed nothing more is requested, so an idle field causes no frames; an edit
    // time later than `now` requests none either.
    if (since >= 0.0 && since < kShelfSearchRepaint) ui.ctx().request_repaint_after(kShelfSearchRepaint - since);
}

}  // namespace velqa::screens

/*
 * Paints buttons, chips and rows in immediate mode and keeps no state between calls: selection,
 * page size and open collection live in the caller's variables. The custom-painted controls first
 * settle their size, then take space and a Response from the Ui, and only then paint, because
 * fill, outline growth and focus ring depend on that Response. The option rows and tree rows
 * instead go through the Ui's selectable labels and pass its Response on. The theme is read again
 * on each call. In the custom-painted controls, text from "##" on is part of the identity but is
 * not shown.
 */
#include "velqa-ui/controls.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <cmath>

#include "velqa-ui/palette.hpp"

namespace velqa::ui {
namespace {

// Used both to paint themed_button and to measure in themed_button_width; the two agree only while
// they share this font.
constexpr FontId kButtonFont{16.0f};
constexpr FontId kChipFont{15.0f};
constexpr FontId kChevronFont{20.0f};

// Hover and press feedback of a filled button: the frame grows by one point.
constexpr float kActiveExpansion = 1.0f;

// The ring starts 2 points outside the unexpanded rectangle, so it stays clear of a hovered fill,
// which grows by 1 point, and does not move with it.
void focus_ring(Painter& p, const Response& r, CornerRadius radius) {
    if (r.has_focus) p.rect_stroke(r.rect.expand(2.0f), radius, {1.5f, theme_focus.pick()}, StrokeKind::Outside);
}

// Rectangle, id and hover stay those of the last option; only the two flags speak for the whole
// row.
Response merge(Response last, bool any_clicked, bool any_changed) {
    last.clicked = last.clicked || any_clicked;
    last.changed = last.changed || any_changed;
    return last;
}

}  // namespace

ToneColours button_tone_colours(ButtonTone tone, bool light) {
    // Folds every value above 1 into kDanger, so a tone of 7 gets the colours of 2 in either
    // theme.
    const ButtonTone t = tone > kSecondary ? kDanger : tone;
    if (light) {
        switch (t) {
            case kPrimary: return {opaque(35, 115, 91), {1.0f, white_alpha(230)}, opaque(255, 255, 255)};
            case kSecondary: return {white_alpha(224), {1.0f, palette_accent_veil()}, opaque(24, 61, 52)};
            default: return {opaque(194, 59, 46), {1.0f, opaque(240, 183, 174)}, opaque(255, 255, 255)};
        }
    }
    switch (t) {
        case kPrimary: return {opaque(23, 56, 46), {1.6f, opaque(219, 192, 124)}, opaque(240, 217, 156)};
        // Without a fill, whatever lies behind the button shows through; only outline and text
        // mark it.
        case kSecondary: return {kTransparent, {1.0f, premultiplied(197, 166, 106, 153)}, opaque(242, 234, 214)};
        default: return {opaque(138, 36, 32), {1.4f, opaque(208, 98, 85)}, opaque(242, 234, 214)};
    }
}

// With 12 points of padding, a 60-point label needs 84 and gets 108, while a 100-point label gets
// 124. The label also wins in full width: with 90 points available that button is still 124 wide
// and passes the available width.
Vec2 themed_button_size(float label_width, float padding_x, float available_width, bool full_width) {
    const float wanted = full_width ? available_width : 108.0f;
    return {std::max(wanted, label_width + 2.0f * padding_x), 44.0f};
}

// 22 is half the 44-point button height, which makes the short ends of the light button full half
// circles.
std::uint8_t themed_button_radius(bool light) { return light ? 22 : 4; }

bool themed_button(Ui& ui, std::string_view label, ButtonTone tone, bool enabled, bool full_width) {
    bool clicked = false;
    ui.scope([&](Ui& s) {
        s.add_enabled_ui(enabled, [&](Ui& b) {
            const bool light = is_liquid_light();
            const ToneColours c = button_tone_colours(tone, light);
            Painter p = b.painter();
            // "Save##2" shows "Save"; with no "##", find returns npos and substr keeps the whole
            // label. The uncut label goes to allocate_response below, so buttons with the same
            // visible text can differ in identity.
            Galley g = p.layout(label.substr(0, label.find("##")), kButtonFont, 0.0f, TextWrap::None);
            const Vec2 size = themed_button_size(g.size.x, b.button_padding().x, b.available_width(), full_width);
            const Response r = b.allocate_response(size, Sense::clicks(), label, WidgetRole::Button);
            const CornerRadius radius = CornerRadius::same(themed_button_radius(light));
            // Growth is only painted. The allocated rectangle stays as it was, so neighbours do
            // not shift on hover.
            const float grow = (r.hovered || r.pressed) ? kActiveExpansion : 0.0f;
            p.rect(r.rect.expand(grow), radius, c.fill, c.stroke, StrokeKind::Inside);
            focus_ring(p, r, radius);
            p.galley(align_rect(Align2::center_center(), r.rect.center(), g.size).min, std::move(g), c.text);
            clicked = r.clicked;
        });
    });
    return clicked;
}

float themed_button_width(Ui& ui, std::string_view label) {
    const Galley g = ui.painter().layout(label.substr(0, label.find("##")), kButtonFont, 0.0f, TextWrap::None);
    // The available width of 0 is ignored here because full_width is false.
    return themed_button_size(g.size.x, ui.button_padding().x, 0.0f, false).x;
}

Color32 path_chip_label_colour(bool enabled, bool danger, bool light) {
    // Disabled is tested first, so a disabled danger row looks like any other disabled row.
    if (!enabled) return gamma_multiply(light ? theme_text_muted.light : opaque(169, 184, 173), 0.6f);
    if (danger) return light ? opaque(154, 90, 18) : opaque(232, 150, 120);
    return light ? theme_text.light : opaque(242, 234, 214);
}

Color32 path_chip_chevron_colour(bool light) { return light ? opaque(70, 98, 90) : opaque(169, 184, 173); }

bool path_chip_row(Ui& ui, std::string_view label, bool enabled, bool danger) {
    const bool light = is_liquid_light();
    const std::string_view shown = label.substr(0, label.find("##"));
    const Rect rect = ui.allocate_exact_size({ui.available_width(), 48.0f});
    // The id comes from the full label, but no label is passed on: the lines below list the row
    // and match its activation under the visible text instead.
    Response r = ui.interact(rect, ui.id_of(label), enabled ? Sense::clicks() : Sense::hover());
    ui.ctx().note_widget({std::string(shown), WidgetRole::Button, rect, enabled && r.enabled, false, r.id});
    // A disabled row, or one whose label is empty before "##", never asks for an activation.
    if (enabled && ui.is_enabled() && !shown.empty() && ui.ctx().take_activation(shown)) r.clicked = true;
    Painter p = ui.painter();
    if (enabled && (r.hovered || r.pressed))
        p.rect_filled(rect, CornerRadius::same(8), light ? opaque(230, 242, 236) : opaque(20, 56, 51));
    if (enabled) focus_ring(p, r, CornerRadius::same(8));
    p.text({rect.min.x + 6.0f, rect.center().y}, Align2::left_center(), shown, kButtonFont,
           path_chip_label_colour(enabled, danger, light));
    if (enabled)
        p.text({rect.max.x - 6.0f, rect.center().y}, Align2::right_center(), "›", kChevronFont,
               path_chip_chevron_colour(light));
    p.hline(rect.min.x, rect.max.x, rect.max.y, {0.5f, gamma_multiply(theme_accent.pick(), 0.25f)});
    return enabled && r.clicked;
}

bool paint_accent_chip(Ui& ui, std::string_view label, bool selected) {
    const bool light = is_liquid_light();
    Painter p = ui.painter();
    Galley g = p.layout(label.substr(0, label.find("##")), kChipFont, 0.0f, TextWrap::None);
    const Vec2 pad = ui.button_padding();
    // Text 18 high with 6 points of padding needs 30 and gets 42; text 30 high with 8 needs 46 and
    // gets it.
    const Vec2 size{g.size.x + 2.0f * pad.x, std::max(42.0f, g.size.y + 2.0f * pad.y)};
    const Response r = ui.allocate_response(size, Sense::clicks(), label, WidgetRole::Button, selected);
    const Color32 text = selected ? (light ? opaque(255, 255, 255) : opaque(29, 34, 20)) : theme_text.pick();
    const Color32 fill = selected ? theme_accent.pick() : palette_ink();
    const CornerRadius radius = CornerRadius::same(9);
    const float grow = (r.hovered || r.pressed) ? kActiveExpansion : 0.0f;
    p.rect(r.rect.expand(grow), radius, fill, {1.0f, palette_accent_veil()}, StrokeKind::Inside);
    focus_ring(p, r, radius);
    p.galley(align_rect(Align2::center_center(), r.rect.center(), g.size).min, std::move(g), text);
    return r.clicked;
}

Response panel_title_label(Ui& ui, std::string_view text) {
    return ui.label(text, FontId{16.0f}, is_liquid_light() ? opaque(24, 61, 52) : opaque(242, 234, 214));
}

Response panel_body_label(Ui& ui, std::string_view text) {
    return ui.label(text, FontId{15.0f}, is_liquid_light() ? opaque(70, 98, 90) : opaque(169, 184, 173));
}

Response ui_click_area(Ui& ui, Vec2 size, bool horizontal, std::string_view key,
                       const std::function<void(Ui&)>& body) {
    Response r;
    // One group, so that the parent's layout sees a single item of the area's size.
    ui.scope([&](Ui& group) {
        const Rect area = group.allocate_exact_size(size);
        // Listed under the key; the toolkit id carries the salt.
        r = group.interact(area, group.id_of("##click-area/" + std::string(key)), Sense::clicks_under_others(), key);
        // Moves the cursor back to the area's corner, so the body is laid over the space just
        // allocated instead of below it. The area must be sensed before the body runs, since its
        // Sense yields to controls placed later.
        ImGui::SetCursorScreenPos({area.min.x, area.min.y});
        group.with_max_width(size.x, [&](Ui& inner) {
            if (horizontal)
                inner.horizontal(body);
            else
                inner.scope(body);
        });
    });
    return r;
}

Response page_size_row(Ui& ui, int& page_size) {
    Response last;
    bool clicked = false, changed = false;
    ui.with_id("page-size", [&](Ui& u) {
        // A page size other than these three shows no option as selected.
        for (int v : {20, 50, 100}) {
            last = u.selectable_value(page_size, v, fmt::format("{}", v));
            // Gathered per option because `last` is overwritten on each pass: a click on "20"
            // would otherwise be lost once "50" is drawn. Clicking the option already selected
            // sets clicked but not changed.
            clicked = clicked || last.clicked;
            changed = changed || last.changed;
        }
    });
    return merge(last, clicked, changed);
}

Response export_format_row(Ui& ui, const std::array<std::string, 5>& names, int& chosen) {
    Response last;
    bool clicked = false, changed = false;
    ui.with_id("export-format", [&](Ui& u) {
        for (int i = 0; i < 5; ++i) {
            last = u.selectable_value(chosen, i, "." + names[std::size_t(i)]);
            clicked = clicked || last.clicked;
            changed = changed || last.changed;
        }
    });
    return merge(last, clicked, changed);
}

float tree_row_indent(int depth) {
    // Negative depths count as 0. Depth 3 gives 42 points, which is 1344 steps of 1/32 and stays
    // 42 after rounding.
    const float raw = float(std::max(0, depth)) * 14.0f;
    return std::round(raw * 32.0f) / 32.0f;
}

Response tree_row(Ui& ui, int depth, std::string_view name, std::uint64_t count, const TreeRowKey& key,
                  const TreeRowKey& selected) {
    Response r;
    // Built from the key, for example "tree-2-true-17", so rows with equal name and count stay
    // apart. The number enters the id even when has_number is false, although key equality ignores
    // it then; such keys need a steady number to keep their id.
    const std::string id = fmt::format("tree-{}-{}-{}", key.kind, key.has_number, key.number);
    ui.with_id(id, [&](Ui& u) {
        u.horizontal([&](Ui& row) {
            row.add_space(tree_row_indent(depth));  // also at depth 0, so rows line up by indent alone
            r = row.selectable_label(key == selected, fmt::format("{} ({})", name, count));
        });
    });
    return r;
}

std::optional<CollectionViewerAction> collection_list_footer(Ui& ui, const std::optional<std::string>& next_cursor) {
    std::optional<CollectionViewerAction> action;
    ui.horizontal([&](Ui& row) {
        if (paint_accent_chip(row, "Về đầu danh sách", false)) action = CollectionShowPage{std::nullopt};
        // Without a next cursor the chip is not drawn at all. `true` only gives it the accent look
        // and lists it as selected. The cursor is copied into the action, which therefore does not
        // depend on the caller's string.
        if (next_cursor && paint_accent_chip(row, "Trang tiếp ›", true)) action = CollectionShowPage{*next_cursor};
    });
    return action;
}

std::optional<CollectionViewerAction> collection_header_row(Ui& ui, std::optional<std::string>& open_collection) {
    std::optional<CollectionViewerAction> action;
    ui.horizontal([&](Ui& row) {
        if (paint_accent_chip(row, "‹ Của tôi", false)) {
            // Cleared before the action is returned, so a caller that still needs the collection's
            // value must read it before this call.
            open_collection.reset();
            action = CollectionBackToMine{};
        }
    });
    return action;
}

}  // namespace velqa::ui

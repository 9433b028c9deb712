/*
 * Draws small themed controls and wraps a caller's content in a temporary area style. The
 * hand-painted controls share one order: lay out the text to learn its size, reserve a rectangle
 * from the Ui, then paint using the hover and focus state that came back. Colours are light/dark
 * pairs resolved at draw time. Two things outlive a single widget: a section's open flag, kept in
 * the context's data store, and the context's visuals, which hub_style swaps and then puts back.
 */
#include "velqa-screens/common/learn_widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "velqa-ui/fonts.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/storage.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::align_rect;
using ui::Color32;
using ui::CornerRadius;
using ui::FontFamily;
using ui::FontId;
using ui::Galley;
using ui::is_liquid_light;
using ui::kHeadingFamily;
using ui::make_id;
using ui::opaque;
using ui::Painter;
using ui::palette_accent_veil;
using ui::palette_ink;
using ui::palette_ink_medium;
using ui::premultiplied;
using ui::Response;
using ui::Sense;
using ui::StrokeKind;
using ui::TextWrap;
using ui::ThemePair;
using ui::ToolkitVisuals;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;

namespace {

// The body text colour of the learning widgets (liquid-light / jade-dark).
constexpr ThemePair kLearnText{opaque(24, 61, 52), opaque(239, 230, 207)};
// Used for focus outlines and for the selection stroke of the hub style.
constexpr ThemePair kLearnAccent{opaque(35, 115, 91), opaque(219, 192, 124)};
constexpr ThemePair kLearnMuted{opaque(70, 98, 90), opaque(180, 171, 144)};

// ImGui style colours use straight alpha while Color32 holds premultiplied channels, so the alpha
// is divided out: (32, 32, 32, 64) becomes 0.5 per channel at alpha 0.25. Zero alpha returns early
// because the division would have no result.
ImVec4 unmultiplied(Color32 c) {
    if (c.a == 0) return {0, 0, 0, 0};
    const float a = float(c.a) / 255.0f;
    // The clamp matters for fills whose channels exceed their alpha: the light hub fill has 250 at
    // alpha 235, which would give about 1.06.
    auto un = [a](std::uint8_t v) { return std::min(1.0f, float(v) / 255.0f / a); };
    return {un(c.r), un(c.g), un(c.b), a};
}

}  // namespace

Response themed_label(Ui& ui, std::string_view text) { return ui.label(text, FontId{16.0f}, kLearnText.pick()); }

Response learn_heading(Ui& ui, std::string_view text, float size) {
    return ui.label(text, FontId{size, FontFamily::named(kHeadingFamily)}, kLearnText.pick());
}

Response learn_note_line(Ui& ui, std::string_view text) { return ui.label(text, FontId{14.0f}, kLearnMuted.pick()); }

// The flag is toggled after the row is painted but before the body is considered. On the frame of
// a click the body therefore already follows the new state, while the arrow and the reported
// selected state change one frame later.
void learn_section_heading(Ui& ui, std::string_view header, const std::function<void(Ui&)>& body,
                           std::string_view key) {
    const std::string_view identity = key.empty() ? header : key;
    // A reference into the store, not a copy: the toggle further down writes through it, and that
    // is how the state reaches the next frame.
    bool& open = ui.ctx().data().get_or_insert_with<bool>(make_id("learn-section", identity), [] { return false; });
    Painter p = ui.painter();
    const std::string shown = std::string(open ? "▾  " : "▸  ") + std::string(header);
    Galley g = p.layout(shown, FontId{16.0f}, 0.0f, TextWrap::None);
    // The row grows with its text but is at least 32 high: a 24 high text gives 34, an 18 high one
    // stays at 32. The identity goes behind "##", so two sections with the same heading and
    // different keys get different widget labels.
    const Response r = ui.allocate_response({ui.available_width(), std::max(32.0f, g.size.y + 10.0f)},
                                            Sense::clicks(), std::string(header) + "##section-" + std::string(identity),
                                            WidgetRole::Button, open);
    if (r.hovered) p.rect_filled(r.rect, CornerRadius::same(4), palette_ink());
    if (r.has_focus) p.rect_stroke(r.rect, CornerRadius::same(4), {1.0f, kLearnAccent.pick()}, StrokeKind::Outside);
    p.galley(align_rect(Align2::left_center(), {r.rect.min.x + 4.0f, r.rect.center().y}, g.size).min, std::move(g),
             kLearnText.pick());
    if (r.clicked) open = !open;
    if (!open) return;
    ImGui::Indent(16.0f);
    ui.scope(body);
    ImGui::Unindent(16.0f);
}

Response learn_chip_label(Ui& ui, std::string_view text) {
    Painter p = ui.painter();
    // Without "##" in the text, find returns npos and substr keeps the whole string. The full
    // text, suffix included, still goes to allocate_response, so chips that look alike can be told
    // apart.
    Galley g = p.layout(text.substr(0, text.find("##")), FontId{ui.visuals().small_size}, 0.0f, TextWrap::None);
    // Leaves 6 on the left and right of the text and 3 above and below, since the text is centred
    // later.
    const Vec2 size{g.size.x + 12.0f, g.size.y + 6.0f};
    const Response r = ui.allocate_response(size, Sense::clicks(), text, WidgetRole::Button);
    p.rect(r.rect, CornerRadius::same(4), r.hovered ? palette_ink_medium() : palette_ink(),
           {1.0f, palette_accent_veil()}, StrokeKind::Inside);
    if (r.has_focus) p.rect_stroke(r.rect, CornerRadius::same(4), {1.0f, kLearnAccent.pick()}, StrokeKind::Outside);
    p.galley(align_rect(Align2::center_center(), r.rect.center(), g.size).min, std::move(g), kLearnText.pick());
    return r;
}

// Works on a copy, so fields not assigned here keep the values of the base.
ToolkitVisuals hub_visuals(const ToolkitVisuals& base) {
    const bool light = is_liquid_light();
    ToolkitVisuals v = base;
    v.item_spacing = {12.0f, 12.0f};
    v.interact_height = 44.0f;
    v.text_override = kLearnText.pick();
    v.inactive.bg_fill = v.inactive.weak_bg_fill = light ? premultiplied(250, 253, 251, 235) : opaque(0, 37, 29);
    v.inactive.bg_stroke = {1.0f, light ? premultiplied(85, 124, 106, 70) : opaque(43, 81, 67)};
    v.hovered.bg_fill = v.hovered.weak_bg_fill = light ? opaque(207, 232, 221) : opaque(23, 56, 46);
    v.selection_bg = light ? opaque(207, 232, 221) : opaque(23, 56, 46);
    v.selection_stroke = {1.0f, kLearnAccent.pick()};
    return v;
}

void hub_style(Ui& ui, const std::function<void(Ui&)>& body) {
    // A reference to the context's own visuals: writing to it affects everything drawn through
    // this context until the last line puts the saved copy back.
    ToolkitVisuals& shared = ui.ctx().visuals();
    const ToolkitVisuals saved = shared;
    const ToolkitVisuals v = hub_visuals(saved);
    shared = v;
    // ImGui's style is separate from the toolkit visuals, so spacing and colours are pushed there
    // too, for plain ImGui widgets inside the body.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {v.item_spacing.x, v.item_spacing.y});
    const std::pair<ImGuiCol, Color32> colours[] = {
        {ImGuiCol_Text, v.text_override},           {ImGuiCol_Button, v.inactive.bg_fill},
        {ImGuiCol_FrameBg, v.inactive.bg_fill},     {ImGuiCol_Border, v.inactive.bg_stroke.color},
        {ImGuiCol_ButtonHovered, v.hovered.bg_fill}, {ImGuiCol_FrameBgHovered, v.hovered.bg_fill},
        {ImGuiCol_HeaderHovered, v.hovered.bg_fill}, {ImGuiCol_Header, v.selection_bg},
        {ImGuiCol_TextSelectedBg, v.selection_bg},  {ImGuiCol_NavHighlight, v.selection_stroke.color},
    };
    for (const auto& [idx, c] : colours) ImGui::PushStyleColor(idx, unmultiplied(c));
    ui.scope(body);
    // The count comes from the array itself, so adding a colour above keeps push and pop balanced.
    ImGui::PopStyleColor(int(std::size(colours)));
    ImGui::PopStyleVar();
    ui.ctx().visuals() = saved;
}

void request_cover_if_visible(std::set<std::string>& requested, Ui& ui, const std::optional<std::string>& url,
                              float height) {
    if (!url) return;
    const Vec2 at = ui.cursor();
    const ImVec2 min{at.x, at.y}, max{at.x + ui.available_width(), at.y + height};
    // A partly visible rectangle is enough. Asking again on later frames is harmless, because the
    // set ignores a url it already holds.
    if (ImGui::IsRectVisible(min, max)) requested.insert(*url);
}

}  // namespace velqa::screens

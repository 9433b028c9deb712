/*
 * Draws the learning screens' label, collapsible heading and chip with the toolkit's painter. The
 * heading and the chip work alike: lay out the text, reserve a clickable rectangle sized from it,
 * paint background and focus ring, then the text on top. Only the heading keeps state, an open
 * flag in the context's store.
 */
#include "velqa-screens/learn_widgets.hpp"

#include <imgui.h>

#include <string>

#include "velqa-ui/palette.hpp"
#include "velqa-ui/storage.hpp"

namespace velqa::render {
namespace {

constexpr FontId kChipFont{14.0f};

// The body text colour of the learning widgets (liquid-light / jade-dark).
constexpr ThemePair kLearnText{opaque(24, 61, 52), opaque(239, 230, 207)};
constexpr ThemePair kLearnAccent{opaque(35, 115, 91), opaque(219, 192, 124)};

}  // namespace

Response themed_label(Ui& ui, std::string_view text) { return ui.label(text, FontId{16.0f}, kLearnText.pick()); }

void learn_section_heading(Ui& ui, std::string_view header, const std::function<void(Ui&)>& body,
                           std::string_view key) {
    const std::string_view identity = key.empty() ? header : key;
    // A reference into the toolkit's store, so the flip below is what persists. It is last read
    // before the body runs.
    bool& open = ui.ctx().data().get_or_insert_with<bool>(make_id("learn-section", identity), [] { return false; });
    Painter p = ui.painter();
    const std::string shown = std::string(open ? "▾  " : "▸  ") + std::string(header);
    Galley g = p.layout(shown, FontId{16.0f}, 0.0f, TextWrap::None);
    // Text 20 high gives a row of 32, the minimum; text 26 high gives 36. The identity in the
    // label keeps equal headings with different keys apart.
    const Response r = ui.allocate_response({ui.available_width(), std::max(32.0f, g.size.y + 10.0f)},
                                            Sense::clicks(), std::string(header) + "##section-" + std::string(identity),
                                            WidgetRole::Button, open);
    if (r.hovered) p.rect_filled(r.rect, CornerRadius::same(4), palette_ink());
    if (r.has_focus) p.rect_stroke(r.rect, CornerRadius::same(4), {1.0f, kLearnAccent.pick()}, StrokeKind::Outside);
    p.galley(align_rect(Align2::left_center(), {r.rect.min.x + 4.0f, r.rect.center().y}, g.size).min, std::move(g),
             kLearnText.pick());
    // Flipped before the test below, so the body appears or goes in the frame of the click, while
    // the triangle, already laid out, follows in the next one.
    if (r.clicked) open = !open;
    if (!open) return;
    ImGui::Indent(16.0f);
    ui.scope(body);
    ImGui::Unindent(16.0f);
}

Response learn_chip_label(Ui& ui, std::string_view text) {
    Painter p = ui.painter();
    // Only the part before "##" is shown, the whole text serves as the label: "Xem##3" reads
    // "Xem". Without "##" the text is shown entire.
    Galley g = p.layout(text.substr(0, text.find("##")), kChipFont, 0.0f, TextWrap::None);
    const Vec2 size{g.size.x + 12.0f, g.size.y + 6.0f};
    const Response r = ui.allocate_response(size, Sense::clicks(), text, WidgetRole::Button);
    p.rect(r.rect, CornerRadius::same(4), r.hovered ? palette_ink_medium() : palette_ink(),
           {1.0f, palette_accent_veil()}, StrokeKind::Inside);
    if (r.has_focus) p.rect_stroke(r.rect, CornerRadius::same(4), {1.0f, kLearnAccent.pick()}, StrokeKind::Outside);
    p.galley(align_rect(Align2::center_center(), r.rect.center(), g.size).min, std::move(g), kLearnText.pick());
    return r;
}

}  // namespace velqa::render

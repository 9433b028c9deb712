/*
 * Picks theme-dependent colours and paints the flat buttons built from them. The colour functions
 * ask the theme at each call, so a look made from them fits only the theme active at that moment
 * and has to be built again after a switch. Both button functions end in catalog_button_at;
 * catalog_button only reserves the space first.
 */
#include "velqa-screens/learn/catalog_look.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::gamma_multiply;
using ui::is_liquid_light;
using ui::opaque;
using ui::Painter;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::Stroke;
using ui::theme_on_accent;
using ui::Ui;
using ui::Vec2;

Color32 catalog_card_fill() { return is_liquid_light() ? premultiplied(250, 253, 251, 235) : opaque(0, 37, 29); }
Color32 catalog_card_border() { return is_liquid_light() ? premultiplied(85, 124, 106, 70) : opaque(43, 81, 67); }
Color32 catalog_panel_fill() { return is_liquid_light() ? opaque(239, 245, 242) : opaque(0, 30, 24); }
Color32 catalog_chip_fill() { return is_liquid_light() ? opaque(207, 232, 221) : opaque(23, 56, 46); }

std::string_view catalog_shown_label(std::string_view label) {
    const std::size_t cut = label.find("##");
    return cut == std::string_view::npos ? label : label.substr(0, cut);
}

bool catalog_button_at(Ui& ui, Rect rect, std::string_view label, const CatalogButtonLook& look, bool selected) {
    const std::string_view shown = catalog_shown_label(label);
    // The id comes from the whole label and the text from the part before "##", so "Open##a" and
    // "Open##b" look alike yet keep separate clicks.
    const Response r = ui.interact(rect, ui.id_of(label), Sense::clicks(), shown, look.role, selected);
    Painter p = ui.painter();
    // Hovering fades the fill to 92 percent, but a disabled button keeps its plain fill.
    const Color32 fill = r.hovered && ui.is_enabled() ? gamma_multiply(look.fill, 0.92f) : look.fill;
    p.rect(r.rect, CornerRadius::same(std::uint8_t(look.radius)), fill,
           Stroke{look.border.a == 0 ? 0.0f : 1.0f, look.border});
    // The clip cuts a label wider than the button at its edges.
    p.with_clip_rect(r.rect).text(r.rect.center(), Align2::center_center(), shown, FontId{look.text_size},
                                  look.text);
    return r.clicked;
}

bool catalog_button(Ui& ui, Vec2 size, std::string_view label, const CatalogButtonLook& look, bool selected) {
    const Rect rect = ui.allocate_exact_size(size);
    return catalog_button_at(ui, rect, label, look, selected);
}

CatalogButtonLook catalog_outline_look() { return {catalog_card_fill(), catalog_accent(), catalog_ink(), 8.0f, 14.0f}; }

CatalogButtonLook catalog_accent_look() {
    return {catalog_accent(), Color32{}, theme_on_accent.pick(), 8.0f, 15.0f};
}

}  // namespace velqa::screens

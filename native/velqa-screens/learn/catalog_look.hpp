// Colours and the small painted buttons the catalog page's pieces share. Each colour is
// picked from the active theme when drawn (liquid-light first in each pair).
#pragma once
#include <string_view>

#include "velqa-ui/context.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

ui::Color32 catalog_card_fill();    // rgba(250,253,251,235) / rgb(0,37,29)
ui::Color32 catalog_card_border();  // rgba(85,124,106,70) / rgb(43,81,67)
ui::Color32 catalog_panel_fill();   // rgb(239,245,242) / rgb(0,30,24): banner, sheet, popup
ui::Color32 catalog_chip_fill();    // rgb(207,232,221) / rgb(23,56,46): chosen-value chips
inline ui::Color32 catalog_ink() { return ui::theme_text.pick(); }
inline ui::Color32 catalog_muted() { return ui::theme_text_muted.pick(); }
inline ui::Color32 catalog_accent() { return ui::theme_accent.pick(); }

struct CatalogButtonLook {
    ui::Color32 fill;
    ui::Color32 border;  // none when fully transparent
    ui::Color32 text;
    float radius = 8.0f;
    float text_size = 14.0f;
    ui::WidgetRole role = ui::WidgetRole::Button;
};
// A button painted over `size` at the cursor, listed under `label` (a "##" suffix keeps the
// identity apart and is not shown). True when clicked.
bool catalog_button(ui::Ui& ui, ui::Vec2 size, std::string_view label, const CatalogButtonLook& look,
                    bool selected = false);
// The same over an allocated rectangle.
bool catalog_button_at(ui::Ui& ui, ui::Rect rect, std::string_view label, const CatalogButtonLook& look,
                       bool selected = false);
// Card colours with a 1-wide accent border: the filter button and the sheet's plain buttons.
CatalogButtonLook catalog_outline_look();
// Accent fill, on-accent text.
CatalogButtonLook catalog_accent_look();

// The text a label shows: before any "##".
std::string_view catalog_shown_label(std::string_view label);

}  // namespace velqa::screens

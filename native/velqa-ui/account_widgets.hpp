// The small text styles and buttons the account section's parts share (private to them).
#pragma once
#include <string_view>

#include "velqa-ui/context.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::ui::account_ui {

inline void note(Ui& ui, std::string_view text) { ui.label(text, FontId{12.5f}, theme_text_muted.pick()); }
inline void plain(Ui& ui, std::string_view text) { ui.label(text, FontId{14.0f}, theme_text.pick()); }
inline void strong(Ui& ui, std::string_view text) { ui.label(text, FontId{16.0f}, theme_text.pick()); }
inline void accent_text(Ui& ui, Color32 accent, std::string_view text) { ui.label(text, FontId{14.0f}, accent); }
// A full-width themed button.
inline bool button(Ui& ui, std::string_view label, ButtonTone tone, bool enabled = true) {
    return themed_button(ui, label, tone, enabled, true);
}
// The toolkit separator between areas.
inline void separator(Ui& ui) {
    const Rect r = ui.allocate_exact_size({ui.available_width(), 1.0f});
    ui.painter().hline(r.min.x, r.max.x, r.center().y, Stroke{1.0f, palette_accent_veil()});
}

}  // namespace velqa::ui::account_ui

// The toolkit's own style kept in line with the application theme. The screens paint most
// surfaces themselves, but the toolkit's widgets (labels, selectables, separators, scroll
// bars, text fields, popups) take their colours and spacing from its style.
//
// Dear ImGui keeps one style per context where the toolkit this was first written for kept
// a dark and a light one: that one style is both, so the application theme alone decides
// the look and nothing follows the system appearance. What Dear ImGui has no field for
// (hyperlink colour, minimum control height, text sizes, the open-widget state) is kept in
// the context's `ToolkitVisuals`, which this toolkit layer's widgets read.
// Main thread, outside or at the start of a frame.
#pragma once
#include <cstdint>

#include "velqa-ui/context.hpp"

struct ImGuiStyle;

namespace velqa::ui {

// The theme's values for the toolkit style (`ui_theme()` decides light or dark).
void fill_theme_visuals(ToolkitVisuals& visuals);

// Restyles `ctx` for the current theme when its style does not already carry it: compares
// the toolkit's text colour with the theme's heading colour, and only when that colour is
// missing (cleared) or differs fills the context's visuals and writes them into the
// toolkit's style. True when it wrote. The common case, an unchanged theme, reads one
// colour and writes nothing. `begin_frame` calls it, so a theme switch shows from the next
// frame on; the shell may call it after window events too. `Context::style_writes` counts
// the writes.
bool apply_theme_style(Context& ctx);

// Writes the part of `visuals` that Dear ImGui's style has fields for.
void write_toolkit_style(const ToolkitVisuals& visuals, ImGuiStyle& style);

}  // namespace velqa::ui

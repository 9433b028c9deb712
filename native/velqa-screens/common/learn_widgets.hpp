// Small widgets shared by the learning screens, the record screen and the library screen: a
// themed text label, headings and note lines of the learning home, a collapsible section
// whose open state the toolkit remembers per identity, a small chip button, the learning
// home's own area style and the request of a cover picture once its place is in view.
// Every colour is read from the active theme when the widget is drawn, so a theme switch
// shows on the next frame. Main thread, inside a frame.
#pragma once
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "velqa-ui/context.hpp"

namespace velqa::screens {

// A text in the theme's body font (16 points) and text colour, wrapped at the available width.
ui::Response themed_label(ui::Ui& ui, std::string_view text);

// One label in the "mobile-heading" family at `size` points (32 page titles, 26 in the
// narrow layout, 24 section headings, 21 card titles) in the theme's text colour; the family
// is the same at every size. Listed as a label under `text`.
ui::Response learn_heading(ui::Ui& ui, std::string_view text, float size);

// A note line: `text` at 14 points in the theme's muted colour, wrapped at the available
// width. Listed as a label.
ui::Response learn_note_line(ui::Ui& ui, std::string_view text);

// A heading row with an open/closed indicator, listed as a button under `header` (selected
// while open); a click or activation toggles it; while open, `body` is drawn below it, indented.
// Closed the first time. The open state is kept under `key` when given, else under the
// heading text, so two sections with one heading and no key share it.
void learn_section_heading(ui::Ui& ui, std::string_view header, const std::function<void(ui::Ui&)>& body,
                           std::string_view key = {});

// The toolkit's small button: the theme's small text size, tight margins, listed as a
// button under `text` (without any "##" suffix); the full response (hover, click, focus).
ui::Response learn_chip_label(ui::Ui& ui, std::string_view text);

// The learning home's area style: `base` with spacing 12 x 12, controls at least 44 high, the
// home's text colour and its control fills and outlines.
ui::ToolkitVisuals hub_visuals(const ui::ToolkitVisuals& base);
// Runs `body` with the learning home's style; the style is the area's own and is undone
// when `body` returns, so nothing outside the area changes.
void hub_style(ui::Ui& ui, const std::function<void(ui::Ui&)>& body);

// Adds `url` to `requested` (the learning home's requested covers, a set by byte order)
// when it is present and the rectangle from the cursor, the available width wide and
// `height` high, is visible in the current clip rectangle. Draws nothing and takes no space.
void request_cover_if_visible(std::set<std::string>& requested, ui::Ui& ui, const std::optional<std::string>& url,
                              float height);

}  // namespace velqa::screens

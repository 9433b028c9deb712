// What the library's wide pages share: a child region placed at a rectangle, the theme's
// inks, painted check boxes and row backgrounds, and the pieces of the manager page that
// live in files of their own (table, information panel). Main thread, inside a frame.
#pragma once

#include "velqa-screens/library/library_narrow.hpp"
#include "velqa-screens/library/library_wide_layout.hpp"
#include "velqa-ui/context.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velqa::render {

// A borderless child region over `rect` whose layout starts at its top-left corner and is
// at most as wide as it; nothing scrolls. `id` keeps its toolkit state apart.
void wide_region(Ui& ui, std::string_view id, Rect rect, const std::function<void(Ui&)>& content);

Color32 wide_ink();
Color32 wide_muted();
Color32 wide_accent();
FontId wide_heading_font(float size);

// One line of text at `anchor`; returns its rectangle.
Rect wide_text(Painter& p, Vec2 anchor, Align2 align, std::string_view text, float size, Color32 colour);
// A 22-point box with a tick when `ticked`, pressed by `label`; true when clicked.
bool wide_check_box(Ui& ui, Rect box, bool ticked, std::string_view label);
// The background of a selectable row: filled with an outline when `selected`, lightly
// highlighted when `hovered`.
void wide_row_background(Painter& p, Rect row, bool selected, bool hovered);
// A small rounded badge with `text`, its left edge at `x`, centred on `cy`; returns its rect.
Rect wide_badge(Painter& p, float x, float cy, std::string_view text, Color32 colour);
// The card of a panel, left open over `hole` so that what is behind shows there.
void paint_card_around(Painter& p, Rect card, std::optional<Rect> hole);

// The focus rule: kept while its key is a row of the page, else the first row (none on an
// empty page).
std::optional<std::string> settled_focus(const std::optional<std::string>& focused, const LibraryView& view);
const GameRow* find_row(const LibraryView& view, const std::optional<std::string>& key);

// The manager page's table and information panel, drawn by library_manager_page.
void manager_table(LibraryScreenState& state, Ui& ui, const LibraryView& view, LibraryFilter& filter,
                   Commands& commands, const ManagerGeometry& g);
void manager_info_panel(LibraryScreenState& state, Ui& ui, const LibraryView& view, Commands& commands,
                        const ManagerGeometry& g, std::optional<Rect> preview);

}  // namespace velqa::render

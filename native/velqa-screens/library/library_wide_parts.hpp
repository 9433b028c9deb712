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

namespace velqa::screens {

// A borderless child region over `rect` whose layout starts at its top-left corner and is
// at most as wide as it; nothing scrolls. `id` keeps its toolkit state apart.
void wide_region(ui::Ui& ui, std::string_view id, ui::Rect rect, const std::function<void(ui::Ui&)>& content);

ui::Color32 wide_ink();
ui::Color32 wide_muted();
ui::Color32 wide_accent();
ui::FontId wide_heading_font(float size);

// One line of text at `anchor`; returns its rectangle.
ui::Rect wide_text(ui::Painter& p, ui::Vec2 anchor, ui::Align2 align, std::string_view text, float size,
                   ui::Color32 colour);
// A 22-point box with a tick when `ticked`, pressed by `label`; true when clicked.
bool wide_check_box(ui::Ui& ui, ui::Rect box, bool ticked, std::string_view label);
// The background of a selectable row: filled with an outline when `selected`, lightly
// highlighted when `hovered`.
void wide_row_background(ui::Painter& p, ui::Rect row, bool selected, bool hovered);
// A small rounded badge with `text`, its left edge at `x`, centred on `cy`; returns its rect.
ui::Rect wide_badge(ui::Painter& p, float x, float cy, std::string_view text, ui::Color32 colour);
// The card of a panel, left open over `hole` so that what is behind shows there.
void paint_card_around(ui::Painter& p, ui::Rect card, std::optional<ui::Rect> hole);

// The focus rule: kept while its key is a row of the page, else the first row (none on an
// empty page).
std::optional<std::string> settled_focus(const std::optional<std::string>& focused, const LibraryView& view);
const GameRow* find_row(const LibraryView& view, const std::optional<std::string>& key);

// The manager page's table and information panel, drawn by library_manager_page.
void manager_table(LibraryScreenState& state, ui::Ui& ui, const LibraryView& view, LibraryFilter& filter,
                   Commands& commands, const ManagerGeometry& g);
void manager_info_panel(LibraryScreenState& state, ui::Ui& ui, const LibraryView& view, Commands& commands,
                        const ManagerGeometry& g, std::optional<ui::Rect> preview);

}  // namespace velqa::screens

// The opening trainer's chrome: its page backdrop and panels, the borderless icon buttons of
// its page headers, the pill buttons of its toolbars and run menus, the small stroked
// toolbar icons, and the miniature of an opening tree on the trees page. All of it only
// paints and reports clicks; the caller acts on them. Colours follow the active theme
// (`ui_theme()`), read when each call paints. Main thread, inside a frame.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velqa-record/record.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::screens {

// Icon kinds of `toolbar_icon`, one byte. Values above Book draw the Book.
enum class ToolbarIcon : std::uint8_t { Back, More, Save, Expand, Collapse, Eye, Plus, Bulb, Book };

// Paints icon `kind` centred on `centre` in `colour`: strokes 1.8 points wide, about 18
// points across. Any value of 8 and above draws the Book.
void toolbar_icon(ui::Painter& painter, ToolbarIcon kind, ui::Color32 colour, ui::Vec2 centre);

// The icon a toolbar button shows for its label (exact text), none for any other label:
// "Lưu" Save, "Mở rộng cây" Expand, "Ẩn mũi tên" and "Hiện mũi tên" Eye, "Thêm nhánh" Plus,
// "Gợi ý engine" Bulb, "Kỳ phổ thiết bị" Book.
std::optional<ToolbarIcon> toolbar_icon_for_label(std::string_view label);

// The page background over `rect`. With a top inset above 0, or with liquid-light, the
// theme's backdrop picture (focus 0.6, 0.35; veil 0.6 jade-dark, 0.62 liquid-light);
// otherwise a flat rgb(4,28,25) with `landscape`, when it is loaded, stretched over it at
// alpha 60. An empty `landscape` is one not decoded yet.
void paint_trainer_backdrop(const ui::ThemeTextures& atlases, float top_inset, const ui::ThemeTexture& landscape,
                            ui::Painter& painter, ui::Rect rect);

// A panel surface over `rect`: wider than 150 and higher than 100, the strong ink at radius 4
// inside the theme's ornamental frame; otherwise a rounded (10) fill with a thin outline.
void paint_trainer_panel(ui::Painter& painter, ui::Rect rect);

// An icon-only button filling `rect` (which the caller has laid out; nothing is allocated).
// Its toolkit id comes from "opening-chrome" and `label` alone, so two buttons with one
// label in a frame share their state: give each button its own label. Listed as a button
// under `label`, which is also its tooltip. True on a primary click (or activation).
bool chrome_icon_button(ui::Ui& ui, ui::Rect rect, std::string_view label, ToolbarIcon icon);

// A pill button filling `rect` (nothing allocated): `label` at 13 points, after room for the
// icon that `toolbar_icon_for_label` picks; `active` draws it highlighted and lists it as
// selected. True on a primary click (or activation).
bool toolbar_button(ui::Ui& ui, ui::Rect rect, std::string_view label, bool active);

// The text under a toolbar button: the label, after four spaces when it has an icon.
std::string toolbar_caption(std::string_view label);

// Levels below `node` within `limit`, looking at the first four children of each node.
unsigned preview_depth(const record::RecordNode& node, unsigned limit);
// Lines the subtree spreads into within `limit` (1 for a leaf or at limit 0), first four
// children of each node only.
unsigned preview_leaves(const record::RecordNode& node, unsigned limit);
// The glyph of the preview's root disc: from the first word of the first child's written
// move ("Pháo …" gives "炮"), "棋" for anything else, no child or no written move.
std::string_view preview_root_glyph(const record::RecordNode& root);

// Paints `node` centred between `left` and `right` at height `y` and, while `depth_left` is
// above 0, its first four children one `step` lower, each given a share of the span in
// proportion to its leaf lines. `anchor`: the centre of the parent already drawn, joined by
// a square-cornered connector. The root is a cream disc with its glyph; others are dots.
void draw_tree_preview(ui::Painter& painter, const record::RecordNode& node, unsigned depth_left, bool is_root,
                       std::optional<ui::Vec2> anchor, float left, float right, float y, float step);

}  // namespace velqa::screens

// The small building blocks every shelf screen draws with: one line of text placed by
// alignment and cut with "…", the hit areas under custom-painted controls (widget ids that
// stay the same from frame to frame, click and keyboard-focus sense, an accessibility label
// and the focus ring), the square icon button, the text button, the card background and the
// rounded search field of the library home.
//
// None of them keeps state between frames beyond what the toolkit keeps per widget id; the
// search field writes into ShelfState. A response's `clicked` counts a primary click and a
// keyboard activation alike. Colours follow the active theme. Main thread, inside a frame.
#pragma once

#include "velqa-screens/shelf/shelf_icons.hpp"
#include "velqa-screens/shelf/shelf_state.hpp"
#include "velqa-ui/context.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace velqa::screens {

// The colours the shelf screens share, for the active theme (premultiplied).
struct ShelfColours {
    ui::Color32 strong;            // rgb(24,61,52) / rgb(242,234,214)
    ui::Color32 soft;              // rgb(61,95,85) / rgb(169,184,173)
    ui::Color32 accent;            // rgb(35,115,91) / rgb(219,192,124)
    ui::Color32 row_fill;          // rgb(250,252,250) / rgb(15,29,24)
    ui::Color32 row_fill_hovered;  // rgb(241,246,243) / rgb(22,41,34)
    ui::Color32 row_border;        // rgba(24,61,52,46) / rgba(197,166,106,56)
    ui::Color32 focus;             // rgb(29,106,84) / rgb(240,217,156)
};
ShelfColours shelf_colours();

// --- text ----------------------------------------------------------------------------------

// Horizontal then vertical: 0 start (left, top), 1 centre, 2 end (right, bottom).
struct ShelfTextAlign {
    std::uint8_t h = 0;
    std::uint8_t v = 0;
};
inline constexpr ShelfTextAlign kShelfLeftCentre{0, 1};
inline constexpr ShelfTextAlign kShelfCentre{1, 1};
inline constexpr ShelfTextAlign kShelfRightCentre{2, 1};

// The width the text is laid out against: the rectangle's, at least 1.
float shelf_text_wrap_width(ui::Rect rect);
// Top-left of a text of `size` placed in `rect` by `align`.
ui::Vec2 shelf_text_origin(ui::Rect rect, ui::Vec2 size, ShelfTextAlign align);
// One row in `rect`, cut with "…" when wider; nothing painted when it holds no glyphs.
void paint_shelf_text(ui::Painter& painter, ui::Rect rect, std::string_view text, ui::FontId font, ui::Color32 colour,
                      ShelfTextAlign align);

// --- hit areas -----------------------------------------------------------------------------

// Widget id from (key, label).
ui::Response shelf_hit_area(ui::Ui& ui, ui::Rect rect, std::string_view key, std::string_view label);
// Widget id from (key, number); the label only names the widget.
ui::Response shelf_hit_area_id(ui::Ui& ui, ui::Rect rect, std::string_view key, std::uint32_t number,
                               std::string_view label);
ui::Response shelf_hit_area_id(ui::Ui& ui, ui::Rect rect, std::string_view key, std::uint64_t number,
                               std::string_view label);
// Widget id from (key, label, the rectangle's top-left truncated to integers).
ui::Response shelf_button_hit_area(ui::Ui& ui, ui::Rect rect, std::string_view key, std::string_view label);
// Widget id from ("shelf", key): every key once per screen.
ui::Response shelf_keyed_hit_area(ui::Ui& ui, ui::Rect rect, std::string_view key, std::string_view label);

// A hit area under the id `shelf_id` (one of the ids below) whose own controls, placed over
// it later in the frame (a row's actions button), take the pointer first.
ui::Response shelf_row_hit_area(ui::Ui& ui, ui::Rect rect, std::uint32_t shelf_id, std::string_view label);

// The ids themselves, for tests and for callers that must tell two widgets apart.
std::uint32_t shelf_widget_id(std::string_view key, std::string_view label);
std::uint32_t shelf_widget_id(std::string_view key, std::uint64_t number);
std::uint32_t shelf_button_widget_id(std::string_view key, std::string_view label, ui::Rect rect);

// --- buttons, card, search field -----------------------------------------------------------

// A square icon button: a hover plate, the icon at size 22 and the label as tooltip.
bool shelf_icon_button(ui::Ui& ui, ui::Rect rect, ShelfIcon kind, std::string_view label, ui::Color32 colour);

// Where shelf_button puts its content for a label `text_width` wide.
struct ShelfButtonLayout {
    std::optional<ui::Vec2> icon_centre;
    ui::Vec2 text_origin;  // left end of the text, at the vertical middle
};
ShelfButtonLayout shelf_button_layout(ui::Rect rect, float text_width, bool has_icon);
struct ShelfButtonColours {
    ui::Color32 fill;     // transparent: none
    ui::Color32 content;  // text and icon
    ui::Color32 outline;  // transparent: none
};
ShelfButtonColours shelf_button_colours(bool primary, bool hovered, bool enabled, bool liquid_light);
// The button's look alone, in a given hover state (galleries show each state with it).
void paint_shelf_button(ui::Painter& painter, ui::Rect rect, std::string_view label, std::optional<ShelfIcon> icon,
                        bool primary, bool hovered, bool enabled);
// The text button of the shelf screens; true on a click while enabled.
bool shelf_button(ui::Ui& ui, ui::Rect rect, std::string_view label, std::optional<ShelfIcon> icon, bool primary,
                  bool enabled);

// A card's fill and, up to 150 x 150, its 1-point border; larger cards get the theme frame.
void paint_shelf_card(ui::Painter& painter, ui::Rect rect, float corner_radius);
// The radius paint_shelf_card draws: rounded to the nearest integer, at most 255.
std::uint8_t shelf_card_corner(float corner_radius);
bool shelf_card_is_framed(ui::Rect rect);

// The editor's rectangle inside a search field of `rect`.
ui::Rect shelf_search_editor_rect(ui::Rect rect);
inline constexpr double kShelfSearchRepaint = 0.22;
inline constexpr std::string_view kShelfSearchEditorId = "shelf-search-editor";
// The rounded search box bound to `state.search_text`. A change stamps `now` as the edit
// time, resets the extra result pages and asks for a repaint 220 ms later.
void shelf_search_field(ShelfState& state, ui::Ui& ui, ui::Rect rect, std::string_view hint, double now);

}  // namespace velqa::screens

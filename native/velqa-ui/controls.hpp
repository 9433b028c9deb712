// The shared buttons and rows of dialogs and screens. Each allocates its space in the
// current layout, paints in the active theme's colours and reports a click by pointer,
// keyboard (Space or Enter on the focused control) or label activation. Disabled controls
// report none.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "velqa-ui/context.hpp"

namespace velqa::ui {

// 0 Primary, 1 Secondary, any other value Danger.
using ButtonTone = std::uint8_t;
inline constexpr ButtonTone kPrimary = 0;
inline constexpr ButtonTone kSecondary = 1;
inline constexpr ButtonTone kDanger = 2;

struct ToneColours {
    Color32 fill;
    Stroke stroke;
    Color32 text;
};
ToneColours button_tone_colours(ButtonTone tone, bool liquid_light);

// Layout arithmetic of themed_button: 108 x 44, or the available width; never narrower
// than the label with the toolkit's button padding on both sides.
Vec2 themed_button_size(float label_width, float padding_x, float available_width, bool full_width);
std::uint8_t themed_button_radius(bool liquid_light);

bool themed_button(Ui& ui, std::string_view label, ButtonTone tone, bool enabled, bool full_width);
// The width themed_button takes for `label` (not full width).
float themed_button_width(Ui& ui, std::string_view label);
bool path_chip_row(Ui& ui, std::string_view label, bool enabled, bool danger);
bool paint_accent_chip(Ui& ui, std::string_view label, bool selected);

// Panel labels, listed as labels and wrapped at the available width: a title at 16 points
// (rgb(24,61,52) liquid-light, rgb(242,234,214) jade-dark) and body text at 15 points
// (rgb(70,98,90) / rgb(169,184,173)).
Response panel_title_label(Ui& ui, std::string_view text);
Response panel_body_label(Ui& ui, std::string_view text);

// A clickable child area of `size` at the cursor (the layout advances by it), the base of
// custom-painted rows, chips and columns. `body` runs inside it, laid out downwards or, with
// `horizontal`, along one row, no wider than the area. Its identity is salted with `key`, so
// areas with different keys never share state, and it is listed as a button under `key`.
// Controls that `body` places take the pointer before the area does. The response is the
// area's (hover, click).
Response ui_click_area(Ui& ui, Vec2 size, bool horizontal, std::string_view key,
                       const std::function<void(Ui&)>& body);

// A selectable option bound to `bound`: shown selected while `bound` equals `value`; a click
// sets `bound` and marks the response changed only when the value differs. Listed as a
// radio under `caption`.
template <class T>
Response radio_value_button(Ui& ui, T& bound, const T& value, std::string_view caption) {
    return ui.selectable_value(bound, value, caption, WidgetRole::Radio);
}

// Colours of path_chip_row's label (enabled/disabled, danger) and chevron.
Color32 path_chip_label_colour(bool enabled, bool danger, bool liquid_light);
Color32 path_chip_chevron_colour(bool liquid_light);

// "20", "50", "100" bound to the page size. The response is the last option's, with
// `clicked` and `changed` set when any option was clicked or changed.
Response page_size_row(Ui& ui, int& page_size);
// ".name" options for indexes 0..4 bound to `chosen`; response as page_size_row.
Response export_format_row(Ui& ui, const std::array<std::string, 5>& names, int& chosen);

// A tree row's key: equal when the kinds match and, for kinds that carry a number, the
// numbers match too.
struct TreeRowKey {
    std::uint8_t kind = 0;
    bool has_number = false;
    std::uint64_t number = 0;
    bool operator==(const TreeRowKey& o) const {
        return kind == o.kind && has_number == o.has_number && (!has_number || number == o.number);
    }
};
float tree_row_indent(int depth);
Response tree_row(Ui& ui, int depth, std::string_view name, std::uint64_t count, const TreeRowKey& key,
                  const TreeRowKey& selected);

// The collection viewer's two chip rows.
struct CollectionShowPage {
    std::optional<std::string> cursor;  // none: the first page
    bool operator==(const CollectionShowPage&) const = default;
};
struct CollectionBackToMine {
    bool operator==(const CollectionBackToMine&) const = default;
};
using CollectionViewerAction = std::variant<CollectionShowPage, CollectionBackToMine>;

// `next_cursor`: the cursor of the next page, present only when one exists.
std::optional<CollectionViewerAction> collection_list_footer(Ui& ui, const std::optional<std::string>& next_cursor);
// Clicking "‹ Của tôi" clears `open_collection`.
std::optional<CollectionViewerAction> collection_header_row(Ui& ui, std::optional<std::string>& open_collection);

}  // namespace velqa::ui

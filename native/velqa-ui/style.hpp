// Small style values shared by painters, frames and widgets.
#pragma once
#include <cstdint>

#include "velqa-ui/colour.hpp"
#include "velqa-ui/geometry.hpp"

namespace velqa::ui {

// Corner radii in points, 0-255 each (north-west, north-east, south-west, south-east).
struct CornerRadius {
    std::uint8_t nw = 0;
    std::uint8_t ne = 0;
    std::uint8_t sw = 0;
    std::uint8_t se = 0;
    static constexpr CornerRadius same(std::uint8_t r) { return {r, r, r, r}; }
    constexpr bool operator==(const CornerRadius&) const = default;
};

struct Stroke {
    float width = 0.0f;
    Color32 color{};
    constexpr bool is_empty() const { return width <= 0.0f || color.is_transparent(); }
    constexpr bool operator==(const Stroke&) const = default;
};

// Where a closed shape's outline lies relative to its edge.
enum class StrokeKind : std::uint8_t { Inside, Middle, Outside };

// A blurred drop shadow: offset, blur width, spread and colour, all in points.
struct Shadow {
    Vec2 offset{};
    std::uint8_t blur = 0;
    std::uint8_t spread = 0;
    Color32 color{};
    constexpr bool is_none() const { return color.is_transparent(); }
    constexpr bool operator==(const Shadow&) const = default;
};

// How a framed area draws itself: fill, outline, shadow, radii and the two margins.
struct FrameStyle {
    Color32 fill{};
    Stroke stroke{};
    Margin inner_margin{};
    CornerRadius corner_radius{};
    Margin outer_margin{};
    Shadow shadow{};
    constexpr bool operator==(const FrameStyle&) const = default;
};

// One widget state of the toolkit's style: outline behind the widget, outline of its text,
// fill and weak fill, corner radius.
struct WidgetVisuals {
    Stroke bg_stroke{};
    Stroke fg_stroke{};
    Color32 bg_fill{};
    Color32 weak_bg_fill{};
    CornerRadius corner_radius{};
    constexpr bool operator==(const WidgetVisuals&) const = default;
};

// The toolkit's whole style as the application theme sets it: colours, widget states,
// spacing and text sizes. Dear ImGui's own style carries part of it (theme_style.cpp says
// which part); the rest is kept beside it on the context and read by this toolkit layer's
// widgets.
struct ToolkitVisuals {
    bool dark_mode = false;
    Color32 text_override{};  // transparent: none
    Color32 hyperlink{};
    Color32 panel_fill{};
    Color32 window_fill{};
    Color32 extreme_bg{};
    Color32 faint_bg{};
    Stroke window_stroke{};
    CornerRadius window_radius{};
    Color32 selection_bg{};
    Stroke selection_stroke{};
    WidgetVisuals noninteractive{}, inactive{}, hovered{}, pressed{}, open{};
    Vec2 item_spacing{8.0f, 3.0f};
    Vec2 button_padding{4.0f, 1.0f};
    float interact_height = 18.0f;  // minimum height of a clickable control
    float body_size = 15.0f, button_size = 15.0f, small_size = 13.0f, monospace_size = 14.0f;
    constexpr bool operator==(const ToolkitVisuals&) const = default;
};

}  // namespace velqa::ui

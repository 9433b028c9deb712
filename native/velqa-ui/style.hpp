// Small style values shared by painters, frames and widgets.
#pragma once
#include <cstdint>

#include "velqa-ui/colour.hpp"
#include "velqa-ui/geometry.hpp"

namespace velqa::render {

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

}  // namespace velqa::render

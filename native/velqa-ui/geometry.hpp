// Points and rectangles of the interface, in toolkit points (y grows downwards).
// Plain values so that layout arithmetic can be tested without a toolkit context.
#pragma once
#include <algorithm>

namespace velqa::ui {

// A point or a size, depending on use; operators work per component and equality is exact, without
// a tolerance.
struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float f) const { return {x * f, y * f}; }
    constexpr bool operator==(const Vec2&) const = default;
};

// Nothing enforces min <= max. An inverted rectangle has a negative width or height and contains
// no point.
struct Rect {
    Vec2 min;
    Vec2 max;
    static constexpr Rect from_min_size(Vec2 min, Vec2 size) { return {min, min + size}; }
    // Centre (10, 10) with size (4, 6) gives (8, 7) to (12, 13).
    static constexpr Rect from_center_size(Vec2 c, Vec2 size) { return {c - size * 0.5f, c + size * 0.5f}; }
    constexpr float width() const { return max.x - min.x; }
    constexpr float height() const { return max.y - min.y; }
    constexpr Vec2 size() const { return {width(), height()}; }
    constexpr Vec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
    constexpr Rect expand(float d) const { return {{min.x - d, min.y - d}, {max.x + d, max.y + d}}; }
    // Shrinking by more than half the size inverts the rectangle: width 10 shrunk by 6 becomes -2.
    constexpr Rect shrink(float d) const { return expand(-d); }
    constexpr Rect translate(Vec2 d) const { return {min + d, max + d}; }
    // All four edges count as inside, so a point on the shared edge of two adjoining rectangles is
    // in both.
    constexpr bool contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
    // Rectangles that do not meet give an inverted result, not an empty one at zero.
    constexpr Rect intersect(const Rect& o) const {
        return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)},
                {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
    }
    constexpr bool operator==(const Rect&) const = default;
};

// Space around a frame's content, per side.
struct Margin {
    // Brace initialisers follow this order: left, right, top, bottom.
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
    static constexpr Margin same(float m) { return {m, m, m, m}; }
    constexpr bool operator==(const Margin&) const = default;
};

}  // namespace velqa::ui

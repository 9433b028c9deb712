// Painting. A painter belongs to one layer, clips to a rectangle and fades by an opacity;
// each shape it is given is tessellated at once into the layer's toolkit draw list (so it
// lands between the widgets drawn before and after it) and, when the context records,
// kept as a value for tests. Colours are premultiplied; opacity multiplies all channels.
#pragma once
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "velqa-ui/storage.hpp"
#include "velqa-ui/style.hpp"
#include "velqa-ui/text.hpp"
#include "velqa-ui/textures.hpp"

struct ImDrawList;

namespace velqa::ui {

class Context;

// Layers are drawn in this order; within an order, in the order they were first used
// (the toolkit's windows form the Middle order).
enum class Order : std::uint8_t { Background, Middle, Foreground, Tooltip, Debug };

struct LayerId {
    Order order = Order::Middle;
    Id id = 0;
    constexpr bool operator==(const LayerId&) const = default;
};

struct RectShape {
    Rect rect;
    CornerRadius radius;
    Color32 fill;
    Stroke stroke;
    StrokeKind stroke_kind = StrokeKind::Inside;
    TextureId texture = 0;  // 0: plain fill; else the fill tints the texture
    Rect uv{{0.0f, 0.0f}, {1.0f, 1.0f}};
};

struct CircleShape {
    Vec2 center;
    float radius = 0.0f;
    Color32 fill;
    Stroke stroke;
};

struct LineShape {
    Vec2 a, b;
    Stroke stroke;
};

// A polyline or, when closed, a polygon (its fill must be convex).
struct PathShape {
    std::vector<Vec2> points;
    bool closed = false;
    Color32 fill;
    Stroke stroke;
};

struct CubicBezierShape {
    Vec2 points[4];
    bool closed = false;
    Color32 fill;
    Stroke stroke;
};

struct QuadraticBezierShape {
    Vec2 points[3];
    bool closed = false;
    Color32 fill;
    Stroke stroke;
};

struct MeshVertex {
    Vec2 pos;
    Vec2 uv;
    Color32 color;
};

struct MeshShape {
    TextureId texture = 0;
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
};

struct TextShape {
    Vec2 pos;  // top-left of the galley
    Galley galley;
    Color32 color;
};

using Shape = std::variant<RectShape, CircleShape, LineShape, PathShape, CubicBezierShape, QuadraticBezierShape,
                           MeshShape, TextShape>;

enum class Align : std::uint8_t { Min, Center, Max };
struct Align2 {
    Align x = Align::Min;
    Align y = Align::Min;
    static constexpr Align2 left_top() { return {Align::Min, Align::Min}; }
    static constexpr Align2 left_center() { return {Align::Min, Align::Center}; }
    static constexpr Align2 center_center() { return {Align::Center, Align::Center}; }
    static constexpr Align2 right_center() { return {Align::Max, Align::Center}; }
};
// The rectangle of `size` placed at `anchor` by `align` (left_top: anchor is its top-left).
Rect align_rect(Align2 align, Vec2 anchor, Vec2 size);

// The mesh of a blurred shadow under a rounded rectangle: the shape grown by `spread` and
// moved by the offset, opaque inside and fading to nothing over `blur` points.
MeshShape shadow_mesh(Rect rect, CornerRadius radius, const Shadow& shadow);

class Painter {
public:
    Painter(Context* ctx, LayerId layer, ImDrawList* list, Rect clip, float opacity = 1.0f);

    LayerId layer() const { return layer_; }
    Rect clip_rect() const { return clip_; }
    float opacity() const { return opacity_; }
    Context& ctx() const { return *ctx_; }
    Painter with_clip_rect(Rect r) const;
    void set_opacity(float o) { opacity_ = o; }
    void multiply_opacity(float f) { opacity_ *= f; }

    void add(Shape shape);
    void rect(Rect r, CornerRadius radius, Color32 fill, Stroke stroke, StrokeKind kind = StrokeKind::Inside);
    void rect_filled(Rect r, CornerRadius radius, Color32 fill);
    void rect_stroke(Rect r, CornerRadius radius, Stroke stroke, StrokeKind kind = StrokeKind::Inside);
    void image(TextureId texture, Rect r, Rect uv, Color32 tint, CornerRadius radius = {});
    void circle(Vec2 c, float radius, Color32 fill, Stroke stroke);
    void line_segment(Vec2 a, Vec2 b, Stroke stroke);
    void hline(float x0, float x1, float y, Stroke stroke) { line_segment({x0, y}, {x1, y}, stroke); }

    Galley layout(std::string_view text, FontId font, float max_width, TextWrap mode) const;
    void galley(Vec2 pos, Galley g, Color32 color);
    // One line of text placed at `anchor`; returns the rectangle it covers.
    Rect text(Vec2 anchor, Align2 align, std::string_view text, FontId font, Color32 color);

private:
    Context* ctx_;
    LayerId layer_;
    ImDrawList* list_;
    Rect clip_;
    float opacity_;
};

// Appends the triangles of `shape` to `list`, colours times `opacity`. Vertices with zero
// alpha have their colour cleared, so anti-aliasing fringes stay premultiplied.
void tessellate(ImDrawList* list, const Shape& shape, float opacity, const FontAtlas* fonts);

}  // namespace velqa::ui

/*
 * Turns shapes into vertices of a Dear ImGui draw list. The drawing methods of Painter only build
 * a shape and pass it to add, which sets the clip, calls tessellate and reports the result to the
 * context; tessellate picks the matching overload of Tess. Rectangles, paths and curves go through
 * the list's single shared path buffer, so each path must be filled, stroked or cleared before the
 * next one begins. Text is laid out first and drawn row by row, and shadow_mesh builds a soft
 * shadow as a plain mesh that the caller can add like any other shape.
 */
#include "velqa-ui/painter.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "velqa-ui/context.hpp"
#include "velqa-ui/font_atlas.hpp"

namespace velqa::ui {
namespace {

ImVec2 iv(Vec2 v) { return {v.x, v.y}; }

// Floats, because half a stroke width is added or taken away; a value may be negative until
// clamp_radii has run.
struct Radii {
    float nw, ne, sw, se;
};

// No radius may exceed half the shorter side, or neighbouring arcs would cross: radius 3 on a 40 x
// 5 rectangle becomes 2.5. The outer max keeps the limit at 0 for an inverted rectangle, since
// std::clamp needs its bounds in order.
Radii clamp_radii(Rect r, Radii in) {
    const float lim = std::max(0.0f, std::min(r.width(), r.height()) * 0.5f);
    auto c = [lim](float v) { return std::clamp(v, 0.0f, lim); };
    return {c(in.nw), c(in.ne), c(in.sw), c(in.se)};
}

// `delta` is the distance by which the outline was moved, so the corners stay concentric with the
// original. A sharp corner moved outwards turns round; moved inwards it goes negative and is
// clamped back to sharp.
Radii radii_of(CornerRadius c, float delta = 0.0f) {
    return {float(c.nw) + delta, float(c.ne) + delta, float(c.sw) + delta, float(c.se) + delta};
}

// Leaves the outline in the list's path for the caller to fill or stroke. The path must be empty
// on entry, as the clean-up at the end runs over all of it. Corners go clockwise on screen from
// the top left; a radius of 0 adds a single point.
void path_rounded_rect(ImDrawList* dl, Rect r, Radii rad) {
    rad = clamp_radii(r, rad);
    const float pi = IM_PI;
    auto corner = [&](float radius, Vec2 sharp, Vec2 centre, float a0, float a1) {
        if (radius > 0.0f)
            dl->PathArcTo(iv(centre), radius, a0, a1);
        else
            dl->PathLineTo(iv(sharp));
    };
    corner(rad.nw, r.min, {r.min.x + rad.nw, r.min.y + rad.nw}, pi, pi * 1.5f);
    corner(rad.ne, {r.max.x, r.min.y}, {r.max.x - rad.ne, r.min.y + rad.ne}, pi * 1.5f, pi * 2.0f);
    corner(rad.se, r.max, {r.max.x - rad.se, r.max.y - rad.se}, 0.0f, pi * 0.5f);
    corner(rad.sw, {r.min.x, r.max.y}, {r.min.x + rad.sw, r.max.y - rad.sw}, pi * 0.5f, pi);
    // Where a radius is half a side two arcs meet at one point; the toolkit's anti-aliased
    // fill folds over a repeated point (a darker line through a see-through pill).
    ImVector<ImVec2>& path = dl->_Path;
    auto same = [](ImVec2 a, ImVec2 b) { return std::abs(a.x - b.x) < 1e-3f && std::abs(a.y - b.y) < 1e-3f; };
    int kept = 0;
    // Compacts in place against the last point kept. On a 40 x 5 pill with radius 2.5, the top
    // right arc ends exactly where the bottom right one begins.
    for (int i = 0; i < path.Size; ++i)
        if (kept == 0 || !same(path[kept - 1], path[i])) path[kept++] = path[i];
    // The path is closed later, so the last point must not repeat the first either; on that same
    // pill the bottom left arc ends where the top left one started.
    if (kept > 1 && same(path[kept - 1], path[0])) --kept;
    path.resize(kept);
}

// Fixed point count per corner so that two outlines of one shape correspond point by point.
void outline_points(Rect r, Radii rad, int per_corner, std::vector<Vec2>& out) {
    rad = clamp_radii(r, rad);
    const float pi = IM_PI;
    auto corner = [&](float radius, Vec2 centre, float a0) {
        for (int i = 0; i <= per_corner; ++i) {
            const float a = a0 + (pi * 0.5f) * float(i) / float(per_corner);
            out.push_back({centre.x + std::cos(a) * radius, centre.y + std::sin(a) * radius});
        }
    };
    corner(rad.nw, {r.min.x + rad.nw, r.min.y + rad.nw}, pi);
    corner(rad.ne, {r.max.x - rad.ne, r.min.y + rad.ne}, pi * 1.5f);
    corner(rad.se, {r.max.x - rad.se, r.max.y - rad.se}, 0.0f);
    corner(rad.sw, {r.min.x + rad.sw, r.max.y - rad.sw}, pi * 0.5f);
}

ImU32 col(Color32 c, float opacity) { return pack(gamma_multiply(c, opacity)); }

// ImGui's anti-aliased edges fade to the fill colour with only its alpha removed. With
// premultiplied colours the remaining red, green and blue would still add light and leave a bright
// fringe. Starting at `from` leaves earlier vertices of the list alone.
void clear_transparent(ImDrawList* dl, int from) {
    for (int i = from; i < dl->VtxBuffer.Size; ++i)
        if ((dl->VtxBuffer[i].col & IM_COL32_A_MASK) == 0) dl->VtxBuffer[i].col = 0;
}

void add_mesh(ImDrawList* dl, const MeshShape& m, float opacity) {
    // Indices may be 16 bits wide, so a mesh of 65536 vertices or more is dropped whole.
    if (m.vertices.empty() || m.indices.empty() || m.vertices.size() >= (1u << 16)) return;
    const bool textured = m.texture != 0;
    if (textured) dl->PushTextureID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(m.texture)));
    // Without a texture, each vertex samples the white pixel of the font atlas, so its own colour
    // comes out unchanged.
    const ImVec2 white = dl->_Data->TexUvWhitePixel;
    dl->PrimReserve(int(m.indices.size()), int(m.vertices.size()));
    // Read after PrimReserve, which may begin a new vertex range and restart the count, and before
    // the first PrimWriteVtx, which advances it.
    const unsigned base = dl->_VtxCurrentIdx;
    for (const auto& v : m.vertices) dl->PrimWriteVtx(iv(v.pos), textured ? iv(v.uv) : white, col(v.color, opacity));
    // An index outside the mesh is replaced by its first vertex. It can't be skipped, because the
    // exact number of indices has been reserved.
    for (std::uint32_t i : m.indices) dl->PrimWriteIdx(ImDrawIdx(base + (i < m.vertices.size() ? i : 0)));
    if (textured) dl->PopTextureID();
}

// One overload per kind of shape, called through std::visit. `fonts` may be null, in which case
// text is left out.
struct Tess {
    ImDrawList* dl;
    float opacity;
    const FontAtlas* fonts;

    void stroke_path(const Stroke& s, bool closed) {
        // An empty stroke must still clear the path, or its points would join the next shape.
        // PathStroke clears it by itself.
        if (s.is_empty()) {
            dl->PathClear();
            return;
        }
        dl->PathStroke(col(s.color, opacity), closed ? ImDrawFlags_Closed : ImDrawFlags_None, s.width);
    }

    void operator()(const RectShape& r) {
        if (r.rect.width() <= 0.0f || r.rect.height() <= 0.0f) return;
        if (!r.fill.is_transparent()) {
            // Marks the first vertex of this fill, so that the texture mapping below touches no
            // others.
            const int start = dl->VtxBuffer.Size;
            if (r.texture) dl->PushTextureID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(r.texture)));
            path_rounded_rect(dl, r.rect, radii_of(r.radius));
            dl->PathFillConvex(col(r.fill, opacity));
            if (r.texture) {
                // The fill wrote the white pixel's coordinates, so they are replaced by a linear
                // map from the rectangle to `uv`. The final true clamps the anti-aliasing fringe,
                // which lies slightly outside, to the edge of `uv`.
                ImGui::ShadeVertsLinearUV(dl, start, dl->VtxBuffer.Size, iv(r.rect.min), iv(r.rect.max), iv(r.uv.min),
                                          iv(r.uv.max), true);
                dl->PopTextureID();
            }
        }
        if (!r.stroke.is_empty()) {
            // ImGui centres a line on its path, so the outline moves by half the width. An outside
            // stroke of 2 on radius 5 runs along rect.expand(1) with radius 6 and covers 0 to 2
            // points beyond the edge.
            const float h = r.stroke.width * 0.5f;
            const float d = r.stroke_kind == StrokeKind::Inside ? -h : r.stroke_kind == StrokeKind::Outside ? h : 0.0f;
            path_rounded_rect(dl, r.rect.expand(d), radii_of(r.radius, d));
            stroke_path(r.stroke, true);
        }
    }
    void operator()(const CircleShape& c) {
        if (!c.fill.is_transparent()) dl->AddCircleFilled(iv(c.center), c.radius, col(c.fill, opacity));
        // The line is centred on the radius, half inside and half outside; 0 lets ImGui choose the
        // number of segments.
        if (!c.stroke.is_empty())
            dl->AddCircle(iv(c.center), c.radius, col(c.stroke.color, opacity), 0, c.stroke.width);
    }
    void operator()(const LineShape& l) {
        if (!l.stroke.is_empty()) dl->AddLine(iv(l.a), iv(l.b), col(l.stroke.color, opacity), l.stroke.width);
    }
    void operator()(const PathShape& p) {
        if (p.points.size() < 2) return;
        // Only a closed path of three or more points is filled, and the fill expects a convex
        // outline.
        if (p.closed && p.points.size() >= 3 && !p.fill.is_transparent()) {
            for (auto v : p.points) dl->PathLineTo(iv(v));
            dl->PathFillConvex(col(p.fill, opacity));
        }
        // Filling emptied the path, so the points go in again for the stroke.
        for (auto v : p.points) dl->PathLineTo(iv(v));
        stroke_path(p.stroke, p.closed);
    }
    void operator()(const CubicBezierShape& b) {
        // Run once for the fill and once for the stroke, since each uses the path up. The first
        // PathLineTo matters: the curve call starts from the last point in the path.
        auto path = [&] {
            dl->PathLineTo(iv(b.points[0]));
            dl->PathBezierCubicCurveTo(iv(b.points[1]), iv(b.points[2]), iv(b.points[3]));
        };
        if (b.closed && !b.fill.is_transparent()) {
            path();
            dl->PathFillConvex(col(b.fill, opacity));
        }
        path();
        stroke_path(b.stroke, b.closed);
    }
    void operator()(const QuadraticBezierShape& b) {
        auto path = [&] {
            dl->PathLineTo(iv(b.points[0]));
            dl->PathBezierQuadraticCurveTo(iv(b.points[1]), iv(b.points[2]));
        };
        if (b.closed && !b.fill.is_transparent()) {
            path();
            dl->PathFillConvex(col(b.fill, opacity));
        }
        path();
        stroke_path(b.stroke, b.closed);
    }
    void operator()(const MeshShape& m) { add_mesh(dl, m, opacity); }
    void operator()(const TextShape& t) {
        if (!fonts || t.color.is_transparent()) return;
        ImFont* f = fonts->find(t.galley.font);
        if (!f) return;
        for (const auto& row : t.galley.rows) {
            if (row.text.empty()) continue;
            const Vec2 p = t.pos + row.offset;
            // Rounded after the row offset is added, so each row starts on whole coordinates and
            // its glyphs stay sharp.
            dl->AddText(f, t.galley.font.size, {std::round(p.x), std::round(p.y)}, col(t.color, opacity),
                        row.text.data(), row.text.data() + row.text.size());
        }
    }
};

}  // namespace

// `anchor` is the point of the result named by `align`: with x = 100 and a width of 40, the left
// edge is 100 for Min, 80 for Center and 60 for Max.
Rect align_rect(Align2 align, Vec2 anchor, Vec2 size) {
    auto start = [](Align a, float at, float len) {
        return a == Align::Min ? at : a == Align::Center ? at - len * 0.5f : at - len;
    };
    return Rect::from_min_size({start(align.x, anchor.x, size.x), start(align.y, anchor.y, size.y)}, size);
}

MeshShape shadow_mesh(Rect rect, CornerRadius radius, const Shadow& shadow) {
    MeshShape m;
    if (shadow.is_none()) return m;
    const Rect base = rect.translate(shadow.offset).expand(float(shadow.spread));
    const float half = float(shadow.blur) * 0.5f;
    // The fade straddles the edge of `base`, half the blur inwards and half outwards. Shrinking is
    // capped so that a large blur can't turn the inner rectangle inside out: 20 x 10 with blur 30
    // shrinks by 5, not 15.
    const Rect inner = base.shrink(std::min(half, std::min(base.width(), base.height()) * 0.5f));
    constexpr int kPerCorner = 8;
    std::vector<Vec2> in_pts, out_pts;
    // Radii follow their outlines: radius 12, spread 2 and blur 16 give 6 inside and 22 outside.
    outline_points(inner, radii_of(radius, float(shadow.spread) - half), kPerCorner, in_pts);
    const Vec2 centre = base.center();
    m.vertices.push_back({centre, {}, shadow.color});
    for (auto p : in_pts) m.vertices.push_back({p, {}, shadow.color});
    const auto n = std::uint32_t(in_pts.size());
    // A fan round the centre, vertex 0; the modulo joins the last point to the first.
    for (std::uint32_t i = 0; i < n; ++i) m.indices.insert(m.indices.end(), {0, 1 + i, 1 + (i + 1) % n});
    if (shadow.blur > 0) {
        outline_points(base.expand(half), radii_of(radius, float(shadow.spread) + half), kPerCorner, out_pts);
        for (auto p : out_pts) m.vertices.push_back({p, {}, kTransparent});
        for (std::uint32_t i = 0; i < n; ++i) {
            // With n = 36 the inner ring is vertices 1 to 36 and the outer one 37 to 72. a and b
            // are neighbours on the inner ring, c and d their partners outside; two triangles fill
            // the gap, and the colour fades across it.
            const std::uint32_t a = 1 + i, b = 1 + (i + 1) % n, c = 1 + n + i, d = 1 + n + (i + 1) % n;
            m.indices.insert(m.indices.end(), {a, c, d, a, d, b});
        }
    }
    return m;
}

void tessellate(ImDrawList* list, const Shape& shape, float opacity, const FontAtlas* fonts) {
    // Written as a negation so that a NaN opacity also draws nothing.
    if (!list || !(opacity > 0.0f)) return;
    const int start = list->VtxBuffer.Size;
    std::visit(Tess{list, std::min(opacity, 1.0f), fonts}, shape);
    clear_transparent(list, start);
}

Painter::Painter(Context* ctx, LayerId layer, ImDrawList* list, Rect clip, float opacity)
    : ctx_(ctx), layer_(layer), list_(list), clip_(clip), opacity_(opacity) {}

// Can only narrow the clip, and leaves this painter unchanged.
Painter Painter::with_clip_rect(Rect r) const {
    Painter p = *this;
    p.clip_ = clip_.intersect(r);
    return p;
}

void Painter::add(Shape shape) {
    if (!list_) return;
    // False means the list's current clip is not intersected: the painter's own rectangle alone
    // decides.
    list_->PushClipRect(iv(clip_.min), iv(clip_.max), false);
    const unsigned start = unsigned(list_->VtxBuffer.Size);
    // Without a context there are no fonts, so text draws nothing and nothing is reported below;
    // other shapes still appear.
    tessellate(list_, shape, opacity_, ctx_ ? &ctx_->fonts() : nullptr);
    list_->PopClipRect();
    if (ctx_) {
        ctx_->note_own_vertices(list_, start, unsigned(list_->VtxBuffer.Size));
        // Reported even when the opacity left nothing to draw, but not when there is no list.
        ctx_->note_shape(layer_, shape);
    }
}

void Painter::rect(Rect r, CornerRadius radius, Color32 fill, Stroke stroke, StrokeKind kind) {
    add(RectShape{r, radius, fill, stroke, kind});
}
void Painter::rect_filled(Rect r, CornerRadius radius, Color32 fill) { add(RectShape{r, radius, fill, {}}); }
void Painter::rect_stroke(Rect r, CornerRadius radius, Stroke stroke, StrokeKind kind) {
    add(RectShape{r, radius, kTransparent, stroke, kind});
}
// The tint is the rectangle's fill, so a transparent tint draws no image.
void Painter::image(TextureId texture, Rect r, Rect uv, Color32 tint, CornerRadius radius) {
    RectShape s{r, radius, tint, {}};
    s.texture = texture;
    s.uv = uv;
    add(std::move(s));
}
void Painter::circle(Vec2 c, float radius, Color32 fill, Stroke stroke) { add(CircleShape{c, radius, fill, stroke}); }
void Painter::line_segment(Vec2 a, Vec2 b, Stroke stroke) { add(LineShape{a, b, stroke}); }

Galley Painter::layout(std::string_view text, FontId font, float max_width, TextWrap mode) const {
    if (!ctx_) return {};
    return layout_text(ctx_->fonts(), text, font, max_width, mode);
}

void Painter::galley(Vec2 pos, Galley g, Color32 color) { add(TextShape{pos, std::move(g), color}); }

Rect Painter::text(Vec2 anchor, Align2 align, std::string_view text, FontId font, Color32 color) {
    Galley g = layout(text, font, 0.0f, TextWrap::None);
    // The position depends on the measured size, so layout comes first, and the rectangle is taken
    // before the galley is moved away. It is returned unrounded, while the glyphs are drawn at
    // rounded positions.
    const Rect r = align_rect(align, anchor, g.size);
    galley(r.min, std::move(g), color);
    return r;
}

}  // namespace velqa::ui

/*
 * Turns an icon kind into a list of painter shapes and, on request, paints them. shelf_icon_shapes
 * loads an IconPen with the centre, scale, stroke and colour, runs the one switch case for the
 * kind, which appends shapes through the pen's helpers, and hands the collected vector back;
 * nothing is kept between calls. paint_shelf_icon is the step that reads the active theme and
 * touches the painter. The enum's numeric values tie the parts together: they index the name table
 * and bound the byte conversion, so a new kind needs its enumerator, name, count and switch case
 * changed together.
 */
#include "velqa-screens/shelf/shelf_icons.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::CircleShape;
using ui::Color32;
using ui::CornerRadius;
using ui::is_liquid_light;
using ui::LineShape;
using ui::opaque;
using ui::Painter;
using ui::PathShape;
using ui::Rect;
using ui::RectShape;
using ui::Shape;
using ui::Stroke;
using ui::StrokeKind;
using ui::Vec2;

namespace {

// Indexed by the enumerator's value, so the order here must follow ShelfIcon exactly. A name too
// many does not compile, but a missing one goes unnoticed: the array's tail is filled with empty
// views.
constexpr std::array<std::string_view, kShelfIconCount> kIconNames = {
    "Book",        "Search",       "MoreVertical", "MoreHorizontal", "ChevronLeft", "ChevronRight",
    "ChevronDown", "ChevronUp",    "Person",       "People",         "Clock",       "BookmarkFilled",
    "Bookmark",    "List",         "Grid",         "Pencil",         "Note",        "Tag",
    "Share",       "Plus",         "FolderPlus",   "FilePlus",       "StepBack",    "ToStart",
    "Play",        "Pause",        "ToEnd",        "StepForward",    "Bulb",        "ZoomIn",
    "Folder",      "File",         "CheckCircle",  "FolderMove",     "Sort",        "Card",
};

// Builds the shapes of one icon: grid points scaled by u around the centre.
struct IconPen {
    // Centre in screen points; every grid coordinate is an offset from it.
    Vec2 c;
    // Screen points per grid unit, 1 at size 24 and 2 at size 48.
    float u;
    Stroke stroke;
    Color32 colour;
    std::vector<Shape> out;

    // Negative y lies above the centre. With the centre at (100, 100) and u = 2, grid point (4,
    // -8) lands on (108, 84).
    Vec2 at(float x, float y) const { return {c.x + x * u, c.y + y * u}; }
    std::vector<Vec2> pts(std::initializer_list<Vec2> grid) const {
        std::vector<Vec2> v;
        v.reserve(grid.size());
        for (Vec2 g : grid) v.push_back(at(g.x, g.y));
        return v;
    }
    void line(float x0, float y0, float x1, float y1) { out.push_back(LineShape{at(x0, y0), at(x1, y1), stroke}); }
    // The outline helpers leave the fill empty and pass the stroke, while filled and dot pass the
    // colour and leave the stroke empty. A solid shape therefore does not grow by half a stroke
    // width the way an outline does.
    void open(std::initializer_list<Vec2> grid) { out.push_back(PathShape{pts(grid), false, {}, stroke}); }
    void closed(std::initializer_list<Vec2> grid) { out.push_back(PathShape{pts(grid), true, {}, stroke}); }
    void filled(std::initializer_list<Vec2> grid) { out.push_back(PathShape{pts(grid), true, colour, {}}); }
    void circle(float x, float y, float r) { out.push_back(CircleShape{at(x, y), r * u, {}, stroke}); }
    void dot(float x, float y, float r) { out.push_back(CircleShape{at(x, y), r * u, colour, {}}); }
    // The corners are in grid units but the radius is already in screen points, so callers convert
    // it with shelf_icon_corner first.
    void rect(float x0, float y0, float x1, float y1, std::uint8_t radius) {
        out.push_back(RectShape{Rect{at(x0, y0), at(x1, y1)}, CornerRadius::same(radius), {}, stroke,
                                StrokeKind::Middle});
    }
    void folder() { closed({{-10, -7}, {-4, -7}, {-2, -5}, {10, -5}, {10, 8}, {-10, 8}}); }
    void file() { closed({{-7, -10}, {3, -10}, {8, -5}, {8, 10}, {-7, 10}}); }
};

}  // namespace

std::string_view shelf_icon_name(ShelfIcon kind) {
    const auto i = std::size_t(kind);
    // A value cast from outside the enum yields an empty name instead of reading past the table.
    return i < kIconNames.size() ? kIconNames[i] : std::string_view();
}

std::optional<ShelfIcon> shelf_icon_from_byte(std::uint8_t value) {
    // The range is checked before the cast, so a returned kind always has an enumerator and a
    // name.
    if (value >= kShelfIconCount) return std::nullopt;
    return ShelfIcon(value);
}

// The floor takes over below size 16, where 1.8 * 16 / 24 is exactly 1.2; smaller icons keep that
// width so their lines stay visible.
float shelf_icon_stroke_width(float size) { return std::max(1.8f * (size / 24.0f), 1.2f); }

std::uint8_t shelf_icon_corner(float units, float size) {
    const float r = std::round(units * size / 24.0f);  // halves away from zero
    // Converting a float outside the byte's range is undefined, so both limits apply before the
    // cast. The negated test also sends NaN to 0. One unit at size 11 is 0.46 and gives 0; at size
    // 12 it is 0.5 and gives 1.
    if (!(r > 0.0f)) return 0;
    return std::uint8_t(std::min(r, 255.0f));
}

// The order of the push calls is the painting order, so later shapes cover earlier ones. A kind
// without a case matches nothing and returns an empty list.
std::vector<Shape> shelf_icon_shapes(ShelfIcon kind, Color32 colour, Vec2 centre, float size, bool liquid_light) {
    const float u = size / 24.0f;
    IconPen p{centre, u, Stroke{shelf_icon_stroke_width(size), colour}, colour, {}};
    const std::uint8_t r1 = shelf_icon_corner(1.0f, size), r2 = shelf_icon_corner(2.0f, size);
    using K = ShelfIcon;
    switch (kind) {
        case K::Book:
            // Both page outlines start and end on the spine, at (0, -6) and (0, 10), and are left
            // open there; the single line after them closes both without stroking the spine twice.
            p.open({{0, -6}, {-4, -9}, {-10, -9}, {-10, 8}, {-4, 8}, {0, 10}});
            p.open({{0, -6}, {4, -9}, {10, -9}, {10, 8}, {4, 8}, {0, 10}});
            p.line(0, -6, 0, 10);
            break;
        case K::Search:
            p.circle(-2, -2, 6.5f);
            p.line(3, 3, 9, 9);
            break;
        case K::MoreVertical:
            for (float y : {-7.0f, 0.0f, 7.0f}) p.dot(0, y, 1.9f);
            break;
        case K::MoreHorizontal:
            for (float x : {-7.0f, 0.0f, 7.0f}) p.dot(x, 0, 1.9f);
            break;
        case K::ChevronLeft: p.open({{4, -8}, {-4, 0}, {4, 8}}); break;
        case K::ChevronRight: p.open({{-4, -8}, {4, 0}, {-4, 8}}); break;
        case K::ChevronDown: p.open({{-6, -3}, {0, 3}, {6, -3}}); break;
        case K::ChevronUp: p.open({{-6, 3}, {0, -3}, {6, 3}}); break;
        case K::Person:
            p.dot(0, -4, 4);
            p.filled({{-8, 9}, {-6, 3}, {6, 3}, {8, 9}});
            break;
        case K::People:
            p.dot(-3, -4, 3.3f);
            p.dot(5, -3, 2.8f);
            p.filled({{-9, 8}, {-7, 2}, {1, 2}, {3, 8}});
            p.filled({{3, 7}, {3, 2}, {9, 2}, {10, 7}});
            break;
        case K::Clock:
            p.circle(0, 0, 9);
            p.line(0, 0, 0, -5.5f);
            p.line(0, 0, 4, 2.5f);
            break;
        case K::BookmarkFilled: p.filled({{-6, -9}, {6, -9}, {6, 9}, {0, 4}, {-6, 9}}); break;
        case K::Bookmark: p.closed({{-6, -9}, {6, -9}, {6, 9}, {0, 4}, {-6, 9}}); break;
        case K::List:
            for (float y : {-6.0f, 0.0f, 6.0f}) {
                p.dot(-8, y, 1.4f);
                p.line(-4, y, 9, y);
            }
            break;
        case K::Grid:
            // Four squares of 7 units leave a gap of 2 units between them in both directions, less
            // the stroke width, which straddles each edge.
            p.rect(-8, -8, -1, -1, r1);
            p.rect(1, -8, 8, -1, r1);
            p.rect(-8, 1, -1, 8, r1);
            p.rect(1, 1, 8, 8, r1);
            break;
        case K::Pencil:
            p.closed({{-8, 8}, {-7, 3}, {5, -9}, {9, -5}, {-3, 7}, {-8, 8}});
            p.line(2, -6, 6, -2);
            break;
        case K::Note:
            p.rect(-8, -9, 6, 9, r2);
            p.line(-4, -3, 2, -3);
            p.line(-4, 2, 2, 2);
            p.closed({{2, 7}, {10, -3}, {8, -5}, {0, 5}});
            break;
        case K::Tag:
            p.closed({{-9, -2}, {-2, -9}, {8, -9}, {8, 1}, {1, 8}});
            p.dot(4, -5, 1.6f);
            break;
        case K::Share:
            p.dot(6, -7, 2.6f);
            p.dot(-6, 0, 2.6f);
            p.dot(6, 7, 2.6f);
            p.line(-6, 0, 6, -7);
            p.line(-6, 0, 6, 7);
            break;
        case K::Plus:
            p.line(-7, 0, 7, 0);
            p.line(0, -7, 0, 7);
            break;
        case K::FolderPlus:
            p.folder();
            // The plus is centred on (4, 3) rather than on the icon's centre, which keeps it
            // inside the folder body below the tab, whose edges are at x = 10 and y = 8.
            p.line(4, 0, 4, 6);
            p.line(1, 3, 7, 3);
            break;
        case K::FilePlus:
            p.file();
            p.line(0, -1, 0, 7);
            p.line(-4, 3, 4, 3);
            break;
        case K::StepBack:
            p.line(-7, -7, -7, 7);
            p.filled({{7, -7}, {7, 7}, {-4, 0}});
            break;
        case K::ToStart:
            // The two triangles touch at x = 0 and point left; ToEnd is the same figure with every
            // x negated, so a change to one belongs in the other.
            p.filled({{0, -7}, {0, 7}, {-9, 0}});
            p.filled({{9, -7}, {9, 7}, {0, 0}});
            break;
        case K::Play: p.filled({{-5, -8}, {-5, 8}, {8, 0}}); break;
        case K::Pause:
            // Bars from -6 to -2 and from 2 to 6 sit evenly about the centre. They are pushed
            // directly because the pen's rect only strokes, and their corner radius stays 1 point
            // at any size.
            for (float x : {-6.0f, 2.0f})
                p.out.push_back(RectShape{Rect{p.at(x, -7), p.at(x + 4, 7)}, CornerRadius::same(1), colour, {}});
            break;
        case K::ToEnd:
            p.filled({{0, -7}, {0, 7}, {9, 0}});
            p.filled({{-9, -7}, {-9, 7}, {0, 0}});
            break;
        case K::StepForward:
            p.line(7, -7, 7, 7);
            p.filled({{-7, -7}, {-7, 7}, {4, 0}});
            break;
        case K::Bulb:
            p.circle(0, -3, 6);
            p.line(-3, 5, 3, 5);
            p.line(-2, 8, 2, 8);
            p.line(-10, -3, -8, -3);
            p.line(8, -3, 10, -3);
            // This ray reaches 13 units up, one more than half the grid, so at size 24 it ends a
            // point outside the nominal square. Leave room above when placing the icon tightly.
            p.line(0, -13, 0, -11);
            break;
        case K::ZoomIn:
            p.circle(-2, -2, 6);
            p.line(3, 3, 9, 9);
            p.line(-5, -2, 1, -2);
            p.line(-2, -5, -2, 1);
            break;
        case K::Folder: p.folder(); break;
        case K::File: p.file(); break;
        case K::CheckCircle: {
            // The disc must come before the tick, or it would cover it.
            p.dot(0, 0, 9);
            // The tick is drawn in the theme's paper colour whatever the icon colour; a
            // width that is not above 0 leaves it invisible.
            const float w = 2.0f * u > 0.0f ? 2.0f * u : 0.0f;
            const Color32 tick = liquid_light ? opaque(245, 247, 244) : opaque(11, 20, 17);
            p.out.push_back(PathShape{p.pts({{-4, 0}, {-1, 3}, {5, -4}}), false, {}, Stroke{w, tick}});
            break;
        }
        case K::FolderMove:
            p.folder();
            p.line(-4, 2, 5, 2);
            // The arrow head's middle point is the end of the shaft, (5, 2), so moving one means
            // moving the other.
            p.open({{2, -1}, {5, 2}, {2, 5}});
            break;
        case K::Sort:
            p.filled({{-4, -2}, {4, -2}, {0, -8}});
            p.filled({{-4, 2}, {4, 2}, {0, 8}});
            break;
        case K::Card:
            p.rect(-10, -10, 10, 10, r2);
            p.rect(-4, -7, 4, -1, r1);
            p.line(-6, 3, 6, 3);
            p.line(-6, 6.5f, 6, 6.5f);
            break;
    }
    // p.out is a member of a local object, not a local itself, so without the explicit move the
    // return would copy every shape.
    return std::move(p.out);
}

void paint_shelf_icon(Painter& painter, ShelfIcon kind, Color32 colour, float centre_x, float centre_y, float size) {
    // The theme is read here and passed in, which keeps shelf_icon_shapes free of global state.
    // The returned vector lives for the whole loop and belongs to it alone, so its shapes can be
    // moved out.
    for (Shape& s : shelf_icon_shapes(kind, colour, {centre_x, centre_y}, size, is_liquid_light()))
        painter.add(std::move(s));
}

}  // namespace velqa::screens

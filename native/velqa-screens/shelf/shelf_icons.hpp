// The shelf's 36 vector icons, drawn from lines, polylines, polygons, circles and rounded
// rectangles on a 24 x 24 grid centred on a point and scaled to any size. Every byte 0..35
// is a kind; the shapes are a pure function of the kind, colour, centre, size and theme, so
// tests read them without a toolkit. Main thread only for painting.
#pragma once

#include "velqa-ui/painter.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velqa::screens {

enum class ShelfIcon : std::uint8_t {
    Book = 0,
    Search = 1,
    MoreVertical = 2,
    MoreHorizontal = 3,
    ChevronLeft = 4,
    ChevronRight = 5,
    ChevronDown = 6,
    ChevronUp = 7,
    Person = 8,
    People = 9,
    Clock = 10,
    BookmarkFilled = 11,
    Bookmark = 12,
    List = 13,
    Grid = 14,
    Pencil = 15,
    Note = 16,
    Tag = 17,
    Share = 18,
    Plus = 19,
    FolderPlus = 20,
    FilePlus = 21,
    StepBack = 22,
    ToStart = 23,
    Play = 24,
    Pause = 25,
    ToEnd = 26,
    StepForward = 27,
    Bulb = 28,
    ZoomIn = 29,
    Folder = 30,
    File = 31,
    CheckCircle = 32,
    FolderMove = 33,
    Sort = 34,
    Card = 35,
};
inline constexpr std::size_t kShelfIconCount = 36;

// The kind's name as the code spells it ("Book", "MoreVertical", ...).
std::string_view shelf_icon_name(ShelfIcon kind);
// The kind of a byte 0..35; none for any other byte.
std::optional<ShelfIcon> shelf_icon_from_byte(std::uint8_t value);

// Stroke width at `size`: max(1.8 u, 1.2) with u = size / 24.
float shelf_icon_stroke_width(float size);
// A corner radius of `units` grid units at `size`: rounded half away from zero, at most 255.
std::uint8_t shelf_icon_corner(float units, float size);

// The primitives of one icon in painting order, in screen points. `liquid_light` picks the
// CheckCircle tick colour, which does not follow `colour`.
std::vector<ui::Shape> shelf_icon_shapes(ShelfIcon kind, ui::Color32 colour, ui::Vec2 centre, float size,
                                         bool liquid_light);

// Paints the icon centred on the point, in the active theme.
void paint_shelf_icon(ui::Painter& painter, ShelfIcon kind, ui::Color32 colour, float centre_x, float centre_y,
                      float size);

}  // namespace velqa::screens

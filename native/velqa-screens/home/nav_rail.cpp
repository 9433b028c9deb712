// The navigation of the home pages (a glass rail in liquid-light, a top band with tabs in
// jade-dark) and the loading card.
#include <algorithm>
#include <string>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/home/pages.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::is_liquid_light;
using ui::NavIcon;
using ui::opaque;
using ui::paint_glass_panel;
using ui::paint_icon_fit;
using ui::paint_screen_backdrop;
using ui::Painter;
using ui::palette_accent_veil_soft;
using ui::premultiplied;
using ui::Rect;
using ui::rect_gradient_mesh_alt;
using ui::Response;
using ui::Sense;
using ui::StrokeKind;
using ui::text_size;
using ui::ThemeTexture;
using ui::ThemeTextures;
using ui::Ui;
using ui::Vec2;
using ui::white_alpha;
using ui::wide_layout;
using ui::WidgetRole;

namespace {

// One row of data serves both layouts: the rail draws the named icon, the band the atlas cell.
struct NavEntry {
    std::uint8_t target;
    std::string_view icon;  // named icon of the rail
    std::string_view label;
    std::uint8_t cell;  // icon cell of the band
};
// The array order is the order on screen. The target is an identity, not a position, so entries
// can be reordered without touching the numbers. The band's geometry counts on five of them.
constexpr NavEntry kEntries[] = {
    {0, "home", "Trang chủ", 0},    {3, "library", "Thư viện", 1}, {2, "tree", "Binh pháp", 23},
    {6, "book", "Zuze zuv ed", 30}, {4, "brush", "Soạn phổ", 2},
};
// Kept out of the list because it is placed apart from the others. Only the rail reads this entry;
// the band spells out its own target 7, cell 3 and label, so a change here has to be repeated
// there.
constexpr NavEntry kSettingsEntry{7, "gear", "Cài đặt", 3};

// Called after an entry's own painting, with the ring two points outside its rectangle.
void nav_focus_ring(Painter& p, const Response& r) {
    if (r.has_focus)
        p.rect_stroke(r.rect.expand(2.0f), CornerRadius::same(5), {2.0f, home_heading.pick()}, StrokeKind::Outside);
}

// Returns a copy, so callers can paint through it without altering the painter they passed in.
Painter nav_painter(Ui& ui, const Painter* under) { return under ? *under : ui.painter(); }

// Handles and paints one rail row. It writes out only on a click, so the caller sets it to
// kNoTarget first and passes the same variable to every row.
void nav_rail_entry(std::uint8_t highlighted, std::span<const NavIcon> icons, Ui& ui, Rect row, const NavEntry& e,
                    std::uint8_t& out, const Painter* under) {
    const std::string label = std::string(e.label) + "##rail";
    // Input goes through ui even when another painter is given; under changes only where the row
    // is painted.
    const Response r = ui.interact(row, ui.id_of(label), Sense::clicks(), label, WidgetRole::Button,
                                   highlighted == e.target);
    Painter p = nav_painter(ui, under);
    const bool current = highlighted == e.target;
    // The current entry's look takes precedence over hover. It stays clickable, and a click on it
    // still reports its target.
    if (current)
        p.rect(row, CornerRadius::same(14), premultiplied(47, 143, 114, 58), {1.0f, premultiplied(35, 115, 91, 56)});
    else if (r.hovered)
        p.rect_filled(row, CornerRadius::same(14), white_alpha(144));
    paint_named_icon(icons, p, e.icon, Rect::from_center_size({row.min.x + 28.0f, row.center().y}, {30.0f, 30.0f}));
    p.text({row.min.x + 54.0f, row.center().y}, Align2::left_center(), e.label, FontId{15.5f},
           current ? opaque(29, 106, 84) : opaque(24, 61, 52));
    nav_focus_ring(p, r);
    if (r.clicked) out = e.target;
}

// Draws the liquid-light rail down the left edge of rect and returns the clicked target, or
// kNoTarget.
std::uint8_t glass_rail(Ui& ui, const ThemeTextures& t, Rect rect, std::uint8_t highlighted, const Painter* under) {
    const float width = nav_rail_width(rect.width());
    // Leaves before any widget is created, so without a rail there is nothing to click or focus.
    if (width <= 0.0f) return kNoTarget;
    const Rect rail{{rect.min.x, rect.min.y}, {rect.min.x + width, rect.max.y}};
    // The panel is inset by 12 points, but only 4 on the right: a rail of 196 gives a panel 180
    // wide and entries 160 wide.
    const Rect panel{{rect.min.x + 12.0f, rect.min.y + 12.0f}, {rect.min.x + width - 4.0f, rect.max.y - 12.0f}};
    Painter p = nav_painter(ui, under);
    // On pages other than home the rail paints its own strip of backdrop. The picture is laid out
    // for the whole rect and clipped to the rail, so it is not squeezed into the strip;
    // intersecting with the present clip keeps a narrower one in force.
    if (highlighted != 0) {
        Painter clipped = p.with_clip_rect(rail.intersect(p.clip_rect()));
        paint_screen_backdrop(t, clipped, rect, {0.5f, 0.3f}, 0.0f);
    }
    paint_glass_panel(p, panel, std::nullopt, 26.0f);
    const Rect emblem = Rect::from_min_size(panel.min + Vec2{14.0f, 14.0f}, {52.0f, 46.0f});
    paint_icon_fit(p, theme_emblem(t), emblem.center(), emblem.size(), opaque(255, 255, 255));
    p.text({emblem.max.x + 8.0f, emblem.min.y + 16.0f}, Align2::left_center(), "Tarsu", heading_font(24.0f),
           opaque(24, 61, 52));
    p.text({emblem.max.x + 9.0f, emblem.min.y + 38.0f}, Align2::left_center(), "C Ờ   T Ư Ớ N G", FontId{10.0f},
           opaque(198, 168, 106));
    p.hline(panel.min.x + 14.0f, panel.max.x - 14.0f, emblem.max.y + 14.0f, {1.0f, palette_accent_veil_soft()});
    std::uint8_t out = kNoTarget;
    // Rows begin 88 points down, 14 below the line under the emblem, and follow every 52. The
    // fifth ends at 342, so the list clears the line above the settings row when the panel is at
    // least 410 high.
    float y = panel.min.y + 88.0f;
    for (const NavEntry& e : kEntries) {
        nav_rail_entry(highlighted, t.nav_icons, ui, {{panel.min.x + 10.0f, y}, {panel.max.x - 10.0f, y + 46.0f}}, e,
                       out, under);
        y += 52.0f;
    }
    // Measured from the panel's bottom, so the settings row stays there whatever the height or the
    // number of entries above.
    const Rect settings{{panel.min.x + 10.0f, panel.max.y - 14.0f - 46.0f}, {panel.max.x - 10.0f, panel.max.y - 14.0f}};
    p.hline(panel.min.x + 14.0f, panel.max.x - 14.0f, settings.min.y - 8.0f, {1.0f, palette_accent_veil_soft()});
    nav_rail_entry(highlighted, t.nav_icons, ui, settings, kSettingsEntry, out, under);
    return out;
}

// The line stops 14 points short of each side, so the 44 point gear gets one only 16 long.
void underline(Painter& p, Rect tab) {
    p.hline(tab.min.x + 14.0f, tab.max.x - 14.0f, tab.max.y - 2.0f, {2.5f, opaque(219, 192, 124)});
}

// Draws the jade-dark band across the top of rect and returns the clicked target, or kNoTarget.
// Tab size and start are settled first, because the brand's words depend on the space left of the
// tabs.
std::uint8_t top_band(Ui& ui, const ThemeTextures& t, Rect rect, std::uint8_t highlighted, const Painter* under) {
    const float x0 = rect.min.x, x1 = rect.max.x, y0 = rect.min.y;
    const Rect band{{x0, y0}, {x1, y0 + 72.0f}};
    Painter p = nav_painter(ui, under);
    rect_gradient_mesh_alt(p, band, premultiplied(7, 15, 12, 240), premultiplied(7, 15, 12, 128));
    p.hline(x0, x1, band.max.y - 3.5f, {2.5f, opaque(247, 228, 168)});
    p.hline(x0, x1, band.max.y - 1.0f, {2.0f, opaque(138, 102, 40)});
    p.hline(x0, x1, band.max.y + 1.0f, {1.5f, opaque(217, 181, 101)});
    const Rect emblem = Rect::from_min_size({x0 + 14.0f, y0 + 4.0f}, {93.6f, 60.0f});
    paint_icon_fit(p, theme_emblem(t), emblem.center(), emblem.size(), opaque(255, 255, 255));
    const float tab = nav_tab_width(x0, x1);
    // The five tabs are centred unless that would take them into the last 72 points, which hold
    // the gear. At a width of 1280 the tabs are 160 wide and the first starts at 640 - 400 = 240.
    const float first = std::min(rect.center().x - 2.5f * tab, x1 - 72.0f - 5.0f * tab);
    // The brand's words only where the tabs leave them room; the emblem always.
    const FontId brand = heading_font(rect.width() < 1280.0f ? 26.0f : 32.0f);
    // The wider of the two lines decides, so they appear or vanish together. In the 1280 example
    // the emblem ends at 107.6, and with 8 points on each side the words may be up to 116.4 wide.
    const float words = std::max(text_size(ui.ctx().fonts(), "TARSU", brand).x,
                                 text_size(ui.ctx().fonts(), "Cờ tướng · Ngọc & Thạch", FontId{13.0f}).x);
    if (emblem.max.x + 8.0f + words + 8.0f <= first) {
        // The dark copy two points lower is the shadow and has to be painted before the gold one.
        p.text({emblem.max.x + 8.0f, y0 + 26.0f}, Align2::left_center(), "TARSU", brand, opaque(58, 42, 12));
        p.text({emblem.max.x + 8.0f, y0 + 24.0f}, Align2::left_center(), "TARSU", brand, opaque(240, 217, 156));
        p.text({emblem.max.x + 8.0f, y0 + 48.0f}, Align2::left_center(), "Cờ tướng · Ngọc & Thạch", FontId{13.0f},
               opaque(239, 230, 207));
    }

    std::uint8_t out = kNoTarget;
    for (std::size_t i = 0; i < std::size(kEntries); ++i) {
        const NavEntry& e = kEntries[i];
        const Rect r = Rect::from_min_size({first + float(i) * tab, y0 + 6.0f}, {tab, 60.0f});
        const std::string label = std::string(e.label) + "##tab";
        const bool current = highlighted == e.target;
        const Response resp = ui.interact(r, ui.id_of(label), Sense::clicks(), label, WidgetRole::Button, current);
        const Color32 colour = current        ? opaque(240, 217, 156)
                               : resp.hovered ? opaque(239, 230, 207)
                                              : opaque(180, 171, 144);
        const FontId font{16.0f};
        // The text is measured so that icon and label can be centred in the tab as one block.
        const float text_w = text_size(ui.ctx().fonts(), e.label, font).x;
        // Icons need tabs of the full 140 points, reached from a band width of 1057. At 1000 a tab
        // is 128.6 and shows its label alone.
        const bool with_icon = tab >= 140.0f && t.icons;
        const float total = (with_icon ? 34.0f + 6.0f : 0.0f) + text_w;
        float x = r.center().x - total / 2.0f;
        const float cy = r.center().y - 2.0f;
        if (with_icon) {
            p.image(t.icons.id(), Rect::from_center_size({x + 17.0f, cy}, {34.0f, 34.0f}), icon_cell_uv(e.cell),
                    colour);
            // Equals the 34 of the icon plus the 6 of spacing counted in total; the two must
            // change together or the block is no longer centred.
            x += 40.0f;
        }
        p.text({x, cy}, Align2::left_center(), e.label, font, colour);
        if (current) underline(p, r);
        nav_focus_ring(p, resp);
        if (resp.clicked) out = e.target;
    }
    // The gear spans from 58 to 14 points before the right edge, inside the 72 kept free of tabs.
    const Rect gear = Rect::from_center_size({x1 - 36.0f, band.center().y}, {44.0f, 44.0f});
    const Response g = ui.interact(gear, ui.id_of("Cài đặt##tab"), Sense::clicks(), "Cài đặt##tab", WidgetRole::Button,
                                   highlighted == 7);
    // Without the icon atlas only the picture is left out; the gear's area has already been
    // registered and still takes clicks.
    if (t.icons)
        p.image(t.icons.id(), Rect::from_center_size(gear.center(), {42.0f, 42.0f}), icon_cell_uv(3),
                highlighted == 7 || g.hovered ? opaque(240, 217, 156) : opaque(219, 192, 124));
    if (highlighted == 7) underline(p, gear);
    nav_focus_ring(p, g);
    if (g.clicked) out = 7;
    return out;
}

}  // namespace

const ThemeTexture& theme_emblem(const ThemeTextures& t) {
    // Falls back to the general emblem while the light one is not loaded. The result refers into
    // t, so it is valid only as long as t is.
    return is_liquid_light() && t.emblem_light ? t.emblem_light : t.emblem;
}

// A zero width means no rail, and glass_rail relies on that. It is returned below 700 points or
// when the wide layout is off.
float nav_rail_width(float width) {
    if (width < 700.0f || !wide_layout()) return 0.0f;
    return width < 1280.0f ? 196.0f : 232.0f;
}

float nav_tab_width(float x0, float x1) {
    // 285 points on the left and 72 on the right are set aside. The floor of 450 keeps a tab at 90
    // or more, even where the band is too narrow to leave that much.
    const float free = std::max((x1 - 72.0f) - (x0 + 285.0f), 450.0f);
    return std::min(free / 5.0f, x1 - x0 < 1280.0f ? 140.0f : 160.0f);
}

// The theme alone chooses the layout; both report targets with the same numbers, so callers need
// not know which was drawn.
std::uint8_t nav_rail(Ui& ui, const ThemeTextures& textures, Rect rect, std::uint8_t highlighted,
                      const Painter* under) {
    return is_liquid_light() ? glass_rail(ui, textures, rect, highlighted, under)
                             : top_band(ui, textures, rect, highlighted, under);
}

void loading_screen(const ThemeTextures& t, Painter& p, Rect rect) {
    // Nearly all sizes and offsets below are multiples of s, so the card scales as a whole: a
    // height of 720 gives 244.8. Only the bar's width follows the window's width instead.
    const float s = std::clamp(0.34f * rect.height(), 160.0f, 340.0f);
    const Vec2 c = rect.center();
    paint_screen_backdrop(t, p, rect, {0.6f, 0.35f}, 0.35f);
    paint_icon_fit(p, theme_emblem(t), {c.x, c.y - 0.42f * s}, {s, s}, opaque(255, 255, 255));
    const float y1 = c.y + 0.12f * s;
    p.text({c.x, y1}, Align2::center_center(), "TARSU", heading_font(0.2f * s), home_heading.pick());
    p.text({c.x, y1 + 0.17f * s}, Align2::center_center(), "Cờ tướng · Ngọc & Thạch", FontId{0.075f * s},
           home_body.pick());
    p.text({c.x, y1 + 0.33f * s}, Align2::center_center(), "Đang chuẩn bị bàn cờ…", heading_font(0.07f * s),
           home_body.pick());
    const float w = std::clamp(0.3f * rect.width(), 220.0f, 480.0f);
    const Rect track = Rect::from_center_size({c.x, y1 + 0.44f * s}, {w, 12.0f});
    p.rect(track, CornerRadius::same(6), premultiplied(11, 20, 17, 192), {1.0f, home_gold.pick()});
    // Shrinking by 1.5 points on each side keeps the fill inside the track's outline. The fill is
    // a constant 35 per cent of the inner width, as no progress value reaches this function.
    const Rect inner = track.shrink(1.5f);
    p.rect_filled({inner.min, {inner.min.x + 0.35f * inner.width(), inner.max.y}}, CornerRadius::same(5),
                  home_heading.pick());
}

}  // namespace velqa::screens

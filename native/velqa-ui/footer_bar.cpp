/*
 * Draws the bottom navigation and turns a click into an index of the destination table.
 * `footer_bar` picks one of two looks at each call: the dock, which answers with a key that is
 * then looked up, or the jade strip, which answers with its own loop index, so both depend on the
 * table's order. The strip's textures live in the caller's `FooterTextures`, are loaded on first
 * use and dropped when the context's serial changes. The gold body of a lit icon comes from
 * `solid_icon_sheet`, which fills the outlines of the icon mask.
 */
#include "velqa-ui/footer_bar.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "velqa-ui/navigation_dock.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/theme_art.hpp"

namespace velqa::ui {

// The five tabs must stay in front: `jade_bar` walks indices 0 to 4, so the last entry can be
// reached through the dock alone.
const std::array<FooterDestination, 6> FOOTER_DESTINATIONS{{
    {"home", "Trang chủ", 0},
    {"library", "Thư viện", 1},
    {"opening", "Binh pháp", 23},
    {"learn", "Zuze zuv ed", 30},
    {"settings", "Cài đặt", 3},
    {"editor", "", -1},
}};

namespace {

const Color32 kInactive = opaque(200, 205, 196);
const Color32 kActiveCaption = opaque(255, 214, 120);
constexpr float kFrameW = 853.0f, kFrameH = 165.0f, kCapPx = 56.0f;

// `context_alive` must still belong to the context that made these textures when this runs, since
// each of the three is dropped against it.
void drop_footer(FooterTextures& t) {
    drop_theme_textures(t.theme);
    t.theme.context_serial = 0;
    for (ThemeTexture* s : {&t.frame, &t.icons, &t.icons_solid}) drop_texture(*s, t.context_alive);
}

void load_footer_textures(FooterTextures& t, Context& ctx) {
    const std::uint64_t serial = icon_texture_cache(ctx);
    if (serial != t.context_serial) {
        // Dropping comes before the two assignments: after them the old textures would be released
        // against the new context's lifetime.
        drop_footer(t);
        t.context_serial = serial;
        t.context_alive = context_lifetime(ctx);
    }
    // An image that could not be loaded leaves its handle empty and is tried again at the next
    // call.
    if (!t.frame) t.frame = load_embedded_texture(ctx, "footer-frame", theme_art("footer-frame.png"));
    if (!t.icons) t.icons = register_theme_image(ctx, "footer-icons", load_footer_icon_mask());
    if (!t.icons_solid)
        t.icons_solid = register_theme_image(ctx, "footer-icons-solid", solid_icon_sheet(load_footer_icon_mask()));
}

// A sheet that did not load or a cell of -1 draws nothing, so callers need no test of their own.
void paint_cell(Painter& p, const ThemeTexture& sheet, int cell, Rect box, Color32 tint) {
    if (sheet && cell >= 0) p.image(sheet.id(), box, icon_cell_uv(cell), tint);
}

// The strip is 76 high and ends 8 above the bottom of `area`, whatever the area's height. Icons
// and captions are placed from its top edge, the underline from its bottom edge. Each tab is
// hit-tested and painted in the same pass.
std::optional<int> jade_bar(Ui& ui, FooterTextures& t, Rect area, std::optional<std::string_view> active_key) {
    load_footer_textures(t, ui.ctx());
    Painter p = ui.painter();
    const float B = area.max.y - 8.0f, T = B - 76.0f, L = area.min.x, R = area.max.x, H = 76.0f;
    if (t.frame) {
        // The end caps keep the picture's proportions: 76 / 165 * 56 makes them about 25.8 wide.
        // Only the middle stretches, and it is taken from source columns 215 to 255.
        const float c = H / kFrameH * kCapPx;
        const Color32 white = opaque(255, 255, 255);
        p.image(t.frame.id(), Rect{{L, T}, {L + c, B}}, Rect{{0.0f, 0.0f}, {kCapPx / kFrameW, 1.0f}}, white);
        p.image(t.frame.id(), Rect{{L + c, T}, {R - c, B}}, Rect{{215.0f / kFrameW, 0.0f}, {255.0f / kFrameW, 1.0f}},
                white);
        p.image(t.frame.id(), Rect{{R - c, T}, {R, B}}, Rect{{1.0f - kCapPx / kFrameW, 0.0f}, {1.0f, 1.0f}}, white);
    } else {
        p.rect_filled(Rect{{L, T}, {R, B}}, CornerRadius::same(12), opaque(16, 31, 27));
    }
    std::optional<int> result;
    // 12 stays free at either end: a strip 424 wide gives five slots of 80.
    const float w = (R - L - 24.0f) / 5.0f;
    for (int i = 0; i < 5; ++i) {
        const FooterDestination& d = FOOTER_DESTINATIONS[std::size_t(i)];
        const Rect slot{{L + 12.0f + float(i) * w, T}, {L + 12.0f + float(i + 1) * w, B}};
        const bool active = footer_tab_active(d.key, active_key);
        const Response r = ui.interact(slot, ui.id_of("footer-tab/" + std::string(d.key)), Sense::clicks(), d.caption,
                                       WidgetRole::Button, active);
        const float x = slot.center().x;
        const Vec2 ic{x, T + 26.0f};
        const Rect box = Rect::from_center_size(ic, {36.0f, 36.0f});
        if (active) {
            const float sides[4] = {1.5f, 1.38f, 1.26f, 1.14f};
            const Color32 glows[4] = {{13, 9, 3, 13}, {18, 12, 4, 18}, {26, 17, 5, 26}, {41, 27, 8, 41}};
            // The layers run from the largest and faintest, 54 wide, to the smallest, about 41, so
            // the glow gathers towards the icon.
            for (int k = 0; k < 4; ++k)
                paint_cell(p, t.icons_solid, d.icon_cell,
                           Rect::from_center_size(ic, {36.0f * sides[k], 36.0f * sides[k]}), glows[k]);
            const Rect grown = box.expand(4.0f);
            // The silhouette is drawn twice, split at the icon's middle line, for a light upper
            // and a darker lower half. The margin of 4 keeps the outer clip edges off the icon.
            Painter upper = p.with_clip_rect(Rect{grown.min, {grown.max.x, ic.y}});
            paint_cell(upper, t.icons_solid, d.icon_cell, box, opaque(255, 232, 150));
            Painter lower = p.with_clip_rect(Rect{{grown.min.x, ic.y}, grown.max});
            paint_cell(lower, t.icons_solid, d.icon_cell, box, opaque(226, 162, 62));
            // The outline goes on last, or the gold silhouette would cover it.
            paint_cell(p, t.icons, d.icon_cell, box, opaque(78, 48, 8));
        } else {
            paint_cell(p, t.icons, d.icon_cell, box, kInactive);
        }
        p.text({x, T + 56.0f}, Align2::center_center(), d.caption, FontId{13.0f}, active ? kActiveCaption : kInactive);
        if (active) {
            // A faint bar of 56 by 7 under the bright one of 40 by 3 softens the underline.
            p.rect_filled(Rect{{x - 28.0f, B - 12.5f}, {x + 28.0f, B - 5.5f}}, CornerRadius::same(4),
                          Color32{46, 39, 22, 46});
            p.rect_filled(Rect{{x - 20.0f, B - 10.5f}, {x + 20.0f, B - 7.5f}}, CornerRadius::same(2), kActiveCaption);
        }
        if (r.clicked) result = i;
    }
    return result;
}

}  // namespace

// Releases the three textures loaded by `load_footer_textures`; those in `theme` are not handled
// here.
FooterTextures::~FooterTextures() {
    for (ThemeTexture* s : {&frame, &icons, &icons_solid}) drop_texture(*s, context_alive);
}

std::optional<int> footer_index_of(std::string_view key) {
    for (std::size_t i = 0; i < FOOTER_DESTINATIONS.size(); ++i)
        if (FOOTER_DESTINATIONS[i].key == key) return int(i);
    return std::nullopt;
}

// Of the table's keys, `library` and `opening` have the length asked for. Without an active key no
// tab is lit.
bool footer_tab_active(std::string_view tab_key, std::optional<std::string_view> active_key) {
    return active_key && tab_key.size() == 7 && *active_key == tab_key;
}

// Cell 23 is column 7 of row 2, so u runs from 0.875 to 1 and v from 0.4 to 0.6.
Rect icon_cell_uv(int cell) {
    const float col = float(cell % 8), row = float(cell / 8);
    return {{col / 8.0f, row / 5.0f}, {(col + 1.0f) / 8.0f, (row + 1.0f) / 5.0f}};
}

// Only the textures of the look in force are loaded. A dock key that is not in the table counts as
// no click.
std::optional<int> footer_bar(Ui& ui, FooterTextures& t, Rect area, std::optional<std::string_view> active_key) {
    if (!is_liquid_light()) return jade_bar(ui, t, area, active_key);
    load_theme_atlases(t.theme, ui.ctx());
    const auto key = navigation_dock(ui, t.theme.nav_icons, area, active_key.value_or(std::string_view{}));
    if (!key) return std::nullopt;
    return footer_index_of(*key);
}

// The result has the mask's size and grid, so `icon_cell_uv` fits both sheets. `mask.rgba` must
// hold four bytes for each pixel of width times height.
ImageRgba solid_icon_sheet(const ImageRgba& mask) {
    ImageRgba out;
    out.width = mask.width;
    out.height = mask.height;
    out.rgba.assign(std::size_t(mask.width) * mask.height * 4, 0);
    const std::uint32_t cw = mask.width / 8, ch = mask.height / 5;
    // A mask less than 8 wide or 5 high has no whole cell and gives a blank sheet. Past this point
    // `cw - 1` and `ch - 1` cannot wrap.
    if (cw == 0 || ch == 0) return out;
    std::vector<std::uint8_t> marked(std::size_t(cw) * ch), dilated(marked.size()), reached(marked.size());
    std::vector<std::uint32_t> stack;
    for (std::uint32_t cell = 0; cell < 40; ++cell) {
        const std::uint32_t ox = (cell % 8) * cw, oy = (cell / 8) * ch;
        auto alpha = [&](std::uint32_t x, std::uint32_t y) {
            return mask.rgba[((std::size_t(oy) + y) * mask.width + ox + x) * 4 + 3];
        };
        for (std::uint32_t y = 0; y < ch; ++y)
            for (std::uint32_t x = 0; x < cw; ++x) marked[std::size_t(y) * cw + x] = alpha(x, y) >= 25;
        std::fill(dilated.begin(), dilated.end(), 0);
        for (std::uint32_t y = 0; y < ch; ++y)
            for (std::uint32_t x = 0; x < cw; ++x) {
                if (!marked[std::size_t(y) * cw + x]) continue;
                // Growing the marks closes small gaps through which the flood would leak into an
                // icon: marks at x 0 and 5 grow to 2 and 3 and meet, while marks at 0 and 6 leave
                // column 3 open. The coordinates are unsigned, hence the test before subtracting.
                for (std::uint32_t yy = y >= 2 ? y - 2 : 0; yy <= std::min(y + 2, ch - 1); ++yy)
                    for (std::uint32_t xx = x >= 2 ? x - 2 : 0; xx <= std::min(x + 2, cw - 1); ++xx)
                        dilated[std::size_t(yy) * cw + xx] = 1;
            }
        std::fill(reached.begin(), reached.end(), 0);
        stack.clear();
        auto seed = [&](std::uint32_t x, std::uint32_t y) {
            const std::size_t i = std::size_t(y) * cw + x;
            if (!dilated[i] && !reached[i]) {
                // Set on pushing, not on popping, so a pixel enters the stack at most once.
                reached[i] = 1;
                stack.push_back(std::uint32_t(i));
            }
        };
        for (std::uint32_t x = 0; x < cw; ++x) seed(x, 0), seed(x, ch - 1);
        for (std::uint32_t y = 0; y < ch; ++y) seed(0, y), seed(cw - 1, y);
        // The flood spreads to the four sides but not diagonally, so pixels that touch only at
        // their corners still hold it back.
        while (!stack.empty()) {
            const std::uint32_t i = stack.back();
            stack.pop_back();
            const std::uint32_t x = i % cw, y = i / cw;
            if (x > 0) seed(x - 1, y);
            if (x + 1 < cw) seed(x + 1, y);
            if (y > 0) seed(x, y - 1);
            if (y + 1 < ch) seed(x, y + 1);
        }
        // What is left is the grown outline and whatever it encloses. A cell without marks is
        // reached throughout and stays transparent.
        for (std::uint32_t y = 0; y < ch; ++y)
            for (std::uint32_t x = 0; x < cw; ++x)
                if (!reached[std::size_t(y) * cw + x]) {
                    std::uint8_t* px = &out.rgba[((std::size_t(oy) + y) * out.width + ox + x) * 4];
                    px[0] = px[1] = px[2] = px[3] = 255;
                }
    }
    return out;
}

}  // namespace velqa::ui

/*
 * Draws the navigation dock and runs its three forms from two stored flags, expanded and hidden.
 * Each call reads the flags into E and H, draws the sheet, then the bar, then the pill, lets
 * clicks and drags change the two locals, and stores them again at the end. That order matters: a
 * later part already sees what an earlier part changed, while an earlier part reacts in the next
 * frame. The sheet and bar slide on their own animations, so both can be on screen during a
 * change. The key of a clicked destination goes back to the caller, which does the navigating.
 */
#include "velqa-ui/navigation_dock.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"

namespace velqa::ui {

// The order is part of the layout: the loops below draw entries 0 to 4 and the sheet's last row
// takes entry 5 by number. The keys are also what navigation_dock returns, as views of these
// literals, so they stay valid after the call.
const std::array<DockItem, 6> DOCK_ITEMS{{
    {"home", "Trang chủ", "home"},
    {"library", "Thư viện", "library"},
    {"opening", "Binh pháp", "tree"},
    {"learn", "Zuze zuv ed", "book"},
    {"settings", "Cài đặt", "gear"},
    {"editor", "Soạn phổ", "brush"},
}};

namespace {

// The first two ids hold the stored form; the other two hold animation progress, separate so that
// the sheet can close while the bar is already rising.
const Id kExpandedId = make_id("dock_expanded", "navigation-dock");
const Id kHiddenId = make_id("dock_hidden", "navigation-dock");
const Id kSheetAnim = make_id("dock-sheet", "navigation-dock");
const Id kBarAnim = make_id("dock-bar", "navigation-dock");

Color32 jade(std::uint8_t a) { return premultiplied(24, 61, 52, a); }
const Color32 kJade = opaque(24, 61, 52);
const Color32 kDockActiveCaption = opaque(29, 106, 84);
Color32 panel_tint() { return premultiplied(251, 253, 251, 144); }
Color32 active_wash() { return premultiplied(47, 143, 114, 56); }

// A press that travelled further than the toolkit's drag threshold is a drag, not a click.
bool click_of(const Response& r) {
    // The furthest travel since the press counts, so a pointer that wandered off and came back is
    // still a drag. Both sides are squared: with a threshold of 6, a travel of 5 gives 25 < 36 and
    // is a click.
    if (!r.clicked) return false;
    const ImGuiIO& io = ImGui::GetIO();
    if (!io.MouseReleased[0]) return true;  // keyboard or accessibility activation
    return io.MouseDragMaxDistanceSqr[0] < io.MouseDragThreshold * io.MouseDragThreshold;
}

// Positive is downwards. Callers compare it with a few points, so a slow drag that moves less than
// that in a frame changes nothing.
float drag_dy(const Response& r) { return r.dragged ? r.drag_delta.y : 0.0f; }

// The tint goes over the glass with the same radius of 30, so its corners don't show past the
// panel.
void paint_panel(Painter& p, Rect r) {
    paint_glass_panel(p, r, std::nullopt, 30.0f);
    p.rect_filled(r, CornerRadius::same(30), panel_tint());
}

void focus_outline(Painter& p, const Response& r) {
    if (r.has_focus) p.rect_stroke(r.rect, CornerRadius::same(5), {2.0f, kDockActiveCaption}, StrokeKind::Outside);
}

// An unknown icon name paints nothing; the caption and the click area of the item don't depend on
// it.
void paint_item_icon(Painter& p, std::span<const NavIcon> icons, std::string_view name, Vec2 centre, float box) {
    if (const NavIcon* icon = find_nav_icon(icons, name))
        paint_icon_fit(p, icon->texture, centre, {box, box}, opaque(255, 255, 255));
}

}  // namespace

float ease_back_out(float p) {
    const float x = std::clamp(p, 0.0f, 1.0f) - 1.0f;
    return 1.0f + 1.9f * x * x * x + 0.9f * x * x;
}

// Nothing stored yet reads as false; with both flags false the dock is a bar.
bool dock_expanded(Context& ctx) {
    const bool* v = ctx.data().get<bool>(kExpandedId);
    return v && *v;
}
bool dock_hidden(Context& ctx) {
    const bool* v = ctx.data().get<bool>(kHiddenId);
    return v && *v;
}

// Call it outside navigation_dock: that function works on copies and stores them when it ends.
// With both flags true the sheet shows, and closing it leaves the pill, not the bar.
void set_dock_form(Context& ctx, bool expanded, bool hidden) {
    ctx.data().insert<bool>(kExpandedId, expanded);
    ctx.data().insert<bool>(kHiddenId, hidden);
}

// With area.max.y = 800 the top is 728 at b = 1 and 808 at b = 0, just below the area. The cap at
// 1 drops the overshoot, so the bar never lifts off its resting place; its height stays 66.
Rect dock_bar_rect(Rect area, float b) {
    const float base = area.max.y - 6.0f;
    const float top = base - 66.0f + (1.0f - std::min(b, 1.0f)) * 80.0f;
    return {{area.min.x + 10.0f, top}, {area.max.x - 10.0f, top + 66.0f}};
}

// The cap of 1.04 lies above the easing's peak of about 1.03, so here the overshoot is kept. With
// area.max.y = 800 the top runs from 794 to 584 and passes it by some 6 points.
float dock_sheet_top(Rect area, float t) { return area.max.y - 6.0f - 210.0f * std::min(t, 1.04f); }

// The clamp keeps the overshoot out of the veil and the value within a byte: 0.5 gives 36,
// anything from 1 up gives 72.
std::uint8_t dock_veil_alpha(float t) { return std::uint8_t(std::floor(72.0f * std::clamp(t, 0.0f, 1.0f))); }

std::optional<std::string_view> navigation_dock(Ui& ui, std::span<const NavIcon> icons, Rect area,
                                                std::string_view active_key) {
    Context& ctx = ui.ctx();
    bool E = dock_expanded(ctx);
    bool H = dock_hidden(ctx);
    std::optional<std::string_view> result;
    Painter p = ui.painter();
    const float base = area.max.y - 6.0f, l = area.min.x + 10.0f, r = area.max.x - 10.0f;
    const float cx = (l + r) * 0.5f;
    auto item_id = [&](std::string_view salt, std::string_view key) {
        return ui.id_of("navigation-dock/" + std::string(salt) + "/" + std::string(key));
    };

    // Sheet.
    // The toolkit clamps eased values to 0..1; the overshoot is applied to its linear progress.
    const float t = ease_back_out(ctx.animate_bool_with_easing(kSheetAnim, E, kDockAnimationSeconds, ease_linear));
    // Tests the progress, not E, so a closing sheet is still drawn and still takes input until it
    // is gone.
    if (t > 0.002f) {
        p.rect_filled(area, {}, premultiplied(228, 236, 231, dock_veil_alpha(t)));
        const float top = dock_sheet_top(area, t);
        // Only the part above the sheet closes on a click; a click on the sheet's own background
        // does nothing.
        const Response veil = ui.interact(Rect{area.min, {area.max.x, top}}, ui.id_of("navigation-dock/veil"),
                                          Sense{true, true, false});
        if (click_of(veil) || drag_dy(veil) > 6.0f) E = false;
        paint_panel(p, Rect{{l, top}, {r, base + 4.0f}});
        p.rect_filled(Rect::from_center_size({cx, top + 9.0f}, {40.0f, 5.0f}), CornerRadius::same(3), jade(64));
        const Response handle = ui.interact(Rect{{l, top}, {r, top + 26.0f}}, ui.id_of("navigation-dock/handle"),
                                            Sense{true, true, false});
        if (click_of(handle) || drag_dy(handle) > 5.0f) E = false;

        // Everything hangs from `top`, so the contents slide with the panel. In an area 400 wide,
        // L is 20, W is 360 and each tile is 72 wide.
        const float L = l + 10.0f, W = (r - 10.0f) - L, c = W / 5.0f, T = top + 22.0f, B = T + 84.0f;
        for (std::size_t i = 0; i < 5; ++i) {
            const DockItem& item = DOCK_ITEMS[i];
            const float x = L + float(i) * c;
            const Response tile = ui.interact(Rect{{x, T}, {x + c, B}}, item_id("tab", item.key), Sense::clicks(),
                                              item.caption, WidgetRole::Button, item.key == active_key);
            const bool active = item.key == active_key;
            const Rect wash{{x + 3.0f, T + 2.0f}, {x + c - 3.0f, B - 2.0f}};
            if (active) p.rect_filled(wash, CornerRadius::same(22), active_wash());
            if (tile.pressed) p.rect_filled(wash, CornerRadius::same(22), jade(24));
            paint_item_icon(p, icons, item.icon, {x + c * 0.5f, T + 30.0f}, 38.0f);
            p.text({x + c * 0.5f, B - 14.0f}, Align2::center_center(), item.caption, FontId{12.0f},
                   active ? kDockActiveCaption : kJade);
            focus_outline(p, tile);
            // A click on the active tile is returned too; the caller has to cope with being sent
            // where it already is.
            if (click_of(tile)) {
                result = item.key;
                E = false;
            }
        }
        // This row is never marked active, even when active_key is its key.
        const DockItem& editor = DOCK_ITEMS[5];
        const Rect row{{L + 6.0f, B + 8.0f}, {L + 6.0f + (W - 12.0f), B + 56.0f}};
        const Response er = ui.interact(row, item_id("sub", editor.key), Sense::clicks(), editor.caption);
        p.rect_filled(row, CornerRadius::same(24), er.pressed ? opaque(255, 255, 255) : white_alpha(200));
        p.rect_stroke(row, CornerRadius::same(24), {1.0f, palette_accent_veil()});
        paint_item_icon(p, icons, editor.icon, {row.min.x + 30.0f, row.center().y}, 28.0f);
        p.text({row.min.x + 52.0f, row.center().y}, Align2::left_center(), editor.caption, FontId{15.0f}, kJade);
        focus_outline(p, er);
        if (click_of(er)) {
            result = editor.key;
            E = false;
        }
        // Read straight from the keyboard, whatever has focus, but only while the sheet is drawn.
        // The false ignores key repeat.
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) E = false;
    }

    // Bar.
    float b = ease_back_out(ctx.animate_bool_with_easing(kBarAnim, !E && !H, kDockAnimationSeconds, ease_linear));
    if (b > 0.002f) {
        const Rect bar = dock_bar_rect(area, b);
        const float top_b = bar.min.y;
        paint_panel(p, bar);
        // Six points stay free at each end: an area 400 wide gives (380 - 12) / 5 = 73.6 per
        // button.
        const float c = ((r - l) - 12.0f) / 5.0f;
        for (std::size_t i = 0; i < 5; ++i) {
            const DockItem& item = DOCK_ITEMS[i];
            const float x = l + 6.0f + float(i) * c;
            const Rect br{{x, top_b + 14.0f}, {x + c, top_b + 64.0f}};
            const bool active = item.key == active_key;
            const Response btn = ui.interact(br, item_id("dock", item.key), Sense::clicks(), item.caption,
                                             WidgetRole::Button, active);
            const Rect wash{{br.min.x + 2.0f, br.min.y}, {br.max.x - 2.0f, br.max.y}};
            if (active) p.rect_filled(wash, CornerRadius::same(20), active_wash());
            if (btn.pressed) p.rect_filled(wash, CornerRadius::same(20), jade(24));
            paint_item_icon(p, icons, item.icon, {br.center().x, top_b + 31.0f}, 26.0f);
            p.text({br.center().x, top_b + 55.0f}, Align2::center_center(), item.caption, FontId{11.0f},
                   active ? kDockActiveCaption : kJade);
            focus_outline(p, btn);
            // Unlike a tile of the sheet, a bar button leaves the form as it is.
            if (click_of(btn)) result = item.key;
        }
        const Response grab = ui.interact(Rect{{cx - 80.0f, top_b - 1.0f}, {cx + 80.0f, top_b + 15.0f}},
                                          ui.id_of("navigation-dock/grab"), Sense{true, true, false},
                                          "Mở rộng menu điều hướng");
        p.rect_filled(Rect::from_center_size({cx, top_b + 7.0f}, {36.0f, 4.0f}), CornerRadius::same(2), jade(85));
        // Down hides, up or a plain click opens the sheet. Both animations were already advanced
        // above, so the movement begins in the next frame; the pill below sees H at once.
        if (drag_dy(grab) > 6.0f)
            H = true;
        else if (click_of(grab) || drag_dy(grab) < -6.0f)
            E = true;
    } else {
        // Drops the tiny remainder, so the pill ends at full opacity.
        b = 0.0f;
    }

    // Show pill.
    if (!E && H) {
        // The pill fades in as the bar leaves. The clamp is needed because b can exceed 1, which
        // would make the opacity negative and the byte casts below invalid.
        const float o = std::clamp(1.0f - b, 0.0f, 1.0f);
        const float a = std::floor(255.0f * o);
        const float pcx = area.center().x, pcy = area.max.y - 17.0f;
        // The touch area is 160 by 36, far larger than the painted pill, which is 8 high and at
        // most 57 wide.
        const Response pill = ui.interact(Rect{{pcx - 80.0f, pcy - 18.0f}, {pcx + 80.0f, pcy + 18.0f}},
                                          ui.id_of("navigation-dock/pill"), Sense{true, true, false},
                                          "Hiện menu điều hướng");
        const float h = (pill.hovered || pill.pressed) ? 27.0f : 22.0f;
        p.rect_filled(Rect{{pcx - h - 1.5f, pcy}, {pcx + h + 1.5f, pcy + 8.0f}}, CornerRadius::same(4),
                      white_alpha(std::uint8_t(std::floor(0.8f * a))));
        p.rect_filled(Rect{{pcx - h, pcy + 1.5f}, {pcx + h, pcy + 6.5f}}, CornerRadius::same(3),
                      jade(std::uint8_t(std::floor(0.55f * a))));
        if (click_of(pill) || drag_dy(pill) < -6.0f) H = false;
    }

    // Stored in every frame, changed or not. Code that asks dock_expanded before this call in a
    // frame gets the previous form.
    ctx.data().insert<bool>(kHiddenId, H);
    ctx.data().insert<bool>(kExpandedId, E);
    return result;
}

}  // namespace velqa::ui

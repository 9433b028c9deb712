/*
 * Turns the current theme into the toolkit's look: colours and sizes go into the context's visuals
 * first, and the ones Dear ImGui has fields for are then copied into its style. apply_theme_style
 * drives this: it compares a single text colour and, on a difference, runs fill_theme_visuals and
 * then write_toolkit_style, which reads what the first has just set. Colours stay premultiplied in
 * the visuals and become unmultiplied floats in fv as they enter the style.
 */
#include "velqa-ui/theme_style.hpp"

#include <imgui.h>

#include <algorithm>

#include "velqa-ui/palette.hpp"

namespace velqa::ui {
namespace {

// Dear ImGui's colours are unmultiplied; ours are premultiplied.
ImVec4 fv(Color32 c) {
    // A zero alpha cannot be divided out, so such a colour becomes transparent black whatever its
    // channels hold.
    if (c.a == 0) return {0, 0, 0, 0};
    const float a = float(c.a) / 255.0f;
    // Divides the alpha back out: red 64 at alpha 128 becomes 0.5. The cap holds a channel that is
    // larger than its alpha, where red 24 over alpha 10 would otherwise give 2.4.
    auto un = [a](std::uint8_t v) { return std::min(1.0f, float(v) / 255.0f / a); };
    return {un(c.r), un(c.g), un(c.b), a};
}

// One widget state: both strokes are 1 wide, and the same fill goes into both fill fields. The
// braces fill WidgetVisuals by position, so the order here has to follow the order of its fields.
WidgetVisuals widget(Color32 bg_stroke, Color32 fill, Color32 text) {
    return {{1.0f, bg_stroke}, {1.0f, text}, fill, fill, CornerRadius::same(4)};
}

}  // namespace

void fill_theme_visuals(ToolkitVisuals& v) {
    const bool light = is_liquid_light();
    auto pick = [light](Color32 l, Color32 d) { return light ? l : d; };
    v.dark_mode = !light;
    // Has to stay the colour that apply_theme_style looks for. With any other value here, each
    // call there would find a difference and restyle again.
    v.text_override = theme_text.pick();
    v.hyperlink = pick(opaque(29, 106, 84), opaque(240, 217, 156));
    v.panel_fill = pick(opaque(245, 247, 244), opaque(11, 20, 17));
    v.window_fill = pick(opaque(250, 252, 250), opaque(15, 29, 24));
    v.extreme_bg = pick(opaque(255, 255, 255), opaque(11, 20, 17));
    v.faint_bg = pick(premultiplied(200, 169, 98, 16), premultiplied(24, 61, 52, 10));
    v.window_stroke = {1.0f, palette_accent_veil()};
    v.window_radius = CornerRadius::same(4);
    v.selection_bg = pick(opaque(207, 232, 221), opaque(74, 63, 28));
    v.selection_stroke = {1.0f, pick(opaque(35, 115, 91), opaque(219, 192, 124))};
    const Color32 text = v.text_override;
    v.noninteractive = widget(palette_accent_veil_soft(), palette_ink_strong(), text);
    v.inactive = widget(palette_accent_veil(), palette_ink(), text);
    v.hovered = widget(pick(opaque(35, 115, 91), opaque(219, 192, 124)), pick(opaque(234, 244, 239), opaque(33, 55, 45)),
                       text);
    v.pressed = widget(pick(opaque(29, 106, 84), opaque(240, 217, 156)), pick(opaque(215, 235, 226), opaque(42, 70, 56)),
                       text);
    v.open = widget(pick(opaque(35, 115, 91), opaque(219, 192, 124)), palette_ink(), text);
    v.item_spacing = {10.0f, 8.0f};
    v.button_padding = {14.0f, 9.0f};
    v.interact_height = 38.0f;
    v.body_size = 15.0f;
    v.button_size = 15.0f;
    v.small_size = 13.0f;
    v.monospace_size = 14.0f;
}

void write_toolkit_style(const ToolkitVisuals& v, ImGuiStyle& s) {
    s.Colors[ImGuiCol_Text] = fv(v.text_override);
    // Comes straight from the palette and not from `v`, so `v` must have been filled for the theme
    // that is current now, or the two text colours would belong to different themes.
    s.Colors[ImGuiCol_TextDisabled] = fv(theme_text_muted.pick());
    // Top-level windows here are layout surfaces without background (the screens paint);
    // the window fill shows on popups and menus.
    s.Colors[ImGuiCol_WindowBg] = fv(v.window_fill);
    s.Colors[ImGuiCol_PopupBg] = fv(v.window_fill);
    s.Colors[ImGuiCol_ChildBg] = {0, 0, 0, 0};  // scroll areas paint nothing of their own
    s.Colors[ImGuiCol_MenuBarBg] = fv(v.panel_fill);
    s.Colors[ImGuiCol_TitleBg] = fv(v.panel_fill);
    s.Colors[ImGuiCol_TitleBgActive] = fv(v.panel_fill);
    s.Colors[ImGuiCol_TitleBgCollapsed] = fv(v.panel_fill);
    s.Colors[ImGuiCol_Border] = fv(v.window_stroke.color);
    s.Colors[ImGuiCol_BorderShadow] = {0, 0, 0, 0};
    // Text fields sit on the extreme background whatever the pointer does.
    s.Colors[ImGuiCol_FrameBg] = fv(v.extreme_bg);
    s.Colors[ImGuiCol_FrameBgHovered] = fv(v.extreme_bg);
    s.Colors[ImGuiCol_FrameBgActive] = fv(v.extreme_bg);
    s.Colors[ImGuiCol_TableRowBg] = {0, 0, 0, 0};
    s.Colors[ImGuiCol_TableRowBgAlt] = fv(v.faint_bg);
    s.Colors[ImGuiCol_TableHeaderBg] = fv(v.noninteractive.bg_fill);
    s.Colors[ImGuiCol_TableBorderLight] = fv(v.noninteractive.bg_stroke.color);
    s.Colors[ImGuiCol_TableBorderStrong] = fv(v.inactive.bg_stroke.color);
    s.Colors[ImGuiCol_Separator] = fv(v.noninteractive.bg_stroke.color);
    s.Colors[ImGuiCol_SeparatorHovered] = fv(v.hovered.bg_stroke.color);
    s.Colors[ImGuiCol_SeparatorActive] = fv(v.pressed.bg_stroke.color);
    s.Colors[ImGuiCol_Button] = fv(v.inactive.bg_fill);
    s.Colors[ImGuiCol_ButtonHovered] = fv(v.hovered.bg_fill);
    s.Colors[ImGuiCol_ButtonActive] = fv(v.pressed.bg_fill);
    // Dear ImGui draws Header behind a selected row and the hovered or active colour while the
    // pointer is on it, so the selection colour shows on rows at rest.
    s.Colors[ImGuiCol_Header] = fv(v.selection_bg);
    s.Colors[ImGuiCol_HeaderHovered] = fv(v.hovered.bg_fill);
    s.Colors[ImGuiCol_HeaderActive] = fv(v.pressed.bg_fill);
    s.Colors[ImGuiCol_TextSelectedBg] = fv(v.selection_bg);
    s.Colors[ImGuiCol_CheckMark] = fv(v.selection_stroke.color);
    s.Colors[ImGuiCol_SliderGrab] = fv(v.hovered.bg_stroke.color);
    s.Colors[ImGuiCol_SliderGrabActive] = fv(v.pressed.bg_stroke.color);
    s.Colors[ImGuiCol_NavHighlight] = fv(v.selection_stroke.color);
    s.Colors[ImGuiCol_ScrollbarBg] = {0, 0, 0, 0};
    // The track above is transparent, so the grab takes the stronger outline colours and not the
    // button fills.
    s.Colors[ImGuiCol_ScrollbarGrab] = fv(v.inactive.bg_stroke.color);
    s.Colors[ImGuiCol_ScrollbarGrabHovered] = fv(v.hovered.bg_stroke.color);
    s.Colors[ImGuiCol_ScrollbarGrabActive] = fv(v.pressed.bg_stroke.color);
    // Dear ImGui has one radius per kind of surface, so the `nw` corner stands for all four. That
    // loses nothing while the corners are set with CornerRadius::same.
    const float r = float(v.window_radius.nw);
    s.PopupRounding = s.ChildRounding = s.WindowRounding = r;
    s.FrameRounding = s.GrabRounding = s.ScrollbarRounding = float(v.inactive.corner_radius.nw);
    s.PopupBorderSize = v.window_stroke.width;
    s.FrameBorderSize = 0.0f;  // fields draw their own outline where they want one
    s.ItemSpacing = {v.item_spacing.x, v.item_spacing.y};
    s.FramePadding = {v.button_padding.x, v.button_padding.y};
}

bool apply_theme_style(Context& ctx) {
    ImGuiStyle& style = ctx.imgui_style();
    const ImVec4 have = style.Colors[ImGuiCol_Text];
    const ImVec4 want = fv(theme_text.pick());
    // Exact float comparison works because both sides come out of fv from the same bytes. Only the
    // text colour is compared, so light and dark need different theme_text values for a switch to
    // be noticed.
    if (have.w > 0.0f && have.x == want.x && have.y == want.y && have.z == want.z && have.w == want.w) return false;
    ToolkitVisuals& v = ctx.visuals();
    // The visuals must be filled before they are written, since the style is copied from them.
    fill_theme_visuals(v);
    write_toolkit_style(v, style);
    ctx.note_style_write();
    return true;
}

}  // namespace velqa::ui

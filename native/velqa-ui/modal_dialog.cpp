/*
 * Draws dialogs as ImGui windows, with an optional scrim behind them. modal_sheet draws the scrim
 * first, together with the card's shadow at the rectangle remembered from the last frame;
 * framed_dialog_window then runs the content and stores the new rectangle. dialog_beside uses the
 * same window function without a scrim. Content functions push their styles through per-thread
 * counters, which the window function unwinds when the content returns.
 */
#include "velqa-ui/modal_dialog.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-ui/text.hpp"

namespace velqa::ui {
namespace {

// The layout flag behind wide_layout and set_wide_layout. It is per thread, so it must be set on
// the thread that draws.
thread_local bool t_wide = false;
// Style pushes of the content function now running, popped when its window ends.
thread_local int t_pushed_vars = 0;
thread_local int t_pushed_colours = 0;

// The card's rectangle from its last drawn frame, stored under ("dialog", id). It places the
// shadow, shows whether the layout has settled and answers dialog_window_rect.
struct DialogMemory {
    Rect window;
};

// Height of a scroll body's content as measured in its last frame; negative means not measured
// yet.
struct BodyMemory {
    float content_height = -1.0f;
};

std::string toolkit_name(std::string_view part, std::string_view id) {
    return std::string(part) + "/" + std::string(id);
}

// ImGui style colours take straight alpha, so the channels are scaled to 0..1 without multiplying
// by `a`: an alpha of 153 becomes 0.6.
ImVec4 unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

// Content styles go through push_colour and push_var because the window function pops exactly as
// many as were counted. A direct ImGui push would have to be popped by the content itself.
void push_colour(ImGuiCol idx, ImVec4 c) {
    ImGui::PushStyleColor(idx, c);
    ++t_pushed_colours;
}
void push_var(ImGuiStyleVar idx, ImVec2 v) {
    ImGui::PushStyleVar(idx, v);
    ++t_pushed_vars;
}

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The framed window of a dialog at `geo`, in front of everything; its rectangle in this frame.
Rect framed_dialog_window(Context& ctx, std::string_view title, std::string_view id, const DialogGeometry& geo,
                          const FrameStyle& frame, const std::function<void(Ui&)>& content) {
    const Rect screen_rect{{0.0f, 0.0f}, ctx.screen_size()};
    const Id memory_id = make_id("dialog", id);
    // ImGui takes the window's identity from "###" onwards, so a changed or translated title keeps
    // the same window.
    const std::string window = std::string(title) + "###" + toolkit_name("dialog", id);
    ImGui::SetNextWindowPos({geo.anchor.x, geo.anchor.y}, ImGuiCond_Always, {geo.pivot.x, geo.pivot.y});
    // Equal minimum and maximum widths pin the width, while auto-resize lets the height follow the
    // content.
    ImGui::SetNextWindowSizeConstraints({geo.width, 0.0f}, {geo.width, FLT_MAX});
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar;
    const bool shown = ImGui::Begin(window.c_str(), nullptr, flags);
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    if (w->Collapsed) broken("dialog window is never collapsed");
    if (!shown) broken("dialog content always runs");
    // Repeated in each frame. The scrim is raised the same way just before, so the later call puts
    // the card above it.
    ImGui::BringWindowToDisplayFront(w);
    ctx.note_modal_window();
    ctx.note_area(toolkit_name("dialog", id));
    Ui ui(ctx);
    // What the margins leave for content: a 560 wide card with margins of 18 leaves 524.
    const float content_width = std::max(0.0f, geo.width - frame.inner_margin.left - frame.inner_margin.right);
    FrameStyle window_frame = frame;
    window_frame.shadow = Shadow{};
    const Response framed = ui.frame(window_frame, [&](Ui& inner) {
        inner.with_max_width(content_width, [&](Ui& body) {
            const float left = body.cursor().x;
            // One pair of counters serves the thread and restarts here, so content must not draw
            // another dialog from inside itself.
            t_pushed_vars = t_pushed_colours = 0;
            content(body);
            // Popped while the window is still open, since ImGui expects its style stacks back at
            // their earlier depth when the window ends.
            ImGui::PopStyleVar(t_pushed_vars);
            ImGui::PopStyleColor(t_pushed_colours);
            t_pushed_vars = t_pushed_colours = 0;
            // The content column is the full width whatever the content drew.
            ImGuiWindow* cw = ImGui::GetCurrentWindow();
            cw->DC.CursorMaxPos.x = std::max(cw->DC.CursorMaxPos.x, left + content_width);
        });
    });
    ImGui::End();
    // The shadow is drawn from the last frame's rectangle, and a window's first frames sit at
    // a provisional place: until the rectangle settles, draw again, or a still screen keeps
    // the shadow where the window was first put.
    if (const DialogMemory* m = ctx.data().get<DialogMemory>(memory_id); !m || m->window != framed.rect)
        ctx.request_repaint();
    ctx.data().insert(memory_id, DialogMemory{framed.rect});

    // The ornament is painted on a layer of its own, clipped to the screen and not to the card, so
    // the window's clip rectangle does not cut it.
    if (!is_liquid_light()) {
        Painter ornament =
            ctx.layer_painter({Order::Tooltip, make_id("dialog-ornament", id)}).with_clip_rect(screen_rect);
        paint_theme_frame_panel(ornament, framed.rect.shrink(2.0f));
    }
    return framed.rect;
}

}  // namespace

bool wide_layout() { return t_wide; }
void set_wide_layout(bool wide) { t_wide = wide; }

// A sheet spans the screen and hangs from its bottom centre. A dialog is centred, 560 wide at
// most, with 16 points free on each side of a narrow screen: 400 gives 368, 1280 gives 560.
DialogGeometry dialog_geometry(Vec2 screen, bool sheet) {
    if (sheet) return {screen.x, {screen.x * 0.5f, screen.y}, {0.5f, 1.0f}};
    return {std::min(screen.x - 32.0f, 560.0f), {screen.x * 0.5f, screen.y * 0.5f}, {0.5f, 0.5f}};
}

FrameStyle dialog_frame_style(bool sheet) {
    FrameStyle f;
    // The dark theme uses one frame for both sheets and dialogs and sets no shadow.
    if (!is_liquid_light()) {
        f.fill = opaque(13, 25, 21);
        f.stroke = {1.0f, gamma_multiply(opaque(197, 166, 106), 0.6f)};
        f.corner_radius = CornerRadius::same(4);
        f.inner_margin = Margin::same(26.0f);
        return f;
    }
    f.fill = premultiplied(251, 253, 251, 242);
    f.stroke = {1.0f, white_alpha(230)};
    f.shadow = Shadow{{0.0f, 10.0f}, 34, 0, premultiplied(24, 61, 52, 56)};
    if (sheet) {
        f.corner_radius = CornerRadius{28, 28, 0, 0};
        f.inner_margin = Margin{18.0f, 18.0f, 16.0f, 28.0f};
    } else {
        f.corner_radius = CornerRadius::same(26);
        f.inner_margin = Margin::same(18.0f);
    }
    return f;
}

Color32 dialog_scrim_colour() {
    return is_liquid_light() ? premultiplied(232, 239, 234, 176) : premultiplied(0, 0, 0, 150);
}
Color32 dialog_accent() { return is_liquid_light() ? opaque(35, 115, 91) : opaque(197, 166, 106); }

ModalSheetOutput modal_sheet(Context& ctx, std::string_view title, std::string_view id, bool sheet,
                             const std::function<void(Ui&)>& content, float drop) {
    ModalSheetOutput out;
    const Vec2 screen = ctx.screen_size();
    const Rect screen_rect{{0.0f, 0.0f}, screen};
    const FrameStyle frame = dialog_frame_style(sheet);
    // The same key under which framed_dialog_window stores the rectangle; the two must match for
    // the shadow to find its window.
    const Id memory_id = make_id("dialog", id);
    {
        // The scrim: a window of exactly the screen's size (an auto-sized area would stop
        // short of the edges), brought to the front so that nothing behind it is hovered.
        const std::string scrim = "##" + toolkit_name("dialog-scrim", id);
        ImGui::SetNextWindowPos({0.0f, 0.0f});
        ImGui::SetNextWindowSize({screen.x, screen.y});
        ImGui::Begin(scrim.c_str(), nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoBackground);
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        ctx.note_area(toolkit_name("dialog-scrim", id));
        Ui ui(ctx);
        // Senses clicks and drags so that nothing behind reacts; a click is the caller's.
        out.scrim_clicked = ui.interact(screen_rect, ui.id_of("##scrim"), Sense{true, true, false}).clicked;
        Painter p = ui.painter();
        p.rect_filled(screen_rect, {}, dialog_scrim_colour());
        // The window's shadow goes here, under the window, from its last measured rectangle:
        // inside the window it would be cut off at the window's edge.
        if (const DialogMemory* m = ctx.data().get<DialogMemory>(memory_id); m && !frame.shadow.is_none())
            p.add(shadow_mesh(m->window, frame.corner_radius, frame.shadow));
        ImGui::End();
    }

    DialogGeometry geo = dialog_geometry(screen, sheet);
    // A positive drop moves the card down, for example from 400 to 440 on a screen 800 high with a
    // drop of 40. A value that is not finite is ignored, as it would leave the window without a
    // usable position.
    if (std::isfinite(drop)) geo.anchor.y += drop;
    out.window = framed_dialog_window(ctx, title, id, geo, frame, content);
    return out;
}

ModalSheetOutput dialog_beside(Context& ctx, std::string_view title, std::string_view id, Rect place,
                               const std::function<void(Ui&)>& content) {
    FrameStyle frame = dialog_frame_style(false);
    frame.shadow = Shadow{};  // no scrim window to draw it under the dialog
    // Nor a scrim to quiet the page under the glass: the card is opaque.
    if (is_liquid_light()) frame.fill = opaque(251, 253, 251);
    // With a pivot of 0 the card's top left corner sits at `place.min`. Of `place` just the corner
    // and the width count; the height comes from the content.
    return {framed_dialog_window(ctx, title, id, DialogGeometry{place.width(), place.min, {0.0f, 0.0f}}, frame, content),
            false};
}

void modal_dialog(Context& ctx, std::string_view title, std::string_view id, bool sheet,
                  const std::function<void(Ui&)>& content) {
    (void)modal_sheet(ctx, title, id, sheet, content);
}

// Gives the rectangle of the last frame drawn, or none for a dialog not drawn yet. Closing a
// dialog does not clear it through these functions, so a result does not prove that the dialog is
// open.
std::optional<Rect> dialog_window_rect(Context& ctx, std::string_view id) {
    if (const DialogMemory* m = ctx.data().get<DialogMemory>(make_id("dialog", id))) return m->window;
    return std::nullopt;
}

// Call it inside a dialog's content, before the widgets it should affect. Basic pushes two spacing
// values; other styles add three colours in the dark theme and seven in the light one.
void apply_dialog_content_style(Ui&, DialogStyle style) {
    push_var(ImGuiStyleVar_ItemSpacing, {10.0f, 10.0f});
    push_var(ImGuiStyleVar_FramePadding, {14.0f, 10.0f});
    if (style == DialogStyle::Basic) return;
    const bool light = is_liquid_light();
    push_colour(ImGuiCol_Text, light ? unmultiplied(24, 61, 52) : unmultiplied(242, 234, 214));
    push_colour(ImGuiCol_FrameBg, light ? unmultiplied(255, 255, 255) : unmultiplied(11, 36, 34));
    const Color32 accent = dialog_accent();
    // The accent is opaque, so its channels can be used as straight colour and given a new alpha
    // of 0.6.
    push_colour(ImGuiCol_Border, unmultiplied(accent.r, accent.g, accent.b, 153));
    if (light) {
        push_colour(ImGuiCol_Header, unmultiplied(207, 232, 221));
        push_colour(ImGuiCol_Button, unmultiplied(255, 255, 255));
        push_colour(ImGuiCol_ButtonHovered, unmultiplied(241, 246, 243));
        push_colour(ImGuiCol_ButtonActive, unmultiplied(241, 246, 243));
    }
}

Response dialog_heading(Ui& ui, std::string_view title, bool wide) {
    const bool light = is_liquid_light();
    // The smaller size is for the narrow dark layout; the light theme keeps 26 at both widths.
    const float size = (!light && !wide) ? 20.0f : 26.0f;
    const Color32 colour = light ? opaque(24, 61, 52) : wide ? opaque(240, 217, 156) : opaque(242, 234, 214);
    return ui.label(title, FontId{size, FontFamily::named(kHeadingFamily)}, colour);
}

Response dialog_caption(Ui& ui, std::string_view text) {
    return ui.label(text, FontId{15.0f}, is_liquid_light() ? opaque(70, 98, 90) : opaque(169, 184, 173));
}

Response dialog_message(Ui& ui, std::string_view text) {
    return ui.label(text, FontId{16.0f}, is_liquid_light() ? opaque(24, 61, 52) : opaque(242, 234, 214));
}

void dialog_header(Ui& ui, std::string_view title, bool wide) {
    // The gaps are exact: the toolkit's item spacing does not apply around the rule.
    const Rect heading = dialog_heading(ui, title, wide).rect;
    // With the heading's bottom at y = 60 the rule runs from 62 to 63, and the content starts at
    // 67.
    ImGui::SetCursorScreenPos({heading.min.x, heading.max.y + 2.0f});
    const Rect rule = ui.allocate_exact_size({ui.available_width(), 1.0f});
    ui.painter().rect_filled(rule, {}, gamma_multiply(dialog_accent(), 0.3f));
    ImGui::SetCursorScreenPos({heading.min.x, rule.max.y + 4.0f});
}

void dialog_scroll_body(Ui& ui, float limit, const std::function<void(Ui&)>& add) {
    const std::uint32_t id = ui.id_of("##dialog-body");
    BodyMemory& mem = ui.ctx().data().get_or_insert_with<BodyMemory>(make_id("dialog-body", id),
                                                                     [] { return BodyMemory{}; });
    // The height follows the previous frame's measurement. With a limit of 400, content 250 high
    // gets 250 and content 600 high gets 400 and scrolls. The first frame takes the full limit.
    const float height = mem.content_height < 0.0f ? limit : std::min(mem.content_height, limit);
    // At least 1, because ImGui reads a child height of 0 as all the remaining space.
    ImGui::BeginChild(id, {ui.available_width(), std::max(1.0f, height)}, false, ImGuiWindowFlags_NoBackground);
    ImGuiWindow* child = ImGui::GetCurrentWindow();
    Ui body(ui.ctx());
    body.scope(add);
    // Both positions move with the scroll offset, so their difference is the full content height
    // wherever the body is scrolled. It is read before EndChild, while the child's layout is still
    // current.
    mem.content_height = child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y;
    fit_scroll_child(mem.content_height);
    ImGui::EndChild();
}

bool DialogButtonRow::button(std::string_view label, ButtonTone tone, bool enabled) {
    // The part from "##" on is an ImGui id and is not displayed, so "Lưu##2" is measured as "Lưu".
    // Without a "##" the whole label is kept. The button itself still gets the full label, which
    // keeps equal captions distinct.
    const std::string_view shown = label.substr(0, label.find("##"));
    const float label_w = text_size(ui_->ctx().fonts(), shown, FontId{16.0f}).x;
    const Vec2 size = themed_button_size(label_w, ui_->button_padding().x, row_.width(), false);
    const float x = right_ - size.x;
    ImGui::SetCursorScreenPos({x, row_.min.y});
    const bool clicked = themed_button(*ui_, label, tone, enabled, false);
    // Moves the free edge left for the next button: with the edge at 500, a button 100 wide and
    // spacing of 10, this one starts at 400 and the next ends at 390.
    right_ = x - ui_->item_spacing().x;
    return clicked;
}

void dialog_button_row(Ui& ui, const std::function<void(DialogButtonRow&)>& add) {
    const Rect row = ui.allocate_exact_size({ui.available_width(), kDialogControlHeight});
    // Buttons move the cursor as they are placed, so the position below the row is saved first and
    // restored afterwards. What follows then starts under the row whatever number of buttons `add`
    // drew.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    DialogButtonRow r(ui, row);
    add(r);
    ImGui::SetCursorScreenPos(after);
}

}  // namespace velqa::ui

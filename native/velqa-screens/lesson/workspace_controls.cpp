/*
 * Draws the workspace's pills, slider, playback bar and backdrop in immediate mode: a control
 * tests its rectangle for input, paints itself and reports what happened in the same call. The
 * playback bar joins the slider and the pills and turns their input into Seek and Playback actions
 * on the caller's list. Position, duration and the playing flag are read from the view and never
 * written; the bar changes just the playback rate and the full-screen flag in the state. The
 * arithmetic for seek values, rates, colours and bands sits in functions that take no Ui.
 */
#include "velqa-screens/lesson/workspace_controls.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-ui/painter.hpp"
#include "velqa-ui/text.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::gamma_multiply;
using ui::is_liquid_light;
using ui::Key;
using ui::opaque;
using ui::Painter;
using ui::palette_accent_veil_soft;
using ui::palette_ink;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::Stroke;
using ui::text_size;
using ui::TextureId;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;

namespace {

Vec2 pointer() {
    const ImVec2 m = ImGui::GetIO().MousePos;
    return {m.x, m.y};
}

// Dear ImGui reports a missing mouse position as -FLT_MAX on both axes, so anything below -1e30
// means there is no pointer to read.
bool pointer_known(Vec2 p) { return p.x > -1e30f && p.y > -1e30f; }

// Each corner lies 8 from the centre on both axes and its two arms run 5 back inward. Around (0,
// 0) the corner (-8, -8) gets lines to (-3, -8) and (-8, -3).
void paint_full_screen_mark(Painter p, Vec2 c, Color32 colour) {
    constexpr float h = 8.0f, arm = 5.0f;
    const Stroke s{1.6f, colour};
    for (const float dx : {-1.0f, 1.0f})
        for (const float dy : {-1.0f, 1.0f}) {
            const Vec2 corner{c.x + dx * h, c.y + dy * h};
            p.line_segment(corner, {corner.x - dx * arm, corner.y}, s);
            p.line_segment(corner, {corner.x, corner.y - dy * arm}, s);
        }
}

}  // namespace

// Integer division drops the unfinished second, so 59,999 ms reads "00:59".
std::string lesson_clock_text(std::uint64_t ms) {
    return fmt::format("{:02}:{:02}", ms / 60'000, (ms / 1000) % 60);
}

// Comparing floats with == works here because 0.75, 1, 1.5 and 2 are all exact in binary.
float next_playback_rate(float rate) {
    if (rate == 0.75f) return 1.0f;
    if (rate == 1.0f) return 1.5f;
    if (rate == 1.5f) return 2.0f;
    if (rate == 2.0f) return 0.75f;
    return 1.5f;
}

std::string playback_rate_label(float rate) { return fmt::format("{}×", rate); }

PillColours pill_colours(bool selected, bool enabled, bool hovered) {
    PillColours c;
    if (selected) {
        c.fill = kWorkspaceAccent;
        c.text = opaque(255, 255, 255);
    } else if (is_liquid_light()) {
        c.fill = opaque(249, 250, 247);
        c.text = opaque(24, 61, 52);
    } else {
        c.fill = palette_ink();
        c.text = opaque(239, 230, 207);
    }
    if (enabled && hovered) c.fill = gamma_multiply(c.fill, 0.93f);
    if (!enabled) {
        c.text = gamma_multiply(c.text, 0.45f);
        // Set after the multiplication, so a disabled label has this alpha whatever the fading
        // gave.
        c.text.a = 115;
    }
    // The stroke is taken after the hover change, so a selected pill's outline keeps matching its
    // fill.
    c.stroke = selected ? c.fill : palette_accent_veil_soft();
    return c;
}

Response workspace_pill_button(Ui& ui, TextureId atlas, Rect rect, std::string_view label, std::uint8_t icon,
                               bool selected, bool enabled, std::string_view name) {
    // The key gives both the widget id and the listed name. Pills that share a label within one id
    // scope need distinct names, or their input would be mixed up.
    const std::string_view key = name.empty() ? label : name;
    ImGui::BeginDisabled(!enabled);
    Response r = ui.interact(rect, ui.id_of(key.empty() ? "##pill" : key),
                             enabled ? Sense::clicks() : Sense::hover(), key, WidgetRole::Button, selected);
    ImGui::EndDisabled();
    // Callers can act on clicked without checking the enabled flag themselves.
    if (!enabled) r.clicked = r.pressed = false;
    const PillColours c = pill_colours(selected, enabled, r.hovered);
    Painter p = ui.painter();
    // The toolkit fades what a disabled block draws; these colours carry their own fading.
    p.set_opacity(1.0f);
    p.rect_filled(rect, CornerRadius::same(12), c.fill);
    p.rect_stroke(rect, CornerRadius::same(12), {1.0f, c.stroke});
    const FontId font{15.0f};
    const float label_w = label.empty() ? 0.0f : text_size(ui.ctx().fonts(), label, font).x;
    const bool has_icon = icon != kNoIconCell;
    // Width kept for the icon: 22 alone, or 30 with a gap of 8 before the label. With an icon and
    // a label 20 wide the content is 50 wide, so it starts 25 left of the centre and the text
    // begins 5 right of it.
    const float s = !has_icon ? 0.0f : label.empty() ? 22.0f : 30.0f;
    const Vec2 c0 = rect.center();
    const float start = c0.x - (s + label_w) / 2.0f;
    // Without an atlas the icon's space stays reserved, so the label does not shift once the sheet
    // is there.
    if (has_icon && atlas != 0)
        p.image(atlas, Rect::from_center_size({start + 11.0f, c0.y}, {22.0f, 22.0f}), icon_cell_uv(icon), c.text);
    if (!label.empty()) p.text({start + s, c0.y}, Align2::left_center(), label, font, c.text);
    return r;
}

bool pill_button_clicked(Ui& ui, TextureId atlas, Rect rect, std::string_view label, std::uint8_t icon,
                         bool selected, std::string_view name) {
    return workspace_pill_button(ui, atlas, rect, label, icon, selected, true, name).clicked;
}

std::uint64_t seek_value_at(float pointer_x, float left, float width, std::uint64_t max) {
    const std::uint64_t m = max == 0 ? 1 : max;
    // A pointer outside the track is held to its ends, and a track without width gives 0 instead
    // of dividing by zero. With left 100, width 200 and max 1000, a pointer at 150 gives 0.25 and
    // so 250.
    const double t = width > 0.0f ? std::clamp(double(pointer_x - left) / double(width), 0.0, 1.0) : 0.0;
    return std::uint64_t(std::llround(t * double(m)));
}

std::uint64_t seek_keyboard_value(std::uint64_t value, std::uint64_t max, bool left, bool right) {
    const std::uint64_t m = max == 0 ? 1 : max;
    // A hundredth of the range but at least 1, so short ranges still move: 250,000 steps by 2,500,
    // 50 steps by 1.
    const std::uint64_t step = std::max<std::uint64_t>(m / 100, 1);
    // Compared before subtracting because the values are unsigned: 2,000 less a step of 2,500 must
    // give 0, not wrap to a huge number.
    if (left) value = value > step ? value - step : 0;
    if (right) value = std::min(value + step, m);
    return value;
}

bool seek_slider(Ui& ui, Rect rect, std::uint64_t& value, std::uint64_t max, std::string_view name) {
    const std::uint64_t entry = value;
    const std::uint64_t m = max == 0 ? 1 : max;
    const std::uint32_t id = ui.id_of(name);
    Response r = ui.interact(rect, id, Sense{true, true, true}, name, WidgetRole::Slider);
    // Focus on click lets the arrow keys carry on from where the pointer left the knob.
    if (r.clicked) ui.request_focus(id);
    const Vec2 at = pointer();
    if ((r.clicked || r.dragged || r.pressed) && pointer_known(at))
        value = seek_value_at(at.x, rect.min.x, rect.width(), m);
    const ImGuiContext& g = *GImGui;
    // Focus counts either from the response or from ImGui's navigation cursor resting on this id
    // in the current window.
    const bool focused = r.has_focus || (g.NavId == id && g.NavWindow == g.CurrentWindow);
    if (focused && r.enabled) {
        const bool left = ui.ctx().key_pressed(Key::Left), right = ui.ctx().key_pressed(Key::Right);
        // The arrows step the slider; keyboard navigation must not take them as well.
        if (left || right) ImGui::NavMoveRequestCancel();
        value = seek_keyboard_value(value, m, left, right);
    }
    Painter p = ui.painter();
    const float y = rect.center().y;
    // The value may exceed the maximum, for example while the duration is still 0; the cap keeps
    // the knob on the track.
    const float fraction = std::min(float(double(value) / double(m)), 1.0f);
    const float end = rect.min.x + rect.width() * fraction;
    p.line_segment({rect.min.x, y}, {rect.max.x, y}, {3.0f, palette_accent_veil_soft()});
    p.line_segment({rect.min.x, y}, {end, y}, {3.0f, kWorkspaceAccent});
    p.circle({end, y}, 6.0f, kWorkspaceAccent, {});
    return value != entry;
}

float lesson_playback_bar(LessonWorkspaceState& state, Ui& ui, TextureId atlas, const LessonWorkspaceView& view,
                          Rect rect, std::vector<LessonPlayerAction>& actions) {
    using Kind = LessonPlayerAction::Kind;
    const float x0 = rect.min.x, y0 = rect.min.y, x1 = rect.max.x, w = rect.width();
    // The slider edits this copy. The time text keeps showing the view's position until the view
    // itself reports the new one.
    std::uint64_t position = view.position_ms;
    // The 150 taken off the width leaves room for the time text at the right end; the floor of 1
    // keeps a narrow bar from a negative width.
    const Rect seek = Rect::from_min_size({x0 + 6.0f, y0}, {std::max(w - 150.0f, 1.0f), 28.0f});
    if (seek_slider(ui, seek, position, view.duration_ms, "Tua bài giảng"))
        actions.push_back({Kind::Seek, std::size_t(position)});
    Painter p = ui.painter();
    p.text({x1, y0 + 14.0f}, Align2::right_center(),
           lesson_clock_text(view.position_ms) + " / " + lesson_clock_text(view.duration_ms), FontId{12.0f},
           kWorkspaceMuted.pick());

    // Five buttons with four gaps of 8 take up the 32. At w = 432 the step is 80, the buttons
    // start at 0, 88, 176, 264 and 352, and the last ends at 432.
    const float step = (w - 32.0f) / 5.0f;
    const float bw = std::max(step, 1.0f);
    auto button = [&](int i) { return Rect::from_min_size({x0 + float(i) * (step + 8.0f), y0 + 32.0f}, {bw, 44.0f}); };
    const float rate = state.playback_rate == 0.0f ? 1.0f : state.playback_rate;
    if (pill_button_clicked(ui, atlas, button(0), "10", 4, false, "Lùi 10 giây"))
        actions.push_back({Kind::Seek, std::size_t(view.position_ms > 10'000 ? view.position_ms - 10'000 : 0)});
    // Asks for the opposite of the current playing state and sends the rate along with it.
    if (pill_button_clicked(ui, atlas, button(1), "", view.playing ? 19 : 20, true,
                            view.playing ? "Tạm dừng" : "Phát"))
        actions.push_back({Kind::Playback, 0, !view.playing, rate});
    if (pill_button_clicked(ui, atlas, button(2), "10", 5, false, "Tới 10 giây"))
        actions.push_back({Kind::Seek, std::size_t(std::min(view.duration_ms, view.position_ms + 10'000))});
    const std::string rate_label = playback_rate_label(rate);
    if (pill_button_clicked(ui, atlas, button(3), rate_label, kNoIconCell, false, "Tốc độ phát")) {
        state.playback_rate = next_playback_rate(rate);
        // Passes the playing flag on unchanged, so a new rate neither starts nor pauses the
        // lesson.
        actions.push_back({Kind::Playback, 0, view.playing, state.playback_rate});
    }
    // "⛶" is in none of the bundled fonts: its four corners are drawn instead.
    const Response whole = workspace_pill_button(ui, atlas, button(4), "", kNoIconCell, state.fullscreen, true,
                                                 "Toàn màn hình");
    // Drawn after the pill to lie on top of it, and before the flag flips below, so its colour
    // matches the fill just painted.
    paint_full_screen_mark(ui.painter(), whole.rect.center(), pill_colours(state.fullscreen, true, whole.hovered).text);
    if (whole.clicked) state.fullscreen = !state.fullscreen;

    // Tested after the button above may have set the flag, so entering full screen drops this row,
    // and its 28 of height, in the same frame.
    if (!state.fullscreen && !view.scene_lesson) {
        const Rect row = Rect::from_min_size({x0, y0 + 80.0f}, {std::max(w, 1.0f), 28.0f});
        constexpr std::string_view kWhole = "Xem toàn màn hình";
        if (ui.interact(row, ui.id_of(kWhole), Sense::clicks(), kWhole).clicked) state.fullscreen = true;
        ui.painter().text(row.center(), Align2::center_center(), kWhole, FontId{13.0f}, kWorkspaceText.pick());
        return y0 + 108.0f;
    }
    return y0 + 80.0f;
}

std::vector<Rect> backdrop_bands(Rect screen, std::optional<Rect> hole, bool dimmed) {
    if (!hole) return {screen};
    Rect h = *hole;
    if (dimmed) {
        // A hole of 1000 x 800 loses 26 on the left and right and 20 at the top and bottom, so the
        // dimming reaches slightly over its edges.
        const float dx = 0.026f * h.width(), dy = 0.025f * h.height();
        h = {{h.min.x + dx, h.min.y + dy}, {h.max.x - dx, h.max.y - dy}};
    }
    // The top and bottom bands span the full width and the side bands only the hole's height. They
    // must not overlap: the dimmed colour is translucent and would be laid on twice there.
    return {
        {screen.min, {screen.max.x, h.min.y}},
        {{screen.min.x, h.max.y}, screen.max},
        {{screen.min.x, h.min.y}, {h.min.x, h.max.y}},
        {{h.max.x, h.min.y}, {screen.max.x, h.max.y}},
    };
}

Color32 workspace_backdrop_colour(bool dimmed) {
    const bool light = is_liquid_light();
    if (!dimmed) return light ? opaque(247, 249, 245) : opaque(11, 20, 17);
    return light ? premultiplied(247, 249, 245, 122) : premultiplied(11, 20, 17, 168);
}

void paint_workspace_backdrop(Ui& ui, Rect screen, std::optional<Rect> hole, bool dimmed) {
    Painter p = ui.painter();
    const Color32 c = workspace_backdrop_colour(dimmed);
    // A hole touching or passing the screen's edge makes an empty or inverted band, which is
    // skipped.
    for (const Rect& band : backdrop_bands(screen, hole, dimmed))
        if (band.max.x > band.min.x && band.max.y > band.min.y) p.rect_filled(band, {}, c);
}

}  // namespace velqa::screens

/*
 * Draws the settings page inside a scrolling child window and reports what the user asked for
 * through SettingsSlots, leaving the settings untouched. settings_dialog sets up the child and
 * calls settings_dialog_content, which lays out the sections from top to bottom; the order of
 * calls is the order on screen. The row functions allocate their space, paint over it and return
 * the click or the wanted value, which the content function stores in a slot. Edits share a single
 * slot, so within one frame a later row replaces the edit of an earlier one.
 */
#include "velqa-ui/settings_dialog.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "velqa-record/session_settings.hpp"
#include "velqa-ui/palette.hpp"

#ifndef VELQA_SITE_ADDRESS
// Used when the build defines no address. The value must not end in a slash, because
// information_links appends paths that begin with one.
#define VELQA_SITE_ADDRESS "https://trs.test"
#endif

namespace velqa::ui {
namespace {

constexpr std::string_view kSite = VELQA_SITE_ADDRESS;

// Both lines are placed from the row's vertical centre, the title 9 above and the subtitle 12
// below, so they stay together at other row heights.
void row_texts(Painter& p, const Rect& r, std::string_view title, std::string_view subtitle) {
    const float x0 = r.min.x, cy = r.center().y;
    p.text({x0 + 16.0f, cy - 9.0f}, Align2::left_center(), title, FontId{16.0f}, theme_text.pick());
    p.text({x0 + 16.0f, cy + 12.0f}, Align2::left_center(), subtitle, FontId{12.5f}, theme_text_muted.pick());
}

// The rectangle grows by 2 and the 2-wide stroke lies outside it, so the ring occupies the band
// from 2 to 4 points beyond the control.
void focus_ring(Painter& p, const Rect& r, std::uint8_t radius) {
    p.rect_stroke(r.expand(2.0f), CornerRadius::same(radius), {2.0f, theme_focus.pick()}, StrokeKind::Outside);
}

// Two cards side by side, each with a small drawing of its theme above its title and subtitle. The
// active theme comes from is_liquid_light, not from the slot, so a click moves the selection only
// once the theme has really changed.
void theme_cards(Ui& ui, SettingsSlots& slots) {
    struct Card {
        bool theme;
        const char* title;
        const char* subtitle;
    };
    // The titles also serve as widget ids and labels, so the two must differ.
    constexpr Card cards[2] = {{true, "Sáng · Liquid Glass", "Kính sữa, núi sương ban ngày"},
                               {false, "Tối · Ngọc & Thạch", "Đá tối, viền vàng chạm khắc"}};
    const Vec2 size = theme_card_size(ui.available_width());
    const float w = size.x, h = size.y;
    // Two cards and the 14-point gap. With 800 available, w is 387 and the block takes 788; below
    // 218 the minimum card width of 96 holds and the block stays 206 wide.
    const Rect block = ui.allocate_exact_size({2.0f * w + 14.0f, h});
    const bool light = is_liquid_light();
    for (int i = 0; i < 2; ++i) {
        const Card& card = cards[i];
        const Rect r = Rect::from_min_size({block.min.x + float(i) * (w + 14.0f), block.min.y}, size);
        const Response resp = ui.interact(r, ui.id_of(card.title), Sense::clicks(), card.title, WidgetRole::Selectable,
                                          card.theme == light);
        const bool selected = card.theme == light;
        Painter p = ui.painter();
        p.rect_filled(r, CornerRadius::same(16), light ? white_alpha(208) : palette_ink());
        p.rect_stroke(r, CornerRadius::same(16),
                      selected ? Stroke{2.5f, theme_accent.pick()} : Stroke{1.0f, palette_accent_veil()});
        // The preview shows the card's own theme, whichever is active.
        const Rect preview{{r.min.x + 10.0f, r.min.y + 10.0f}, {r.max.x - 10.0f, r.min.y + 0.36f * w}};
        p.rect_filled(preview, CornerRadius::same(10), card.theme ? opaque(227, 238, 233) : opaque(11, 20, 17));
        const float pw = preview.width(), ph = preview.height(), px = preview.min.x, py = preview.min.y;
        // The drawing has a column `a` at 28% of the width and two equal boxes `b` and `c` stacked
        // to its right, all with 6-point gaps. For w = 200 the preview is 62 high, so bh = (62 -
        // 18) / 2 = 22, and 6 + 22 + 6 + 22 + 6 = 62.
        const Rect a{{px + 6.0f, py + 6.0f}, {px + 6.0f + 0.28f * pw, py + ph - 6.0f}};
        const float bh = (ph - 18.0f) / 2.0f;
        const Rect b{{a.max.x + 6.0f, py + 6.0f}, {preview.max.x - 6.0f, py + 6.0f + bh}};
        const Rect c{{b.min.x, b.max.y + 6.0f}, {b.max.x, b.max.y + 6.0f + bh}};
        const Color32 panel = card.theme ? white_alpha(224) : opaque(15, 29, 24);
        const Stroke edge = card.theme ? Stroke{} : Stroke{1.0f, opaque(200, 169, 98)};
        p.rect(a, CornerRadius::same(6), panel, edge);
        p.rect(b, CornerRadius::same(6), panel, edge);
        p.rect_filled(c, CornerRadius::same(6), card.theme ? opaque(35, 115, 91) : opaque(219, 192, 124));
        // Intersecting with the current clip matters: the card's own rectangle alone would let
        // text show outside the scroll area when the card is partly scrolled away.
        Painter inside = p.with_clip_rect(r.shrink(6.0f).intersect(p.clip_rect()));
        const float text_w = w - 24.0f;
        inside.galley({r.min.x + 12.0f, preview.max.y + 10.0f},
                      inside.layout(card.title, FontId{14.0f}, text_w, TextWrap::Truncate), theme_text.pick());
        inside.galley({r.min.x + 12.0f, preview.max.y + 52.0f},
                      inside.layout(card.subtitle, FontId{12.0f}, text_w, TextWrap::Truncate), theme_text_muted.pick());
        if (selected) {
            const Vec2 mark{preview.max.x - 12.0f, preview.min.y + 12.0f};
            p.circle(mark, 9.0f, theme_accent.pick(), {});
            p.text(mark, Align2::center_center(), "✓", FontId{12.0f}, theme_on_accent.pick());
        }
        if (resp.has_focus) focus_ring(p, r, 5);
        // A click on the card already selected leaves the slot empty, so no needless theme change
        // is requested.
        if (resp.clicked && !selected) slots.theme_choice = card.theme;
    }
    ui.add_space(8.0f);
}

void toggle(Ui& ui, std::string_view title, std::string_view subtitle, bool value, SettingsEditKind kind,
            SettingsSlots& slots) {
    // The row returns the wanted new value only when clicked; otherwise the slot keeps what an
    // earlier row may have written.
    if (const auto v = settings_toggle_row(ui, title, subtitle, value)) slots.edit = SettingsEdit::of(kind, *v ? 1 : 0);
}

// A slider over the whole row width less room for the label on the left and the percentage on the
// right. It draws the stored volume, not the one under the pointer, and asks for a change only
// when the two differ.
void volume_row(Ui& ui, std::uint8_t volume, SettingsSlots& slots) {
    const Rect r = ui.allocate_exact_size({ui.available_width(), 60.0f});
    Painter p = ui.painter();
    // Hover is tested by hand because the interactive region covers just the track while the whole
    // row lights up. The flag keeps the row lit while its own slider is the active item during a
    // drag.
    const bool hovered = ui.is_enabled() && r.contains({ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y}) &&
                         ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    p.rect_filled(r, CornerRadius::same(4), hovered ? palette_ink() : palette_ink_medium());
    p.rect_stroke(r, CornerRadius::same(4), {1.0f, palette_accent_veil_soft()});
    const float x0 = r.min.x, x1 = r.max.x, cy = r.center().y;
    p.text({x0 + 16.0f, cy}, Align2::left_center(), "Âm lượng", FontId{16.0f}, theme_text.pick());
    const Rect track{{x0 + 190.0f, cy - 3.0f}, {x1 - 76.0f, cy + 3.0f}};
    // The track is the row less 266 points, so a 600-wide row gives 334; in a narrower row than
    // 266 the width is held at 0 and input is ignored.
    const float tw = std::max(0.0f, track.width());
    // The 6-point track is widened to a target 34 high, and 12 points past each end so that the
    // knob of radius 9 can be grabbed at 0 and 100. The clip keeps the part scrolled out of view
    // from taking clicks.
    const Rect region = Rect{{track.min.x - 12.0f, track.min.y - 14.0f}, {track.max.x + 12.0f, track.max.y + 14.0f}}
                            .intersect(p.clip_rect());
    const Response resp = ui.interact(region, ui.id_of("settings-volume"), Sense::click_and_drag(), "Âm lượng",
                                      WidgetRole::Slider);
    // Including `pressed` makes the volume jump to the pointer as soon as the button goes down,
    // without waiting for a drag or a release.
    if ((resp.clicked || resp.dragged || resp.pressed) && resp.enabled && tw > 0.0f) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        // ImGui gives -FLT_MAX as the mouse position when there is none; without this test that
        // would be clamped to the left end and read as volume 0.
        if (m.x > -1e30f) {
            const std::uint8_t v = volume_at(m.x, track.min.x, tw);
            // Holding the pointer still must not fill the slot, or it would replace another row's
            // edit with one that changes nothing.
            if (v != volume) slots.edit = SettingsEdit::of(SettingsEditKind::Volume, v);
        }
    }
    // The cap keeps the knob on the track for a stored volume above 100.
    const float fill = tw * float(std::min<int>(volume, 100)) / 100.0f;
    p.rect_filled(track, CornerRadius::same(3), theme_track_off.pick());
    p.rect_filled(Rect{track.min, {track.min.x + fill, track.max.y}}, CornerRadius::same(3), theme_accent.pick());
    p.circle({track.min.x + fill, cy}, 9.0f, theme_focus.pick(), {});
    p.text({x1 - 16.0f, cy}, Align2::right_center(), fmt::format("{}%", volume), FontId{15.0f}, theme_accent.pick());
    if (resp.has_focus) focus_ring(p, r, 4);
}

}  // namespace

std::array<InformationLink, 5> information_links() {
    // The titles view string literals and stay valid, while each url is an owned string built at
    // every call.
    const std::string site(kSite);
    return {{{"Giới thiệu ứng dụng", site + "/ung-dung/"},
             {"Hỗ trợ", site + "/ho-tro/"},
             {"Chính sách quyền riêng tư", site + "/chinh-sach-bao-mat/"},
             {"Điều khoản sử dụng", site + "/dieu-khoan-su-dung/"},
             {"Yêu cầu xóa tài khoản và dữ liệu (trên web)", site + "/xoa-tai-khoan/"}}};
}

std::string_view link_subtitle(std::string_view url) {
    while (url.starts_with("https://")) url.remove_prefix(8);
    return url;
}

// The 106 points beyond 0.36 of the width hold the text and margins. A content width of 600 gives
// 287 wide and 209.32 high.
Vec2 theme_card_size(float content_width) {
    const float w = std::clamp((content_width - 26.0f) / 2.0f, 96.0f, 420.0f);
    return {w, 0.36f * w + 106.0f};
}

std::uint8_t volume_at(float x, float track_left, float track_width) {
    // Written as a negation so that a NaN width also ends here, as does 0, before the division.
    if (!(track_width > 0.0f)) return 0;
    // Positions beyond either end count as that end. On a track from 200 with width 334, x = 317
    // gives 117 / 334 = 0.350, which rounds to 35.
    const float t = std::clamp((x - track_left) / track_width, 0.0f, 1.0f);
    return std::uint8_t(std::lround(t * 100.0f));
}

void settings_section_heading(Ui& ui, std::string_view text) {
    ui.add_space(14.0f);
    ui.label(text, FontId{13.0f}, theme_gold.pick());
    ui.add_space(4.0f);
}

// Allocates a clickable row and paints its background at once; callers draw their text afterwards,
// over it, using the rectangle in the returned response. The focus ring is left to them too.
Response settings_row_frame(Ui& ui, float height, std::string_view label) {
    Response r = ui.allocate_response({ui.available_width(), height}, Sense::clicks(), label);
    Painter p = ui.painter();
    p.rect_filled(r.rect, CornerRadius::same(4), r.hovered ? palette_ink() : palette_ink_medium());
    p.rect_stroke(r.rect, CornerRadius::same(4), {1.0f, palette_accent_veil_soft()});
    return r;
}

bool settings_nav_row(Ui& ui, std::string_view title, std::string_view subtitle) {
    const Response r = settings_row_frame(ui, 60.0f, title);
    Painter p = ui.painter();
    row_texts(p, r.rect, title, subtitle);
    p.text({r.rect.max.x - 24.0f, r.rect.center().y}, Align2::center_center(), "›", FontId{26.0f}, theme_gold.pick());
    if (r.has_focus) focus_ring(p, r.rect, 4);
    return r.clicked;
}

// The whole row is the click target, not just the switch. The result is the opposite of `value` on
// a click and nullopt otherwise; the switch itself keeps showing `value` until the caller passes a
// new one.
std::optional<bool> settings_toggle_row(Ui& ui, std::string_view title, std::string_view subtitle, bool value) {
    const Response r = settings_row_frame(ui, 60.0f, title);
    Painter p = ui.painter();
    row_texts(p, r.rect, title, subtitle);
    const float x1 = r.rect.max.x, cy = r.rect.center().y;
    const Rect track{{x1 - 72.0f, cy - 14.0f}, {x1 - 20.0f, cy + 14.0f}};
    p.rect_filled(track, CornerRadius::same(14), value ? theme_accent.pick() : theme_track_off.pick());
    p.rect_stroke(track, CornerRadius::same(14), {1.0f, palette_accent_veil()});
    // The knob's centre sits 14 points, half the track's height, from the end it rests at: x1 - 34
    // for on, x1 - 58 for off. Its radius of 10 leaves a 4-point margin.
    p.circle({value ? x1 - 34.0f : x1 - 58.0f, cy}, 10.0f, value ? theme_on_accent.pick() : theme_text_muted.pick(),
             {});
    if (r.has_focus) focus_ring(p, r.rect, 4);
    if (r.clicked) return !value;
    return std::nullopt;
}

void settings_value_row(Ui& ui, std::string_view label, std::string_view value) {
    const Rect r = ui.allocate_exact_size({ui.available_width(), 52.0f});
    Painter p = ui.painter();
    p.rect_filled(r, CornerRadius::same(4), palette_ink_medium());
    p.rect_stroke(r, CornerRadius::same(4), {1.0f, palette_accent_veil_soft()});
    p.text({r.min.x + 16.0f, r.center().y}, Align2::left_center(), label, FontId{16.0f}, theme_text.pick());
    p.text({r.max.x - 16.0f, r.center().y}, Align2::right_center(), value, FontId{16.0f}, theme_accent.pick());
    // This row takes no input and its allocation carries no label, so it is entered in the widget
    // list by hand.
    ui.ctx().note_widget({std::string(label), WidgetRole::Label, r, ui.is_enabled(), false, 0});
}

void settings_dialog_content(Ui& ui, const record::SessionSettings& st, const SettingsShellView& view,
                             SettingsSlots& slots) {
    settings_section_heading(ui, "GIAO DIỆN");
    theme_cards(ui, slots);

    settings_section_heading(ui, "HÌNH ẢNH");
    if (settings_nav_row(ui, "Bàn cờ & quân cờ", "Chọn bàn và quân, xem trước")) slots.board_and_pieces = true;
    toggle(ui, "Tự điều chỉnh chất lượng", "Giảm chi tiết khi máy chậm để giữ mượt", st.auto_quality,
           SettingsEditKind::AutoQuality, slots);
    toggle(ui, "Hiệu ứng chuyển động", "Hoạt cảnh quân cờ, vỡ ngọc và kết ván", st.animations,
           SettingsEditKind::Animations, slots);
    toggle(ui, "Hoạt cảnh khi mở app", "Mưa sao băng khai cuộc mỗi lần mở; chạm để bỏ qua", st.launch_intro,
           SettingsEditKind::LaunchIntro, slots);

    settings_section_heading(ui, "ÂM THANH");
    toggle(ui, "Âm thanh trò chơi", "Tiếng quân cờ và va chạm", st.sound, SettingsEditKind::Sound, slots);
    toggle(ui, "Nhạc nền", "Phát nhạc trong lúc chơi", st.music, SettingsEditKind::Music, slots);
    volume_row(ui, st.volume, slots);

    settings_section_heading(ui, "ENGINE");
    settings_value_row(ui, "Engine", view.engine_label);
    ui.scope([&](Ui& row) { level_twenty_threads_row(row, st, view.machine); });
    level_twenty_button(ui, st);
    // The dialog is run every frame, whichever row was used, and its word becomes the edit
    // unchanged, replacing one from a toggle drawn above.
    if (const auto word = level_twenty_dialog(ui.ctx(), view.machine)) slots.edit = SettingsEdit::engine(*word);
    if (settings_nav_row(ui, "Mạng NNUE ngoài (tự tải)",
                         "Tải pikafish.nnue, chọn tệp, tự kiểm; cảnh báo và từ chối trách nhiệm"))
        slots.outside_network = true;

    settings_section_heading(ui, "ỨNG DỤNG");
    toggle(ui, "Tự lưu ván đã kết thúc", "Lưu vào Thư viện · Của tôi để xem lại và đánh giá", st.auto_save_finished,
           SettingsEditKind::AutoSaveFinished, slots);
    settings_value_row(ui, "Ngôn ngữ", "Tiếng Việt");

    settings_section_heading(ui, "THÔNG TIN");
    // The array returned by the call lives until the loop ends, and the clicked url is copied into
    // the slot, so nothing refers to it afterwards.
    for (const InformationLink& l : information_links())
        if (settings_nav_row(ui, l.title, link_subtitle(l.url))) slots.link = l.url;

    settings_section_heading(ui, "TÀI KHOẢN VÀ DỮ LIỆU");
    if (slots.account_focus) {
        // Cleared at once so that the page scrolls a single time; left set, it would pull the list
        // back here every frame.
        slots.account_focus = false;
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        // ImGui wants the position relative to the window's top, hence the subtraction. It is
        // rounded to a 32nd of a point, so 100.02 becomes 100.03125, and the 0.5 below asks for
        // that spot to be centred in the view.
        const float y = std::round((ImGui::GetCursorScreenPos().y - w->Pos.y) * 32.0f) / 32.0f;
        ImGui::SetScrollFromPosY(y, 0.5f);
    }
    // The section function may be empty, and calling an empty one would throw; the heading then
    // stands alone.
    if (view.account_section)
        if (auto action = view.account_section(ui, view.account, slots.delete_confirm_open, theme_accent.pick()))
            slots.account_action = std::move(*action);
}

void settings_dialog(Ui& ui, Rect content, const record::SessionSettings& st, const SettingsShellView& view,
                     SettingsSlots& slots) {
    // The child covers only the part of `content` that is visible under the current clip.
    const Rect clip = ui.painter().clip_rect().intersect(content);
    ImGui::SetCursorScreenPos({clip.min.x, clip.min.y});
    // BeginChild reads 0 as "use the remaining space" and negative sizes as offsets from the far
    // edge, so an empty clip must still pass at least 1.
    const Vec2 size{std::max(1.0f, clip.width()), std::max(1.0f, clip.height())};
    ImGui::BeginChild(ui.id_of("settings-scroll"), {size.x, size.y}, false, ImGuiWindowFlags_NoBackground);
    Ui list(ui.ctx());
    list.scope([&](Ui& inner) { settings_dialog_content(inner, st, view, slots); });
    // Content that shrank under the scroll (a closed section) is clamped only in the next
    // frame: draw it at once, or an idle window shows buttons where clicks no longer land.
    const float shown_max = std::max(0.0f, ImGui::GetCursorPosY() - ImGui::GetWindowHeight());
    if (ImGui::GetScrollY() > shown_max + 0.5f) ui.ctx().request_repaint();
    // ImGui requires EndChild after every BeginChild, whatever that returned, so there must be no
    // early return between them.
    ImGui::EndChild();
}

}  // namespace velqa::ui

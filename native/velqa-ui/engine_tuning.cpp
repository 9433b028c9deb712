/*
 * Converts level 20's search settings between separate fields and one packed word, and draws the
 * dialog that edits them. The button seeds a state from the settings and stores it; from then on
 * level_twenty_dialog loads that state each frame, lets the body change it and stores it back. The
 * word inside the state is the single working copy: the options and the fields both unpack it,
 * edit and repack, so the options must finish packing before the fields start. The settings are
 * not written here; the caller gets a capped word when the user applies.
 */
#include "velqa-ui/engine_tuning.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "velqa-record/session_settings.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/settings_dialog.hpp"

namespace velqa::ui {
namespace {

constexpr std::string_view kDialogId = "level-20-settings";
constexpr std::string_view kTitle = "Cấu hình cấp 20";

// Clamped before the cast, so 300 with cap 255 becomes 255 instead of wrapping to 44, and
// negatives become 0. The cap must not be negative, since std::clamp needs ordered bounds.
std::uint8_t at_most_u8(int v, int cap) { return std::uint8_t(std::clamp(v, 0, std::min(cap, 255))); }
std::uint16_t at_most_u16(int v, int cap) { return std::uint16_t(std::clamp(v, 0, std::min(cap, 65535))); }

Color32 warning_colour() { return is_liquid_light() ? opaque(154, 90, 18) : opaque(232, 150, 120); }

// A number changed by dragging sideways, `per_point` per point; the fraction left over is
// kept between frames so slow drags still move it.
bool drag_number(Ui& ui, std::string_view label, int& value, int lo, int hi, float per_point, std::string_view suffix) {
    Painter p = ui.painter();
    // Formatted before the drag is applied, so a changed value is drawn one frame later.
    const std::string shown = fmt::format("{}{}", value, suffix);
    const float w = std::min(ui.available_width(), 160.0f);
    Response r = ui.allocate_response({w, 34.0f}, Sense::drags(), label, WidgetRole::Slider);
    // Kept under the widget's own id, so two drag fields do not share a remainder.
    float& rest = ui.ctx().data().get_or_insert_with<float>(make_id("drag-number", r.id), [] { return 0.0f; });
    bool changed = false;
    if (r.dragged && r.enabled) {
        rest += r.drag_delta.x * per_point;
        // At 0.25 per point, a drag of 3 points leaves 0.75 and no step; 3 more make 1.5, which
        // moves the value by 1 and keeps 0.5. Truncation towards zero makes leftward drags behave
        // the same way.
        const float whole = std::trunc(rest);
        rest -= whole;
        // Whole steps past a limit are discarded and not saved up, so dragging back takes effect
        // without first undoing the overshoot.
        const int v = std::clamp(value + int(whole), lo, hi);
        if (v != value) {
            value = v;
            changed = true;
        }
    } else if (!r.pressed) {
        // Cleared once the press ends, so the next drag starts afresh; holding still in mid-drag
        // keeps the fraction.
        rest = 0.0f;
    }
    p.rect(r.rect, CornerRadius::same(6), r.hovered || r.pressed ? palette_ink_strong() : palette_ink(),
           {1.0f, palette_accent_veil()});
    if (r.has_focus)
        p.rect_stroke(r.rect.expand(2.0f), CornerRadius::same(6), {2.0f, theme_focus.pick()}, StrokeKind::Outside);
    p.text(r.rect.center(), Align2::center_center(), shown, FontId{15.0f}, theme_text.pick());
    return changed;
}

void field_label(Ui& ui, std::string_view text) { ui.label(text, FontId{14.0f}, theme_text_muted.pick()); }

}  // namespace

EngineSearchWord pack_engine_search(const EngineSearch& s) {
    // Each field is widened before its shift, as shifting a plain int by 32 or more is undefined.
    // With 60 seconds and the rest zero the word is 60 << 16, or 0x3c0000.
    return EngineSearchWord(s.hash_mb) | (EngineSearchWord(s.time_s) << 16) | (EngineSearchWord(s.threads) << 32) |
           (EngineSearchWord(s.depth) << 40) | (EngineSearchWord(s.custom) << 48);
}

EngineSearch unpack_engine_search(EngineSearchWord w) {
    // The narrowing casts cut off the higher fields, so no masks are needed; bits 56-63 are
    // ignored.
    return {std::uint16_t(w), std::uint16_t(w >> 16), std::uint8_t(w >> 32), std::uint8_t(w >> 40),
            std::uint8_t(w >> 48)};
}

EngineSearch capped_engine_search(EngineSearch s) {
    s.hash_mb = std::min(s.hash_mb, kSearchHashCap);
    s.time_s = std::min(s.time_s, kSearchTimeCap);
    s.threads = std::min(s.threads, kSearchThreadsCap);
    s.depth = std::min(s.depth, kSearchDepthCap);
    // Reduced to 0 or 1 because the dialog compares custom with exactly those two values.
    s.custom = s.custom ? 1 : 0;
    return s;
}

EngineSearchWord engine_search_word(const record::SessionSettings& st) {
    // The braces fill EngineSearch by position, so this order must follow its declaration.
    return pack_engine_search(capped_engine_search(
        {st.search_hash_mb, st.search_time_s, st.search_threads, st.search_depth, std::uint8_t(st.search_custom)}));
}

MachineLimits machine_limits_from_summary(std::uint32_t summary) {
    // For example 0x01000408 gives 8 processors, 4 default threads and 256 MB.
    return {std::uint8_t(summary), std::uint8_t(summary >> 8), std::uint16_t(summary >> 16)};
}

// The lower bounds keep both slider ranges usable when the machine summary is zero.
int threads_slider_max(const MachineLimits& m) { return std::max<int>(m.online_processors, 1); }
int hash_slider_max(const MachineLimits& m) { return std::max<int>(m.default_hash_mb, 32); }

// The custom flag passes through unchanged; with 8 processors and a 256 MB default the result is 8
// threads and 256 MB.
EngineSearch max_supported_search(EngineSearch s, const MachineLimits& m) {
    s.threads = at_most_u8(threads_slider_max(m), 255);
    s.hash_mb = at_most_u16(hash_slider_max(m), 65535);
    s.depth = 0;
    s.time_s = 0;
    return s;
}

Id engine_tuning_id() { return make_id("engine-tuning", kDialogId); }

EngineTuningState engine_tuning_state(Context& ctx) {
    // Returned by value: edits reach the storage when store_engine_tuning_state is called.
    if (const EngineTuningState* s = ctx.data().get<EngineTuningState>(engine_tuning_id())) return *s;
    return {};
}

void store_engine_tuning_state(Context& ctx, const EngineTuningState& state) {
    ctx.data().insert(engine_tuning_id(), state);
}

EngineTuningState seed_engine_tuning(const record::SessionSettings& st) {
    return {engine_search_word(st), true, st.search_custom};
}

std::string level_twenty_threads_text(const record::SessionSettings& st, const MachineLimits& m) {
    const int max = threads_slider_max(m);
    // A stored thread count is ignored while custom is off. With custom on, 12 threads on 8
    // processors reads as 8, and 0 falls through to the automatic text.
    const int value = st.search_custom ? st.search_threads : 0;
    if (value > 0) return fmt::format("{} luồng", std::min(value, max));
    return fmt::format("Tự động ({} luồng)", std::max<int>(m.default_threads, 1));
}

void level_twenty_threads_row(Ui& ui, const record::SessionSettings& st, const MachineLimits& m) {
    ui.add_enabled_ui(false, [&](Ui& row_ui) {
        const Response row = settings_row_frame(row_ui, 60.0f, "Luồng tìm kiếm (bậc 20)");
        Painter p = row_ui.painter();
        const float x0 = row.rect.min.x, x1 = row.rect.max.x, cy = row.rect.center().y;
        const int max = threads_slider_max(m);
        const int value = st.search_custom ? st.search_threads : 0;
        p.text({x0 + 16.0f, cy - 9.0f}, Align2::left_center(), "Luồng tìm kiếm (bậc 20)", FontId{16.0f},
               theme_text.pick());
        p.text({x0 + 16.0f, cy + 12.0f}, Align2::left_center(),
               "Từ cấp 16 tự tăng luồng. Cấp 20 có cấu hình riêng; nhiều luồng tăng tải CPU, nhiệt và pin.",
               FontId{12.5f}, theme_text_muted.pick());
        const Vec2 less{x1 - 198.0f, cy}, more{x1 - 16.0f, cy};
        p.text(less, Align2::center_center(), "‹", FontId{26.0f},
               value > 0 ? theme_accent.pick() : theme_track_off.pick());
        p.text(more, Align2::center_center(), "›", FontId{26.0f},
               value < max ? theme_accent.pick() : theme_track_off.pick());
        // The marks own click areas, but the row is disabled: they never react.
        (void)row_ui.interact(Rect::from_center_size(less, {32.0f, 36.0f}), row_ui.id_of("level-20-less"),
                              Sense::clicks(), "‹");
        (void)row_ui.interact(Rect::from_center_size(more, {32.0f, 36.0f}), row_ui.id_of("level-20-more"),
                              Sense::clicks(), "›");
        // Centred between the two marks: (198 + 16) / 2 = 107 from the right edge.
        p.text({x1 - 107.0f, cy}, Align2::center_center(), level_twenty_threads_text(st, m), FontId{15.0f},
               theme_accent.pick());
    });
}

void level_twenty_button(Ui& ui, const record::SessionSettings& st) {
    const char* label = st.search_custom ? "Cấp 20 · Tùy chỉnh công suất" : "Cấp 20 · Tự động tối ưu";
    // Seeding replaces the whole stored state, so edits left from an earlier, unapplied opening
    // are dropped.
    if (themed_button(ui, label, kSecondary, true, true)) store_engine_tuning_state(ui.ctx(), seed_engine_tuning(st));
}

void level_twenty_options(Ui& ui, EngineTuningState& state, const MachineLimits& m) {
    EngineSearch s = unpack_engine_search(state.word);
    // Going back to automatic changes the flag alone; the custom numbers stay in the word for a
    // later switch.
    if (radio_option(ui, s.custom == 0, "Tự động tối ưu theo thiết bị")) s.custom = 0;
    ui.label(fmt::format("Tự động: {} luồng · Giữ tài nguyên cho giao diện, điều chỉnh theo phần cứng, nhiệt và "
                         "đồng hồ.",
                         std::max<int>(m.default_threads, 1)),
             FontId{13.0f}, theme_text_muted.pick());
    // Switching from automatic to custom withdraws consent, so the warning has to be accepted
    // again. The second test keeps a click on the option already chosen from clearing it.
    if (radio_option(ui, s.custom == 1, "Tùy chỉnh để đấu engine") && s.custom != 1) {
        s.custom = 1;
        state.consent = false;
    }
    // Must come before the fields are drawn, since level_twenty_fields reads the word afresh and
    // would otherwise miss the new choice.
    state.word = pack_engine_search(s);
    if (s.custom != 1) return;
    ui.add_space(4.0f);
    const Rect sep = ui.allocate_exact_size({ui.available_width(), 1.0f});
    ui.painter().rect_filled(sep, {}, palette_accent_veil());
    ui.label(
        "Tùy chỉnh công suất có thể làm CPU/RAM hoạt động cao, nóng máy, hao pin và làm chậm ứng dụng khác. "
        "Ván có đồng hồ vẫn bị giới hạn theo thời gian còn lại.",
        FontId{14.0f}, warning_colour());
    check_box(ui, state.consent, "Tôi hiểu cảnh báo và muốn tùy chỉnh");
    ui.add_enabled_ui(state.consent, [&](Ui& fields) { level_twenty_fields(fields, state, m); });
}

void level_twenty_fields(Ui& ui, EngineTuningState& state, const MachineLimits& m) {
    EngineSearch s = unpack_engine_search(state.word);
    // The controls edit int copies, and a field is written back when its control reports a change.
    int threads = s.threads, hash = s.hash_mb, time = s.time_s, depth = s.depth;
    field_label(ui, "Luồng tìm kiếm · 0 = Tự động");
    if (int_slider(ui, "Luồng tìm kiếm##slider", threads, 0, threads_slider_max(m), "luồng"))
        s.threads = at_most_u8(threads, 255);
    field_label(ui, "Hash · 0 = Tự động");
    if (int_slider(ui, "Hash##slider", hash, 0, hash_slider_max(m), "MB")) s.hash_mb = at_most_u16(hash, 65535);
    field_label(ui, "Thời gian mỗi nước · 0 = đến khi bấm Đi ngay");
    // A quarter second per point: four points of dragging change the time by one second.
    if (drag_number(ui, "Thời gian mỗi nước##drag", time, 0, kSearchTimeCap, 0.25f, " giây"))
        s.time_s = at_most_u16(time, 65535);
    field_label(ui, "Độ sâu tối đa · 0 = tối đa của engine");
    if (int_slider(ui, "Độ sâu tối đa##slider", depth, 0, kSearchDepthCap, "nửa nước"))
        s.depth = at_most_u8(depth, 255);
    // Comes after the controls, so its values win over an edit made in the same frame.
    if (themed_button(ui, "Dùng công suất tối đa được hỗ trợ", kSecondary, ui.is_enabled(), true))
        s = max_supported_search(s, m);
    state.word = pack_engine_search(s);
}

std::optional<EngineSearchWord> level_twenty_buttons(Ui& ui, EngineTuningState& state) {
    const EngineSearch s = unpack_engine_search(state.word);
    std::optional<EngineSearchWord> result;
    dialog_button_row(ui, [&](DialogButtonRow& row) {
        // The automatic choice can be applied without consent; custom values need it.
        if (row.button("Áp dụng", kPrimary, s.custom == 0 || state.consent)) {
            // The sliders follow the machine and may end above the fixed caps: 2048 MB picked
            // there leaves here as 1024.
            result = pack_engine_search(capped_engine_search(s));
            state.open = false;
        }
        if (row.button("Đóng", kSecondary)) state.open = false;
    });
    return result;
}

std::optional<EngineSearchWord> level_twenty_dialog_body(Ui& ui, EngineTuningState& state, const MachineLimits& m,
                                                         float body_limit) {
    apply_dialog_content_style(ui, DialogStyle::Full);
    dialog_header(ui, kTitle, wide_layout());
    // The body runs before the buttons, so the apply button already sees this frame's edits and
    // consent.
    dialog_scroll_body(ui, body_limit, [&](Ui& body) { level_twenty_options(body, state, m); });
    return level_twenty_buttons(ui, state);
}

std::optional<EngineSearchWord> level_twenty_dialog(Context& ctx, const MachineLimits& m) {
    EngineTuningState state = engine_tuning_state(ctx);
    if (!state.open) return std::nullopt;
    const Vec2 screen = ctx.screen_size();
    // Leaves 240 points of the height for the rest, within bounds: a height of 600 gives 360, 300
    // gives 140 and 1000 gives 510.
    const float limit = std::clamp(screen.y - 240.0f, 140.0f, 510.0f);
    std::optional<EngineSearchWord> result;
    modal_dialog(ctx, kTitle, kDialogId, screen.x < 900.0f,
                 [&](Ui& ui) { result = level_twenty_dialog_body(ui, state, m, limit); });
    // Saves the edits made on the local copy, and also the cleared open flag, without which the
    // dialog would reappear next frame.
    store_engine_tuning_state(ctx, state);
    return result;
}

}  // namespace velqa::ui

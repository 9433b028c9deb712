// The replay quiz: the prompt above or beside the board, the quiz controls, the feedback
// text and the end-of-replay dialog. The workspace picks the positions and grades moves;
// this only shows its state and says what the user asked for.
#include <imgui.h>

#include <algorithm>
#include <fmt/format.h>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/review/review_screen.hpp"
#include "velqa-ui/fonts.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-ui/text.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::is_liquid_light;
using ui::opaque;
using ui::paint_card_panel;
using ui::Painter;
using ui::Rect;
using ui::ThemeTextures;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;

namespace {

using K = app::ReviewInputKind;

// Adding 1 to the index avoids `replay_count - 1`, which would wrap for an unsigned count of 0. An
// empty replay counts as being at its last position.
bool last_position(const ReviewView& v) { return v.replay_index + 1 >= v.replay_count; }

// Registers the rectangle that painting returned, so the noted widget matches the drawn text.
void centred_text(Ui& ui, Vec2 at, std::string_view text, FontId font, Color32 colour) {
    Painter p = ui.painter();
    const Rect r = p.text(at, Align2::center_center(), text, font, colour);
    ui.ctx().note_widget({std::string(text), WidgetRole::Label, r});
}

std::string played_move(const ReviewView& v) {
    if (!v.analysis || v.cursor >= v.analysis->entries.size()) return "—";
    return v.analysis->entries[v.cursor].text;
}

}  // namespace

// Draws from the top down, except for the side line, which is anchored to the bottom. It takes no
// input.
void review_quiz_prompt(Ui& ui, Rect r, const ReviewView& v) {
    Painter p = ui.painter();
    const float c = r.center().x, w = r.width();
    // At least one segment, so the divisions below never divide by 0. The text still shows the
    // real count.
    const std::uint32_t n = std::max<std::uint32_t>(v.replay_count, 1);
    const float bar = std::min(w, 260.0f);
    const Color32 idle = is_liquid_light() ? opaque(212, 220, 215) : opaque(35, 48, 42);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Each step includes a gap of 6. Five positions in a bar of 260 give steps of 52 and
        // segments 46 wide; the floor of 1 keeps segments visible when there are many.
        const Rect seg = Rect::from_min_size({c - bar / 2.0f + float(i) * bar / float(n), r.min.y + 4.0f},
                                             {std::max(bar / float(n) - 6.0f, 1.0f), 5.0f});
        // `<=` fills the current position as well as those before it.
        p.rect_filled(seg, CornerRadius::same(3), i <= v.replay_index ? review_accent.pick() : idle);
    }
    centred_text(ui, {c, r.min.y + 21.0f}, fmt::format("Thế cờ {} / {}", v.replay_index + 1, v.replay_count),
                 review_font(13.0f), review_muted.pick());
    centred_text(ui, {c, r.min.y + 43.0f}, "Bạn sẽ đi nước nào?", heading_font(w >= 350.0f ? 25.0f : 21.0f),
                 review_heading.pick());
    // A drill brings its own side and move number; otherwise both come from the cursor in the
    // analysed game.
    const char* side = v.drill ? (v.drill->mover_red ? "Đỏ" : "Đen") : review_side_word(v, v.cursor);
    const std::uint32_t number = v.drill ? v.drill->move_number : v.cursor / 2 + 1;
    // Dropped in a low prompt: at a height of 72 the line would be centred at 54, too close to the
    // question at 43. At 92 it sits at 74.
    if (r.height() > 80.0f)
        centred_text(ui, {c, r.max.y - 18.0f}, fmt::format("{} đi · Nước {}", side, number), review_font(12.0f),
                     review_muted.pick());
}

// The scroll region lets text longer than the rectangle be read in full.
void review_feedback_text(Ui& ui, Rect r, std::string_view text) {
    review_scroll_region(ui, "review-feedback", r, [&](Ui& in) {
        (void)in.label(text, review_font(13.0f), review_heading.pick());
    });
}

// Compact uses `r` directly for the controls. Otherwise `r` becomes a card that also holds the
// prompt and, at the bottom, the skip and leave buttons. Rows are laid out from both ends, with
// the feedback in the space between.
void review_quiz_controls(Ui& ui, Rect r, const ReviewView& v, bool compact, const ThemeTextures& atlases,
                          ReviewActions& out) {
    Painter p = ui.painter();
    float xl = r.min.x, xr = r.max.x, yb = r.max.y, y = r.min.y;
    if (!compact) {
        paint_card_panel(p, r, true);
        review_quiz_prompt(ui, Rect::from_min_size({r.min.x, r.min.y + 12.0f}, {r.width(), 96.0f}), v);
        xl += 16.0f;
        xr -= 16.0f;
        yb -= 16.0f;
        // The prompt ends at 12 + 96 = 108, which leaves 28 before the first row of buttons.
        y = r.min.y + 136.0f;
    }
    const float iw = xr - xl, mid = (xl + xr) / 2.0f;
    const bool hint = v.hint_text.has_value();
    // The button call must stay first in the condition: it draws the button, so testing `hint`
    // first would make it disappear. A click counts only while a hint is showing.
    if (review_tone_button(ui, atlases, Rect::from_min_size({xl, y}, {iw / 2.0f - 3.0f, 36.0f}), "Tự thử", kNoIcon,
                           !hint, !v.grading) &&
        hint)
        out.push_back({K::RetryHere});
    if (review_tone_button(ui, atlases, Rect::from_min_size({mid + 3.0f, y}, {iw / 2.0f - 3.0f, 36.0f}), "Xem gợi ý",
                           kNoIcon, hint, !v.grading))
        out.push_back({K::RevealAnswer});
    const Rect card = Rect::from_min_size({xl, y + 36.0f + 8.0f}, {iw, compact ? 48.0f : 70.0f});
    paint_card_panel(p, card, true);
    // The card tells where the position comes from and what was played there, using the drill's
    // own record or the analysed game.
    const std::string source = v.drill ? review_fit(ui, v.drill->title, review_font(13.0f), std::max(iw - 20.0f, 10.0f))
                                       : std::string("Từ ván vừa phân tích");
    p.text({xl + 10.0f, card.min.y + 7.0f}, Align2::left_top(), source, review_font(13.0f), review_heading.pick());
    const std::string once = v.drill ? v.drill->played.value_or("—") : played_move(v);
    const std::string played =
        review_fit(ui, fmt::format("Bạn đã đi: {}", once), review_font(12.0f), std::max(iw - 20.0f, 10.0f));
    p.text({xl + 10.0f, card.min.y + 27.0f}, Align2::left_top(), played, review_font(12.0f), review_muted.pick());
    ui.ctx().note_widget({played, WidgetRole::Label, Rect::from_min_size({xl + 10.0f, card.min.y + 27.0f}, {iw, 14})});

    // The action row is 44 high. Compact puts it at the very bottom; otherwise 94 leaves 50 under
    // it for the skip row.
    const float row = compact ? yb - 44.0f : yb - 94.0f;
    const float lw = std::max(0.3f * iw, 82.0f);
    const Rect left = Rect::from_min_size({xl, row}, {lw, 44.0f});
    // Before grading this button asks for the answer, afterwards for another try. Both are
    // disabled while a move is being graded.
    if (v.graded) {
        if (review_tone_button(ui, atlases, left, "Thử lại", 24, false, !v.grading)) out.push_back({K::RetryHere});
    } else if (review_tone_button(ui, atlases, left, "Gợi ý", 16, false, !v.grading)) {
        out.push_back({K::RevealAnswer});
    }
    const Rect right{{left.max.x + 8.0f, row}, {xr, row + 44.0f}};
    // Grading is tested before `graded`, so the progress label wins if both are set.
    if (v.grading) {
        if (review_tone_button(ui, atlases, right, "Đang chấm…", 20, true, v.move_ready))
            out.push_back({K::PlayChosenMove});
    } else if (v.graded) {
        // The label changes on the last position but the input does not: the same request moves on
        // or ends the replay.
        if (review_tone_button(ui, atlases, right, last_position(v) ? "Hoàn thành" : "Thế tiếp theo", 20, true, true))
            out.push_back({K::NextRetry});
    } else if (review_tone_button(ui, atlases, right, "Xác nhận nước đi", 20, true, v.move_ready)) {
        out.push_back({K::PlayChosenMove});
    }
    const float top = card.max.y + 6.0f, bottom = row - 6.0f;
    // Feedback is left out when 16 or less remains. In compact form a height of 184 leaves 98 to
    // 134 and shows it, while 152 leaves only 98 to 102. A chosen move takes the place of the
    // feedback text.
    if (bottom - top > 16.0f)
        review_feedback_text(ui, {{xl, top}, {xr, bottom}},
                             v.chosen_move_text ? fmt::format("Đã chọn: {}", *v.chosen_move_text) : v.feedback_text);
    if (compact) return;
    const float bw = std::max(0.48f * iw, 1.0f);
    if (review_tone_button(ui, atlases, Rect::from_min_size({xl, yb - 38.0f}, {bw, 34.0f}),
                           last_position(v) ? "Bỏ qua và kết thúc" : "Bỏ qua thế này", kNoIcon, false, !v.grading))
        out.push_back({K::NextRetry});
    // Stays enabled during grading, unlike the skip button, so the user can leave at any time.
    if (review_tone_button(ui, atlases, Rect::from_min_size({mid + 4.0f, yb - 38.0f}, {bw, 34.0f}),
                           v.drill ? "Dừng ôn" : "Về phân tích", kNoIcon, false, true))
        out.push_back({K::SetMode, 0});
}

// Returns true only for the close button; the other two append a mode change to `out` and return
// false. The last 44 of the height stays outside the scroll region.
bool review_summary_dialog(Ui& ui, Rect r, const ReviewView& v, const ThemeTextures& atlases, ReviewActions& out) {
    bool back = false;
    review_scroll_region(ui, "review-summary", {r.min, {r.max.x, r.min.y + std::max(r.height() - 44.0f, 1.0f)}},
                         [&](Ui& in) {
                             const float d = in.available_width();
                             (void)in.label("Đã kết thúc phiên chơi lại", heading_font(25.0f), review_heading.pick());
                             in.add_space(16.0f);
                             (void)in.label(fmt::format("Đã xem {} thế cờ", v.replay_seen), review_font(18.0f),
                                            review_heading.pick());
                             // The comparison guards the unsigned subtraction: 8 seen and 2
                             // skipped give 6, while more skipped than seen gives 0 instead of
                             // wrapping.
                             const std::uint32_t answered =
                                 v.replay_seen > v.replay_skipped ? v.replay_seen - v.replay_skipped : 0;
                             (void)in.label(fmt::format("Đã trả lời: {} · Bỏ qua: {}", answered, v.replay_skipped),
                                            review_font(16.0f), review_muted.pick());
                             (void)in.label("Lịch ôn đã cập nhật cho các thẻ có kết quả.", review_font(16.0f),
                                            review_muted.pick());
                             in.add_space(16.0f);
                             // Allocates a row, then draws the button in it, so the order of the
                             // calls below is the order on screen.
                             const auto button = [&](std::string_view label) {
                                 const Rect b = in.allocate_exact_size({std::max(d - 44.0f, 1.0f), 44.0f});
                                 in.add_space(8.0f);
                                 return review_tone_button(in, atlases, b, label, kNoIcon, false, true);
                             };
                             if (button("Trở về phân tích cả ván")) out.push_back({K::SetMode, 0});
                             if (button("Chơi lại một lần nữa")) out.push_back({K::SetMode, 2});
                             if (button("Đóng phân tích")) back = true;
                         });
    return back;
}

}  // namespace velqa::screens

// The run view: the 3D board beside the card of a practice, test or review run, and the
// question before leaving a run that goes on.
#include "velqa-screens/opening/opening_run_view.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/panels.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::Galley;
using ui::is_liquid_light;
using ui::kPrimary;
using ui::kSecondary;
using ui::opaque;
using ui::paint_card_panel;
using ui::Painter;
using ui::panel_title_label;
using ui::Rect;
using ui::TextWrap;
using ui::themed_button;
using ui::Ui;
using ui::Vec2;

namespace {
constexpr float kRunCardRoom = 270.0f;  // the narrow card's side, lines, progress and buttons
}  // namespace

// Works in the coordinates of the content rectangle and draws nothing. The wide form fixes the
// card first and gives the board what is left; the narrow form fixes the board first and gives the
// card what is left.
RunViewLayout run_view_layout(const TrainerFrame& f, float board_aspect) {
    const Rect c = f.content;
    const float w = c.width();
    RunViewLayout l;
    if (f.wide) {
        l.heading = {c.min.x + 18.0f, c.min.y + 6.0f};
        l.text_width = w - 36.0f;
        // For a content of 1000 x 700 at the origin the card is 300 wide and spans 682..982, and
        // the board spans 18..668, which leaves 14 between them. A width of 900 would give 270 and
        // is raised to 280; 1300 would give 390 and is cut to 360.
        const float cw = std::clamp(0.3f * w, 280.0f, 360.0f);
        l.card = Rect{{c.max.x - 18.0f - cw, c.min.y + 82.0f}, {c.max.x - 18.0f, c.max.y - 18.0f}};
        l.board = Rect{{c.min.x + 18.0f, c.min.y + 82.0f}, {l.card.min.x - 14.0f, c.max.y - 18.0f}};
        return l;
    }
    // Height over width, as its uses below show. It also divides, so it must not be zero.
    const float aspect = trainer_board_aspect(board_aspect);
    l.heading = {c.min.x + 10.0f, c.min.y + 44.0f};
    l.text_width = w - 20.0f;
    // The content rectangle already ends 4 above the footer.
    const float b = c.max.y;
    const float top = c.min.y + 112.0f;
    // At least 52 % of the height below the heading, and more while the card keeps the room its
    // lines and buttons need: on a 760 × 800 window the 52 % alone leaves a board of 277 points.
    const float share = std::max(0.52f * (b - (c.min.y + 108.0f)), b - top - kRunCardRoom);
    // The smaller of the width's limit and the height's share wins. For a content of 400 x 700 and
    // an aspect of 1.1 the width allows 422.4, while the share is the larger of 307.84 and 318, so
    // the board is 318 high and about 289 wide. The outer floor keeps a very low content from
    // giving a negative height.
    const float h = std::max(0.0f, std::min(aspect * (w - 16.0f), share));
    const float bw = h / aspect;
    l.board = Rect{{c.center().x - bw / 2.0f, top}, {c.center().x + bw / 2.0f, top + h}};
    // When the board reaches the bottom of the content the card shrinks to zero height instead of
    // turning upside down. In the 400 x 700 case it runs from 436 to 700.
    l.card = Rect{{c.min.x + 10.0f, l.board.max.y + 6.0f}, {c.max.x - 10.0f, std::max(b, l.board.max.y + 6.0f)}};
    return l;
}

// Codes 0 and 1 belong to a run that goes on, 2 and 3 to one that ended well or badly, and any
// other value reads as all branches played. run_buttons splits the codes the same way, so a new
// code needs a case in both.
FeedbackLine feedback_line(std::uint8_t feedback) {
    switch (feedback) {
        case 0: return {"Đến lượt bạn", trainer_title_ink};
        case 1: return {"Chưa chính xác", trainer_error_ink};
        case 2: return {"Làm rất tốt!", trainer_success_ink};
        case 3: return {"Chưa đạt", trainer_error_ink};
        default: return {"Đã đi hết các nhánh", trainer_success_ink};
    }
}

std::string_view run_heading(bool is_test) { return is_test ? "Kiểm tra Binh pháp" : "Luyện tập Binh pháp"; }

std::string_view run_description(bool is_test, bool wide) {
    if (is_test)
        return wide ? "Vận dụng điều đã học: không có mũi tên hay đáp án, từng nước đi là một bước tiến."
                    : "Không có mũi tên hay đáp án.";
    return wide ? "Đi theo cây đã xây; nước đúng được ghi nhận, nước sai không bị tính." : "Đi theo cây đã xây.";
}

RunButtons run_buttons(std::uint8_t feedback, bool is_test) {
    using T = app::TrainingCommand;
    // While the run goes on, leaving sends {3, 0} rather than the {5, 0} with which the dialog
    // leaves unsaved. The right button sends the same {5, 1} as the dialog's "Lưu và thoát".
    if (feedback < 2) return {{"Thoát bài", T{3, 0}}, {"Lưu & tiếp", T{5, 1}}};
    // Once the run has ended, leaving sends {5, 0} directly, without the detour through {3, 0}. On
    // the right, {6, 0} retries and {7, 0} goes on; after a passed test just the label differs,
    // not the command.
    const RunButton leave{"Thoát bài", T{5, 0}};
    if (feedback == 2) return {leave, {is_test ? "Luyện tiếp" : "Bài mới", T{7, 0}}};
    if (feedback == 3) return {leave, {"Thử lại", T{6, 0}}};
    return {leave, {"Bài mới", T{7, 0}}};
}

std::string run_progress_text(const TrainingView& v) {
    return fmt::format("{} / {} nước đã luyện · {} lượt", v.done_moves, v.total_moves, v.attempts);
}

// The zero test comes first because the division would otherwise have no defined fraction to give.
// 3 of 12 moves gives 0.25, and a done count above the total still fills the bar only once.
float run_progress_fraction(const TrainingView& v) {
    if (v.total_moves == 0) return 0.0f;
    return std::clamp(float(double(v.done_moves) / double(v.total_moves)), 0.0f, 1.0f);
}

// The answers differ in their numbers alone: {4, 0} stays, and for {5, n} the second number says
// whether the run is saved. Nothing here closes the question; that is left to the command.
void leave_run_dialog(Ui& ui, OpeningCommands& commands) {
    (void)panel_title_label(ui, "Bài chưa hoàn tất không tính kết quả. Bạn có muốn lưu lại để tiếp tục sau không?");
    ui.horizontal([&](Ui& row) {
        if (themed_button(row, "Ở lại", kSecondary, true, false)) commands.emplace_back(app::TrainingCommand{4, 0});
        if (themed_button(row, "Lưu và thoát", kPrimary, true, false))
            commands.emplace_back(app::TrainingCommand{5, 1});
    });
    if (themed_button(ui, "Thoát không lưu", kSecondary, true, true)) commands.emplace_back(app::TrainingCommand{5, 0});
}

namespace {

// A wrapped text at the cursor `y` inside [x, x + width]; the new cursor below it.
float wrapped(Painter& p, float x, float y, float width, std::string_view text, float size, Color32 colour) {
    // A card narrower than its padding gives a negative width (30 - 32 = -2), so the layout gets
    // at least 1.
    const Galley g = p.layout(text, FontId{size}, std::max(width, 1.0f), TextWrap::Wrap);
    const float h = g.size.y;
    p.galley({x, y}, g, colour);
    return y + h;
}

// The disc is pale in both themes, so the dark 將 keeps one ink, while the words beside it lie on
// the card and take theme colours. The disc is 44 across and the caller starts the text 56 from
// its left edge, which leaves 12 between them.
void side_line(Painter& p, Vec2 centre, bool red, float text_x) {
    const bool light = is_liquid_light();
    p.circle(centre, 22.0f, opaque(0xf4, 0xea, 0xcc), {1.5f, light ? opaque(0xc6, 0xa8, 0x6a) : opaque(0xa8, 0x8c, 0x52)});
    const Color32 red_ink = light ? opaque(0xb4, 0x28, 0x1f) : opaque(0xc9, 0x4f, 0x3c);
    p.text(centre, Align2::center_center(), red ? "帥" : "將", FontId{26.0f}, red ? red_ink : opaque(0x14, 0x3a, 0x30));
    p.text({text_x, centre.y - 9.0f}, Align2::left_center(), red ? "Bạn cầm Đỏ" : "Bạn cầm Xanh", FontId{15.5f},
           red ? red_ink : trainer_success_ink.pick());
    p.text({text_x, centre.y + 11.0f}, Align2::left_center(), red ? "Đi trước" : "Đi sau", FontId{12.5f},
           trainer_muted_ink.pick());
}

}  // namespace

// `state.training` must hold a run, since it is read at once. Below the heading, `y` is a cursor
// going down the card, and each block moves it past what it drew; the two buttons are placed from
// the card's bottom edge instead and do not depend on it.
OpeningCommands training_run_view(Ui& ui, OpeningScreenState& state, const TrainerPage& page) {
    OpeningCommands commands;
    // A copy, so the whole frame shows one state of the run even though `state` is handed on to
    // other calls.
    const TrainingView v = *state.training;
    const bool wide = page.frame.wide;
    const RunViewLayout l = run_view_layout(page.frame, state.board_aspect);
    trainer_board_hole(ui, state, page.window, l.board);

    Painter p = ui.painter();
    float y = l.heading.y;
    y = wrapped(p, l.heading.x, y, l.text_width, run_heading(v.is_test), wide ? 32.0f : 24.0f, trainer_title_ink.pick());
    (void)wrapped(p, l.heading.x, y + 4.0f, l.text_width - 40.0f, run_description(v.is_test, wide), wide ? 15.0f : 12.0f,
                  trainer_muted_ink.pick());

    // Painted before the texts, which are drawn over it.
    paint_card_panel(p, l.card, false);
    const float x = l.card.min.x + 16.0f, inner = l.card.width() - 32.0f;
    y = l.card.min.y + 16.0f;
    y = wrapped(p, x, y, inner, v.tree_title, wide ? 22.0f : 18.0f, trainer_title_ink.pick());
    if (wide && !v.tree_description.empty())
        y = wrapped(p, x, y + 2.0f, inner, v.tree_description, 13.0f, trainer_muted_ink.pick());
    y += 12.0f;
    side_line(p, {x + 22.0f, y + 22.0f}, v.human_red, x + 56.0f);
    y += 56.0f;
    const FeedbackLine fb = feedback_line(v.feedback);
    p.text({x, y}, Align2::left_top(), fb.text, FontId{16.0f}, fb.colour.pick());
    y += 24.0f;
    // The same two codes that get the error ink in feedback_line, so the message matches the line
    // above it.
    const bool bad = v.feedback == 1 || v.feedback == 3;
    if (!v.message.empty())
        y = wrapped(p, x, y, inner, v.message, 12.5f, bad ? trainer_error_ink.pick() : trainer_muted_ink.pick());
    y += 14.0f;
    if (v.is_test) {
        p.text({x, y}, Align2::left_top(), fmt::format("Chuỗi đạt {} / {}", v.streak, v.streak_goal), FontId{14.5f},
               trainer_title_ink.pick());
        const float dots = y + 30.0f;
        // One dot per pass needed, 20 apart: with a streak of 2 and a goal of 5 the centres lie at
        // x + 8, 28, 48, 68 and 88, and the first two are filled.
        for (std::uint32_t i = 0; i < v.streak_goal; ++i)
            p.circle({x + 8.0f + 20.0f * float(i), dots}, 6.0f,
                     i < v.streak ? trainer_success_ink.pick() : trainer_track.pick(), {});
        p.text({x + inner, dots}, Align2::right_center(), fmt::format("Cấp {} · {}", v.level, v.rank_title),
               FontId{12.5f}, trainer_muted_ink.pick());
    } else {
        p.text({x, y}, Align2::left_top(), run_progress_text(v), FontId{14.0f}, trainer_title_ink.pick());
        const Rect track = Rect::from_min_size({x, y + 26.0f}, {inner, 8.0f});
        p.rect_filled(track, CornerRadius::same(4), trainer_track.pick());
        const float f = run_progress_fraction(v);
        // At zero only the empty track shows, with no rounded bar of zero width on it.
        if (f > 0.0f)
            p.rect_filled(Rect::from_min_size(track.min, {inner * f, 8.0f}), CornerRadius::same(4),
                          trainer_success_ink.pick());
    }

    const RunButtons buttons = run_buttons(v.feedback, v.is_test);
    // Half the inner width less half of the 10-point gap. A card 320 wide has 288 inside, so each
    // button is 139 wide and 139 + 10 + 139 fills it exactly.
    const float bw = inner / 2.0f - 5.0f;
    const float by = l.card.max.y - 16.0f - 48.0f;
    const Rect left = Rect::from_min_size({x, by}, {bw, 48.0f});
    const Rect right = Rect::from_min_size({x + bw + 10.0f, by}, {bw, 48.0f});
    if (round_glyph_button(ui, state.atlases, left, buttons.left.label, kNoIcon, 1, true).clicked)
        commands.emplace_back(buttons.left.command);
    if (round_glyph_button(ui, state.atlases, right, buttons.right.label, kNoIcon, 0, true).clicked)
        commands.emplace_back(buttons.right.command);

    // Leaving by the footer takes two channels: closing the trees goes out as a command, after any
    // from the card's buttons, and the target route is left in the state.
    if (auto route = trainer_footer(ui, state, page.frame, page.window)) {
        commands.emplace_back(app::CloseTrees{});
        state.requested_route = std::move(route);
    }
    // The flag comes from the copy taken at the start, so pressing "Thoát bài" cannot open the
    // question in the same frame. The answers go into the same command list as the buttons.
    if (v.exit_confirm_open)
        (void)trainer_dialog(ui, "train-exit", "Thoát bài đang làm?", [&](Ui& body) { leave_run_dialog(body, commands); });
    return commands;
}

}  // namespace velqa::screens

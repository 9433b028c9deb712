/*
 * Builds one frame of the game review page around a hole kept for the board, and gathers clicks
 * and keys as an ordered list of inputs. `review_analysis_screen` drives the rest: without a view
 * it shows the waiting page, after a finished replay the summary dialog, and otherwise it picks a
 * narrow or wide layout and passes the rects to `narrow_content` or `wide_content`. The view is
 * only read; what lasts between frames sits in `ReviewScreenState`. Order within the frame
 * matters: keys are claimed before a button is drawn, the backdrop goes under the widgets, and the
 * details sheet comes last.
 */
#include "velqa-screens/review/review_screen.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <fmt/format.h>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/home/pages.hpp"
#include "velqa-screens/review/review_layout.hpp"
#include "velqa-ui/fonts.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-ui/theme_style.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::apply_theme_style;
using ui::Context;
using ui::FontId;
using ui::is_liquid_light;
using ui::Key;
using ui::opaque;
using ui::paint_card_panel;
using ui::paint_screen_backdrop;
using ui::Painter;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::ThemeTexture;
using ui::ThemeTextures;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;

namespace {

using K = app::ReviewInputKind;

// Both arrays are indexed by the numeric value of `ReviewMode`, so their order must follow the
// enum: whole game, phase, replay.
constexpr std::string_view kModeTitles[3] = {"Phân tích cả ván", "Phân tích giai đoạn", "Chơi lại thế cờ"};
constexpr std::string_view kModeLabels[3] = {"Cả ván", "Giai đoạn", "Chơi lại"};

void paint_backdrop(const ThemeTextures& atlases, Painter& p, Rect r) {
    if (r.width() > 0.0f && r.height() > 0.0f) paint_screen_backdrop(atlases, p, r, {0.5f, 0.5f}, 0.0f);
}

// The page around the board: four bands, each only when not empty.
void paint_around(const ThemeTextures& atlases, Painter& p, Rect screen, Rect board) {
    // Clipping to the screen keeps the bands from running past its edges. The negated tests also
    // catch NaN sizes; with no visible board the whole screen gets the backdrop.
    const Rect b = board.intersect(screen);
    if (!(b.width() > 0.0f) || !(b.height() > 0.0f)) {
        paint_backdrop(atlases, p, screen);
        return;
    }
    // The top and bottom bands take the full width and so own the corners; the side bands cover
    // only the board's height, and nothing is painted twice. With a 1000x800 screen and a board
    // from (200,100) to (800,700), that gives two bands of 1000x100 and two of 200x600. The
    // board's own rectangle stays unpainted.
    paint_backdrop(atlases, p, {screen.min, {screen.max.x, b.min.y}});
    paint_backdrop(atlases, p, {{screen.min.x, b.max.y}, screen.max});
    paint_backdrop(atlases, p, {{screen.min.x, b.min.y}, {b.min.x, b.max.y}});
    paint_backdrop(atlases, p, {{b.max.x, b.min.y}, {screen.max.x, b.max.y}});
}

// Adding to the index instead of subtracting from the count avoids unsigned wrap at count 0, which
// counts as last. With 5 positions, index 4 is the last and index 3 is not.
bool replay_last(const ReviewView& v) { return v.replay_count <= v.replay_index + 1; }

// Stands in for the whole page while there is no view. A message replaces the "preparing" text,
// and the back button is the one control, so no review input can come from here.
void waiting_page(Ui& ui, const ThemeTextures& atlases, Rect r, const std::optional<std::string>& message,
                  app::ReviewScreenOutput& out) {
    Painter p = ui.painter();
    paint_backdrop(atlases, p, r);
    const Vec2 at{r.min.x + 24.0f, r.min.y + 24.0f};
    p.text(at, Align2::left_top(), "Phân tích ván", heading_font(28.0f), review_heading.pick());
    ui.ctx().note_widget({"Phân tích ván", WidgetRole::Label, Rect::from_min_size(at, {200.0f, 28.0f})});
    const std::string text = message ? *message : std::string("Đang chuẩn bị…");
    p.text({at.x, at.y + 56.0f}, Align2::left_top(), text, review_font(16.0f), review_muted.pick());
    ui.ctx().note_widget({text, WidgetRole::Label, Rect::from_min_size({at.x, at.y + 56.0f}, {300.0f, 16.0f})});
    if (review_tone_button(ui, atlases, Rect::from_min_size({r.min.x + 24.0f, r.min.y + 134.0f}, {180.0f, 48.0f}),
                           "Trở về", 4, false, true))
        out.close = true;
}

// Sends the loop index as the `SetMode` value, so button order and `ReviewMode` values must agree.
// The current mode's button stays enabled, and clicking it sends `SetMode` again.
void mode_switch(Ui& ui, const ThemeTextures& atlases, Rect r, ReviewMode mode, ReviewActions& out) {
    Painter p = ui.painter();
    paint_card_panel(p, r, false);
    const float w = r.width() / 3.0f;
    for (int i = 0; i < 3; ++i) {
        // Shrinking each third by 2 leaves 4 points between neighbours: a 300 wide switch gives
        // cells of 100 and buttons of 96.
        const Rect b = Rect::from_min_size({r.min.x + float(i) * w, r.min.y}, {w, r.height()}).shrink(2.0f);
        if (review_tone_button(ui, atlases, b, kModeLabels[i], kNoIcon, int(mode) == i, true))
            out.push_back({K::SetMode, i});
    }
}

void header(Ui& ui, const ThemeTextures& atlases, Rect c, bool narrow, const ReviewHeaderLayout& h, ReviewMode mode,
            bool drill, app::ReviewScreenOutput& out) {
    Painter p = ui.painter();
    const float x0 = c.min.x, y0 = c.min.y;
    // The clamp keeps the lookup inside the three titles even if a mode is added to the enum.
    const std::string_view title = drill ? "Ôn hôm nay" : kModeTitles[std::min<int>(int(mode), 2)];
    if (narrow) {
        const Rect card = Rect::from_min_size({x0, y0}, {c.width(), 52.0f});
        paint_card_panel(p, card, false);
        if (review_tone_button(ui, atlases, h.back, "", 4, false, true, "Trở về")) out.close = true;
        const ThemeTexture& emblem = theme_emblem(atlases);
        if (emblem)
            p.image(emblem.id(), Rect::from_min_size({x0 + 56.0f, y0 + 6.0f}, {38.0f, 38.0f}), {{0, 0}, {1, 1}},
                    opaque(255, 255, 255));
        p.text({x0 + 102.0f, y0 + 3.0f}, Align2::left_top(), "Tarsu", heading_font(23.0f), review_heading.pick());
        p.text({x0 + 102.0f, y0 + 29.0f}, Align2::left_top(), title, review_font(12.0f), review_muted.pick());
    } else {
        p.text({x0, y0}, Align2::left_top(), drill ? "Học  ›  Ôn hôm nay" : "Thư viện  ›  Phân tích ván",
               review_font(12.0f), review_muted.pick());
        p.text({x0, y0 + 22.0f}, Align2::left_top(), title, heading_font(28.0f), review_heading.pick());
        if (review_tone_button(ui, atlases, h.back, "Trở về", 4, false, true)) out.close = true;
    }
    ui.ctx().note_widget({std::string(title), WidgetRole::Label, Rect::from_min_size({x0, y0}, {200.0f, 28.0f})});
    // A drill pass reviews no game, so it gets no choice of modes.
    if (!drill) mode_switch(ui, atlases, h.mode_switch, mode, out.inputs);
}

void status_line(Ui& ui, const ThemeTextures& atlases, Rect r, const ReviewStatusLine& s,
                 app::ReviewScreenOutput& out) {
    Painter p = ui.painter();
    paint_card_panel(p, r, true);
    // 24 is the 12 point padding on both sides; the button's share is 116, as it starts 112 from
    // the right edge. On a 400 wide card the text may fill 12 to 272 and the button starts at 288.
    const float room = r.width() - 24.0f - (s.rescore ? 116.0f : 0.0f);
    // On a very narrow card `room` can go negative, so the fitting width is held at 10 or more.
    const std::string text = review_fit(ui, s.text, review_font(13.0f), std::max(room, 10.0f));
    p.text({r.min.x + 12.0f, r.min.y + 8.0f}, Align2::left_top(), text, review_font(13.0f),
           s.alert ? review_alert.pick() : review_muted.pick());
    ui.ctx().note_widget({text, WidgetRole::Label, Rect::from_min_size({r.min.x + 12.0f, r.min.y + 8.0f}, {room, 16.0f})});
    if (s.rescore &&
        review_tone_button(ui, atlases, Rect::from_min_size({r.max.x - 112.0f, r.min.y + 2.0f}, {108.0f, 30.0f}),
                           "Chấm lại", kNoIcon, false, true))
        out.reset = true;
    // Progress changes without user input, so the line has to ask for the next frame itself or the
    // count would stand still.
    if (s.repaint) ui.ctx().request_repaint_after(0.15);
}

// False as well when the viewed position has no review yet, for instance while the analysis is
// still absent; the retry buttons are disabled by this.
bool has_suggestions(const ReviewView& v, const GameReviewReport* report) {
    const app::MoveReview* m = review_of_position(report, v.cursor);
    return m && !m->accepted.empty();
}

// Moves the replay on. Before grading it skips the position, with a different label on the last
// one; after grading it sends `SetMode` 0, which `review_analysis_screen` turns into closing the
// screen during a drill.
void bottom_skip(Ui& ui, const ThemeTextures& atlases, Rect r, const ReviewView& v, ReviewActions& out) {
    const bool enabled = v.replay_count != 0 && !v.grading;
    if (v.graded) {
        if (review_tone_button(ui, atlases, r, v.drill ? "Dừng ôn" : "Về phân tích", kNoIcon, false, enabled))
            out.push_back({K::SetMode, 0});
        return;
    }
    if (review_tone_button(ui, atlases, r, replay_last(v) ? "Bỏ qua và kết thúc" : "Bỏ qua thế này", kNoIcon, false,
                           enabled))
        out.push_back({K::NextRetry});
}

// A replay uses the prompt, controls and bottom row alone and returns early, so the graph,
// playback bar and moment panel are not offered during the quiz.
void narrow_content(ReviewScreenState& state, Ui& ui, const ThemeTextures& atlases, const ReviewNarrowLayout& l,
                    Rect content, const ReviewView& v, const GameReviewReport* report, ReviewActions& out) {
    const float x0 = content.min.x;
    if (v.mode == ReviewMode::Replay) {
        review_quiz_prompt(ui, l.prompt, v);
        review_quiz_controls(ui, l.controls, v, true, atlases, out);
        bottom_skip(ui, atlases, l.bottom_row, v, out);
        return;
    }
    const bool phase = v.mode == ReviewMode::Phase;
    if (phase) review_phase_tabs(ui, l.tabs, v.analysis.get(), v.phase, atlases, out);
    review_advantage_graph(ui, l.graph, v, report, phase, atlases, out);
    if (phase) {
        Painter p = ui.painter();
        p.rect_filled(l.timeline, {}, review_accent.pick());
        p.circle({x0 + 4.0f, l.timeline.min.y + 10.0f}, 5.0f, review_accent.pick(), {});
        review_phase_step(ui, l.back_step, v, report, false, atlases, out);
        review_phase_step(ui, l.forward_step, v, report, true, atlases, out);
    }
    review_position_caption(ui, l.caption, v);
    review_playback_bar(state, ui, l.playback, v.analysis.get(), v.playing, atlases, out);
    review_moment_panel(state, ui, l.moments, v, report, out);
    if (phase) {
        // Replaying from here needs suggested moves to compare with, hence the button is enabled
        // only when the viewed position has some.
        if (review_tone_button(ui, atlases, l.bottom_row, "Chơi lại từ thế này", 20, true, has_suggestions(v, report)))
            out.push_back({K::RetrySequence});
    } else if (review_tone_button(ui, atlases, l.bottom_row, "Phân tích theo giai đoạn", 5, true,
                                  review_move_count(v) > 0)) {
        out.push_back({K::SetMode, 1});
    }
}

// Differs from the narrow page in that replay keeps the caption over the board, and the move table
// or phase moments appear only when the layout reports room through `table_shown`.
void wide_content(ReviewScreenState& state, Ui& ui, const ThemeTextures& atlases, const ReviewWideLayout& l,
                  const ReviewView& v, const GameReviewReport* report, ReviewActions& out) {
    if (v.mode == ReviewMode::Phase) review_phase_tabs(ui, l.tabs, v.analysis.get(), v.phase, atlases, out);
    review_position_caption(ui, l.caption, v);
    if (v.mode == ReviewMode::Replay) {
        // Neither button works while a move is being graded, so the position cannot be reset under
        // a running grading.
        if (review_tone_button(ui, atlases, l.undo, "Hoàn tác", 24, false, !v.grading)) out.push_back({K::RetryHere});
        if (review_tone_button(ui, atlases, l.reset_position, "Về thế gốc", 29, false, !v.grading))
            out.push_back({K::RetryHere});
        review_quiz_controls(ui, l.column, v, false, atlases, out);
        return;
    }
    review_playback_bar(state, ui, l.playback, v.analysis.get(), v.playing, atlases, out);
    review_advantage_graph(ui, l.graph, v, report, v.mode == ReviewMode::Phase, atlases, out);
    Painter p = ui.painter();
    if (v.mode == ReviewMode::Whole) {
        review_moment_panel(state, ui, l.moments, v, report, out);
        if (l.table_shown) {
            paint_card_panel(p, l.table_card, false);
            p.text({l.table_card.min.x + 12.0f, l.table_card.min.y + 10.0f}, Align2::left_top(), "Danh sách nước đi",
                   heading_font(17.0f), review_heading.pick());
            const Rect inner{{l.table_card.min.x + 10.0f, l.table_card.min.y + 38.0f},
                             {l.table_card.max.x - 10.0f, l.table_card.max.y - 8.0f}};
            review_move_table(ui, inner, v, out);
        }
        if (review_tone_button(ui, atlases, l.bottom, "Phân tích theo giai đoạn", 5, true, review_move_count(v) > 0))
            out.push_back({K::SetMode, 1});
        return;
    }
    if (l.table_shown) {
        paint_card_panel(p, l.table_card, false);
        review_phase_moments(ui, l.table_card.shrink(12.0f), v, report, out);
    }
    if (review_tone_button(ui, atlases, l.bottom, "Chơi lại từ thế này", 20, true, has_suggestions(v, report)))
        out.push_back({K::RetrySequence});
}

// Enter in the quiz and Space elsewhere are the screen's own keys: no focused button takes
// them as well.
void claim_keys(Ui& ui, const ReviewView& v) {
    const Key own = v.mode == ReviewMode::Replay ? Key::Enter : Key::Space;
    // While a text field has the keyboard, Enter and Space belong to it.
    if (!ui.ctx().key_pressed(own) || ui.ctx().wants_keyboard_input()) return;
    ImGuiContext& g = *GImGui;
    // ImGui picks the item activated by keyboard at the start of the frame, and buttons compare
    // their id with these fields when submitted. Clearing them therefore works only before the
    // buttons are drawn, and it relies on the internal header. Without it, Space would both toggle
    // playback and press the focused button.
    g.NavActivateId = g.NavActivateInputId = g.NavActivateDownId = g.NavActivatePressedId = 0;
}

void read_keys(Ui& ui, const ReviewView& v, app::ReviewScreenOutput& out) {
    Context& c = ui.ctx();
    // Typing takes precedence over all shortcuts here, Escape included.
    if (c.wants_keyboard_input()) return;
    if (c.key_pressed(Key::Escape)) out.close = true;
    // The quiz returns before the stepping keys, so arrows and Space do nothing there. Enter
    // counts only once a move is ready.
    if (v.mode == ReviewMode::Replay) {
        if (c.key_pressed(Key::Enter) && v.move_ready) out.inputs.push_back({K::PlayChosenMove});
        return;
    }
    // The step is sent even at the first or last position; the cursor's range is not checked here.
    if (c.key_pressed(Key::Left)) out.inputs.push_back({K::Step, -1});
    if (c.key_pressed(Key::Right)) out.inputs.push_back({K::Step, 1});
    if (c.key_pressed(Key::Space)) out.inputs.push_back({K::TogglePlay});
}

// Sends a `Tick` every 0.8 s while playing. Starting only records the time, so the first tick
// comes a full interval later, and stopping clears it so that a restart waits again.
void autoplay(ReviewScreenState& state, Ui& ui, const ReviewView& v, ReviewActions& out) {
    if (!v.playing) {
        state.autoplay_last.reset();
        return;
    }
    const double now = ui.ctx().time();
    if (!state.autoplay_last) state.autoplay_last = now;
    if (now - *state.autoplay_last >= 0.8) {
        out.push_back({K::Tick});
        // Restarting from `now` instead of adding 0.8 means a long stall yields one tick, not a
        // burst of them.
        state.autoplay_last = now;
    }
    // Wakes the screen when the next tick is due: with the last tick at 10.0 and now at 10.5,
    // after 0.3 s. The lower bound of 0.01 keeps the delay above zero.
    ui.ctx().request_repaint_after(std::max(0.8 - (now - *state.autoplay_last), 0.01));
}

}  // namespace

bool review_tone_button(Ui& ui, const ThemeTextures& atlases, Rect rect, std::string_view label, std::uint8_t icon,
                        bool selected, bool enabled, std::string_view name) {
    // Selection affects only the tone, and its value depends on the theme; it does not block
    // clicks.
    const GlyphTone tone = selected ? (is_liquid_light() ? 0 : 2) : 1;
    return round_glyph_button(ui, atlases, rect, label, icon, tone, enabled, name).clicked;
}

// The first match wins: a message, then no report, then results of an older engine, then a running
// review. A stale analysis thus hides the progress count even while a run is going. A finished,
// current review gives none, and the page moves up into the freed space.
std::optional<ReviewStatusLine> review_status_line(const GameReviewReport* report,
                                                   const std::optional<std::string>& message) {
    if (message) return ReviewStatusLine{*message, true, true, false};
    if (!report) return ReviewStatusLine{"Tarsu B đang phân tích · 0/0 thế", false, false, true};
    if (report->older_engine()) return ReviewStatusLine{"Kết quả của bản engine cũ", false, true, false};
    if (report->running)
        return ReviewStatusLine{fmt::format("Tarsu B đang phân tích · {}/{} thế", report->done, report->total), false,
                                false, true};
    return std::nullopt;
}

app::ReviewScreenOutput review_analysis_screen(ReviewScreenState& state, Ui& ui, const ThemeTextures& atlases,
                                               const GameReviewReport* report, const ReviewView* view,
                                               const std::optional<std::string>& message) {
    (void)apply_theme_style(ui.ctx());
    // Cleared first so that the waiting page and the summary dialog, which return early, leave no
    // board rectangle from the previous frame.
    state.board_viewport.reset();
    app::ReviewScreenOutput out;
    const Rect screen{{0.0f, 0.0f}, ui.ctx().screen_size()};
    // Remembered before any widget runs, since widgets receive `state` and can change
    // `details_open` midway through the frame.
    const bool sheet_was_open = state.details_open;
    if (!view) {
        waiting_page(ui, atlases, screen, message, out);
        // `read_keys` needs a view, so Escape is handled separately here.
        if (!state.details_open && ui.ctx().key_pressed(Key::Escape)) out.close = true;
        return out;
    }
    const ReviewView& v = *view;
    if (!sheet_was_open) claim_keys(ui, v);
    // Returns before the header, status line, shortcuts and autoplay, so the dialog alone decides
    // what happens next.
    if (v.replay_finished) {
        Painter p = ui.painter();
        paint_backdrop(atlases, p, screen);
        // Keeps 16 points free on each side up to a 520x420 maximum: a 400x300 window gives
        // 368x268. The floor of 1 below keeps the size positive in a tiny window.
        const Vec2 size{std::min(screen.width() - 32.0f, 520.0f), std::min(screen.height() - 32.0f, 420.0f)};
        const Rect dialog = Rect::from_center_size(screen.center(), {std::max(size.x, 1.0f), std::max(size.y, 1.0f)});
        paint_card_panel(p, dialog, false);
        if (review_summary_dialog(ui, dialog.shrink(16.0f), v, atlases, out.inputs)) out.close = true;
        return out;
    }
    const bool narrow = screen.width() < kReviewNarrowBelow;
    const Rect content = review_content_rect(screen, is_liquid_light());
    const ReviewHeaderLayout h = review_header_layout(content, narrow);
    // A drill pass has no engine review of a game to report on.
    const std::optional<ReviewStatusLine> status =
        v.drill ? (message ? std::optional(ReviewStatusLine{*message, true, false, false}) : std::nullopt)
                : review_status_line(report, message);
    // The 42 are the 34 point status card plus a gap of 8. With the content at 16 and a header of
    // 60, the card spans 76 to 110 and the page starts at 118.
    const float top = content.min.y + h.height + (status ? 42.0f : 0.0f);
    Rect board;
    std::optional<ReviewNarrowLayout> nl;
    std::optional<ReviewWideLayout> wl;
    // Exactly one of the two layouts is filled, and the same `narrow` flag guards the dereferences
    // further down.
    if (narrow) {
        nl = review_narrow_layout(content, top, v.mode);
        board = nl->board;
    } else {
        wl = review_wide_layout(content, top, v.mode);
        board = wl->board;
    }
    {
        Painter p = ui.painter();
        paint_around(atlases, p, screen, board);
    }
    if (narrow)
        narrow_content(state, ui, atlases, *nl, content, v, report, out.inputs);
    else
        wide_content(state, ui, atlases, *wl, v, report, out.inputs);
    header(ui, atlases, content, narrow, h, v.mode, v.drill.has_value(), out);
    // In a drill pass there is no analysis to go back to: that button leaves the pass.
    if (v.drill && std::erase_if(out.inputs, [](const app::ReviewInput& i) { return i.kind == K::SetMode; }) > 0)
        out.close = true;
    if (status)
        status_line(ui, atlases, Rect::from_min_size({content.min.x, content.min.y + h.height}, {content.width(), 34.0f}),
                    *status, out);

    // Stored as window fractions from the unclipped board, while the click area below is cut to
    // the screen.
    state.board_viewport = review_board_fractions(board, screen);
    if (v.mode == ReviewMode::Replay && state.board_viewport) {
        const Rect b = board.intersect(screen);
        const Response r = ui.interact(b, ui.id_of("review-board"), Sense::clicks());
        if (r.clicked) {
            // The click is reported in ImGui's mouse coordinates, not as fractions like the
            // viewport.
            const ImVec2 m = ImGui::GetIO().MousePos;
            out.click = std::array<float, 2>{m.x, m.y};
        }
    }
    // Judged by the state at the start of the frame, so a key pressed while the sheet is open does
    // not also act on the page behind it.
    if (!sheet_was_open) read_keys(ui, v, out);
    autoplay(state, ui, v, out.inputs);
    // A sheet opened during this frame is first drawn in the next one, and the repaint request
    // makes sure that frame comes. One closed during this frame is not drawn again.
    if (sheet_was_open && state.details_open)
        review_details_sheet(state, ui, v, report, out.inputs);
    else if (state.details_open)
        ui.ctx().request_repaint();
    return out;
}

std::uint32_t review_move_count(const ReviewView& v) {
    return v.analysis ? std::uint32_t(v.analysis->entries.size()) : 0;
}

const app::MoveReview* review_of_position(const GameReviewReport* report, std::uint32_t p) {
    // The final position has no move after it: with 60 reviewed moves, position 60 returns null.
    // The pointer refers into the report's analysis and must not be kept beyond it.
    if (!report || !report->analysis || p >= report->analysis->moves.size()) return nullptr;
    return &report->analysis->moves[p];
}

const char* review_side_word(const ReviewView& v, std::uint32_t i) {
    if (!v.analysis || i >= v.analysis->entries.size()) return "Đỏ";
    return v.analysis->entries[i].mover_red ? "Đỏ" : "Đen";
}

void review_scroll_region(Ui& ui, std::string_view id, Rect rect, const std::function<void(Ui&)>& add) {
    // A region this small is skipped entirely: `add` does not run and no widget is noted.
    if (!(rect.width() > 1.0f) || !(rect.height() > 1.0f)) return;
    // The cursor is put back afterwards, so the region does not shift whatever the caller lays out
    // next.
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({rect.min.x, rect.min.y});
    ImGui::BeginChild(ui.id_of(id), {rect.width(), rect.height()}, false, ImGuiWindowFlags_NoBackground);
    Ui inner(ui.ctx());
    inner.with_max_width(rect.width() - 12.0f, add);
    // ImGui requires this call whatever `BeginChild` returned, which is why that result is not
    // tested.
    ImGui::EndChild();
    ImGui::SetCursorScreenPos(saved);
    ui.ctx().note_widget({std::string(id), WidgetRole::ScrollArea, rect});
}

std::string review_fit(Ui& ui, std::string_view text, FontId font, float width) {
    return learn_sheet_text(ui.ctx().fonts(), text, font, width);
}

}  // namespace velqa::screens

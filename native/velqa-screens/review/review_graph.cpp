// The advantage graph "Diễn biến ván đấu", the phase tabs, the caption over the board and
// the playback bar.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/review/review_screen.hpp"
#include "velqa-ui/fonts.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"

namespace velqa::screens {

using ui::Align;
using ui::Align2;
using ui::Color32;
using ui::paint_card_panel;
using ui::Painter;
using ui::palette_accent_veil_soft;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::ThemeTextures;
using ui::Ui;
using ui::WidgetRole;

namespace {

using K = app::ReviewInputKind;

// Half of p rounded up, the number of the move that led to position p: 0 gives 0, 1 and 2 give 1,
// 5 gives 3.
std::uint32_t move_number_of_position(std::uint32_t p) { return p - p / 2; }

// The curve is indexed by position. The result is empty without a report or analysis, past the end
// of the curve, and also where the curve holds no value for that position.
std::optional<std::int32_t> value_at(const GameReviewReport* report, std::uint32_t p) {
    if (!report || !report->analysis || p >= report->analysis->curve.size()) return std::nullopt;
    return report->analysis->curve[p];
}

}  // namespace

// Positions in ascending order. A game of n moves has n + 1 of them, from the start at 0 to the
// final one at n. The graph takes its horizontal range from the first and last of this list.
std::vector<std::uint32_t> review_graph_positions(const ReviewView& v, bool phase_mode) {
    const std::uint32_t n = review_move_count(v);
    std::vector<std::uint32_t> out;
    if (!phase_mode) {
        for (std::uint32_t p = 0; p <= n; ++p) out.push_back(p);
        return out;
    }
    // A game without moves has no phases, so no position belongs to one.
    if (n == 0) return out;
    // Entry p is the move played from position p, so the final position has none and borrows the
    // last move's phase: with 40 moves, position 40 reads entry 39. Reading v.analysis here relies
    // on a move count above 0 meaning that the game line exists.
    for (std::uint32_t p = 0; p <= n; ++p)
        if (v.analysis->entries[std::min(p, n - 1)].phase == v.phase) out.push_back(p);
    return out;
}

// Turns thousandths into a signed number with two decimals: 1234 becomes +1.23 and -57 becomes
// -0.05. The range stops at 100.00 either way. The sign is printed apart from the digits because
// -5 / 100 is 0 and would lose it; since it is taken after the division, -7 shows as +0.00.
std::string review_value_readout(std::int32_t milli) {
    const std::int32_t hundredths = std::clamp(milli, -100000, 100000) / 10;  // toward zero
    const std::int32_t a = std::abs(hundredths);
    return fmt::format("{}{}.{:02}", hundredths < 0 ? '-' : '+', a / 100, a % 100);
}

// Maps a pointer to a position, clamped to the plot's ends. It rounds down, so with positions 10
// to 20 a pointer at 59% gives 15, and 20 is reached only at the right edge. A plot without width
// gives first.
std::uint32_t review_graph_ply(float pointer_x, float left, float width, std::uint32_t first, std::uint32_t last) {
    const float t = width > 0.0f ? std::clamp((pointer_x - left) / width, 0.0f, 1.0f) : 0.0f;
    // Also keeps the unsigned subtraction below from wrapping.
    if (last <= first) return first;
    return first + std::uint32_t(std::floor(double(t) * double(last - first)));
}

// Splits the curve where values are missing. Runs are half-open ranges of indices into positions,
// not position numbers: for positions 0 to 5 with no value at 2, the runs are 0 to 2 and 3 to 6,
// ends excluded.
std::vector<GraphRun> review_graph_runs(const std::vector<std::uint32_t>& positions,
                                        const std::vector<std::optional<std::int32_t>>& values) {
    std::vector<GraphRun> runs;
    constexpr std::size_t kNone = std::size_t(-1);
    std::size_t start = kNone;
    // The loop goes one step past the end, where has is false, so a run reaching the last position
    // is closed as well.
    for (std::size_t i = 0; i <= positions.size(); ++i) {
        const bool has = i < positions.size() && positions[i] < values.size() && values[positions[i]].has_value();
        if (has && start == kNone) start = i;
        if (!has && start != kNone) {
            // A single point has no segment to draw, so it makes no run.
            if (i - start >= 2) runs.push_back({start, i});
            start = kNone;
        }
    }
    return runs;
}

// The order of the tests is the priority: a suggested line being shown hides the drill, and the
// drill hides the game position.
std::string review_caption(const ReviewView& v) {
    if (v.line_view) return fmt::format("Phương án gợi ý · sau {} nửa nước", *v.line_view);
    if (v.drill) return fmt::format("Nước {} · {} đi", v.drill->move_number, v.drill->mover_red ? "Đỏ" : "Đen");
    if (v.cursor >= review_move_count(v) && v.analysis) return "Kết thúc ván";
    if (!v.analysis) return "Kết thúc ván";
    // The caption names the move about to be played, so cursors 0 and 1 both read move 1. The
    // numbers under the graph count the move already played instead.
    return fmt::format("Nước {} · {} đi", v.cursor / 2 + 1, review_side_word(v, v.cursor));
}

// The space kept below the plot gives way first when the card is short, down to `least`, so that
// the plot can keep 40 points. A whole-game card 200 high has 104 left and keeps 102; one 130 high
// has 34 left and keeps 44. The threshold 115 and the tops 56 and 30 must match
// review_advantage_graph.
float review_graph_space_below(float h, bool phase_mode) {
    const bool tall = h >= 115.0f;
    const float top = tall ? 56.0f : 30.0f, kept = tall ? (phase_mode ? 78.0f : 102.0f) : 46.0f;
    // The move numbers under the plot, and the phase tabs of a tall whole-game card: the least
    // the plot leaves below itself when the card is too short for the full space.
    const float least = tall && !phase_mode ? 44.0f : 20.0f;
    constexpr float kLeastPlot = 40.0f;
    return std::clamp(h - top - kLeastPlot, least, kept);
}

void review_advantage_graph(Ui& ui, Rect r, const ReviewView& v, const GameReviewReport* report, bool phase_mode,
                            const ThemeTextures& atlases, ReviewActions& out) {
    Painter p = ui.painter();
    paint_card_panel(p, r, true);
    const float x = r.min.x, y = r.min.y, w = r.width(), h = r.height();
    p.text({x + 12.0f, y + 9.0f}, Align2::left_top(), "Diễn biến ván đấu", review_font(13.0f), review_heading.pick());
    const bool tall = h >= 115.0f;
    float plot_top = y + 30.0f;
    if (tall) {
        p.text({x + 12.0f, y + 31.0f}, Align2::left_top(), "Ưu thế tham khảo · phía Đỏ", review_font(11.0f),
               review_muted.pick());
        plot_top = y + 56.0f;
    }
    const float kept = review_graph_space_below(h, phase_mode);
    const float left = x + 30.0f, width = std::max(w - 44.0f, 1.0f);
    // The plot is at least one point high however short the card is, so half stays above zero.
    const float bottom = std::max(y + h - kept, plot_top + 1.0f);
    const float middle = (plot_top + bottom) * 0.5f, half = (bottom - plot_top) * 0.5f;

    const Color32 grid = palette_accent_veil_soft();
    p.hline(left, left + width, plot_top, {0.5f, grid});
    p.hline(left, left + width, middle, {1.0f, grid});
    p.hline(left, left + width, bottom, {0.5f, grid});
    const Color32 muted = review_muted.pick();
    p.text({left - 8.0f, middle}, Align2::right_center(), "0", review_font(10.0f), muted);
    if (tall) {
        p.text({left - 8.0f, plot_top}, Align2::right_center(), "1", review_font(10.0f), muted);
        p.text({left - 8.0f, bottom}, Align2::right_center(), "-1", review_font(10.0f), muted);
    }

    const std::vector<std::uint32_t> drawn = review_graph_positions(v, phase_mode);
    const std::uint32_t first = drawn.empty() ? 0 : drawn.front();
    const std::uint32_t last = drawn.empty() ? 0 : drawn.back();
    // At least 1, so px doesn't divide by zero when one position or none is drawn.
    const float span = float(std::max<std::int64_t>(std::int64_t(last) - std::int64_t(first), 1));
    const auto px = [&](std::uint32_t q) { return left + width * (float(q) - float(first)) / span; };
    // The top and bottom lines stand for 1000 and -1000, labelled 1 and -1. A value of 500 lies
    // halfway between the middle and the top; 2500 lies on the top line, while the readout still
    // says +2.50.
    const auto py = [&](std::int32_t val) {
        return middle - (float(std::clamp(val, -1000, 1000)) / 1000.0f) * half;
    };
    static const std::vector<std::optional<std::int32_t>> kNone;
    // An empty curve stands in for a missing one: review_graph_runs then finds no values and no
    // line is drawn.
    const auto& values = report && report->analysis ? report->analysis->curve : kNone;
    for (const GraphRun& run : review_graph_runs(drawn, values))
        for (std::size_t i = run.begin + 1; i < run.end; ++i) {
            const std::uint32_t a = drawn[i - 1], b = drawn[i];
            p.line_segment({px(a), py(*values[a])}, {px(b), py(*values[b])}, {2.0f, review_accent.pick()});
        }
    // In phase mode the cursor can be on a position that isn't drawn. The dot needs the position
    // itself in the list; the vertical line below needs only a cursor between the two ends.
    const bool cursor_drawn = std::find(drawn.begin(), drawn.end(), v.cursor) != drawn.end();
    if (cursor_drawn)
        if (const auto val = value_at(report, v.cursor))
            p.circle({px(v.cursor), py(*val)}, 4.0f, review_accent_strong.pick(), {});
    if (!drawn.empty() && first <= v.cursor && v.cursor <= last)
        p.line_segment({px(v.cursor), plot_top}, {px(v.cursor), bottom}, {1.0f, review_cursor.pick()});

    // With positions 0 to 41 the middle is 20, and the three labels read 0, 10 and 21.
    const std::uint32_t m = (first + last) / 2;
    p.text({left, bottom + 3.0f}, Align2::left_top(), fmt::format("{}", move_number_of_position(first)), review_font(10.0f),
           muted);
    // The middle number sits on an end's own position in a game of one move or none.
    if (m != first && m != last)
        p.text({px(m), bottom + 3.0f}, Align2{Align::Center, Align::Min}, fmt::format("{}", move_number_of_position(m)),
               review_font(10.0f), muted);
    p.text({left + width, bottom + 3.0f}, Align2{Align::Max, Align::Min},
           fmt::format("{}", move_number_of_position(last)), review_font(10.0f), muted);
    // The readout follows the cursor even when its position is outside the drawn phase.
    if (const auto val = value_at(report, v.cursor)) {
        const std::string readout = review_value_readout(*val);
        p.text({x + w - 12.0f, y + 10.0f}, Align2{Align::Max, Align::Min}, readout, review_font(13.0f), review_accent.pick());
        ui.ctx().note_widget({readout, WidgetRole::Label, Rect::from_min_size({x + w - 60.0f, y + 10.0f}, {48, 14})});
    }

    const Rect plot{{left, plot_top}, {left + width, bottom}};
    // The two modes use different ids, so a drag begun in one isn't carried over to the other.
    const Response resp = ui.interact(plot, ui.id_of(phase_mode ? "review-graph-phase" : "review-graph"),
                                      Sense::click_and_drag(), "Diễn biến ván đấu", WidgetRole::Slider);
    // Pressing or dragging moves the position at once, without waiting for the release. With
    // nothing drawn, first and last are both 0 and a press would jump to the start, so it is
    // ignored.
    if ((resp.clicked || resp.dragged || resp.pressed) && !drawn.empty()) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        // ImGui reports a missing mouse as a huge negative position, which would clamp to the left
        // edge and jump to the first drawn position.
        if (ImGui::IsMousePosValid(&mouse))
            out.push_back({K::GoToPly, std::int64_t(review_graph_ply(mouse.x, left, width, first, last))});
    }
    // The tabs start 24 points above the card's bottom. A tall whole-game card keeps at least 44
    // below the plot, which leaves 20 for the move numbers.
    if (!phase_mode && tall)
        review_phase_tabs(ui, Rect::from_min_size({x + 12.0f, y + h - 24.0f}, {std::max(w - 24.0f, 1.0f), 20.0f}),
                          v.analysis.get(), v.phase, atlases, out);
}

// The index i serves as the name's index, the phase value and the SelectPhase argument, so the
// names must follow the order of app::GamePhase. The flag `any` says whether at least one move
// belongs to the phase; without a game line it is false for all three tabs.
void review_phase_tabs(Ui& ui, Rect r, const app::ReviewGameLine* analysis, app::GamePhase selected,
                       const ThemeTextures& atlases, ReviewActions& out) {
    constexpr std::string_view kNames[3] = {"Khai cuộc", "Trung cuộc", "Tàn cuộc"};
    const float third = r.width() / 3.0f;
    for (int i = 0; i < 3; ++i) {
        bool any = false;
        if (analysis)
            for (const auto& e : analysis->entries) any = any || int(e.phase) == i;
        const Rect b = Rect::from_min_size({r.min.x + float(i) * third, r.min.y},
                                           {std::max(third - 4.0f, 1.0f), r.height()});
        if (review_tone_button(ui, atlases, b, kNames[i], kNoIcon, int(selected) == i, any))
            out.push_back({K::SelectPhase, i});
    }
}

void review_position_caption(Ui& ui, Rect r, const ReviewView& v) {
    Painter p = ui.painter();
    const std::string text = review_caption(v);
    p.text(r.center(), Align2::center_center(), text, review_font(14.0f), review_heading.pick());
    ui.ctx().note_widget({text, WidgetRole::Label, r});
}

void review_playback_bar(ReviewScreenState& state, Ui& ui, Rect r, const app::ReviewGameLine* analysis, bool playing,
                         const ThemeTextures& atlases, ReviewActions& out) {
    // Six equal slots, five for playback and one for the details, centred as a group. A bar 300
    // wide gives slots of 46 at a pitch of 50; from 360 upwards they stay at 56 and the rest is
    // margin.
    const float slot = std::max(std::min(r.width() / 6.0f - 4.0f, 56.0f), 1.0f);
    const float pitch = slot + 4.0f;
    const float start = r.center().x - 3.0f * pitch;
    const bool moves = analysis && !analysis->entries.empty();
    struct Slot {
        std::uint8_t icon;
        std::string_view label;
        app::ReviewInput input;
    };
    const Slot slots[5] = {
        {21, "Về đầu", {K::GoToStart}},
        {4, "Nước trước", {K::Step, -1}},
        {std::uint8_t(playing ? 19 : 20), "Phát / dừng", {K::TogglePlay}},
        {5, "Nước sau", {K::Step, 1}},
        {22, "Về cuối", {K::GoToEnd}},
    };
    for (int i = 0; i < 5; ++i) {
        const Rect b = Rect::from_min_size({start + float(i) * pitch, r.min.y}, {slot, r.height()});
        const Response resp =
            round_glyph_button(ui, atlases, b, "", slots[i].icon, i == 2 ? 0 : 1, moves, slots[i].label);
        if (resp.hovered) ImGui::SetTooltip("%s", std::string(slots[i].label).c_str());
        if (resp.clicked) out.push_back(slots[i].input);
    }
    const Rect details = Rect::from_min_size({start + 5.0f * pitch, r.min.y}, {slot, r.height()});
    // Opening the sheet is screen state, so it is set here directly and not sent as an action;
    // review_details_sheet clears it on closing. Unlike the five playback buttons, this one
    // doesn't depend on the game having moves.
    if (review_tone_button(ui, atlases, details, "", 17, false, true, "Nước đi và phương án"))
        state.details_open = true;
}

}  // namespace velqa::screens

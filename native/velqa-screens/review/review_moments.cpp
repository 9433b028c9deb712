// The moment panel "Mốc đang xem", the two phase steps, the phase moments and the move
// table "Danh sách nước đi".
#include <imgui.h>

#include <algorithm>
#include <fmt/format.h>
#include <set>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/review/review_screen.hpp"
#include "velqa-ui/fonts.hpp"
#include "velqa-ui/panels.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::is_liquid_light;
using ui::opaque;
using ui::paint_card_panel;
using ui::Painter;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::ThemeTextures;
using ui::Ui;
using ui::WidgetRole;

namespace {

using K = app::ReviewInputKind;

// Positions count from 0 and name the move played there. A dash stands in when there is no
// analysis or the index is past the last entry, so callers need no check of their own.
std::string move_text(const ReviewView& v, std::uint32_t i) {
    if (!v.analysis || i >= v.analysis->entries.size()) return "—";
    return v.analysis->entries[i].text;
}

// Also does the bounds check for the functions below: without an analysis, or past its end, a
// position belongs to no phase.
bool in_phase(const ReviewView& v, std::uint32_t i) {
    return v.analysis && i < v.analysis->entries.size() && v.analysis->entries[i].phase == v.phase;
}

// A plain text button over `r` (absolute), listed under `label`.
bool text_button(Ui& ui, Rect r, std::string_view label, bool enabled, std::string_view key) {
    // Begin and End must stay paired around the interaction. A disabled button still reports hover
    // and keeps its label, but it senses no clicks.
    ImGui::BeginDisabled(!enabled);
    Response resp = ui.interact(r, ui.id_of(key), enabled ? Sense::clicks() : Sense::hover(), label);
    ImGui::EndDisabled();
    Painter p = ui.painter();
    const bool light = is_liquid_light();
    const Color32 fill = light ? opaque(255, 255, 255) : opaque(24, 52, 46);
    // The radius is capped at 14 before the narrowing cast: a button 26 high gets 13 and is fully
    // rounded.
    p.rect(r, CornerRadius::same(std::uint8_t(std::min(r.height() * 0.5f, 14.0f))),
           resp.hovered && enabled ? (light ? opaque(232, 242, 237) : opaque(34, 66, 58)) : fill,
           {1.0f, review_accent.pick()});
    Color32 text = review_heading.pick();
    if (!enabled) text = review_muted.pick();
    p.text(r.center(), Align2::center_center(), review_fit(ui, label, review_font(13.0f), r.width() - 12.0f), review_font(13.0f),
           text);
    return enabled && resp.clicked;
}

}  // namespace

// Positions of the selected phase in ascending order. The phase is tested per entry, so its moves
// need not be contiguous.
std::vector<std::uint32_t> review_phase_positions(const ReviewView& v) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < review_move_count(v); ++i)
        if (in_phase(v, i)) out.push_back(i);
    return out;
}

// The result points into the report's own list and is usable only while that report stays alive
// and unchanged. It is empty when there is no report or no analysis.
std::vector<const app::MoveReview*> phase_turning_points(const ReviewView& v, const GameReviewReport* report) {
    std::vector<const app::MoveReview*> out;
    if (!report || !report->analysis) return out;
    // `ply` counts from 1 and positions from 0, so ply 7 is tested as position 6.
    for (const app::MoveReview& t : report->analysis->turning_points)
        if (t.ply > 0 && in_phase(v, t.ply - 1)) out.push_back(&t);
    return out;
}

// Turning points take precedence over plain moves. With the cursor at 10 and turning points at 14
// and 20, forward gives 14 even if 11 is in the phase. Only when no turning point lies in that
// direction does the search fall back to the nearest position of the phase.
std::optional<std::uint32_t> review_phase_step_target(const ReviewView& v, const GameReviewReport* report,
                                                      bool forward) {
    std::vector<std::uint32_t> l;
    for (const app::MoveReview* t : phase_turning_points(v, report)) l.push_back(t->ply - 1);
    const std::uint32_t n = review_move_count(v);
    if (forward) {
        // Takes the first match in list order, which is the nearest one as long as the turning
        // points are sorted by ply. The backward search relies on the same order.
        for (std::uint32_t q : l)
            if (q > v.cursor) return q;
        for (std::uint32_t q = v.cursor + 1; q < n; ++q)
            if (in_phase(v, q)) return q;
        return std::nullopt;
    }
    for (auto it = l.rbegin(); it != l.rend(); ++it)
        if (*it < v.cursor) return *it;
    // The decrement happens in the test, so the cursor itself is skipped and the unsigned index
    // stops at 0 without wrapping: cursor 5 tries 4 down to 0, and cursor 0 tries nothing. The
    // `min` brings a cursor past the end back to the last move.
    for (std::uint32_t q = std::min(v.cursor, n); q-- > 0;)
        if (in_phase(v, q)) return q;
    return std::nullopt;
}

std::vector<std::uint32_t> review_phase_moment_rows(const ReviewView& v, const GameReviewReport* report) {
    const std::vector<std::uint32_t> p = review_phase_positions(v);
    // The set both sorts and removes duplicates, since one position can qualify in several ways.
    // With a phase from 20 to 39, turning points at 20 and 31 and the cursor on 31, the rows are
    // 20, 31 and 39.
    std::set<std::uint32_t> rows;
    if (!p.empty()) {
        rows.insert(p.front());
        rows.insert(p.back());
    }
    for (const app::MoveReview* t : phase_turning_points(v, report)) rows.insert(t->ply - 1);
    // A cursor outside the phase adds no row, and then no row is drawn as the current one.
    if (in_phase(v, v.cursor)) rows.insert(v.cursor);
    return {rows.begin(), rows.end()};
}

std::vector<MoveTableRow> review_move_table_rows(const app::ReviewGameLine* analysis) {
    std::vector<MoveTableRow> rows;
    if (!analysis) return rows;
    const std::uint32_t n = std::uint32_t(analysis->entries.size());
    // A game begun by Black has its first move alone in row 1, under "Đen".
    const std::uint32_t shift = n > 0 && !analysis->entries.front().mover_red ? 1 : 0;
    // Adding the shift to the count gives the last move its row. Four moves begun by Black need
    // rows for k = 0, 1 and 2, because 2 * 2 < 5.
    for (std::uint32_t k = 0; 2 * k < n + shift; ++k) {
        MoveTableRow row;
        row.number = k + 1;
        // Each row covers a half-open range of entries. If Red begins these are [0,2), [2,4) and
        // so on; if Black begins, [0,1), [1,3), [3,5). The test before the subtraction keeps the
        // unsigned value from wrapping in row 0.
        const std::uint32_t lo = 2 * k > shift ? 2 * k - shift : 0;
        for (std::uint32_t i = lo; i < std::min(2 * k + 2 - shift, n); ++i) {
            // The column follows the recorded side, not the parity of the index. The first entry
            // for a side keeps the cell.
            auto& cell = analysis->entries[i].mover_red ? row.red : row.black;
            if (!cell) cell = i;
        }
        rows.push_back(row);
    }
    return rows;
}

// Shows the move at the cursor beside the suggestion from its review. It changes nothing in the
// view: the explanation button sets a flag in `state`, and the line button appends an input to
// `out`.
void review_moment_panel(ReviewScreenState& state, Ui& ui, Rect r, const ReviewView& v,
                         const GameReviewReport* report, ReviewActions& out) {
    Painter p = ui.painter();
    paint_card_panel(p, r, true);
    const float x = r.min.x, y = r.min.y, w = r.width(), h = r.height();
    p.text({x + 12.0f, y + 7.0f}, Align2::left_top(), "Mốc đang xem", heading_font(17.0f), review_heading.pick());
    // Null when the position has no review. The played move still appears then, while the
    // explanation and line buttons are disabled and the hint falls back to a fixed text.
    const app::MoveReview* m = review_of_position(report, v.cursor);
    if (text_button(ui, Rect::from_min_size({x + w - 100.0f, y + 4.0f}, {88.0f, 26.0f}), "Giải thích", m != nullptr,
                    "review-explain"))
        state.details_open = true;
    // Below 120 of height the text rows move up by 10 and the line button shrinks from 32 to 24.
    const float row = h < 120.0f ? y + 30.0f : y + 40.0f;
    const float vx = w < 350.0f ? x + 84.0f : x + 104.0f;
    const float room = std::max(w - (vx - x) - 12.0f, 10.0f);
    const Color32 muted = review_muted.pick();
    p.text({x + 12.0f, row}, Align2::left_top(), "Đã đi", review_font(12.0f), muted);
    const std::string played_text = m && m->turning_point ? fmt::format("{} · Bước ngoặt", move_text(v, v.cursor))
                                                         : move_text(v, v.cursor);
    const std::string played = review_fit(ui, played_text, review_font(13.0f), room);
    p.text({vx, row}, Align2::left_top(), played, review_font(13.0f), review_heading.pick());
    // The text is painted straight onto the panel, so it is registered separately, with the same
    // shortened string that is on screen.
    ui.ctx().note_widget({played, WidgetRole::Label, Rect::from_min_size({vx, row}, {room, 16.0f})});
    p.text({x + 12.0f, row + 23.0f}, Align2::left_top(), "Gợi ý của B", review_font(12.0f), muted);
    const std::string hint =
        review_fit(ui, m && m->best_text ? *m->best_text : std::string("Chưa có phương án"), review_font(13.0f), room);
    p.text({vx, row + 23.0f}, Align2::left_top(), hint, review_font(13.0f), review_accent.pick());
    ui.ctx().note_widget({hint, WidgetRole::Label, Rect::from_min_size({vx, row + 23.0f}, {room, 16.0f})});
    const Rect line = h < 120.0f ? Rect::from_min_size({x + w - 140.0f, y + h - 25.0f}, {128.0f, 24.0f})
                                 : Rect::from_min_size({x + w - 140.0f, y + h - 40.0f}, {128.0f, 32.0f});
    const bool has_line = m && !m->line_texts.empty();
    // One rectangle and one key serve both states. `line_view` decides the label and whether a
    // click asks for the line or for the game again.
    if (v.line_view) {
        if (text_button(ui, line, "Về ván gốc", has_line, "review-line")) out.push_back({K::Redraw});
    } else if (text_button(ui, line, "Xem phương án", has_line, "review-line")) {
        out.push_back({K::ShowLine, 1});
    }
}

void review_phase_step(Ui& ui, Rect r, const ReviewView& v, const GameReviewReport* report, bool forward,
                       const ThemeTextures& atlases, ReviewActions& out) {
    // The same search that supplies the label supplies the jump, so the button goes where it says.
    // Without a target it stays visible but disabled and names the end of the phase.
    const auto t = review_phase_step_target(v, report, forward);
    if (!t) {
        (void)review_tone_button(ui, atlases, r, forward ? "Cuối giai đoạn" : "Đầu giai đoạn", kNoIcon, false, false);
        return;
    }
    const std::string label =
        fmt::format("Nước {} · {} {}", *t / 2 + 1, review_side_word(v, *t), forward ? "→" : "←");
    if (review_tone_button(ui, atlases, r, label, kNoIcon, false, true)) out.push_back({K::GoToPly, *t});
}

void review_phase_moments(Ui& ui, Rect rect, const ReviewView& v, const GameReviewReport* report,
                          ReviewActions& out) {
    const std::vector<std::uint32_t> rows = review_phase_moment_rows(v, report);
    // The callback captures the locals by reference, so it has to run before this function
    // returns.
    review_scroll_region(ui, "review-phase-moments", rect, [&](Ui& in) {
        const float lw = in.available_width();
        for (std::uint32_t q : rows) {
            const bool current = q == v.cursor;
            // The current moment gets 160 for its details, the others 48 for a title. The width is
            // kept at 1 or more in a very narrow region.
            const Rect row = in.allocate_exact_size({std::max(lw - 8.0f, 1.0f), current ? 160.0f : 48.0f});
            in.add_space(10.0f);
            Painter p = in.painter();
            const float x = row.min.x, top = row.min.y;
            // Runs 10 past the row, across the space added after it, so that the segments join
            // into one line.
            p.line_segment({x + 9.0f, top}, {x + 9.0f, row.max.y + 10.0f}, {1.5f, review_cursor.pick()});
            p.circle({x + 9.0f, top + 22.0f}, current ? 8.0f : 5.0f, review_accent.pick(), {});
            const Rect card{{x + 28.0f, top}, row.max};
            paint_card_panel(p, card, true);
            // The card starts at 28 and has 12 of padding on each side, hence the further 24.
            const float room = std::max(row.max.x - x - 28.0f - 24.0f, 10.0f);
            const std::string title =
                fmt::format("Nước {} · {}{}", q / 2 + 1, review_side_word(v, q), current ? " · Mốc đang xem" : "");
            p.text({x + 40.0f, top + 12.0f}, Align2::left_top(), review_fit(in, title, review_font(14.0f), room), review_font(14.0f),
                   review_heading.pick());
            if (!current) {
                // The whole row is clickable, including the strip with the dot. The position in
                // the key keeps the rows apart from one another.
                const Response r = in.interact(row, in.id_of(fmt::format("phase-moment/{}", q)), Sense::clicks(), title);
                if (r.clicked) out.push_back({K::GoToPly, q});
                continue;
            }
            in.ctx().note_widget({title, WidgetRole::Label, card});
            const app::MoveReview* moment = review_of_position(report, q);
            // A turning point uses its own label; other moves, and moves without a review, show
            // the plain move text.
            const std::string played = moment && moment->turning_point ? review_turning_point_label(*moment)
                                                                       : fmt::format("Đã đi · {}", move_text(v, q));
            p.text({x + 40.0f, top + 40.0f}, Align2::left_top(), review_fit(in, played, review_font(13.0f), room),
                   review_font(13.0f), review_heading.pick());
            if (const app::MoveReview* m = moment) {
                p.text({x + 40.0f, top + 65.0f}, Align2::left_top(),
                       review_fit(in, fmt::format("Gợi ý · {}", m->best_text.value_or("Chưa có phương án")),
                                  review_font(13.0f), room),
                       review_font(13.0f), review_accent.pick());
                p.text({x + 40.0f, top + 91.0f}, Align2::left_top(),
                       review_fit(in, fmt::format("Ưu thế người đi: {} → {}", m->before_text, m->after_text),
                                  review_font(12.0f), room),
                       review_font(12.0f), review_muted.pick());
                // The length test comes first, so the button is neither drawn nor clickable
                // without a line. It sits 122 below the row's top, under the advantage text at 91.
                if (!m->line_texts.empty() &&
                    text_button(in, Rect::from_min_size({x + 40.0f, row.max.y - 38.0f}, {room, 30.0f}),
                                "Xem phương án →", true, "review-moment-line"))
                    out.push_back({K::ShowLine, 1});
            }
        }
    });
}

void review_move_table(Ui& ui, Rect rect, const ReviewView& v, ReviewActions& out) {
    const std::vector<MoveTableRow> rows = review_move_table_rows(v.analysis.get());
    review_scroll_region(ui, "review-move-table", rect, [&](Ui& in) {
        const float tw = in.available_width();
        // 64 is 42 for the number, 6 between the columns and 16 left free at the right. At a width
        // of 384 each column is 160: Red spans 42 to 202 and Black 208 to 368.
        const float col = (tw - 64.0f) / 2.0f;
        const Color32 muted = review_muted.pick();
        const Rect head = in.allocate_exact_size({tw, 22.0f});
        Painter p = in.painter();
        p.text({head.min.x + 4.0f, head.center().y}, Align2::left_center(), "Nước", review_font(12.0f), muted);
        p.text({head.min.x + 42.0f + 6.0f, head.center().y}, Align2::left_center(), "Đỏ", review_font(12.0f), muted);
        p.text({head.min.x + 42.0f + col + 12.0f, head.center().y}, Align2::left_center(), "Đen", review_font(12.0f), muted);
        for (const MoveTableRow& row : rows) {
            const Rect r = in.allocate_exact_size({tw, 30.0f});
            Painter rp = in.painter();
            rp.text({r.min.x + 4.0f, r.center().y}, Align2::left_center(), fmt::format("{}", row.number), review_font(12.0f),
                    muted);
            const std::optional<std::uint32_t> cells[2] = {row.red, row.black};
            for (int c = 0; c < 2; ++c) {
                if (!cells[c]) continue;
                // Rows exist only when there is an analysis, so it can be dereferenced below
                // without a check.
                const std::uint32_t i = *cells[c];
                const Rect cell = Rect::from_min_size({r.min.x + 42.0f + float(c) * (col + 6.0f), r.min.y + 2.0f},
                                                      {col, 26.0f});
                const std::string text = review_fit(in, v.analysis->entries[i].text, review_font(13.0f), col - 12.0f);
                const bool selected = i == v.cursor;
                // The interaction comes before the painting because the fill depends on hover, and
                // the fill comes before the text so as not to cover it.
                const Response resp = in.interact(cell, in.id_of(fmt::format("move-cell/{}", i)), Sense::clicks(), text,
                                                  WidgetRole::Selectable, selected);
                if (selected || resp.hovered)
                    rp.rect_filled(cell, CornerRadius::same(6),
                                   selected ? (is_liquid_light() ? opaque(207, 232, 221) : opaque(58, 74, 52))
                                            : (is_liquid_light() ? opaque(236, 244, 240) : opaque(34, 52, 46)));
                rp.text({cell.min.x + 6.0f, cell.center().y}, Align2::left_center(), text, review_font(13.0f),
                        review_heading.pick());
                if (resp.clicked) out.push_back({K::GoToPly, i});
            }
        }
    });
}

}  // namespace velqa::screens

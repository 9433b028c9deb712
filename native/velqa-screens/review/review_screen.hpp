// The game review screen "Phân tích ván": the reviewed game around the rectangle in which
// the shell renders the 3D board, walked whole, by phase or as a replay quiz, with the
// advantage graph, the viewed move, the move table, the details sheet that explains the
// position in words and the quiz controls. One call per frame; it changes only its own
// state and returns what the user asked for, which the shell hands to the review
// workspace unchanged and in order. Main thread, inside a frame.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-screens/review/review_view.hpp"
#include <functional>

#include "velqa-ui/context.hpp"
#include "velqa-ui/fonts.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::screens {

using ReviewActions = std::vector<app::ReviewInput>;

// The interface's default family at `size` points.
inline ui::FontId review_font(float size) { return ui::FontId{size, ui::FontFamily::proportional()}; }

// Colour roles of the screen (liquid-light / jade-dark).
inline constexpr ui::ThemePair review_heading{ui::opaque(24, 61, 52), ui::opaque(239, 230, 207)};
inline constexpr ui::ThemePair review_muted{ui::opaque(70, 98, 90), ui::opaque(180, 171, 144)};
inline constexpr ui::ThemePair review_accent{ui::opaque(35, 115, 91), ui::opaque(219, 192, 124)};
inline constexpr ui::ThemePair review_accent_strong{ui::opaque(29, 106, 84), ui::opaque(240, 217, 156)};
inline constexpr ui::ThemePair review_cursor{ui::opaque(198, 168, 106), ui::opaque(168, 140, 82)};
inline constexpr ui::ThemePair review_alert{ui::opaque(180, 40, 31), ui::opaque(208, 98, 85)};

// The screen. `message`: the review's error or notice, shown on the status line.
app::ReviewScreenOutput review_analysis_screen(ReviewScreenState& state, ui::Ui& ui, const ui::ThemeTextures& atlases,
                                               const GameReviewReport* report, const ReviewView* view,
                                               const std::optional<std::string>& message);

// The screen's button: the round button with `label` (empty: icon only, listed under
// `name`) and icon cell `icon` (kNoIcon: none); selected looks primary (gold in jade-dark).
bool review_tone_button(ui::Ui& ui, const ui::ThemeTextures& atlases, ui::Rect rect, std::string_view label,
                        std::uint8_t icon, bool selected, bool enabled, std::string_view name = {});

// ---- the status line ----
struct ReviewStatusLine {
    std::string text;
    bool alert = false;
    bool rescore = false;  // with the "Chấm lại" button
    bool repaint = false;  // asks for a repaint after 150 ms
};
std::optional<ReviewStatusLine> review_status_line(const GameReviewReport* report,
                                                   const std::optional<std::string>& message);

// ---- graph, phase tabs, caption, playback bar ----
// The positions the graph draws: 0..N whole game; in phase mode those whose phase (that of
// move min(p, N - 1)) is the selected one, none for a game without moves.
std::vector<std::uint32_t> review_graph_positions(const ReviewView& view, bool phase_mode);
// v / 1000 cut to two decimals toward zero, with its sign: "+0.35", "+0.00", "-1.00".
std::string review_value_readout(std::int32_t milli);
// The position under pointer x: first + floor(t (last - first)), t clamped to 0..1.
std::uint32_t review_graph_ply(float pointer_x, float left, float width, std::uint32_t first, std::uint32_t last);
// Runs of consecutive drawn positions that all have values (as indices into `positions`).
struct GraphRun {
    std::size_t begin = 0, end = 0;
};
std::vector<GraphRun> review_graph_runs(const std::vector<std::uint32_t>& positions,
                                        const std::vector<std::optional<std::int32_t>>& values);
// The space kept under the plot of a graph card h high: the full space where the plot keeps
// 40 points, else less, down to the room of the move numbers (and of the tabs on a tall card).
float review_graph_space_below(float h, bool phase_mode);
// The caption over the board.
std::string review_caption(const ReviewView& view);

void review_advantage_graph(ui::Ui& ui, ui::Rect rect, const ReviewView& view, const GameReviewReport* report,
                            bool phase_mode, const ui::ThemeTextures& atlases, ReviewActions& out);
void review_phase_tabs(ui::Ui& ui, ui::Rect rect, const app::ReviewGameLine* analysis, app::GamePhase selected,
                       const ui::ThemeTextures& atlases, ReviewActions& out);
void review_position_caption(ui::Ui& ui, ui::Rect rect, const ReviewView& view);
void review_playback_bar(ReviewScreenState& state, ui::Ui& ui, ui::Rect rect, const app::ReviewGameLine* analysis,
                         bool playing, const ui::ThemeTextures& atlases, ReviewActions& out);

// ---- moment panel, phase steps, phase moments, move table ----
std::vector<std::uint32_t> review_phase_positions(const ReviewView& view);
std::vector<const app::MoveReview*> phase_turning_points(const ReviewView& view, const GameReviewReport* report);
// The target of a phase step, none at the phase's end (forward) or start (backward).
std::optional<std::uint32_t> review_phase_step_target(const ReviewView& view, const GameReviewReport* report,
                                                      bool forward);
// The moves the phase moments list, increasing and without duplicates.
std::vector<std::uint32_t> review_phase_moment_rows(const ReviewView& view, const GameReviewReport* report);
struct MoveTableRow {
    std::uint32_t number = 0;
    std::optional<std::uint32_t> red, black;  // move indices
};
std::vector<MoveTableRow> review_move_table_rows(const app::ReviewGameLine* analysis);

void review_moment_panel(ReviewScreenState& state, ui::Ui& ui, ui::Rect rect, const ReviewView& view,
                         const GameReviewReport* report, ReviewActions& out);
void review_phase_step(ui::Ui& ui, ui::Rect rect, const ReviewView& view, const GameReviewReport* report, bool forward,
                       const ui::ThemeTextures& atlases, ReviewActions& out);
void review_phase_moments(ui::Ui& ui, ui::Rect rect, const ReviewView& view, const GameReviewReport* report,
                          ReviewActions& out);
void review_move_table(ui::Ui& ui, ui::Rect rect, const ReviewView& view, ReviewActions& out);

// ---- details sheet ----
// The explanation paragraphs of a position's suggestions; none when the FEN or the move
// does not parse. Without suggestions the one "Chưa có phương án…" paragraph.
std::vector<std::string> review_explanation_paragraphs(const app::MoveReview& m);
// "Bước ngoặt · nước {} ({})": a turning point's label, as its drill card is titled.
std::string review_turning_point_label(const app::MoveReview& m);
void review_details_sheet(ReviewScreenState& state, ui::Ui& ui, const ReviewView& view, const GameReviewReport* report,
                          ReviewActions& out);

// ---- replay quiz ----
void review_quiz_prompt(ui::Ui& ui, ui::Rect rect, const ReviewView& view);
void review_quiz_controls(ui::Ui& ui, ui::Rect rect, const ReviewView& view, bool compact,
                          const ui::ThemeTextures& atlases, ReviewActions& out);
void review_feedback_text(ui::Ui& ui, ui::Rect rect, std::string_view text);
// The end-of-replay dialog's content; true when "Đóng phân tích" was chosen.
bool review_summary_dialog(ui::Ui& ui, ui::Rect rect, const ReviewView& view, const ui::ThemeTextures& atlases,
                           ReviewActions& out);

// A scrolling region over `rect` whose content is laid out from its top-left.
void review_scroll_region(ui::Ui& ui, std::string_view id, ui::Rect rect, const std::function<void(ui::Ui&)>& add);
// `text` shortened with "…" to `width` in `font`.
std::string review_fit(ui::Ui& ui, std::string_view text, ui::FontId font, float width);

}  // namespace velqa::screens

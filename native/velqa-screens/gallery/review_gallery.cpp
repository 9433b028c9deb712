/*
 * Plays a fixed list of moves from the starting position through the rules code to get a game line
 * and a matching analysis, then draws the review screen over them. The sample is built once per
 * thread and kept together with its screen state, while the view and the report are filled afresh
 * on each call. The gallery name decides which fields of that view are set.
 */
#include "velqa-screens/gallery/review_gallery.hpp"

#include <memory>

#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-screens/review/review_screen.hpp"
#include "velqa-ui/storage.hpp"

namespace velqa::screens {

using ui::Context;
using ui::load_theme_atlases;
using ui::make_id;
using ui::ThemeTextures;
using ui::Ui;

namespace {

struct GalleryReview {
    std::shared_ptr<app::ReviewGameLine> line = std::make_shared<app::ReviewGameLine>();
    app::ReviewAnalysis analysis;
    ThemeTextures atlases;
    ReviewScreenState state;
};

GalleryReview make_review() {
    GalleryReview g;
    const char* moves[] = {"h2e2", "h9g7", "h0g2", "i9h9", "i0h0", "b9c7", "b0c2", "a9b9", "h2h6", "c6c5"};
    auto pieces = core::initial_position_pieces();
    core::Side side = core::Side::Red;
    g.line->fens.push_back(core::write_fen(pieces, side));
    const std::int32_t curve[] = {20, 60, 40, 55, std::int32_t(-80), 30, 120, 90, 260, 180, 355};
    for (std::size_t i = 0; i < std::size(moves); ++i) {
        auto mv = core::parse_uci_move(pieces, side, moves[i]);
        // Stops at the first move that does not parse, which leaves a shorter line. The turning
        // point below reads moves[4], so at least the first five moves must pass.
        if (!mv) break;
        app::MoveReview m;
        m.fen_before = g.line->fens.back();
        // Both the FEN and the move text are taken before the move is applied, since they describe
        // the position it is played from.
        m.move_text = core::format_move_vietnamese(pieces, *mv);
        m.ply = std::uint32_t(i + 1);
        m.mover_red = side == core::Side::Red;
        m.before_text = "+0.04";
        m.after_text = "+0.06";
        m.best_text = m.move_text;
        m.accepted = {{moves[i], i < 4 ? "book" : "engine"}};
        m.line_texts = {m.move_text, "Mã 2 tiến 3", "Xe 1 bình 2"};
        g.line->entries.push_back({moves[i], m.move_text, side == core::Side::Red,
                                   i < 6 ? app::GamePhase::Opening : app::GamePhase::Middle});
        g.analysis.moves.push_back(std::move(m));
        core::apply_move_in_place(pieces, *mv);
        side = core::opponent(side);
        g.line->fens.push_back(core::write_fen(pieces, side));
    }
    // The curve has one point per position, one more than the moves: ten moves give p = 0 to 10.
    // Point 5 is left empty to show a gap.
    for (std::size_t p = 0; p <= g.line->entries.size(); ++p)
        g.analysis.curve.push_back(p == 5 ? std::nullopt : std::optional(curve[p]));
    g.analysis.turning_points = {g.analysis.moves[4]};
    g.analysis.opening_label = "C70 · Pháo đầu đối Bình phong Mã";
    return g;
}

}  // namespace

bool draw_review_gallery(Context& ctx, std::string_view name) {
    if (!name.starts_with("review-")) return false;
    thread_local std::unique_ptr<GalleryReview> g;
    if (!g) g = std::make_unique<GalleryReview>(make_review());
    load_theme_atlases(g->atlases, ctx);
    ReviewView v;
    v.analysis = g->line;
    v.cursor = 4;
    v.phase = app::GamePhase::Opening;
    GameReviewReport report;
    report.analysis = &g->analysis;
    report.notes = {"Cây của bạn đi: Mã 8 tiến 7 (Pháo đầu)"};
    // The state outlives the call, so the sheet is closed here first and only "review-sheet" opens
    // it again.
    g->state.details_open = false;
    if (name == "review-phases") {
        v.mode = ReviewMode::Phase;
    } else if (name == "review-replay") {
        v.mode = ReviewMode::Replay;
        v.replay_count = 3;
        v.replay_index = 1;
        v.move_ready = true;
        v.chosen_move_text = "Xe 1 bình 2";
        v.feedback_text = "Thử lại: tìm nước tốt hơn Xe 1 tiến 1.";
    } else if (name == "review-summary") {
        v.mode = ReviewMode::Replay;
        v.replay_finished = true;
        v.replay_seen = 12;
        v.replay_skipped = 5;
    } else if (name == "review-sheet") {
        g->state.details_open = true;
        // An opening time before the clock's start makes the sheet appear at rest instead of
        // sliding in.
        ctx.data().insert(make_id("sheet-opened", "review-details"), -1.0);
    } else if (name != "review-whole") {
        return false;
    }
    ctx.central_panel([&](Ui& ui) { (void)review_analysis_screen(g->state, ui, g->atlases, &report, &v, std::nullopt); });
    return true;
}

}  // namespace velqa::screens

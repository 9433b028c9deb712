// What the review screen, the drills and the weakness profile take from a judged game: the
// review chain's result in the form they read (ChainMove), one MoveReview per move with its
// readable texts, candidates and good answers, Vietnamese explanation lines where the user
// left their theory or played a poorly ranked book move, and the three turning points: the
// user's costliest moves that were not among the good answers. Pure; main thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-app/study/game_review.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-engine/review.hpp"

namespace velqa::app {

struct ChainCandidate {
    std::string uci;
    std::uint8_t kind = 2;  // 0 the user's tree, 1 book, 2 engine
    friend bool operator==(const ChainCandidate&, const ChainCandidate&) = default;
};
struct BookRank {
    std::int32_t gap = 0;  // in the book's own score scale
    bool is_best = false;
    friend bool operator==(const BookRank&, const BookRank&) = default;
};
struct ChainMove {
    std::string uci;
    std::uint32_t ply = 0;  // 1 for the first move
    core::Side side = core::Side::Red;
    std::uint8_t theory = 2;  // 0 the user's tree, 1 a book, 2 neither
    std::vector<ChainCandidate> candidates;
    std::optional<std::string> engine_best;
    bool has_book_data = false;
    std::optional<BookRank> book_rank;
    friend bool operator==(const ChainMove&, const ChainMove&) = default;
};
struct ReviewChainResult {
    std::vector<ChainMove> moves;
    std::vector<std::optional<double>> advantages;  // Red's, per ply, 0 = the start position
};

// The built chain's result read once: theory from the status, candidates from the
// alternatives, the book rank from the book data (rank 1 is the best), the engine's best move
// from the stored answer of the position before the move, the advantages from the curve.
ReviewChainResult map_review_chain(const engine::ReviewResult& result,
                                   const std::map<std::uint64_t, SavedEval>& answers);

struct CandidateText {
    std::string text;
    std::string label;  // "cây", "book", "engine"
    friend bool operator==(const CandidateText&, const CandidateText&) = default;
};
struct AcceptedAnswer {
    std::string uci;
    std::string source;  // "cây", "book", "engine"
    friend bool operator==(const AcceptedAnswer&, const AcceptedAnswer&) = default;
};

struct MoveReview {
    std::string fen_before;
    std::vector<std::string> path;  // turning points only: the moves up to fen_before
    std::string move_text;
    std::vector<std::string> engine_moves;
    std::string before_text;  // from the mover's side, "—" when absent
    std::string after_text;
    std::vector<CandidateText> candidates;
    std::vector<std::string> line_texts;
    std::vector<AcceptedAnswer> accepted;
    std::optional<std::string> best_text;
    std::optional<std::int32_t> before_milli;
    std::uint32_t ply = 0;
    bool mover_red = true;
    bool turning_point = false;  // one of the game's turning points: a drill is made of it
    friend bool operator==(const MoveReview&, const MoveReview&) = default;
};

struct ReviewAnalysis {
    std::optional<std::string> unset;  // kept for other screens; never set here
    std::optional<std::uint32_t> left_theory;
    std::vector<MoveReview> moves;
    std::vector<std::optional<std::int32_t>> curve;
    std::vector<std::vector<std::string>> ply_lines;
    std::vector<std::string> lines;
    std::vector<MoveReview> turning_points;
    std::optional<std::string> opening_label;
    std::uint32_t poor_book = 0;
    bool stale = false;
};

// round(1000 v), halves away from zero.
std::int32_t advantage_thousandths(double v);
// "+0.35", "-1.20"; "—" when absent or outside -1..1.
std::string advantage_text(std::optional<double> from_mover);

std::string review_move_text(const std::vector<std::string>& fens, std::size_t ply_index, std::string_view uci);
std::vector<std::string> line_move_texts(std::string_view fen, const std::vector<std::string>& ucis);
void add_engine_accepted(std::vector<AcceptedAnswer>& accepted, std::string_view uci);
std::vector<AcceptedAnswer> accepted_answers(const ChainMove& move);

// The user's moves out of theory that lost advantage and were no good answer, one at a time.
struct TurningPointCursor {
    const ReviewChainResult* result = nullptr;
    std::optional<bool> human_red;
    std::size_t next = 0;
};
struct TurningPointCandidate {
    const ChainMove* move = nullptr;
    double loss = 0;
};
std::optional<TurningPointCandidate> next_turning_point_candidate(TurningPointCursor& cursor);

ReviewAnalysis review_move_explanations(const ReviewChainResult& chain, std::string_view start_fen,
                                        const std::vector<std::string>& moves, std::optional<bool> human_red);
void complete_review_analysis(ReviewAnalysis& analysis, const std::map<std::uint64_t, SavedEval>& answers,
                              std::string_view start_fen, const std::vector<std::string>& moves,
                              std::optional<bool> human_red, bool answers_stale);

}  // namespace velqa::app

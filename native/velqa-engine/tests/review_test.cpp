/*
 * Checks how a finished game is graded move by move, with a table of scores in place of an engine.
 * The first tests call the scoring functions directly and fix their limits. The ReviewChain tests
 * then run whole games: the chain validates the moves, passes over moves found in the opening tree
 * or a book, and asks the lookup for the positions it still needs. Those scores become accuracies,
 * classes, alternatives, side totals and a curve. Scores are given from the view of the side to
 * move, so the score after a move has to be negated before it is compared with the one before.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "velqa-core/fen.hpp"
#include "velqa-engine/review.hpp"

namespace velqa::engine {
namespace {

// Board and side to move alone, without the trailing counters.
const std::string kReviewStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
// The b8 rook bars the king from the rank in front of it, so a0a9, checking along the back rank,
// is mate.
const std::string kMateInOne = "4k4/1R7/9/9/9/9/9/9/9/R2K5 w";
// Red's rook on i0 can go to i5, where Black's rook on a5 takes it for nothing.
const std::string kHangingRook = "4k4/9/9/9/r8/9/9/9/9/3K4R w";

// The score belongs to whoever is to move in that position. A quiet, equal exchange of moves
// therefore alternates in sign: 10, -10, 10.
ReviewEval cp(std::int32_t v, std::optional<std::string> best = std::nullopt, std::vector<PvLine> lines = {}) {
    return ReviewEval{std::move(lines), std::move(best), REVIEW_SCORE_CP, v};
}
// A positive m means the side to move mates, a negative m that it gets mated, and 0 that it is
// mated already.
ReviewEval mate(std::int32_t m, std::optional<std::string> best = std::nullopt) {
    return ReviewEval{{}, std::move(best), REVIEW_SCORE_MATE, m};
}

// Answers from a table by position index and records every call.
struct TableLookup {
    // Keyed by the number of moves already played: 0 is the starting position, 1 the position
    // after the first move.
    std::map<std::size_t, ReviewEval> evals;
    // In the order asked, repeats included, so a test can show both which positions were evaluated
    // and that none was asked twice.
    std::vector<std::size_t> calls;

    ReviewEvalLookup callable() {
        // Captures this, so the table must outlive the callable. It reads evals at call time,
        // which lets a test change an entry between two runs.
        return [this](const std::string&, std::span<const std::string> moves, std::size_t k,
                      bool) -> std::expected<ReviewEval, std::string> {
            // The chain must hand over exactly the moves that lead to position k, not the whole
            // game.
            EXPECT_EQ(moves.size(), k);
            calls.push_back(k);
            auto it = evals.find(k);
            // A missing entry is an error rather than a default score. Leaving a position out of
            // the table thus proves that the chain did not ask for it.
            if (it == evals.end())
                return std::unexpected("thiếu kết quả engine cho thế sau " + std::to_string(k) + " nước");
            return it->second;
        };
    }
};

// Each test gets a new fixture with no tree and no book, so every move is graded by score unless
// the test fills trees or books first.
struct ReviewChain : ::testing::Test {
    TableLookup table;
    OpeningTreeIndex trees;
    ReviewBookContext books;
    ReviewCancelCheck never = [] { return false; };

    std::expected<ReviewResult, std::string> run(const std::string& fen, std::vector<std::string> moves) {
        return run_review_chain(ReviewGame{fen, std::move(moves), true}, trees, books, table.callable(), never);
    }
    void tree(const std::string& fen, std::vector<OpeningTreeEntry> entries) {
        // The key is the normalized FEN, the form under which the chain looks positions up. The
        // result is dereferenced unchecked, so fen must be valid here.
        trees[*core::normalize_fen(fen)] = std::move(entries);
    }
};

TEST(ReviewGrading, LossesGiveTheirAccuracies) {
    // Loss is in points of winning chance. The result stops at 1 and does not reach 0, which keeps
    // the harmonic mean of the accuracies free of a division by zero.
    const std::pair<double, std::uint32_t> cases[] = {{0, 100}, {1, 96},  {5, 80},  {10, 64},
                                                      {20, 40}, {100, 1}, {1000, 1}};
    for (auto [loss, want] : cases) EXPECT_EQ(review_accuracy_from_loss(loss), want) << loss;
}

TEST(ReviewGrading, ClassBoundaries) {
    // Both ends of each band are tried: 100 is class 1, 92 to 99 class 2, 81 to 91 class 3, 64 to
    // 80 class 4, 41 to 63 class 5, and 40 or less class 6. Class 0 does not come from accuracy;
    // the chain gives it to sacrifices.
    const std::pair<std::uint32_t, std::uint8_t> cases[] = {{100, 1}, {99, 2}, {92, 2}, {91, 3}, {81, 3}, {80, 4},
                                                            {64, 4},  {63, 5}, {41, 5}, {40, 6}, {1, 6}};
    for (auto [acc, want] : cases) EXPECT_EQ(review_class_from_accuracy(acc), want) << acc;
}

TEST(ReviewGrading, ScaledScores) {
    struct Case {
        std::uint32_t kind;
        std::int32_t score;
        double want;
    };
    // Centipawns are clamped to 5000 either way. Mates lie beyond that, 100 points per move from
    // 6000: mate in 1 is 6000 - 100 = 5900, and from mate in 10 on the value stays at 5000. Mate 0
    // is the worst score, -6000, because the side to move has already lost.
    const Case cases[] = {
        {REVIEW_SCORE_CP, 30, 30},     {REVIEW_SCORE_CP, 7000, 5000},  {REVIEW_SCORE_CP, -9000, -5000},
        {REVIEW_SCORE_MATE, 1, 5900},  {REVIEW_SCORE_MATE, 10, 5000},  {REVIEW_SCORE_MATE, 25, 5000},
        {REVIEW_SCORE_MATE, 0, -6000}, {REVIEW_SCORE_MATE, -3, -5700}, {REVIEW_SCORE_MATE, -40, -5000}};
    for (const Case& c : cases) EXPECT_EQ(review_scaled_score(c.kind, c.score), c.want) << c.kind << " " << c.score;
    // The chance is a percentage with 50 for an equal position: 100 / (1 + exp(-0.0011 * 200)) is
    // 55.48, which leaves the other side 44.52.
    EXPECT_NEAR(100 - review_winning_chance(200), 44.52, 0.01);
}

// Both evaluations are turned to the mover's view with their mate signs:
// keeping a won position is never worse than throwing it away.
TEST(ReviewGrading, DecisivePositionsCompareInTheMoversView) {
    struct Case {
        const char* what;
        ReviewEval before, after;
        std::optional<std::uint32_t> want;
    };
    // The second evaluation is the opponent's, so its sign flips: mate(2) then mate(-5) means the
    // mover still mates, but in 5 instead of 2, and gets 92. Giving up the win gets 35, as with
    // cp(6000) then cp(6000), where the opponent is now the one winning. Both scores must lie
    // strictly beyond 5000 in size or be mates, otherwise there is no value.
    const Case cases[] = {
        {"mate in 3 then opponent mated in 2", mate(3), mate(-2), 100},
        {"mate in 1 then opponent mated now", mate(1), mate(0), 100},
        {"winning material kept", cp(6000), cp(-6000), 100},
        {"winning material thrown away", cp(6000), cp(6000), 35},
        {"mate in 2 let slip to mate in 5", mate(2), mate(-5), 92},
        {"mate lost to a big but finite edge", mate(4), cp(-5500), 35},
        {"lost position held as long as can be", mate(-3), mate(3), 100},
        {"lost, mate comes sooner", mate(-6), mate(1), 92},
        {"one side not decisive", cp(6000), cp(-3000), std::nullopt},
        {"5000 is not decisive", cp(5000), cp(-6000), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(review_decisive_accuracy(c.before, c.after), c.want) << c.what;
}

TEST(ReviewGrading, AccuracyFigureIsTheRoundedHarmonicMean) {
    // No graded moves gives 0, not a division by zero.
    EXPECT_EQ(review_accuracy_figure({}), 0);
    const std::uint32_t two[] = {100, 50};
    // 2 / (1/100 + 1/50) = 66.67, rounded to two decimals.
    EXPECT_DOUBLE_EQ(review_accuracy_figure(two), 66.67);
    const std::uint32_t three[] = {100, 100, 1};
    // One very bad move outweighs the good ones: 3 / (0.01 + 0.01 + 1) = 2.94, where a plain mean
    // would give 67.
    EXPECT_DOUBLE_EQ(review_accuracy_figure(three), 2.94);
}

TEST(ReviewExchange, FreeAndDefendedSquares) {
    auto hanging = core::parse_fen_position("4k4/9/9/9/r7R/9/9/9/9/3K5 b");
    ASSERT_TRUE(hanging);
    // The square is file then rank, with ranks counted from the top of the board as in the FEN, so
    // {8, 4} is the square that moves call i5.
    EXPECT_EQ(exchange_on_square(hanging->pieces, core::Side::Black, {8, 4}, 0, 9), 9);
    EXPECT_EQ(exchange_on_square(hanging->pieces, core::Side::Black, {8, 4}, 0, 0), 0);
    EXPECT_EQ(exchange_on_square(hanging->pieces, core::Side::Black, {8, 4}, 16, 9), 0);
    // The rook on i5 is covered by the one on i0: taking it loses the black rook.
    auto defended = core::parse_fen_position("4k4/9/9/9/r7R/9/9/9/9/3K4R b");
    ASSERT_TRUE(defended);
    // A losing capture gives 0, not a negative number, since Black is not forced to take.
    EXPECT_EQ(exchange_on_square(defended->pieces, core::Side::Black, {8, 4}, 0, 9), 0);
    // Nothing of Black reaches the square.
    EXPECT_EQ(exchange_on_square(defended->pieces, core::Side::Black, {7, 4}, 0, 9), 0);
}

TEST_F(ReviewChain, BestMoveKeepsFullMarks) {
    // The mover's score is 30 before and, with the sign of -30 turned, 30 after: nothing is lost.
    table.evals = {{0, cp(30, "h2e2")}, {1, cp(-30)}};
    auto r = run(kReviewStart, {"h2e2"});
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->moves.size(), 1u);
    const MoveReview& m = r->moves[0];
    EXPECT_EQ(m.ply, 1u);
    EXPECT_EQ(m.mover, core::Side::Red);
    EXPECT_EQ(m.status, MoveStatus::Graded);
    EXPECT_EQ(m.accuracy, 100u);
    EXPECT_EQ(m.klass, 1);
    EXPECT_TRUE(m.alternatives.empty());
    // Side 0 is Red and side 1 Black; classes is indexed by class number.
    EXPECT_EQ(r->sides[0].classes[1], 1u);
    EXPECT_EQ(r->sides[0].accuracy, 100);
    // A side without graded moves has figure 0.
    EXPECT_EQ(r->sides[1].graded_moves, 0u);
    EXPECT_EQ(r->sides[1].accuracy, 0);
}

TEST_F(ReviewChain, TheEnginesBestMoveIsClassOneWhateverItsLoss) {
    // The score falls from 0 to -100 for the mover, a loss of about 2.7 points of winning chance.
    // By loss alone that is an accuracy between 80 and 96, so the 100 below can come only from the
    // move matching the engine's best.
    table.evals = {{0, cp(0, "h2e2")}, {1, cp(100)}};
    auto r = run(kReviewStart, {"h2e2"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->moves[0].accuracy, 100u);
    EXPECT_EQ(r->moves[0].klass, 1);
}

TEST_F(ReviewChain, WeakMoveGetsThreeAlternativesTreeFirst) {
    // c3c4 carries a 1 here and is not among the alternatives expected below, although tree moves
    // come first.
    tree(kReviewStart, {{"b0c2", 0}, {"c3c4", 1}});
    books.opening_book = [](const std::string&) -> std::expected<std::vector<OpeningBookMove>, std::string> {
        // The played h2e2 is second of two and 5 under the best score of 10, which gives the rank,
        // count and below_best checked below.
        return std::vector<OpeningBookMove>{{"h0g2", 10, 1}, {"h2e2", 5, 0}};
    };
    std::vector<PvLine> lines = {{"h2e2", {}, 30, std::nullopt, 9},
                                 {"b0c2", {}, 25, std::nullopt, 9},
                                 {"g3g4", {}, 20, std::nullopt, 9},
                                 {"c3c4", {}, std::nullopt, 4, 9}};
    // b2e2 as best keeps h2e2 from getting full marks. It has no entry in lines and is not offered
    // as an alternative either.
    table.evals = {{0, cp(0, "b2e2", lines)}, {1, cp(200)}};
    auto r = run(kReviewStart, {"h2e2"});
    ASSERT_TRUE(r) << r.error();
    const MoveReview& m = r->moves[0];
    // Known to the opening book only with flag 0: graded like any move.
    EXPECT_EQ(m.status, MoveStatus::Graded);
    ASSERT_TRUE(m.book);
    EXPECT_EQ(m.book->rank, 2u);
    EXPECT_EQ(m.book->count, 2u);
    EXPECT_EQ(m.book->candidate.below_best, 5);
    EXPECT_FALSE(m.book->candidate.endorsed);
    // The chance drops from 50 to 44.52, a loss of 5.48 points. That gives 78, inside class 4.
    EXPECT_EQ(m.accuracy, 78u);
    EXPECT_EQ(m.klass, 4);
    const std::vector<Alternative> want = {{"b0c2", AltScoreKind::None, 0, AltSource::Tree},
                                           {"h0g2", AltScoreKind::None, 0, AltSource::Book},
                                           {"g3g4", AltScoreKind::Cp, 20, AltSource::Engine}};
    // One move from each source. The engine's h2e2 is skipped as the move played and its b0c2 as
    // already listed from the tree, so g3g4 is its first new one.
    EXPECT_EQ(m.alternatives, want);

    // With tree and book gone the engine's lines stand alone. The list may be shorter than three,
    // and a line with a mate count keeps it as a mate score.
    table.evals[0].lines = {{"h2e2", {}, 30, std::nullopt, 9}, {"c3c4", {}, std::nullopt, 4, 9}};
    trees.clear();
    books = {};
    r = run(kReviewStart, {"h2e2"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->moves[0].alternatives, (std::vector<Alternative>{{"c3c4", AltScoreKind::Mate, 4, AltSource::Engine}}));
}

TEST_F(ReviewChain, TreeAndBookMovesAreNotEvaluated) {
    tree(kReviewStart, {{"h2e2", 0}});
    ReviewBookSource xqb{BookFamily::Xqb, [](const std::string& fen) -> std::optional<std::vector<BookSourceRow>> {
                             // Knows just the position after h2e2, with Black to move; nullopt
                             // means the source has nothing on a position.
                             if (fen != "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b")
                                 return std::nullopt;
                             auto counts = [](std::string_view col) -> std::optional<std::int64_t> {
                                 if (col == "win") return 7;
                                 if (col == "draw") return 2;
                                 if (col == "lost") return 1;
                                 return std::nullopt;
                             };
                             return std::vector<BookSourceRow>{{"h9g7", counts}};
                         }};
    books.sources.push_back(xqb);
    // Positions 0 and 1 are left out on purpose: asking for either would fail the run. The third
    // move needs the scores before and after it, 2 and 3.
    table.evals = {{2, cp(10)}, {3, cp(5)}};
    auto r = run(kReviewStart, {"h2e2", "h9g7", "h0g2"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->moves[0].status, MoveStatus::Tree);
    EXPECT_EQ(r->moves[0].klass, std::nullopt);
    EXPECT_EQ(r->moves[0].accuracy, std::nullopt);
    EXPECT_EQ(r->moves[1].status, MoveStatus::Book);
    ASSERT_TRUE(r->moves[1].book);
    EXPECT_EQ(r->moves[1].book->candidate.counts, (BookCounts{7, 2, 1}));
    EXPECT_EQ(r->moves[2].status, MoveStatus::Graded);
    EXPECT_EQ(table.calls, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(r->sides[0].tree_moves, 1u);
    EXPECT_EQ(r->sides[0].graded_moves, 1u);
    EXPECT_EQ(r->sides[1].book_moves, 1u);
    EXPECT_EQ(r->sides[1].accuracy, 0);
    // Only evaluated positions are on the curve, from Red's side.
    ASSERT_EQ(r->curve.size(), 4u);
    EXPECT_FALSE(r->curve[0]);
    EXPECT_FALSE(r->curve[1]);
    ASSERT_TRUE(r->curve[2] && r->curve[3]);
    // The curve runs from -1 to 1. Position 2 has Red to move and keeps its sign; position 3 has
    // Black to move, so its score is negated.
    EXPECT_NEAR(*r->curve[2], 2 / (1 + std::exp(-0.011)) - 1, 1e-12);
    EXPECT_NEAR(*r->curve[3], -(2 / (1 + std::exp(-0.0055)) - 1), 1e-12);
}

TEST_F(ReviewChain, EachPositionIsAskedOnce) {
    table.evals = {{0, cp(10)}, {1, cp(-10)}, {2, cp(10)}, {3, cp(-10)}};
    auto r = run(kReviewStart, {"h2e2", "h9g7", "h0g2"});
    ASSERT_TRUE(r) << r.error();
    // The score after one move also serves as the score before the next: three moves need four
    // lookups, not six.
    EXPECT_EQ(table.calls, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(r->sides[0].accuracies.size(), 2u);
    EXPECT_EQ(r->sides[1].accuracies.size(), 1u);
}

TEST_F(ReviewChain, MatedPositionCountsAsMateZeroWithoutTheLookup) {
    // There is no entry for position 1. The chain must see for itself that Black has no legal
    // move.
    table.evals = {{0, mate(1, "a0a9")}};
    auto r = run(kMateInOne, {"a0a9"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(table.calls, (std::vector<std::size_t>{0}));
    EXPECT_EQ(r->moves[0].accuracy, 100u);
    EXPECT_EQ(r->moves[0].klass, 1);
    ASSERT_TRUE(r->curve[1]);
    EXPECT_GT(*r->curve[1], 0.99);  // Black is mated: Red's curve is at the top
}

TEST_F(ReviewChain, RookLeftForFreeIsASacrificeEvenAsBestMove) {
    // After i0i5 the mover stands at +10 with a rook that can be taken for nothing. Class 0
    // replaces class 1, while the accuracy stays at 100.
    table.evals = {{0, cp(0, "i0i5")}, {1, cp(-10)}};
    auto r = run(kHangingRook, {"i0i5"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->moves[0].klass, 0);
    EXPECT_EQ(r->moves[0].accuracy, 100u);
    EXPECT_EQ(r->sides[0].classes[0], 1u);

    // The same move with the opponent better afterwards is no sacrifice.
    table.evals[1] = cp(10);
    r = run(kHangingRook, {"i0i5"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->moves[0].klass, 1);
}

TEST_F(ReviewChain, FailuresEndTheRunWithTheirTexts) {
    // Position 1 has no score, yet the bad second move below is reported as such: moves are
    // validated before that position is asked for. The last case has a legal move and so does
    // reach the missing score.
    table.evals = {{0, cp(0)}};
    struct Case {
        std::string fen;
        std::vector<std::string> moves;
        std::string want;
    };
    const Case cases[] = {
        {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR", {}, "FEN: MissingSideToMove"},
        {kReviewStart, {"h2e"}, "Nước 1: h2e không hợp lệ."},
        {kReviewStart, {"h2e2", "a0a1"}, "Nước 2: a0a1 không hợp lệ."},  // a red piece on Black's turn
        {kReviewStart, {"a9a8"}, "Nước 1: a9a8 không hợp lệ."},
        {kReviewStart, {"a0a4"}, "Nước 1: a0a4 không hợp lệ."},  // through its own soldier
        {kReviewStart, {"e5e4"}, "Nước 1: e5e4 không hợp lệ."},  // empty square
        {kReviewStart, {"h2e2"}, "thiếu kết quả engine cho thế sau 1 nước"},
    };
    for (const Case& c : cases) {
        auto r = run(c.fen, c.moves);
        ASSERT_FALSE(r) << c.want;
        EXPECT_EQ(r.error(), c.want);
    }

    int asked = 0;
    // Lets two checks pass and cancels at the third. Every position has a score here, so
    // cancelling is the one thing that can end this run early.
    ReviewCancelCheck after_two = [&] { return ++asked > 2; };
    table.evals = {{0, cp(0)}, {1, cp(0)}, {2, cp(0)}};
    auto r = run_review_chain(ReviewGame{kReviewStart, {"h2e2", "h9g7"}, false}, trees, books, table.callable(),
                              after_two);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Đã hủy phân tích.");
}

}  // namespace
}  // namespace velqa::engine

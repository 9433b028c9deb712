// The review analysis from hand-made chain results: explanation lines, counters, turning
// points, advantage texts, engine lines and the opening label.
#include "velqa-app/study/review_view.hpp"

#include <gtest/gtest.h>

#include "velqa-engine/review.hpp"

namespace velqa::app {
namespace {

// Feeds hand-made chain results to the review analysis and checks the texts, counters and turning
// points it returns. chain_of gives each move of one fixed game a theory code, and the tests then
// adjust scores, candidates or the engine's best move. review_move_explanations runs first and
// builds the analysis; complete_review_analysis then fills in that same object with engine lines,
// suggestions and the opening label. Plies count from 1, so the move of ply n is at index n - 1,
// while advantages[n - 1] and advantages[n] are the scores before and after it.
constexpr const char* kStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
// Sixteen moves, so the helpers below accept plies 1 to 16 at most.
const std::vector<std::string> kGame = {"h2e2", "h9g7", "h0g2", "i9h9", "i0h0", "b9c7", "b0c2", "b7b3",
                                        "c3c4", "a9b9", "g3g4", "c6c5", "b2b6", "h7h3", "a0a1", "g6g5"};

// As the expected texts show, theory 0 is a move in the player's tree, 1 a move in the opening
// book, and 2 a move in neither.
ChainMove move(std::uint32_t ply, std::uint8_t theory) {
    ChainMove m;
    m.ply = ply;
    m.side = ply % 2 ? core::Side::Red : core::Side::Black;
    m.uci = kGame[ply - 1];
    m.theory = theory;
    return m;
}

ReviewChainResult chain_of(std::vector<std::uint8_t> theories) {
    ReviewChainResult r;
    for (std::size_t i = 0; i < theories.size(); ++i)
        r.moves.push_back(move(static_cast<std::uint32_t>(i + 1), theories[i]));
    // One score more than moves, for the position before the first. All are equal, so no move
    // costs anything and no turning point appears unless a test changes the scores.
    r.advantages.assign(theories.size() + 1, 0.0);
    return r;
}

TEST(ReviewAnalysis, TheoryLinesAndCounters) {
    // Red's moves: plies 1, 3, 5, 7, 9, ...; with the human as Red only they count.
    auto all_in = chain_of({0, 2, 1, 2, 0, 2, 1, 2, 0});
    // Red's codes are 0, 1, 0, 1, 0. Passing between tree and book is not leaving theory, and
    // Black's 2s are ignored.
    auto a = review_move_explanations(all_in, kStart, kGame, true);
    EXPECT_TRUE(a.lines.empty());
    EXPECT_TRUE(a.turning_points.empty());
    EXPECT_FALSE(a.left_theory);
    EXPECT_EQ(a.poor_book, 0u);

    auto tree_then_out = chain_of({0, 2, 0, 2, 0, 2, 0, 2, 2});  // ply 9 (move 5) leaves the tree
    a = review_move_explanations(tree_then_out, kStart, kGame, true);
    ASSERT_EQ(a.lines.size(), 1u);
    EXPECT_EQ(a.lines[0], "Nước 5 (" + a.moves[8].move_text + "): ra khỏi cây binh pháp của bạn.");
    EXPECT_EQ(a.left_theory, 5u);
    // The same exit at ply 9, but the text names the book, because Red's moves before it were book
    // moves.
    auto book_then_out = chain_of({1, 2, 1, 2, 1, 2, 1, 2, 2});
    a = review_move_explanations(book_then_out, kStart, kGame, true);
    EXPECT_EQ(a.lines,
              (std::vector<std::string>{"Nước 5 (" + a.moves[8].move_text + "): ra khỏi book khai cuộc của bạn."}));
    // Black's move 5 is ply 10.
    auto black = chain_of({2, 1, 2, 1, 2, 1, 2, 1, 2, 2});
    a = review_move_explanations(black, kStart, kGame, false);
    EXPECT_EQ(a.lines,
              (std::vector<std::string>{"Nước 5 (" + a.moves[9].move_text + "): ra khỏi book khai cuộc của bạn."}));

    auto first_out = chain_of({2, 2, 2});
    // A player who was never in theory cannot leave it, so there is no line.
    EXPECT_TRUE(review_move_explanations(first_out, kStart, kGame, true).lines.empty());

    // Out, back in, out again: two lines, the first move number kept; with no human side,
    // both sides' moves count.
    auto twice = chain_of({0, 0, 2, 2, 0, 0, 2});
    a = review_move_explanations(twice, kStart, kGame, std::nullopt);
    ASSERT_EQ(a.lines.size(), 2u);
    EXPECT_EQ(a.left_theory, 2u);  // ply 3
    EXPECT_TRUE(a.lines[1].starts_with("Nước 4 ("));

    auto poor = chain_of({1, 2, 2});
    poor.moves[2].has_book_data = true;
    // The move has left the book's good choices but still has a rank in it, so ply 3 gives two
    // lines: leaving the book, then the poor rank with its 35 points.
    poor.moves[2].book_rank = BookRank{35, false};
    a = review_move_explanations(poor, kStart, kGame, true);
    ASSERT_EQ(a.lines.size(), 2u);
    EXPECT_EQ(a.lines[1], "Nước 2 (" + a.moves[2].move_text +
                              "): book xếp hạng kém, kém nước tốt nhất của book 35 điểm (thang của book).");
    EXPECT_EQ(a.poor_book, 1u);
}

TEST(ReviewAnalysis, TurningPointsAreTheThreeCostliest) {
    auto r = chain_of(std::vector<std::uint8_t>(16, 2));
    // Red's moves lose at plies 7, 9, 3, 11, 15 by 0.30, 0.10, 0.30, 0.05, 0.20.
    const std::map<std::uint32_t, double> loss = {{7, 0.30}, {9, 0.10}, {3, 0.30}, {11, 0.05}, {15, 0.20}};
    double v = 0.5;
    // The running score goes from 0.5 to 0.2 at ply 3, -0.1 at ply 7, -0.2 at ply 9, -0.25 at ply
    // 11 and -0.45 at ply 15. Scores are from Red's side, so each drop is a loss for Red.
    for (std::uint32_t ply = 1; ply <= 16; ++ply) {
        if (auto it = loss.find(ply); it != loss.end()) v -= it->second;
        r.advantages[ply] = v;
    }
    auto a = review_move_explanations(r, kStart, kGame, true);
    // Chosen by cost, 0.30, 0.30 and 0.20, but listed in the order of play. The second half shows
    // this more clearly: 9, 11, 15 have losses of 0.10, 0.05 and 0.20.
    ASSERT_EQ(a.turning_points.size(), 3u);
    EXPECT_EQ(a.turning_points[0].ply, 3u);
    EXPECT_EQ(a.turning_points[1].ply, 7u);
    EXPECT_EQ(a.turning_points[2].ply, 15u);
    EXPECT_EQ(a.turning_points[1].path, std::vector<std::string>(kGame.begin(), kGame.begin() + 6));
    // Ply 7 is also in the full move list, but the path leading to it is filled in only on the
    // turning point's own copy.
    EXPECT_TRUE(a.moves[6].path.empty());
    EXPECT_EQ(a.moves.size(), 16u);

    // The engine's best move is never a turning point; nor a move without an advantage on a side.
    r.moves[2].engine_best = r.moves[2].uci;
    // This is the score before ply 7, so its loss can no longer be worked out. With ply 3 excluded
    // as well, the cheaper plies 9 and 11 move up.
    r.advantages[6].reset();
    a = review_move_explanations(r, kStart, kGame, true);
    std::vector<std::uint32_t> plies;
    for (const auto& t : a.turning_points) plies.push_back(t.ply);
    EXPECT_EQ(plies, (std::vector<std::uint32_t>{9, 11, 15}));
    EXPECT_EQ(a.moves[2].accepted, (std::vector<AcceptedAnswer>{{r.moves[2].uci, "engine"}}));
}

TEST(ReviewAnalysis, TextsCandidatesAndAccepted) {
    // A value that rounds to zero is shown with a plus, never as "-0.00".
    EXPECT_EQ(advantage_text(-0.004), "+0.00");
    EXPECT_EQ(advantage_text(0.345), "+0.35");
    EXPECT_EQ(advantage_text(-1.0), "-1.00");
    // Scores run from -1 to 1; one outside that range gets the same dash as a missing one.
    EXPECT_EQ(advantage_text(-1.2), "—");
    EXPECT_EQ(advantage_text(std::nullopt), "—");
    // Half a thousandth is rounded away from zero.
    EXPECT_EQ(advantage_thousandths(-0.0005), -1);

    auto r = chain_of({2, 2});
    r.advantages = {0.1, 0.25, -0.5};
    // The number is the source: 0 tree, 1 book, 2 engine. h9g7 comes from two sources, and b9c7 is
    // also the engine's best move, to check that accepted answers are not repeated.
    r.moves[1].candidates = {{"h9g7", 0}, {"b9c7", 1}, {"h9g7", 1}, {"c6c5", 2}};
    r.moves[1].engine_best = "b9c7";
    auto a = review_move_explanations(r, kStart, kGame, std::nullopt);
    const auto& m = a.moves[1];
    EXPECT_FALSE(m.mover_red);
    // Ply 2 is Black's, so Red's 0.25 is shown as -0.25 and -0.5 as +0.50. The curve below keeps
    // Red's view throughout.
    EXPECT_EQ(m.before_text, "-0.25");
    EXPECT_EQ(m.after_text, "+0.50");
    EXPECT_EQ(m.before_milli, -250);
    EXPECT_EQ(m.engine_moves, (std::vector<std::string>{"c6c5"}));
    // The first source gives the label, so h9g7 stays "cây" and b9c7 stays "book". c6c5, an engine
    // candidate that is not its best move, is not accepted.
    EXPECT_EQ(m.accepted, (std::vector<AcceptedAnswer>{{"h9g7", "cây"}, {"b9c7", "book"}}));
    ASSERT_EQ(m.candidates.size(), 4u);
    EXPECT_EQ(m.candidates[0].label, "cây");
    EXPECT_EQ(m.candidates[3].label, "engine");
    EXPECT_EQ(m.move_text, "Mã 8 tiến 7");
    EXPECT_EQ(a.curve, (std::vector<std::optional<std::int32_t>>{100, 250, -500}));
}

TEST(ReviewAnalysis, CompletionLinesAndOpeningLabel) {
    auto r = chain_of({2, 2, 2});
    std::vector<std::string> moves(kGame.begin(), kGame.begin() + 3);
    auto a = review_move_explanations(r, kStart, moves, true);
    std::map<std::uint64_t, SavedEval> answers;
    answers[0].lines.push_back({{"h2e2", "h9g7", "e2e9", "h0g2"}, 10, std::nullopt, 9});  // broken at its third move
    answers[1] = SavedEval{};                                                             // no line
    complete_review_analysis(a, answers, kStart, moves, true, true);
    EXPECT_EQ(a.ply_lines[0], (std::vector<std::string>{"h2e2", "h9g7", "e2e9", "h0g2"}));
    // The raw line keeps all four moves, but the text stops before the one that cannot be played.
    EXPECT_EQ(a.moves[0].line_texts.size(), 2u);
    EXPECT_TRUE(a.ply_lines[1].empty());
    EXPECT_TRUE(a.moves[1].line_texts.empty());
    // There is no entry at all for key 2, which counts the same as an answer without a line.
    EXPECT_TRUE(a.ply_lines[2].empty());
    EXPECT_TRUE(a.stale);
    ASSERT_TRUE(a.opening_label);
    EXPECT_TRUE(a.opening_label->ends_with(" — máy tự nhận theo ECCO 2004; bạn cầm Đỏ")) << *a.opening_label;
    EXPECT_NE(a.opening_label->find(" · "), std::string::npos);

    complete_review_analysis(a, answers, "4k4/9/9/9/9/9/9/9/9/4K4 w", {}, std::nullopt, false);
    // The label from the first call must not survive a second one that finds no opening.
    EXPECT_FALSE(a.opening_label);
}

TEST(ReviewAnalysis, TheSuggestionIsTheFirstMoveOfItsLine) {
    // The stored best move and the first line disagree: the line wins, in the accepted
    // answers (the drill) as in the suggestion text.
    engine::ReviewResult result;
    for (std::uint32_t ply = 1; ply <= 3; ++ply) {
        engine::MoveReview m;
        m.ply = ply;
        m.mover = ply % 2 ? core::Side::Red : core::Side::Black;
        m.played = kGame[ply - 1];
        m.status = ply == 1 ? engine::MoveStatus::Tree : engine::MoveStatus::Graded;
        result.moves.push_back(m);
    }
    // Only ply 3 changes the score, from 0.0 to -0.4, so Red's second move is the only costly one.
    result.curve = {0.0, 0.0, 0.0, -0.4};
    std::map<std::uint64_t, SavedEval> answers;
    answers[1].best = "b9c7";
    answers[1].lines.push_back({{"h9g7", "h0g2"}, 10, std::nullopt, 12});
    answers[2].best = "h0g2";  // the move played; the line says otherwise
    answers[2].lines.push_back({{"b0c2", "i9h9"}, 10, std::nullopt, 12});
    // engine_best is taken from the first move of the first line: h9g7 for ply 2, not the stored
    // b9c7.
    const ReviewChainResult chain = map_review_chain(result, answers);
    EXPECT_EQ(chain.moves[1].engine_best, "h9g7");
    std::vector<std::string> moves(kGame.begin(), kGame.begin() + 3);
    ReviewAnalysis a = review_move_explanations(chain, kStart, moves, true);
    complete_review_analysis(a, answers, kStart, moves, true, false);
    for (std::size_t i : {1u, 2u}) {
        ASSERT_FALSE(a.moves[i].line_texts.empty());
        EXPECT_EQ(a.moves[i].best_text, a.moves[i].line_texts.front());
    }
    EXPECT_EQ(a.moves[1].accepted.back().uci, "h9g7");
    // Ply 3 lost 0.4 and is no engine move: a turning point, marked on the move too.
    ASSERT_EQ(a.turning_points.size(), 1u);
    EXPECT_TRUE(a.turning_points[0].turning_point);
    EXPECT_TRUE(a.moves[2].turning_point);
    EXPECT_FALSE(a.moves[1].turning_point);
    // Turning points are copies of the moves, so the completion has to write the suggestion to
    // both lists.
    EXPECT_EQ(a.turning_points[0].best_text, a.moves[2].line_texts.front());
}

TEST(ReviewAnalysis, ATreeMoveSuggestsItsAcceptedAnswer) {
    auto r = chain_of({0, 2});
    r.moves[0].candidates = {{"h2e2", 0}};
    auto a = review_move_explanations(r, kStart, {kGame.begin(), kGame.begin() + 2}, true);
    // With no engine answers, ply 1 can take its suggestion only from its accepted tree move h2e2.
    // Ply 2 has neither a candidate nor a line, so it gets none.
    complete_review_analysis(a, {}, kStart, {kGame.begin(), kGame.begin() + 2}, true, false);
    EXPECT_EQ(a.moves[0].best_text, "Pháo 2 bình 5");  // no engine line at a tree move
    EXPECT_FALSE(a.moves[1].best_text);
}

}  // namespace
}  // namespace velqa::app

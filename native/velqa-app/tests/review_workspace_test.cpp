// The review board driven by scripted inputs: walking the game, autoplay, phases, engine
// lines, retry sequences with their exercises and grades, selection, the revealed answer and
// the scene's highlights.
#include "velqa-app/study/review_workspace.hpp"

#include <gtest/gtest.h>

#include "book_fixtures.hpp"

namespace velqa::app {
namespace {

using namespace testing;
using K = ReviewInputKind;

// 22 moves: the four horses out and back, five and a half times.
std::vector<std::string> horse_dance() {
    const char* cycle[] = {"h0g2", "h9g7", "g2h0", "g7h9"};
    std::vector<std::string> out;
    for (int i = 0; i < 22; ++i) out.push_back(cycle[i % 4]);
    return out;
}

struct Board {
    ReviewSession screen;
    FileLibrary lib;
    // `human_red`: a game against the engine, the person playing Red when true.
    explicit Board(std::optional<bool> human_red = std::nullopt) {
        record::Session game;
        game.settings.vs_ai = human_red.has_value();
        game.settings.human_red = human_red.value_or(true);
        game.record.start_fen = kStartFen;
        game.record.root.id = record::node_id_from_number(0);
        record::RecordNode* at = &game.record.root;
        std::uint64_t n = 1;
        for (const auto& m : horse_dance()) {
            record::RecordNode c;
            c.id = record::node_id_from_number(n++);
            c.move_uci = m;
            at->children.push_back(std::move(c));
            at = &at->children.back();
        }
        game.current = at->id;
        start_review_screen(screen, lib.dir / "data", game, {}, *lib);
        EXPECT_TRUE(screen.workspace);
        // Turning points at move indexes 4 and 12 (plies 5 and 13), where b0c2 was better.
        ReviewAnalysis a;
        for (std::uint32_t i = 0; i < 22; ++i) {
            MoveReview m;
            m.ply = i + 1;
            m.mover_red = i % 2 == 0;
            m.move_text = horse_dance()[i];
            if (i == 4 || i == 12) {
                m.accepted = {{"b0c2", "engine"}, {"c3c4", "book"}};
                a.turning_points.push_back(m);
            }
            a.moves.push_back(m);
            a.ply_lines.push_back(i == 0 ? std::vector<std::string>{"h2e2", "h9g7", "h0g2"}
                                         : std::vector<std::string>{});
        }
        screen.analysis = a;
    }
    ReviewWorkspace& ws() { return *screen.workspace; }
    void in(K kind, std::int64_t value = 0, std::uint8_t file = 0, std::uint8_t rank = 0) {
        review_board_input(screen, {kind, value, file, rank});
    }
};

// A game played against the engine is reviewed from the player's side; a game between two
// people from neither.
TEST(ReviewBoard, TheBoardFacesThePlayer) {
    const struct {
        std::optional<bool> human_red;
        std::uint8_t view_side;
    } cases[] = {{true, 0}, {false, 1}, {std::nullopt, 2}};
    for (const auto& c : cases) {
        Board b(c.human_red);
        const auto scene = review_board_scene(b.screen);
        ASSERT_TRUE(scene);
        EXPECT_EQ(scene->view_side, c.view_side) << c.human_red.value_or(true);
    }
}

TEST(ReviewBoard, WalkingAutoplayPhasesAndLines) {
    Board b;
    b.in(K::Step, -1);
    EXPECT_EQ(b.ws().ply, 0u);
    b.in(K::GoToEnd);
    EXPECT_EQ(b.ws().ply, 22u);
    b.in(K::Step, 1);
    EXPECT_EQ(b.ws().ply, 22u);
    EXPECT_FALSE(b.screen.board_status);

    b.in(K::TogglePlay);  // at the last ply: from the start, playing
    EXPECT_EQ(b.ws().ply, 0u);
    EXPECT_TRUE(b.ws().autoplay);
    b.in(K::Tick);
    EXPECT_EQ(b.ws().ply, 1u);
    b.in(K::GoToPly, 21);
    EXPECT_FALSE(b.ws().autoplay);  // any other input stops it
    b.in(K::TogglePlay);
    b.in(K::Tick);
    EXPECT_EQ(b.ws().ply, 22u);
    EXPECT_FALSE(b.ws().autoplay);  // the last ply stops the playing
    b.in(K::Tick);
    EXPECT_EQ(b.ws().ply, 22u);

    const auto before = b.ws().world.pieces;
    b.in(K::SelectPhase, static_cast<std::int64_t>(GamePhase::End));  // the game never gets there
    EXPECT_EQ(b.screen.board_status, "Ván này chưa có giai đoạn đã chọn.");
    EXPECT_EQ(b.ws().world.pieces, before);
    b.in(K::SelectPhase, static_cast<std::int64_t>(GamePhase::Opening));
    EXPECT_FALSE(b.screen.board_status);
    EXPECT_EQ(b.ws().mode, 1);
    EXPECT_EQ(b.ws().ply, 0u);

    b.in(K::ShowLine, 2);  // the engine's line at the start, two moves in
    EXPECT_EQ(b.ws().view, 1);
    EXPECT_EQ(b.ws().step, 2u);
    b.in(K::Step, 5);
    EXPECT_EQ(b.ws().step, 3u);  // saturates at the line's length
    b.in(K::GoToPly, 3);
    b.in(K::ShowLine, 4);  // an empty entry: the position itself
    EXPECT_FALSE(b.screen.board_status);
    EXPECT_EQ(b.ws().view, 1);
    EXPECT_EQ(b.ws().step, 0u);
    b.in(K::GoToEnd);
    b.in(K::ShowLine, 1);
    EXPECT_EQ(b.screen.board_status, "Chưa có phương án ở thế này.");
}

TEST(ReviewBoard, RetrySequencesAndGrades) {
    Board b;
    b.in(K::GoToPly, 8);
    b.in(K::SetMode, 2);
    ASSERT_FALSE(b.screen.board_status) << *b.screen.board_status;
    EXPECT_EQ(b.ws().retry_plies, (std::vector<std::uint32_t>{4, 12}));
    EXPECT_EQ(b.ws().ply, 12u);
    ASSERT_TRUE(b.ws().exercise);
    EXPECT_EQ(b.ws().exercise->remaining, 0u);
    b.in(K::GoToPly, 20);
    EXPECT_EQ(b.ws().mode, 0);
    b.in(K::SetMode, 2);
    EXPECT_EQ(b.ws().ply, 4u);
    EXPECT_EQ(b.ws().exercise->remaining, 1u);
    EXPECT_TRUE(b.ws().exercise->card.id.starts_with(mistake_drill_card_id(b.screen.review.game_key)));

    // A wrong try at index 4: a score request; leaving it queues grade 1.
    b.in(K::SelectSquare, 0, 1, 9);  // the horse on b0 (file b, rank 9 from Black's side)
    ASSERT_TRUE(b.ws().chosen_piece);
    b.in(K::SelectSquare, 0, 0, 7);  // b0a2
    ASSERT_TRUE(b.ws().chosen_move);
    b.in(K::PlayChosenMove);
    ASSERT_TRUE(b.ws().pending_request);
    EXPECT_EQ(b.ws().pending_request->moves.back(), "b0a2");
    EXPECT_EQ(b.ws().exercise->status, ExerciseStatus::Scoring);
    b.in(K::NextRetry);  // ignored while scoring
    EXPECT_EQ(b.ws().ply, 4u);
    // The shell sends the request; the engine's answer comes back as the exercise's verdict.
    b.screen.review.pending_verdict = b.ws().generation;
    EngineReply reply;
    reply.lines.push_back({"", {"h9g7"}, 35, std::nullopt, 6});
    review_screen_on_engine_eval(b.screen, reply);
    EXPECT_EQ(b.ws().exercise->status, ExerciseStatus::Judged);
    ASSERT_EQ(b.ws().exercise->tried.size(), 1u);
    EXPECT_TRUE(b.ws().exercise->tried[0].find(" — ưu thế sau nước ") != std::string::npos);
    b.in(K::NextRetry);
    EXPECT_EQ(b.ws().ply, 12u);
    ASSERT_EQ(b.ws().pending_grades.size(), 1u);
    EXPECT_EQ(b.ws().pending_grades.front().grade, 1);
    b.in(K::NextRetry);  // the last position, untouched: the sequence ends, nothing queued
    EXPECT_TRUE(b.ws().sequence_done);
    EXPECT_FALSE(b.ws().exercise);
    EXPECT_EQ(b.ws().pending_grades.size(), 1u);
    EXPECT_EQ(b.ws().passed, 2u);
    EXPECT_EQ(b.ws().skipped, 1u);
    const auto generation = b.ws().generation;
    b.in(K::NextRetry);  // ignored after the end
    EXPECT_EQ(b.ws().generation, generation);

    Board empty;
    empty.screen.analysis->turning_points.clear();
    empty.in(K::SetMode, 2);
    EXPECT_EQ(empty.screen.board_status,
              "Chưa thấy nước nào có phương án tốt hơn để chơi lại. Chọn một nước rồi bấm \"Chơi lại từ thế này\" để "
              "luyện lại thế đó.");
    empty.screen.analysis = ReviewAnalysis{};
    empty.in(K::SetMode, 2);
    EXPECT_EQ(empty.screen.board_status, "Chưa có phương án để chơi lại. Hãy chờ phân tích hoàn tất.");
}

TEST(ReviewBoard, TodaysDrillPass) {
    // Two cards of the deck and one id no longer in it: the pass plays the two, a wrong try is
    // scored and graded 1 when the next card replaces it, a right first answer gives 3.
    auto deck = std::make_shared<DrillDeck>();
    auto card = [](std::string id, std::vector<std::string> path, std::string answer) {
        DrillCard c;
        c.id = id;
        c.root_fen = kStartFen;
        c.path = std::move(path);
        c.accepted = {{std::move(answer), "engine"}};
        return c;
    };
    deck->cards["a"] = card("a", {"h2e2"}, "h9g7");
    deck->cards["b"] = card("b", {}, "b2e2");
    ReviewSession screen;
    auto made = start_drill_pass(deck, {"a", "gone", "b"});
    ASSERT_TRUE(made) << made.error();
    screen.workspace = std::move(*made);
    ReviewWorkspace& ws = *screen.workspace;
    auto in = [&](K kind, std::int64_t v = 0, std::uint8_t f = 0, std::uint8_t r = 0) {
        review_board_input(screen, {kind, v, f, r});
    };
    EXPECT_EQ(ws.mode, 2);
    EXPECT_EQ(ws.drill_total, 3u);
    EXPECT_EQ(ws.exercise->card.id, "a");
    EXPECT_EQ(ws.world.side_to_move, core::Side::Black);
    EXPECT_EQ(ws.world.pieces, ws.exercise->pieces);
    in(K::SetMode, 0);  // nothing of a game to go back to
    in(K::GoToPly, 3);
    EXPECT_EQ(ws.mode, 2);
    EXPECT_FALSE(screen.board_status);

    in(K::SelectSquare, 0, 1, 0);  // Black's horse on b9
    in(K::SelectSquare, 0, 0, 2);  // b9a7
    in(K::PlayChosenMove);
    ASSERT_TRUE(ws.pending_request);
    screen.review.pending_verdict = ws.generation;
    EngineReply reply;
    reply.lines.push_back({"", {"h0g2"}, 35, std::nullopt, 6});
    review_screen_on_engine_eval(screen, reply);
    EXPECT_EQ(ws.exercise->status, ExerciseStatus::Judged);
    in(K::RetryHere);  // back to the card's position to try again
    EXPECT_EQ(ws.exercise->status, ExerciseStatus::Waiting);
    EXPECT_EQ(ws.world.pieces, ws.exercise->pieces);
    in(K::NextRetry);
    ASSERT_EQ(ws.pending_grades.size(), 1u);
    EXPECT_EQ(ws.pending_grades.front(), (PendingGrade{"a", 1}));
    ASSERT_TRUE(ws.exercise);
    EXPECT_EQ(ws.exercise->card.id, "b");
    EXPECT_EQ(ws.retry_index, 2u);
    in(K::SelectSquare, 0, 1, 7);  // Red's cannon on b2
    in(K::SelectSquare, 0, 4, 7);
    in(K::PlayChosenMove);
    EXPECT_EQ(ws.exercise->status, ExerciseStatus::Correct);
    in(K::NextRetry);
    EXPECT_TRUE(ws.sequence_done);
    EXPECT_EQ(ws.passed, 2u);
    ASSERT_EQ(ws.pending_grades.size(), 2u);
    EXPECT_EQ(ws.pending_grades.back(), (PendingGrade{"b", 3}));
    in(K::Redraw);  // nothing left on the board to redraw: no fault

    EXPECT_FALSE(start_drill_pass(deck, {"gone"}));
    EXPECT_FALSE(start_drill_pass(nullptr, {"a"}));
}

TEST(ReviewBoard, SelectionRevealAndScene) {
    Board b;
    b.in(K::GoToPly, 4);
    b.in(K::RetryHere);
    ASSERT_TRUE(b.ws().exercise);
    b.in(K::SelectSquare, 0, 4, 4);  // an empty square, nothing chosen: nothing happens
    EXPECT_FALSE(b.ws().notice);
    b.in(K::SelectSquare, 0, 1, 9);
    auto scene = review_workspace_scene(b.ws());
    const auto horse = *b.ws().chosen_piece;
    ASSERT_FALSE(scene.marks.empty());
    EXPECT_EQ(scene.marks[0], world::BoardMark(world::SelectedMark{horse}));
    const auto destinations = std::count_if(scene.marks.begin(), scene.marks.end(), [](const world::BoardMark& m) {
        return std::holds_alternative<world::DestinationMark>(m);
    });
    EXPECT_EQ(destinations, 2);      // a2 and c2
    b.in(K::SelectSquare, 0, 4, 4);  // unreachable for the horse
    EXPECT_EQ(b.ws().notice, "Nước đi không hợp lệ. Chọn một điểm sáng.");

    b.in(K::RevealAnswer);
    EXPECT_EQ(b.ws().answer, "c3c4");  // the book's answer is preferred to the engine's
    EXPECT_TRUE(b.ws().exercise->revealed);
    scene = review_workspace_scene(b.ws());
    ASSERT_EQ(scene.marks.size(), 2u);
    EXPECT_EQ(scene.marks[1], world::BoardMark(world::FlatArrowMark{{2, 6}, {2, 5}, kAnswerArrowColour}));
    b.in(K::SelectSquare, 0, 1, 9);
    b.in(K::SelectSquare, 0, 2, 7);
    scene = review_workspace_scene(b.ws());
    EXPECT_TRUE(std::any_of(scene.marks.begin(), scene.marks.end(), [](const world::BoardMark& m) {
        return std::holds_alternative<world::FlatArrowMark>(m);
    }));  // the arrow stays until the move is played
    b.in(K::PlayChosenMove);
    EXPECT_EQ(b.ws().exercise->status, ExerciseStatus::Correct);
    EXPECT_EQ(b.ws().exercise->grade, 2);  // right after revealing
    EXPECT_FALSE(b.ws().answer);
    EXPECT_FALSE(b.ws().pending_request);
    EXPECT_TRUE(review_board_scene(b.screen));

    // Scoring again: the answers and the analysis go, the board goes back to the whole game.
    b.screen.review.run->answers[0] = SavedEval{};
    b.screen.review.run->answers_stale = true;
    b.screen.review.status = "x";
    b.screen.review.status_is_error = true;
    review_board_refresh(b.screen);
    EXPECT_TRUE(b.screen.review.run->answers.empty());
    EXPECT_FALSE(b.screen.review.run->answers_stale);
    EXPECT_FALSE(b.screen.analysis);
    EXPECT_FALSE(b.screen.review.status || b.screen.review.status_is_error);
    EXPECT_EQ(b.ws().mode, 0);
    EXPECT_FALSE(b.ws().exercise);
    EXPECT_FALSE(review_board_scene(ReviewSession{}));
}

}  // namespace
}  // namespace velqa::app

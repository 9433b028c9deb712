// The review board: the reviewed game shown position by position, played automatically,
// jumped to a phase, the engine's line stepped through, and retry sequences in which the user
// replays the positions of their turning points as drill exercises. The screen turns clicks
// into ReviewInput values; the shell sends the score requests and grades the exercises the
// workspace leaves for it. Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velqa-app/study/drill.hpp"
#include "velqa-app/study/game_review.hpp"
#include "velqa-app/study/review_view.hpp"
#include "velqa-world/piece_scene.hpp"
#include "velqa-world/world.hpp"

namespace velqa::app {

struct ReviewWorkspace {
    std::uint8_t view = 0;  // 0 the position at `ply`; 1 a line from it, `step` moves played
    std::uint32_t step = 0;
    world::BoardWorld world;
    std::deque<PendingGrade> pending_grades;
    std::optional<RetryScoreRequest> pending_request;
    std::optional<DrillExercise> exercise;
    std::string game_key;
    std::vector<std::uint32_t> retry_plies;
    std::size_t retry_index = 0;
    std::optional<std::string> answer;
    std::optional<std::string> notice;
    std::shared_ptr<const ReviewGameLine> line;
    std::uint32_t ply = 0;
    std::uint32_t passed = 0, skipped = 0;
    std::uint64_t generation = 0;
    std::optional<core::Move> chosen_move;
    std::optional<std::uint8_t> chosen_piece;
    bool autoplay = false;
    bool sequence_done = false;
    bool played_ok = false;
    std::uint8_t mode = 0;  // 0 whole game, 1 one phase, 2 retry
    GamePhase phase = GamePhase::Opening;
    // Today's drill pass (no game): the deck the cards come from, those still to come, how many
    // the pass held.
    std::shared_ptr<const DrillDeck> drill_deck;
    std::deque<std::string> drill_queue;
    std::uint32_t drill_total = 0;
    bool drill_pass() const { return drill_deck != nullptr; }
};

enum class ReviewInputKind : std::uint8_t {
    SetMode,
    SelectPhase,
    GoToPly,
    Step,
    GoToStart,
    GoToEnd,
    TogglePlay,
    Tick,
    ShowLine,
    Redraw,
    RetrySequence,
    RetryHere,
    NextRetry,
    RevealAnswer,
    PlayChosenMove,
    SelectSquare
};
struct ReviewInput {
    ReviewInputKind kind = ReviewInputKind::Redraw;
    std::int64_t value = 0;  // mode, ply, step, delta or phase
    std::uint8_t file = 0, rank = 0;
    friend bool operator==(const ReviewInput&, const ReviewInput&) = default;
};

// What the review screen asked of its board in one frame: the inputs in the order the
// controls were drawn and the keys read, a click on the board, leave, review again.
struct ReviewScreenOutput {
    std::vector<ReviewInput> inputs;
    std::optional<std::array<float, 2>> click;  // in points
    bool close = false;
    bool reset = false;
    bool empty() const { return inputs.empty() && !click && !close && !reset; }
};

// One game's review: the engine review, its board and its analysis.
struct ReviewSession {
    ReviewState review;
    std::optional<ReviewWorkspace> workspace;
    std::optional<ReviewAnalysis> analysis;
    std::optional<std::string> board_status;  // the last input's error
};

// A workspace at the start of the reviewed game (made by the review's start).
ReviewWorkspace new_review_workspace(std::shared_ptr<const ReviewGameLine> line, std::string game_key);
// start_game_review, then the board at the start of the game when the game replayed.
void start_review_screen(ReviewSession& screen, const std::filesystem::path& data_dir, const record::Session& game,
                         std::span<const OpeningTree> trees, tsb::TsbLibrary& library,
                         std::vector<const tsb::BookHandle*> private_books = {});

void review_board_input(ReviewSession& screen, const ReviewInput& input);
// Every engine answer meant for the review screen: the drill exercise's when a verdict is
// pending, else the review's.
void review_screen_on_engine_eval(ReviewSession& screen, const EngineReply& reply);
void review_board_refresh(ReviewSession& screen);
std::expected<void, std::string> review_workspace_step(ReviewWorkspace& ws, const ReviewInput& input,
                                                       const ReviewAnalysis& analysis);
// A workspace that plays the queue's cards one after another in the quiz; an error when no
// card of the queue is in the deck or plays out.
std::expected<ReviewWorkspace, std::string> start_drill_pass(std::shared_ptr<const DrillDeck> deck,
                                                             std::deque<std::string> queue);
void review_jump_to_first_turning_point(ReviewWorkspace& ws, const std::vector<MoveReview>& turning_points);
std::expected<void, std::string> review_go_to_ply(ReviewWorkspace& ws, std::uint32_t ply);
std::expected<void, std::string> show_review_line(ReviewWorkspace& ws, std::uint32_t step,
                                                  const std::vector<std::vector<std::string>>& ply_lines);
std::expected<void, std::string> start_retry_sequence(ReviewWorkspace& ws, const ReviewAnalysis& analysis,
                                                      bool include_current);
std::expected<void, std::string> start_retry_at(ReviewWorkspace& ws, const std::vector<MoveReview>& moves,
                                                std::uint32_t index);
void retire_retry_exercise(ReviewWorkspace& ws);
std::optional<std::string> reveal_retry_answer(DrillExercise& exercise);
std::expected<void, std::string> review_board_from_fen(ReviewWorkspace& ws, std::string_view fen);

inline constexpr world::MarkColour kAnswerArrowColour = {0.82f, 0.70f, 0.40f};
std::optional<world::PieceScene> review_board_scene(const ReviewSession& screen);
world::PieceScene review_workspace_scene(const ReviewWorkspace& ws);

}  // namespace velqa::app

// Drills: positions where the user must find a good move, made from the turning points of
// reviewed games (or from lessons), kept in learn-drills.json and scheduled in the
// spaced-repetition store under the same ids; played as exercises whose wrong tries the
// engine scores and describes. Also the weakness profile learn-profile.json: one summary per
// reviewed game and the overview built from them. Main thread.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velqa-app/study/game_review.hpp"
#include "velqa-app/study/review_view.hpp"
#include "velqa-app/study/srs.hpp"

namespace velqa::app {

struct Accepted {
    std::string uci;
    std::string source;  // "cây", "bài", "book", "engine", ...
    friend bool operator==(const Accepted&, const Accepted&) = default;
};
struct Video {
    std::string item_id;
    std::uint64_t from_ms = 0, to_ms = 0;
    friend bool operator==(const Video&, const Video&) = default;
};
struct DrillCard {
    std::string id;
    std::string title;
    std::string root_fen;
    std::vector<std::string> path;
    bool mover_red = true;
    std::vector<Accepted> accepted;
    std::optional<std::string> played;
    std::optional<std::int32_t> before_milli;
    std::optional<Video> video;
    friend bool operator==(const DrillCard&, const DrillCard&) = default;
};
struct DrillDeck {
    std::map<std::string, DrillCard> cards;
    friend bool operator==(const DrillDeck&, const DrillDeck&) = default;
};

enum class ExerciseStatus : std::uint8_t { Waiting, Scoring, Judged, Correct, PlayOn };
struct DrillExercise {
    ExerciseStatus status = ExerciseStatus::Waiting;
    std::string status_text;  // Scoring: the move being scored; Correct: the answer's source
    DrillCard card;
    std::vector<core::Piece> pieces;
    std::vector<std::string> tried;
    std::uint32_t remaining = 0;
    core::Side side_to_move = core::Side::Red;
    bool had_wrong = false;
    bool revealed = false;
    bool graded = false;
    std::uint8_t grade = 0;  // 0 none, else 1..3
};
struct PendingGrade {
    std::string card_id;
    std::uint8_t grade = 0;
    friend bool operator==(const PendingGrade&, const PendingGrade&) = default;
};

// A deep copy (texts, path, accepted answers, video).
DrillCard clone_drill_card(const DrillCard& card);

// "mistake:{first 16 hex digits of SHA-256 of the game key}:".
std::string mistake_drill_card_id(std::string_view game_key);
std::optional<DrillCard> make_mistake_drill_card(std::string_view game_key, std::string_view start_fen,
                                                 const MoveReview& turning_point);
// The cards of a reviewed game's turning points into the deck and the schedule; the game's
// earlier cards that are no longer turning points are retired in the schedule.
void add_review_drill_cards(DrillDeck& deck, SrsStore& srs, std::string_view game_key, std::string_view start_fen,
                            const ReviewAnalysis& analysis);

std::optional<DrillExercise> drill_card_position(DrillCard card, std::uint32_t remaining);
std::optional<DrillExercise> next_queued_drill(std::deque<std::string>& queue, const DrillDeck& deck);
// Today's drill pass: the deck's cards due at `now`, earliest first (more mistakes first between
// equal times), then at most 10 cards never reviewed, in id order. Retired cards and cards of
// the schedule that are not in the deck (trainer moves) take no part, nor those `counts` refuses.
inline constexpr std::size_t kDrillPassNewCards = 10;
std::deque<std::string> drill_review_queue(const SrsStore& srs, const DrillDeck& deck, std::int64_t now,
                                           const std::function<bool(std::string_view id)>& counts = {});

struct RetryNotApplicable {};
struct RetryRight {};
struct RetryScoreRequest {
    std::string fen;
    std::vector<std::string> moves;
};
using RetryVerdict = std::variant<RetryNotApplicable, RetryRight, RetryScoreRequest>;
RetryVerdict retry_check_move(DrillExercise& exercise, const std::vector<std::string>& played);
// The grade an exercise leaves with when it is replaced, closed or left.
std::optional<PendingGrade> finish_exercise_grade(DrillExercise& exercise);
// 0 for "cây" and "bài", 1 for "book", 2 for anything else.
int accepted_source_rank(std::string_view source);
std::optional<Accepted> preferred_answer(const DrillCard& card);

// --- verdicts and the panel ----------------------------------------------------------------

// The verdict word of a try that is no accepted answer, from what it lost of the mover's
// expectation before the move (thousandths); without that value it only says so.
std::string_view swing_verdict(std::optional<std::int32_t> before_milli, std::int32_t after_milli);
void format_eval_swing_text(DrillExercise& exercise, std::optional<std::int32_t> milli);
std::string move_display_text(std::span<const core::Piece> pieces, core::Side side, std::string_view uci);

enum class ExerciseActionKind : std::uint8_t { WatchVideo, Retry, ShowAccepted, ContinueFromMove, NextCard };
struct ExerciseAction {
    ExerciseActionKind kind = ExerciseActionKind::NextCard;
    std::string item_id, second;  // WatchVideo
    std::uint64_t from_ms = 0, to_ms = 0;
    friend bool operator==(const ExerciseAction&, const ExerciseAction&) = default;
};
struct ExercisePanel {
    std::vector<std::string> headline;
    std::string section_title;
    std::string section_body;
    std::vector<ExerciseAction> actions;
};
ExercisePanel retry_panel_text(const DrillExercise& exercise);

// The exercise branch of review_on_engine_eval: takes the pending verdict and, when the
// workspace is still at the recorded generation, scores the try.
void drill_on_engine_eval(ReviewState& state, DrillExercise* exercise, std::uint64_t workspace_generation,
                          const EngineReply& reply);

// --- the deck file -------------------------------------------------------------------------

std::string write_drill_deck_json(const DrillDeck& deck);
std::expected<DrillDeck, std::string> read_drill_deck_json(std::string_view text);
struct LoadedDrillDeck {
    DrillDeck deck;
    StoreLoadState state = base::StateLoaded{};
    std::optional<std::string> notice;
};
LoadedDrillDeck load_drill_deck(const std::filesystem::path& data_dir);
std::expected<void, std::string> save_drill_deck(const DrillDeck& deck, StoreLoadState& state,
                                                 const std::filesystem::path& data_dir,
                                                 std::uint64_t stamp = base::state_file_stamp_now());

// --- the weakness profile ------------------------------------------------------------------

struct GameSummary {
    std::int64_t day = 0;
    std::string opening;
    std::optional<std::string> ecco;
    std::optional<bool> human_red;
    std::optional<std::uint32_t> left_theory;
    std::uint32_t poor_book = 0;
    std::optional<std::int8_t> result;
    std::vector<GamePhase> moments;
    friend bool operator==(const GameSummary&, const GameSummary&) = default;
};
struct Profile {
    std::map<std::string, GameSummary> games;  // by the first 16 hex digits of SHA-256 of the game key
    friend bool operator==(const Profile&, const Profile&) = default;
};

GameSummary make_game_summary(const ReviewAnalysis& analysis, std::string_view start_fen,
                              const std::vector<std::string>& moves, std::optional<bool> human_red,
                              std::optional<std::int8_t> result, std::int64_t unix_seconds);
void add_game_summary(Profile& profile, std::string_view game_key, GameSummary summary);

// The shell's pass once a reviewed game's analysis is ready: its drill cards into the deck
// and the schedule, its summary into the profile.
void add_reviewed_game(DrillDeck& deck, SrsStore& srs, Profile& profile, const ReviewState& review,
                       const ReviewAnalysis& analysis, std::int64_t unix_seconds);
// The study files in their order: the drill deck, the schedule, the profile. Each is tried
// even after a failure; the first failure's message is returned. `stamp` (state_file_stamp)
// names the copies of corrupt old files.
struct StudyFiles {
    DrillDeck& deck;
    StoreLoadState& deck_state;
    SrsStore& srs;
    StoreLoadState& srs_state;
    Profile& profile;
    StoreLoadState& profile_state;
};
std::expected<void, std::string> save_study_files(const StudyFiles& files, const std::filesystem::path& data_dir,
                                                  std::uint64_t stamp);

std::string write_profile_json(const Profile& profile);
std::expected<Profile, std::string> read_profile_json(std::string_view text);
struct LoadedProfile {
    Profile profile;
    StoreLoadState state = base::StateLoaded{};
    std::optional<std::string> notice;
};
LoadedProfile load_profile(const std::filesystem::path& data_dir);
std::expected<void, std::string> save_profile(const Profile& profile, StoreLoadState& state,
                                              const std::filesystem::path& data_dir,
                                              std::uint64_t stamp = base::state_file_stamp_now());

}  // namespace velqa::app

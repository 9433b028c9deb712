// One game between two players from an opening, judged by the game model's
// rules: the side with no legal move loses, the repetition rules decide as the
// board world does, a long quiet stretch or the ply cap is a draw, and a player
// that fails to answer, answers with an illegal move or runs out of time loses. Players see and
// give moves as our coordinate text (h2e2); any translation for an outside
// engine happens inside the player.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::match {

// Both clocks as the side to move sees them before its move, in ms.
struct ClockState {
    std::int64_t red_ms = 0, black_ms = 0;
    int red_inc_ms = 0, black_inc_ms = 0;
};

// What a player is asked to think on: a fixed time per move, or the clocks.
struct MoveRequest {
    int movetime_ms = 100;
    std::optional<int> depth;  // a depth cap beside the move time, as the program's levels send it
    std::optional<ClockState> clock;
};

class Player {
public:
    virtual ~Player() = default;
    virtual std::expected<void, std::string> new_game() = 0;
    // `moves` are every move from the start position, opening included.
    virtual std::expected<std::string, std::string> best_move(std::span<const std::string> moves,
                                                              const MoveRequest& request) = 0;
};

enum class Outcome : std::uint8_t { RedWins, BlackWins, Draw };

struct GameResult {
    Outcome outcome = Outcome::Draw;
    std::string reason;
    std::vector<std::string> moves;
};

// The game in the training games' format ("R|B|D move:x ... move:? ..."), its first
// opening_plies moves marked as unscored openings and the rest left to be scored.
std::string training_game_line(const GameResult& game, std::size_t opening_plies);

// A clock of base + increment per move, both in ms.
struct TimeControl {
    int base_ms = 0;
    int inc_ms = 0;
};
// "3+0.05": seconds, optionally fractional; none when the text is not that.
std::optional<TimeControl> parse_time_control(std::string_view text);

struct GameOptions {
    int movetime_ms = 100;
    int max_plies = 300;  // opening included
    // On a clock each side starts with base, gains inc after each of its moves,
    // and loses when its answer takes longer than what it had left.
    std::optional<TimeControl> clock;
    // Time odds: Red's ([0]) or Black's ([1]) own clock in place of `clock`.
    std::array<std::optional<TimeControl>, 2> side_clock;
    // Without a clock, Red's or Black's own time a move in place of `movetime_ms` (the built-in
    // engine reads a move time as a playing level, so neighbouring levels can meet).
    std::array<std::optional<int>, 2> side_movetime;
    // Without a clock, a depth cap sent with the move time; Red's or Black's own in place of `depth`.
    std::optional<int> depth;
    std::array<std::optional<int>, 2> side_depth;
    // Milliseconds of some steady clock; tests give their own.
    std::function<std::int64_t()> now_ms;
};

// Fails only when the opening itself is not legal.
std::expected<GameResult, std::string> play_game(Player& red, Player& black, std::span<const std::string> opening,
                                                 const GameOptions& options);

// Short balanced openings from the start position, each meant to be played twice.
std::span<const std::vector<std::string>> builtin_openings();

// Score of the first engine with its 95% interval, and the Elo difference with its
// interval (infinite ends come out as +-inf).
struct ScoreSummary {
    int games = 0, wins = 0, draws = 0, losses = 0;
    double score = 0.0, error = 0.0;
    double elo = 0.0, elo_low = 0.0, elo_high = 0.0;
};

ScoreSummary summarize(std::span<const double> scores);
double elo_from_score(double score);

}  // namespace velqa::match

/*
 * Checks the game loop, the clocks, the text helpers and the statistics with scripted players,
 * then the pipe engine with a small shell script. Scripted players answer from fixed lists and can
 * push a fake clock forward, so time results do not depend on the machine. Most game tests fill
 * GameOptions, run play_game and compare the result or the requests the players recorded. The fake
 * clock is a local variable shared by both players and now_ms, and it has to outlive the game.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "match_game.hpp"
#include "uci_engine.hpp"

namespace velqa::match {
namespace {

// Answers from a fixed list; an exhausted list is a dead engine. With a clock, each
// answer moves it on by `cost_ms`.
class ScriptedPlayer final : public Player {
public:
    // Both players of a game can be given the same clock, so time spent by one is seen in the
    // game's single time source. A null clock means answers cost nothing.
    explicit ScriptedPlayer(std::vector<std::string> moves, std::int64_t* clock = nullptr, std::int64_t cost_ms = 0)
        : moves_(std::move(moves)), clock_(clock), cost_ms_(cost_ms) {}
    std::expected<void, std::string> new_game() override { return {}; }
    std::expected<std::string, std::string> best_move(std::span<const std::string>, const MoveRequest& r) override {
        // A copy is kept for each call, because play_game reuses one request and changes its
        // clocks between moves.
        requests.push_back(r);
        // Time passes before the list is checked, so a player that dies has still used its cost.
        if (clock_ != nullptr) *clock_ += cost_ms_;
        if (next_ >= moves_.size()) return std::unexpected("engine died");
        return moves_[next_++];
    }
    std::vector<MoveRequest> requests;

private:
    std::vector<std::string> moves_;
    std::size_t next_ = 0;
    std::int64_t* clock_;
    std::int64_t cost_ms_;
};

// The default cap of 20 plies is longer than the scripted games here, so only a case that sets a
// lower one can reach it.
struct GameCase {
    const char* name;
    std::vector<std::string> opening, red, black;
    Outcome outcome;
    std::string reason;
    int max_plies = 20;
};

TEST(MatchGame, EndsWithTheRightResult) {
    // In the repetition case the start position stands before ply 1 and again after plies 4 and 8,
    // which makes three. The cap case stops after ply 5, with its last position seen only twice,
    // so repetition cannot decide first.
    const GameCase cases[] = {
        {"mate by Red", {}, {"b2c2", "c2c6", "c6c9"}, {"f9e8", "b7c7"}, Outcome::RedWins, "mate"},
        {"illegal Red move loses", {}, {"h2h8"}, {}, Outcome::BlackWins, "illegal move h2h8"},
        {"illegal Black move loses", {"h2e2"}, {}, {"e9e7"}, Outcome::RedWins, "illegal move e9e7"},
        {"silent engine loses", {"h2e2"}, {}, {}, Outcome::RedWins, "engine died"},
        {"threefold quiet repetition draws",
         {},
         {"h0g2", "g2h0", "h0g2", "g2h0"},
         {"h9g7", "g7h9", "h9g7", "g7h9"},
         Outcome::Draw,
         "repetition"},
        {"ply cap draws", {}, {"h0g2", "g2h0", "h0g2"}, {"h9g7", "g7h9", "h9g7"}, Outcome::Draw, "ply cap", 5},
    };
    for (const GameCase& c : cases) {
        ScriptedPlayer red(c.red), black(c.black);
        GameOptions o;
        o.movetime_ms = 10;
        o.max_plies = c.max_plies;
        auto r = play_game(red, black, c.opening, o);
        // An assert and not an expect, since the lines below read the value.
        ASSERT_TRUE(r.has_value()) << c.name;
        EXPECT_EQ(r->outcome, c.outcome) << c.name;
        EXPECT_EQ(r->reason, c.reason) << c.name;
    }
}

TEST(MatchGame, ClockJudgesTheTimeEachAnswerTook) {
    const std::vector<std::string> red_moves = {"b2c2", "c2c6", "c6c9"}, black_moves = {"f9e8", "b7c7"};
    // plies counts the moves really played; an answer that comes too late is not among them.
    struct Case {
        const char* name;
        TimeControl tc;
        std::int64_t red_cost, black_cost;
        Outcome outcome;
        std::string reason;
        std::size_t plies;
    };
    // Red answers three times in the mating line. At 30 ms each, 90 ms is used up exactly and
    // still wins. At 60 ms from 100 only 40 is left for the second answer, while an increment of
    // 50 leaves 90, then 80.
    const Case cases[] = {
        {"fast enough", {100, 0}, 30, 30, Outcome::RedWins, "mate", 5},
        {"Red runs out on its second move", {100, 0}, 60, 0, Outcome::BlackWins, "time: 60 ms used of 40", 2},
        {"the increment keeps Red going", {100, 50}, 60, 0, Outcome::RedWins, "mate", 5},
        {"Black runs out", {100, 0}, 0, 101, Outcome::RedWins, "time: 101 ms used of 100", 1},
        {"a clock at exactly zero has not run out", {90, 0}, 30, 0, Outcome::RedWins, "mate", 5},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh zero, and the lambda below refers to this very variable.
        std::int64_t now = 0;
        ScriptedPlayer red(red_moves, &now, c.red_cost), black(black_moves, &now, c.black_cost);
        GameOptions o;
        o.clock = c.tc;
        o.now_ms = [&now] { return now; };
        auto r = play_game(red, black, {}, o);
        ASSERT_TRUE(r.has_value()) << c.name;
        EXPECT_EQ(r->outcome, c.outcome) << c.name;
        EXPECT_EQ(r->reason, c.reason) << c.name;
        EXPECT_EQ(r->moves.size(), c.plies) << c.name;
    }
    // What each side is told: both clocks after the moves so far, and both increments.
    std::int64_t now = 0;
    ScriptedPlayer red(red_moves, &now, 60), black(black_moves, &now, 20);
    GameOptions o;
    o.clock = TimeControl{1000, 50};
    o.now_ms = [&now] { return now; };
    ASSERT_TRUE(play_game(red, black, {}, o).has_value());
    ASSERT_EQ(red.requests.size(), 3u);
    // Red's second request comes after one move by each side: 1000 - 60 + 50 = 990 for Red and
    // 1000 - 20 + 50 = 1030 for Black.
    const ClockState& seen = red.requests[1].clock.value();
    EXPECT_EQ(seen.red_ms, 990);
    EXPECT_EQ(seen.black_ms, 1030);
    EXPECT_EQ(seen.red_inc_ms, 50);
    // Black is first asked after Red's move has been charged, so it sees Red's 990 beside its own
    // untouched 1000.
    EXPECT_EQ(black.requests[0].clock->red_ms, 990);
    EXPECT_EQ(black.requests[0].clock->black_ms, 1000);
}

TEST(MatchGame, TimeOddsGiveOneSideItsOwnClock) {
    const std::vector<std::string> red_moves = {"b2c2", "c2c6", "c6c9"}, black_moves = {"f9e8", "b7c7"};
    for (int side = 0; side < 2; ++side) {
        std::int64_t now = 0;
        // 60 ms an answer: more than the short clock holds on its second move, well within the long one.
        ScriptedPlayer red(red_moves, &now, 60), black(black_moves, &now, 60);
        GameOptions o;
        o.clock = TimeControl{1000, 50};
        // The short clock has 100 - 60 + 10 = 50 left for the second answer, which takes 60. That
        // is the reason text expected below for either side.
        o.side_clock[static_cast<std::size_t>(side)] = TimeControl{100, 10};
        o.now_ms = [&now] { return now; };
        auto r = play_game(red, black, {}, o);
        ASSERT_TRUE(r.has_value());
        const ClockState& first = (side == 0 ? red : black).requests.front().clock.value();
        EXPECT_EQ(side == 0 ? first.red_ms : first.black_ms, 100) << side;
        EXPECT_EQ(side == 0 ? first.red_inc_ms : first.black_inc_ms, 10) << side;
        // When Black has the short clock, Red has already moved by Black's first request, so Red's
        // long clock reads 1000 - 60 + 50 = 990 and not 1000.
        EXPECT_EQ(side == 0 ? first.black_ms : first.red_ms, side == 0 ? 1000 : 990) << side;
        EXPECT_EQ(side == 0 ? first.black_inc_ms : first.red_inc_ms, 50) << side;
        EXPECT_EQ(r->outcome, side == 0 ? Outcome::BlackWins : Outcome::RedWins) << side;
        EXPECT_EQ(r->reason, "time: 60 ms used of 50") << side;
    }
}

// Without a clock each side may have a time a move of its own: the other keeps the common one.
TEST(MatchGame, OneSideMayHaveItsOwnMoveTime) {
    for (int side = 0; side < 2; ++side) {
        ScriptedPlayer red({"b2c2", "c2c6"}, nullptr), black({"f9e8", "b7c7"}, nullptr);
        GameOptions o;
        o.movetime_ms = 70;
        o.side_movetime[static_cast<std::size_t>(side)] = 45;
        // Four plies make two requests for each player, just as many as the scripts can answer.
        o.max_plies = 4;
        ASSERT_TRUE(play_game(red, black, {}, o).has_value());
        for (const auto* p : {&red, &black}) {
            ASSERT_EQ(p->requests.size(), 2u);
            for (const MoveRequest& r : p->requests) {
                // The two comparisons agree exactly when p is the side given its own time: Red in
                // round 0, Black in round 1.
                EXPECT_EQ(r.movetime_ms, (p == &red) == (side == 0) ? 45 : 70) << side;
                EXPECT_FALSE(r.clock);
            }
        }
    }
}

// Levels send a depth cap with the move time: one side's own, the other the common one or none.
TEST(MatchGame, OneSideMayHaveItsOwnDepthCap) {
    // With no common cap the other side must get none at all, not a zero.
    const std::optional<int> commons[] = {std::nullopt, 8};
    for (const std::optional<int> common : commons)
        for (int side = 0; side < 2; ++side) {
            ScriptedPlayer red({"b2c2", "c2c6"}, nullptr), black({"f9e8", "b7c7"}, nullptr);
            GameOptions o;
            o.depth = common;
            // 15 is above the common 8, so taking the smaller of the two caps would fail here.
            o.side_depth[static_cast<std::size_t>(side)] = 15;
            o.max_plies = 4;
            ASSERT_TRUE(play_game(red, black, {}, o).has_value());
            for (const auto* p : {&red, &black})
                for (const MoveRequest& r : p->requests)
                    EXPECT_EQ(r.depth, (p == &red) == (side == 0) ? std::optional<int>(15) : common) << side;
        }
}

TEST(MatchGame, TimeControlText) {
    // The refused texts cover an empty base or increment, a stray letter or sign, a fourth
    // decimal, a zero base and a dot with no digits after it.
    const std::pair<const char*, std::optional<std::pair<int, int>>> cases[] = {
        {"3+0.05", std::pair{3000, 50}},
        {"2+0.02", std::pair{2000, 20}},
        {"10", std::pair{10000, 0}},
        {"0.5+0", std::pair{500, 0}},
        {"1.25+1", std::pair{1250, 1000}},
        {"", std::nullopt},
        {"+1", std::nullopt},
        {"3+", std::nullopt},
        {"a+1", std::nullopt},
        {"3+0.0005", std::nullopt},
        {"0+1", std::nullopt},
        {"3.+1", std::nullopt},
        {"3+-1", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        const auto tc = parse_time_control(text);
        ASSERT_EQ(tc.has_value(), want.has_value()) << text;
        // A refused text has no values to compare, and the assert above has already confirmed that
        // refusal was wanted.
        if (!tc) continue;
        EXPECT_EQ(tc->base_ms, want->first) << text;
        EXPECT_EQ(tc->inc_ms, want->second) << text;
    }
}

TEST(MatchGame, BuiltinOpeningsAreLegal) {
    for (const auto& opening : builtin_openings()) {
        // Players without moves lose as soon as they are asked, which is still a result. Only a
        // fault in the opening makes play_game return an error, so that alone is tested.
        ScriptedPlayer red({}), black({});
        EXPECT_TRUE(play_game(red, black, opening, GameOptions{}).has_value()) << opening.front();
    }
    ScriptedPlayer red({}), black({});
    // The same call with an illegal first move shows that the check above can fail.
    EXPECT_FALSE(play_game(red, black, std::vector<std::string>{"h2h8"}, GameOptions{}).has_value());
}

TEST(MatchGame, RanksConvertBothWays) {
    // The pairs include rank 9, which turns into the two-digit 10, so neither direction may assume
    // four characters.
    const struct {
        const char* ours;
        const char* theirs;
    } cases[] = {{"h2e2", "h3e3"}, {"a9a8", "a10a9"}, {"i0i1", "i1i2"}, {"b9c7", "b10c8"}};
    for (const auto& c : cases) {
        EXPECT_EQ(to_ranks_from_one(c.ours), c.theirs);
        EXPECT_EQ(from_ranks_from_one(c.theirs), c.ours);
    }
    // Rank 0 does not exist when counting starts at one, and "bestmove" has a letter where a rank
    // digit belongs. Both give an empty text.
    EXPECT_EQ(from_ranks_from_one("a0a1"), "");
    EXPECT_EQ(from_ranks_from_one("bestmove"), "");
}

TEST(MatchGame, ScoreAndEloInterval) {
    const std::vector<double> even = {1.0, 0.0, 0.5, 0.5};
    const ScoreSummary s = summarize(even);
    EXPECT_EQ(s.wins, 1);
    EXPECT_EQ(s.draws, 2);
    EXPECT_DOUBLE_EQ(s.score, 0.5);
    // The squared distances from 0.5 add up to 0.5, over four games 0.125; the 2.0 is the square
    // root of the four games.
    EXPECT_NEAR(s.error, 1.96 * std::sqrt(0.125) / 2.0, 1e-12);
    EXPECT_DOUBLE_EQ(s.elo, 0.0);
    EXPECT_LT(s.elo_low, 0.0);
    EXPECT_NEAR(elo_from_score(0.75), 190.85, 0.01);
}

}  // namespace
}  // namespace velqa::match

namespace velqa::match {
namespace {

TEST(MatchUciEngine, SpeaksOverPipesAndConvertsRanks) {
    // The command is split at white space, so the data path must not contain any.
    const std::string script = std::string("sh ") + MATCH_TEST_DATA + "/fake_engine.sh";
    UciEngine live({script, {"setoption name UCI_Variant value xiangqi"}, true});
    ASSERT_TRUE(live.start().has_value());
    // The process started above is still running, so new_game keeps it and only resets it.
    ASSERT_TRUE(live.new_game().has_value());
    const std::vector<std::string> none;
    const auto move = live.best_move(none, MoveRequest{10, std::nullopt});
    ASSERT_TRUE(move.has_value()) << move.error();
    EXPECT_EQ(*move, "h2e2");

    UciEngine dying({script + " die", {}, true});
    // start() is not called here: new_game starts the process itself when none is running.
    ASSERT_TRUE(dying.new_game().has_value());
    const auto gone = dying.best_move(none, MoveRequest{10, std::nullopt});
    ASSERT_FALSE(gone.has_value());
    // This text comes from reading the end of the output. An engine gone before the write would
    // give "engine closed its input" instead.
    EXPECT_EQ(gone.error(), "engine died");
}

}  // namespace
}  // namespace velqa::match

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "match_game.hpp"
#include "uci_engine.hpp"

namespace velqa::match {
namespace {

// Answers from a fixed list; an exhausted list is a dead engine.
class ScriptedPlayer final : public Player {
public:
    explicit ScriptedPlayer(std::vector<std::string> moves) : moves_(std::move(moves)) {}
    std::expected<void, std::string> new_game() override { return {}; }
    std::expected<std::string, std::string> best_move(std::span<const std::string>, int) override {
        if (next_ >= moves_.size()) return std::unexpected("engine died");
        return moves_[next_++];
    }

private:
    std::vector<std::string> moves_;
    std::size_t next_ = 0;
};

struct GameCase {
    const char* name;
    std::vector<std::string> opening, red, black;
    Outcome outcome;
    std::string reason;
    int max_plies = 20;
};

TEST(MatchGame, EndsWithTheRightResult) {
    const GameCase cases[] = {
        {"mate by Red", {}, {"b2c2", "c2c6", "c6c9"}, {"f9e8", "b7c7"}, Outcome::RedWins, "mate"},
        {"illegal Red move loses", {}, {"h2h8"}, {}, Outcome::BlackWins, "illegal move h2h8"},
        {"illegal Black move loses", {"h2e2"}, {}, {"e9e7"}, Outcome::RedWins, "illegal move e9e7"},
        {"silent engine loses", {"h2e2"}, {}, {}, Outcome::RedWins, "engine died"},
        {"threefold quiet repetition draws", {}, {"h0g2", "g2h0", "h0g2", "g2h0"}, {"h9g7", "g7h9", "h9g7", "g7h9"},
         Outcome::Draw, "repetition"},
        {"ply cap draws", {}, {"h0g2", "g2h0", "h0g2"}, {"h9g7", "g7h9", "h9g7"}, Outcome::Draw, "ply cap", 5},
    };
    for (const GameCase& c : cases) {
        ScriptedPlayer red(c.red), black(c.black);
        auto r = play_game(red, black, c.opening, GameOptions{10, c.max_plies});
        ASSERT_TRUE(r.has_value()) << c.name;
        EXPECT_EQ(r->outcome, c.outcome) << c.name;
        EXPECT_EQ(r->reason, c.reason) << c.name;
    }
}

TEST(MatchGame, BuiltinOpeningsAreLegal) {
    for (const auto& opening : builtin_openings()) {
        ScriptedPlayer red({}), black({});
        EXPECT_TRUE(play_game(red, black, opening, GameOptions{}).has_value()) << opening.front();
    }
    ScriptedPlayer red({}), black({});
    EXPECT_FALSE(play_game(red, black, std::vector<std::string>{"h2h8"}, GameOptions{}).has_value());
}

TEST(MatchGame, RanksConvertBothWays) {
    const struct {
        const char* ours;
        const char* theirs;
    } cases[] = {{"h2e2", "h3e3"}, {"a9a8", "a10a9"}, {"i0i1", "i1i2"}, {"b9c7", "b10c8"}};
    for (const auto& c : cases) {
        EXPECT_EQ(to_ranks_from_one(c.ours), c.theirs);
        EXPECT_EQ(from_ranks_from_one(c.theirs), c.ours);
    }
    EXPECT_EQ(from_ranks_from_one("a0a1"), "");
    EXPECT_EQ(from_ranks_from_one("bestmove"), "");
}

TEST(MatchGame, ScoreAndEloInterval) {
    const std::vector<double> even = {1.0, 0.0, 0.5, 0.5};
    const ScoreSummary s = summarize(even);
    EXPECT_EQ(s.wins, 1);
    EXPECT_EQ(s.draws, 2);
    EXPECT_DOUBLE_EQ(s.score, 0.5);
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
    const std::string script = std::string("sh ") + MATCH_TEST_DATA + "/fake_engine.sh";
    UciEngine live({script, {"setoption name UCI_Variant value xiangqi"}, true});
    ASSERT_TRUE(live.start().has_value());
    ASSERT_TRUE(live.new_game().has_value());
    const std::vector<std::string> none;
    const auto move = live.best_move(none, 10);
    ASSERT_TRUE(move.has_value()) << move.error();
    EXPECT_EQ(*move, "h2e2");

    UciEngine dying({script + " die", {}, true});
    ASSERT_TRUE(dying.new_game().has_value());
    const auto gone = dying.best_move(none, 10);
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error(), "engine died");
}

}  // namespace
}  // namespace velqa::match

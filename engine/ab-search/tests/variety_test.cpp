/*
 * Checks how lower playing levels swap the searched move for another one. The tests follow the
 * data: the limits of a go line give a level, level and game phase give parameters, and those
 * pick, weigh and draw from a sorted candidate list. Seeds are fixed, so the draws repeat from run
 * to run. Most tests call the helpers directly, some with made-up move numbers; the last two go
 * through a real session.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "ab-search/movegen.hpp"
#include "ab-search/uci.hpp"
#include "ab-search/variety.hpp"
#include "test_util.hpp"
#include "uci_util.hpp"

namespace absearch::test {
namespace {

// Many rows sit on both sides of a threshold: a movetime of 30 ms is still level 1 and 31 is level
// 2. With both limits present the movetime decides, so {100, 30} is level 4 like 100 alone. With
// neither there is no level at all.
TEST(Variety, LevelFromMovetimeOrDepth) {
    struct Case {
        std::optional<uint64_t> movetime;
        std::optional<int32_t> depth;
        std::optional<unsigned> level;
    };
    const Case cases[] = {
        {0, {}, 1},      {30, {}, 1},     {31, {}, 2},      {45, {}, 2},      {46, {}, 3},      {70, {}, 3},
        {71, {}, 4},     {100, {}, 4},    {150, {}, 5},     {220, {}, 6},     {300, {}, 7},     {380, {}, 8},
        {460, {}, 9},    {540, {}, 10},   {600, {}, 11},    {650, {}, 12},    {700, {}, 13},    {750, {}, 14},
        {800, {}, 15},   {801, {}, 16},   {4000, {}, 16},   {4001, {}, 17},   {12000, {}, 17},  {12001, {}, 18},
        {40000, {}, 18}, {40001, {}, 19}, {240000, {}, 19}, {240001, {}, 20}, {360000, {}, 20}, {100, 30, 4},
        {{}, 0, 1},      {{}, 2, 1},      {{}, 3, 2},       {{}, 4, 4},       {{}, 5, 5},       {{}, 6, 6},
        {{}, 14, 10},    {{}, 15, 11},    {{}, 20, 16},     {{}, 21, 20},     {{}, 127, 20},    {{}, {}, {}},
    };
    for (const Case& c : cases) {
        GoLimits g;
        g.movetime = c.movetime;
        g.depth = c.depth;
        EXPECT_EQ(variety_level(g), c.level) << c.movetime.value_or(0) << " " << c.depth.value_or(-1);
    }
}

// A clock is a budget, not a playing level: only a movetime or depth on the go line itself varies.
TEST(Variety, LevelOnlyFromTheGoLineItself) {
    // parse_go_limits also fills movetime from a clock, so a clock-only line must not be taken for
    // a fixed movetime. Once the line itself names a movetime or depth, the clock is not budgeted:
    // wtime 3000 with movetime 300 gives level 7, as 300 does alone.
    const std::pair<std::string_view, std::optional<unsigned>> cases[] = {
        {"go wtime 3000 btime 3000 winc 50 binc 50", std::nullopt},
        {"go wtime 200 btime 200", std::nullopt},
        {"go btime 300000 wtime 300000 movestogo 10", std::nullopt},
        {"go movetime 100", 4},
        {"go wtime 3000 btime 3000 movetime 300", 7},
        {"go depth 5", 5},
        {"go wtime 3000 btime 3000 depth 6", 6},
    };
    for (const auto& [line, level] : cases) {
        const GoLimits g = parse_go_limits(split_uci_tokens(line), RED);
        EXPECT_EQ(variety_level(g), level) << line;
    }
}

// Ply and piece count act together: level 14 at ply 8 varies with 32 pieces but not with 25, nor
// at ply 20 with 32. At ply 20 with 20 pieces level 10 still varies and level 11 does not. Being
// in check turns variety off even at level 1.
TEST(Variety, ParamsByLevelAndPhase) {
    struct Case {
        unsigned level, game_ply, pieces;
        bool check;
        VarietyParams p;
    };
    // Breadth 1 leaves a single candidate, so there is nothing to draw.
    const VarietyParams none{1, 0, 0, 1, 100, true};
    const Case cases[] = {
        {1, 0, 32, false, {12, 36, 124, 46, 23, false}},  // the level-1 opening case
        {7, 10, 30, false, {7, 0, 52, 22, 77, false}},
        {9, 5, 32, false, {10, 15, 68, 29, 75, false}},
        {12, 5, 32, false, {7, 0, 44, 20, 90, true}},
        {13, 5, 32, false, {6, 0, 36, 17, 95, true}},
        {14, 8, 32, false, {6, 0, 26, 16, 100, true}},
        {15, 7, 32, false, {5, 0, 30, 15, 100, true}},
        {14, 8, 25, false, none},
        {14, 20, 32, false, none},
        {10, 20, 20, false, {3, 0, 34, 18, 90, false}},
        {8, 35, 32, false, {3, 0, 42, 22, 90, false}},
        {10, 36, 20, false, none},
        {11, 20, 20, false, none},
        {13, 20, 32, false, none},
        {3, 30, 20, false, {5, 18, 70, 35, 62, false}},
        {7, 30, 20, false, {3, 0, 46, 23, 86, false}},
        {1, 13, 25, false, {6, 30, 82, 41, 50, false}},
        {1, 0, 32, true, none},
        {16, 0, 32, false, none},
        {20, 40, 10, false, none},
    };
    for (const Case& c : cases) {
        const VarietyParams p = variety_params(c.level, c.game_ply, c.pieces, c.check);
        const auto tie = [](const VarietyParams& v) {
            return std::tuple(v.breadth, v.target_loss, v.window, v.temperature, v.best_weight_pct, v.bonus_filter);
        };
        EXPECT_EQ(tie(p), tie(c.p)) << "level " << c.level << " ply " << c.game_ply << " pieces " << c.pieces;
    }
}

TEST(Variety, SplitmixIsTheSplitMix64Output) {
    EXPECT_EQ(splitmix(0), 0xe220a8397b1dcdafULL);
    EXPECT_EQ(variety_seed(0, 0, 0, 0), splitmix(0));
    // The clock is rotated right by 47 bits before mixing.
    EXPECT_EQ(variety_seed(0, 0, 0, uint64_t{1} << 47), splitmix(1));
    // With the other inputs zero, a third argument of 1 must reach splitmix as exactly this
    // constant, so a change in how it is mixed in shows up here.
    EXPECT_EQ(variety_seed(0, 0, 1, 0), splitmix(0xd6e8feb86659fd93ULL));
}

TEST(Variety, EligibleListWithoutBonusFilter) {
    const VarietyParams p = variety_params(1, 0, 32, false);  // breadth 12, target 36, window 124
    // Each entry is score, move, bonus. Against the top score of 100 the losses are 0, 10, 36, 60
    // and 130, so moves 10, 20, 30 and 40 lie 36, 26, 0 and 24 away from the target.
    std::vector<VarietyCandidate> c = {{100, 10, 0}, {90, 20, 0}, {64, 30, 0}, {40, 40, 0}, {-30, 50, 0}};
    sort_candidates(c);
    // Ordered by distance from the target loss of 36; loss 130 is outside the window.
    const auto list = eligible_candidates(c, p, true, 1, 10);
    std::vector<Move> moves;
    for (const auto& e : list) moves.push_back(e.move);
    EXPECT_EQ(moves, (std::vector<Move>{30, 40, 20, 10}));
    // Outside the opening there is no re-sort.
    const auto later = eligible_candidates(c, p, false, 1, 10);
    EXPECT_EQ(later.front().move, 10);
}

TEST(Variety, EligibleListWithBonusFilter) {
    const VarietyParams p = variety_params(12, 5, 32, false);  // breadth 7, window 44, bonus filter
    // The losses are 0, 5, 10, 20 and 60. Move 50 lies outside the window of 44 but exactly on the
    // widened limit of 44 + 16 = 60, which tests that this bound is inclusive.
    std::vector<VarietyCandidate> c = {{100, 10, 0}, {95, 20, 12}, {90, 30, 3}, {80, 40, 5}, {40, 50, 20}};
    sort_candidates(c);
    // In the opening only developing moves (bonus > 7) and the searched best move are taken;
    // with two entries, moves of bonus > 9 within window + 16 are added up to four.
    std::vector<Move> moves;
    for (const auto& e : eligible_candidates(c, p, true, 12, 10)) moves.push_back(e.move);
    EXPECT_EQ(moves, (std::vector<Move>{10, 20, 50}));
    moves.clear();
    // Now 30 is the searched best move: it stays in despite its bonus of 3, while move 10, though
    // it has the top score, drops out with bonus 0.
    for (const auto& e : eligible_candidates(c, p, true, 12, 30)) moves.push_back(e.move);
    EXPECT_EQ(moves, (std::vector<Move>{20, 30, 50}));
    // Outside the opening every candidate within the window counts.
    moves.clear();
    for (const auto& e : eligible_candidates(c, p, false, 12, 10)) moves.push_back(e.move);
    EXPECT_EQ(moves, (std::vector<Move>{10, 20, 30, 40}));
}

// Draws with a fixed seed sequence land on each entry in proportion to its weight.
TEST(Variety, DrawsFollowTheWeights) {
    const VarietyParams p = variety_params(1, 0, 32, false);
    std::vector<VarietyCandidate> c = {{100, 10, 0}, {90, 20, 0}, {64, 30, 0}, {40, 40, 0}};
    sort_candidates(c);
    const auto list = eligible_candidates(c, p, true, 1, 10);
    // Weights line up with the list by index. Move 30 lies on the target, so its factor is exp(0)
    // = 1 and its weight 2.2 * 10000 = 22000. Move 10 is 36 away and gets about 1051, some 2 % of
    // the total.
    const auto weights = candidate_weights(list, 100, p, true, 1, 10);
    // Worked by hand: T 46, target 36; the best move keeps 23 %, the others get x2.2.
    std::map<Move, uint64_t> want = {{10, uint64_t(std::exp(-36.0 / 46) * 0.23 * 10000)},
                                     {20, uint64_t(std::exp(-26.0 / 46) * 2.2 * 10000)},
                                     {30, 22000},
                                     {40, uint64_t(std::exp(-24.0 / 46) * 2.2 * 10000)}};
    uint64_t total = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(weights[i], want[list[i].move]) << list[i].move;
        total += weights[i];
    }
    std::map<Move, int> hits;
    uint64_t seed = 12345;
    const int draws = 40000;
    for (int i = 0; i < draws; ++i) {
        seed = splitmix(seed);
        ++hits[list[draw_candidate(weights, seed)].move];
    }
    for (const auto& [move, w] : want) {
        const double expected = double(w) / double(total);
        // The standard error of a share over 40000 draws is at most 0.5 / 200 = 0.0025, so the
        // tolerance leaves room for four of them.
        EXPECT_NEAR(double(hits[move]) / draws, expected, 0.01) << move;
    }
}

// The share of the searched best move per level over many seeds, on a fixed candidate set:
// weaker levels leave it more often, strong levels never.
TEST(Variety, BestMoveShareByLevel) {
    std::vector<VarietyCandidate> c = {{50, 10, 0}, {45, 20, 0}, {30, 30, 0}, {10, 40, 0}, {-20, 50, 0}};
    sort_candidates(c);
    std::vector<double> share;
    // Level 10 is the highest used because level 11 gets no variety at this ply and piece count,
    // as ParamsByLevelAndPhase shows.
    for (unsigned level : {1u, 4u, 7u, 9u, 10u}) {
        const VarietyParams p = variety_params(level, 20, 20, false);
        const auto list = eligible_candidates(c, p, false, level, 10);
        ASSERT_GE(list.size(), 2u) << level;
        const auto weights = candidate_weights(list, 50, p, false, level, 10);
        // Each level starts from the same seed, so the shares differ by their weights and not by
        // another random sequence.
        uint64_t seed = 99;
        int best = 0;
        for (int i = 0; i < 20000; ++i) {
            seed = splitmix(seed);
            best += list[draw_candidate(weights, seed)].move == 10;
        }
        share.push_back(best / 20000.0);
    }
    // The share may dip by up to 0.02 from one level to the next, to allow for sampling noise.
    for (size_t i = 1; i < share.size(); ++i) EXPECT_GE(share[i] + 0.02, share[i - 1]) << i;
    EXPECT_LT(share.front(), 0.5);
    EXPECT_GT(share.back(), 0.3);
    for (unsigned level = 16; level <= 20; ++level) EXPECT_LT(variety_params(level, 20, 20, false).breadth, 2u);
}

TEST(Variety, ChoiceIsALegalRootMoveAndVaries) {
    SessionFixture f;
    f.run("position startpos");
    std::map<std::string, int> picks;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        f.run("go depth 2");
        Searcher& s = f.main();
        std::lock_guard lock(f.session->shared_searcher->mutex);
        EngineBoard b = f.session->board;
        VarietyRequest q;
        q.level = 1;
        q.root_moves = generate_legal_moves(b, false);
        q.best = q.root_moves.front();
        q.line.depth = 2;
        q.line.score = 0;
        q.stop_flag = std::make_shared<std::atomic<bool>>(false);
        q.search_start = std::chrono::steady_clock::now();
        q.seed = seed;
        Lines out;
        const VariedMove v = choose_varied_move(s, b, q, out.sink());
        EXPECT_TRUE(std::find(q.root_moves.begin(), q.root_moves.end(), v.move) != q.root_moves.end());
        EXPECT_EQ(b.key, f.session->board.key);  // restored
        const auto lines = out.take();
        // A changed move sends exactly one line of its own, whose pv is just that move; a kept
        // move sends none.
        EXPECT_EQ(lines.size(), v.changed ? 1u : 0u);
        if (v.changed) {
            EXPECT_TRUE(lines[0].ends_with(" pv " + move_text(v.move))) << lines[0];
        }
        ++picks[move_text(v.move)];
    }
    EXPECT_GE(picks.size(), 3u);
}

TEST(Variety, NeverInAnalysisCheckOrDecisiveScores) {
    // Level 1 (depth 1) would vary; each condition keeps the searched move.
    struct Case {
        const char* position;
        const char* setup;
    };
    const Case cases[] = {
        {"position startpos", "setoption name UCI_AnalyseMode value true"},
        {"position fen 4k4/R8/1R7/9/9/9/9/9/9/3K5 w", ""},     // mate in one is found
        {"position fen 3k5/9/4n4/2c6/9/9/9/9/3R5/5K3 b", ""},  // in check, with several evasions
    };
    for (const Case& c : cases) {
        SessionFixture f;
        f.run(c.setup);
        f.run(c.position);
        // One agreeing run could be chance, as a draw may land on the searched move, so the search
        // is repeated.
        for (int i = 0; i < 4; ++i) {
            const auto lines = f.run("go depth 1");
            // An assert, not an expect: with fewer lines the index size() - 2 below would be out
            // of range.
            ASSERT_GE(lines.size(), 2u);
            // The last info line names the bestmove as its first pv move.
            const std::string& info = lines[lines.size() - 2];
            const std::string best = lines.back().substr(9);
            EXPECT_NE(info.find(" pv " + best), std::string::npos) << c.position << ": " << info << " / " << best;
            // A changed move would send a further info line with a matching pv, so the check above
            // alone would still pass. The count of one is what shows that nothing was swapped.
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.starts_with("info depth"); }), 1)
                << c.position;
        }
    }
}

}  // namespace
}  // namespace absearch::test

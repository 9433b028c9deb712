/*
 * Drives the engine through the text commands a UCI front end would send and checks the lines that
 * come back. Most tests open a new session, set a position, run a go command and pick single
 * values out of the info lines with the helpers below, or look at the main searcher's limits and
 * node count afterwards. The rest check the text formats directly and pin the bench node count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "ab-search/driver.hpp"
#include "ab-search/movegen.hpp"
#include "test_util.hpp"
#include "uci_util.hpp"

namespace absearch::test {
namespace {

using Strings = std::vector<std::string>;

// Keeps the search reports in their order and drops the move line and any info string lines.
std::vector<std::string> info_lines(const Strings& lines) {
    Strings out;
    for (const auto& l : lines)
        if (l.starts_with("info depth")) out.push_back(l);
    return out;
}

// The token after `key` in an info line.
std::string field(const std::string& line, std::string_view key) {
    const auto tokens = split_uci_tokens(line);
    // Stops one token early, so a key at the very end, such as pv with no moves, gives an empty
    // string like a missing key. For score the result is the word cp or mate, not the number, and
    // for pv just the first move.
    for (size_t i = 0; i + 1 < tokens.size(); ++i)
        if (tokens[i] == key) return std::string(tokens[i + 1]);
    return {};
}

TEST(Driver, MoveAndSquareText) {
    EXPECT_EQ(square_text(0), "a9");
    EXPECT_EQ(square_text(89), "i0");
    EXPECT_EQ(move_text(mv("h2e2")), "h2e2");
    // Every 37th move number goes to text and back, a sample spread over the whole range without
    // trying each one.
    for (unsigned m = 1; m < MOVE_LIMIT; m += 37) EXPECT_EQ(parse_move_text(move_text(static_cast<Move>(m))), m);
    // Covers wrong lengths, a file past i, capital letters, and the colon, which follows 9 in
    // ASCII and would slip through a digit check that is off by one.
    for (const char* bad : {"", "h2e", "h2e22", "j2e2", "h2E2", "H2e2", "h:e2", "e2"})
        EXPECT_FALSE(parse_move_text(bad)) << bad;
}

TEST(Driver, InfoLineFormat) {
    struct Case {
        LineRecord record;
        unsigned line;
        const char* text;
    };
    // The record holds the pv, seldepth, nodes, time, depth and score in that order. Speed is
    // nodes x 1000 / time, rounded down: 7 nodes in 2000 ms give 3, and a time of 0 counts as 1
    // ms. Scores of 29000 or more in size are printed as mates in full moves from 30000: 29995 is
    // 5 plies, so mate 3, and -29000 is 1000 plies, so mate -500, while 28999 is still cp.
    const Case cases[] = {
        {{{mv("h2e2"), mv("h9g7")}, 7, 1500, 3, 5, 24},
         1,
         "info depth 5 seldepth 7 multipv 1 score cp 24 nodes 1500 nps 500000 time 3 pv h2e2 h9g7"},
        {{{}, 0, 10, 0, 0, -5}, 2, "info depth 0 seldepth 0 multipv 2 score cp -5 nodes 10 nps 10000 time 0 pv "},
        {{{mv("a0a1")}, 3, 7, 2000, 4, 29995},
         1,
         "info depth 4 seldepth 3 multipv 1 score mate 3 nodes 7 nps 3 time 2000 pv a0a1"},
        {{{}, 1, 0, 1, 2, -29996}, 1, "info depth 2 seldepth 1 multipv 1 score mate -2 nodes 0 nps 0 time 1 pv "},
        {{{}, 1, 0, 1, 2, 28999}, 1, "info depth 2 seldepth 1 multipv 1 score cp 28999 nodes 0 nps 0 time 1 pv "},
        {{{}, 1, 0, 1, 2, -29000}, 1, "info depth 2 seldepth 1 multipv 1 score mate -500 nodes 0 nps 0 time 1 pv "},
    };
    for (const Case& c : cases) EXPECT_EQ(format_info_line(c.record, c.line), c.text);
}

TEST(Driver, DepthSearchReportsEveryIterationAndOneLegalBestmove) {
    SessionFixture f;
    f.run("setoption name UCI_AnalyseMode value true");  // no move variety after the search
    f.run("position startpos moves h2e2");
    const Strings lines = f.run("go depth 6");
    const Strings infos = info_lines(lines);
    ASSERT_GE(infos.size(), 6u);
    for (int d = 1; d <= 6; ++d) EXPECT_EQ(field(infos[static_cast<size_t>(d - 1)], "depth"), std::to_string(d));
    ASSERT_TRUE(is_move_line(lines.back()));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.starts_with("bestmove"); }), 1);
    // Skips the nine characters of "bestmove " so that the rest of the line must be exactly one
    // move.
    const auto m = parse_move_text(std::string_view(lines.back()).substr(9));
    ASSERT_TRUE(m);
    MoveList legal;
    // The session's board must still stand where the position command left it, with Black to move
    // after h2e2, or the answer would be checked against the wrong side's moves.
    generate_legal_moves(f.session->board, false, legal);
    EXPECT_TRUE(legal.contains(*m)) << lines.back();
    // A depth limit alone gets a 20 s hard limit; with infinite it gets none.
    // (less the milliseconds spent before the line started)
    ASSERT_TRUE(f.main().hard_time_ms);
    EXPECT_GE(*f.main().hard_time_ms, 19000u);
    EXPECT_LE(*f.main().hard_time_ms, 20000u);
    f.run("go depth 2 infinite");
    EXPECT_EQ(f.main().hard_time_ms, std::nullopt);
    f.run("go movetime 40");
    ASSERT_TRUE(f.main().hard_time_ms);
    EXPECT_LE(*f.main().hard_time_ms, 40u);
}

TEST(Driver, MultiPvLinesExcludeEarlierBestMoves) {
    SessionFixture f;
    // Red's general has exactly two moves: e1 and f0 (d0 would face the black general).
    f.run("position fen 3k5/9/9/9/9/9/9/9/9/4K4 w");
    f.run("setoption name MultiPV value 3");
    const Strings infos = info_lines(f.run("go depth 3"));
    std::string first1, first2;
    // Later iterations overwrite earlier ones, so the two moves compared at the end come from the
    // last report of each line. Three lines are asked for but only two moves exist, so a third
    // line is a failure.
    for (const auto& l : infos) {
        const std::string pv = field(l, "pv");
        if (field(l, "multipv") == "1")
            first1 = pv;
        else if (field(l, "multipv") == "2")
            first2 = pv;
        else
            ADD_FAILURE() << "a third line: " << l;
    }
    ASSERT_FALSE(first1.empty());
    ASSERT_FALSE(first2.empty());
    EXPECT_NE(first1, first2);
}

TEST(Driver, PositionsWithoutASearchableMove) {
    struct Case {
        const char* position;
        const char* go;
        Strings lines;
    };
    // Three ways to have nothing to search, each answered with one info line at depth 0 and the
    // null move: Black is checkmated, searchmoves leaves a single move that loses by repetition,
    // and the halfmove clock already stands at 120. The last alone prints a line in the full
    // format.
    const Case cases[] = {
        {"position fen 3Rk4/R8/3R5/9/9/9/9/9/9/5K3 b", "go depth 3", {"info depth 0 score mate 0", "bestmove 0000"}},
        // The only move left by searchmoves continues a chase the engine loses by.
        {"position fen 4k4/2R6/6n2/9/9/9/9/9/9/3K5 w moves c8c7 g7i8 c7c8 i8g7 c8c7 g7i8 c7c8 i8g7",
         "go depth 3 searchmoves c8c7",
         {"info depth 0 score cp 0", "bestmove 0000"}},
        {"position fen 3k5/9/9/9/9/9/9/9/9/4K3R w - - 120 80",
         "go depth 3",
         {"info depth 0 seldepth 0 multipv 1 score cp 0 nodes 0 nps 0 time 0 pv ", "bestmove 0000"}},
    };
    for (const Case& c : cases) {
        SessionFixture f;
        ASSERT_TRUE(f.run(c.position).empty()) << c.position;
        EXPECT_EQ(f.run(c.go), c.lines) << c.position;
    }
}

// Differs from the searchmoves case above, where the answer is 0000: here no legal move at all
// escapes the repetition rule, and the engine must still play.
TEST(Driver, EveryMoveContinuingAForbiddenCheckCycleStillPlaysOne) {
    // Red's horse has checked from e7 and f9 twice round; its three moves now
    // are the check and two chases of the rook, all forbidden, and its general
    // cannot move. On a clock and at a depth the answer is one of them.
    const Strings moves = {"bestmove f9e7", "bestmove f9g7", "bestmove f9d8"};
    for (const char* go : {"go depth 3", "go wtime 3000 btime 3000 winc 50 binc 50", "go movetime 50"}) {
        SessionFixture f;
        ASSERT_TRUE(f.run("position fen 3k1Nb2/9/9/4r4/9/9/6n2/9/9/5K3 w moves f9e7 d9d8 e7f9 d8d9 f9e7 d9d8 e7f9 d8d9")
                        .empty());
        const Strings lines = f.run(go);
        ASSERT_FALSE(lines.empty()) << go;
        EXPECT_NE(std::find(moves.begin(), moves.end(), lines.back()), moves.end()) << go << ": " << lines.back();
    }
}

// Red mates at once with the rook from b7 to b9, while the other rook holds the eighth rank. The
// search is allowed 12 iterations, but the last report must be depth 4, so a mate seen earlier
// does not end it sooner.
TEST(Driver, MateFoundFromDepthFourEndsTheIterations) {
    SessionFixture f;
    f.run("position fen 4k4/R8/1R7/9/9/9/9/9/9/3K5 w");
    const Strings lines = f.run("go depth 12");
    const Strings infos = info_lines(lines);
    ASSERT_FALSE(infos.empty());
    EXPECT_EQ(field(infos.back(), "depth"), "4");
    EXPECT_EQ(field(infos.back(), "score"), "mate");
    EXPECT_TRUE(is_move_line(lines.back()));
}

TEST(Driver, NodeLimitStopsTheFirstIterationWithAMove) {
    SessionFixture f;
    const Strings lines = f.run("go nodes 30");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(is_move_line(lines.back())) << lines.back();
    // The count may pass the limit by one node, but not by more.
    EXPECT_LE(f.main().nodes, 31u);
}

TEST(Driver, TraceLine) {
    SessionFixture f;
    ::setenv("TARSU_TRACE", "", 1);
    const Strings lines = f.run("go depth 3");
    ::unsetenv("TARSU_TRACE");
    const auto it = std::find_if(lines.begin(), lines.end(),
                                 [](auto& l) { return l.starts_with("info string trace "); });
    ASSERT_NE(it, lines.end());
    // Three opening words, seven name and value pairs, the bar with nnue, and six more pairs: 3 +
    // 14 + 2 + 12 = 31 tokens.
    EXPECT_EQ(split_uci_tokens(*it).size(), 3u + 2 * 7 + 2 + 2 * 6) << *it;
    EXPECT_NE(it->find(" | nnue pushes 0 nulls 0 refreshes 0 posrows 0 relrows 0 evals 0"), std::string::npos) << *it;
    // The variable has been removed by now, and the same session must go quiet, so the setting
    // cannot be read once and kept.
    for (const auto& l : f.run("go depth 1")) EXPECT_FALSE(l.starts_with("info string trace")) << l;
}

TEST(Driver, BenchSignature) {
    // The node count of the fixed bench positions: any change to the search's behaviour changes it.
    EXPECT_EQ(run_bench().nodes, 95109u);
}

}  // namespace
}  // namespace absearch::test

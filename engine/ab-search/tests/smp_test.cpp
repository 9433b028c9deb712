#include <gtest/gtest.h>

#include "ab-search/movegen.hpp"
#include "ab-search/smp.hpp"
#include "test_util.hpp"
#include "uci_util.hpp"

namespace absearch::test {
namespace {

using Strings = std::vector<std::string>;

TEST(Smp, HelperDepthSkipping) {
    struct Case {
        int32_t planned;
        uint64_t moves_made, index;
        int32_t max_depth, depth;
    };
    const Case cases[] = {
        // First helper (size 1, phase 0): d + p even.
        {1, 0, 0, 127, 2},
        {2, 0, 0, 127, 2},
        {3, 0, 0, 127, 4},
        {1, 1, 0, 127, 1},
        {2, 1, 0, 127, 3},
        // At the depth limit the limit itself is searched.
        {9, 0, 0, 9, 9},
        {8, 1, 0, 8, 8},
        // Second helper (size 1, phase 1): d + p odd.
        {1, 0, 1, 127, 1},
        {2, 0, 1, 127, 3},
        // Fourth helper (size 2, phase 1): (d + p + 1) / 2 even, so pairs of depths 3, 4, 7, 8, ...
        {1, 0, 3, 127, 3},
        {4, 0, 3, 127, 4},
        {5, 0, 3, 127, 7},
        // Index 20 uses the tables' first entry again.
        {3, 0, 20, 127, 4},
        // Index 13 (size 4, phase 1): (d + 1) / 4 even: d in 1..2, 7..10, 15..18.
        {1, 0, 13, 127, 1},
        {3, 0, 13, 127, 7},
        {11, 0, 13, 127, 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(helper_iteration_depth(c.planned, c.moves_made, c.index, c.max_depth), c.depth)
            << c.planned << " " << c.moves_made << " " << c.index;
}

TEST(Smp, FourThreadsGiveALegalMoveAndKeepTheirHelpers) {
    SessionFixture f;
    f.run("setoption name Threads value 4");
    f.run("setoption name UCI_AnalyseMode value true");
    f.run("position startpos moves h2e2 h9g7");
    const Strings lines = f.run("go depth 7");
    ASSERT_TRUE(is_move_line(lines.back())) << lines.back();
    MoveList legal;
    generate_legal_moves(f.session->board, false, legal);
    EXPECT_TRUE(legal.contains(*parse_move_text(std::string_view(lines.back()).substr(9))));
    ASSERT_EQ(f.main().helpers.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(f.main().helpers[i].helper);
        EXPECT_EQ(f.main().helpers[i].thread_index, i);
        EXPECT_EQ(f.main().helpers[i].table, f.main().table);
    }
    // The reported nodes include the helpers' nodes.
    ASSERT_TRUE(f.main().shared_nodes);
    const uint64_t helper_nodes = f.main().shared_nodes->load();
    uint64_t sum = 0;
    for (const Searcher& h : f.main().helpers) sum += h.nodes;
    EXPECT_EQ(helper_nodes, sum);
    // On a loaded machine a helper may be stopped before it is scheduled, so ask only that
    // some helper searched within a few searches.
    for (int tries = 0; sum == 0 && tries < 3; ++tries) {
        f.run("go depth 7");
        sum = 0;
        for (const Searcher& h : f.main().helpers) sum += h.nodes;
    }
    EXPECT_GT(sum, 0u);

    // A new Hash value builds a new searcher: the next parallel search builds new helpers on its table.
    f.run("setoption name Hash value 2");
    EXPECT_TRUE(f.main().helpers.empty());
    f.run("go depth 4");
    ASSERT_EQ(f.main().helpers.size(), 3u);
    for (const Searcher& h : f.main().helpers) EXPECT_EQ(h.table, f.main().table);

    f.run("setoption name Threads value 2");
    EXPECT_EQ(f.main().helpers.size(), 1u);
}

TEST(Smp, NodeLimitRunsSingleThreaded) {
    SessionFixture f;
    f.run("setoption name Threads value 4");
    const Strings lines = f.run("go nodes 5000");
    EXPECT_TRUE(is_move_line(lines.back()));
    EXPECT_TRUE(f.main().helpers.empty());
    EXPECT_FALSE(f.main().shared_nodes);
}

TEST(Smp, StopEndsEveryThread) {
    SessionFixture f;
    f.run("setoption name Threads value 4");
    f.send("go infinite");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    f.send("stop");
    const Strings lines = f.out.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(is_move_line(lines.back())) << lines.back();
    EXPECT_EQ(f.main().helpers.size(), 3u);  // joined and put back
}

}  // namespace
}  // namespace absearch::test

/*
 * Checks how a pack game's node list becomes a board: which node is current, which moves lead to
 * it and what position they reach. A selected id is followed from parent to parent, the moves
 * found are replayed from the start FEN, and a broken link or move turns the result into a
 * PackPathError. Layout sizes are checked at their limits, and a seeded random run mixes intact
 * and damaged lists.
 */
#include <gtest/gtest.h>

#include <random>

#include "pack_fixture.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-screens/learn/pack_board.hpp"

namespace velqa::screens {

using ui::Vec2;

namespace {

using app::PackGameView;
using app::PackNode;
using testing::kPackStartFen;
using testing::shuttle_game;

std::string fen_of(const core::Position& p) { return core::write_fen(p.pieces, p.side_to_move); }

TEST(ScreensPackBoard, CurrentNodeIsTheSelectionElseTheFirstNode) {
    PackGameView g;
    EXPECT_FALSE(pack_current_node(g));
    // Ids start at 7, so returning a list index instead of an id would fail.
    g.nodes = {{"", "", 7, std::nullopt}, {"h2e2", "", 8, 7}};
    EXPECT_EQ(pack_current_node(g), 7u);
    g.selected_node = 8;
    EXPECT_EQ(pack_current_node(g), 8u);
    g.nodes.clear();
    EXPECT_EQ(pack_current_node(g), 8u) << "a selection not in the list is still current";
}

// A path of exactly 1,024 nodes is shown; one more is refused. The walk counts the nodes it
// has walked: counting the visited set, which already holds the next parent, refused 1,024.
TEST(ScreensPackBoard, PathOfExactly1024NodesIsReplayed) {
    struct Case {
        std::size_t nodes;
        bool shown;
    };
    // 1,024 nodes give 1,023 moves, since the root has none; the limit counts nodes, not moves.
    for (const Case& c : {Case{1, true}, Case{2, true}, Case{1023, true}, Case{1024, true}, Case{1025, false}}) {
        PackGameView g = shuttle_game(c.nodes);
        g.selected_node = g.nodes.back().id;
        const auto moves = pack_path_moves(g, *g.selected_node);
        EXPECT_EQ(moves.has_value(), c.shown) << c.nodes;
        if (moves) {
            EXPECT_EQ(moves->size(), c.nodes - 1) << "the root's empty move is left out";
        }
        const auto pos = pack_position(g);
        EXPECT_EQ(pos.has_value(), c.shown) << c.nodes;
        if (!c.shown) {
            EXPECT_EQ(pos.error(), PackPathError::TooLong);
        }
    }
}

TEST(ScreensPackBoard, ReplayAlternatesSidesFromTheStartFensSide) {
    PackGameView g;
    g.start_fen = kPackStartFen;
    // Node 4 is reached by h2e2 (red), h9g7 (black) and b0c2 (red). Three moves from a red start
    // leave black to move, hence the b that ends the expected FEN.
    g.nodes = {{"", "", 1, std::nullopt}, {"h2e2", "", 2, 1}, {"h9g7", "", 3, 2}, {"b0c2", "", 4, 3}};
    g.selected_node = 4;
    auto pos = pack_position(g);
    ASSERT_TRUE(pos);
    EXPECT_EQ(fen_of(*pos), "rnbakab1r/9/1c4nc1/p1p1p1p1p/9/9/P1P1P1P1P/1CN1C4/9/R1BAKABNR b");
    g.selected_node = 1;
    EXPECT_EQ(fen_of(*pack_position(g)), fen_of(*core::parse_fen_position(kPackStartFen))) << "the root";
    g.selected_node.reset();
    EXPECT_EQ(fen_of(*pack_position(g)), fen_of(*core::parse_fen_position(kPackStartFen))) << "no selection";

    // Black to move first: the first move is Black's.
    g.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR b";
    g.nodes = {{"", "", 1, std::nullopt}, {"h9g7", "", 2, 1}};
    g.selected_node = 2;
    EXPECT_TRUE(pack_position(g));
    // h2 holds a red cannon, so the move is well formed and refused for its side alone.
    g.nodes[1].move_text = "h2e2";
    EXPECT_EQ(pack_position(g).error(), PackPathError::IllegalMove) << "a red move with black to move";
}

TEST(ScreensPackBoard, BrokenListsGiveTheirError) {
    // A valid chain 3, 2, 1, so each case fails only through what its mutate function changes.
    auto base = [] {
        PackGameView g;
        g.start_fen = kPackStartFen;
        g.nodes = {{"", "", 1, std::nullopt}, {"h2e2", "", 2, 1}, {"h9g7", "", 3, 2}};
        g.selected_node = 3;
        return g;
    };
    struct Case {
        const char* name;
        void (*mutate)(PackGameView&);
        PackPathError error;
    };
    // The walk meets the damage on its way up from node 3: parent 42 on node 2 names an absent id,
    // and parent 3 on the root closes the loop 3, 2, 1, 3. Malformed or upper-case text gets the
    // same error as a forbidden move.
    const Case cases[] = {
        {"bad FEN", [](PackGameView& g) { g.start_fen = "xyz"; }, PackPathError::BadFen},
        {"selected not in list", [](PackGameView& g) { g.selected_node = 99; }, PackPathError::MissingNode},
        {"dangling parent", [](PackGameView& g) { g.nodes[1].parent = 42; }, PackPathError::MissingNode},
        {"self parent", [](PackGameView& g) { g.nodes[2].parent = 3; }, PackPathError::Cycle},
        {"two-node cycle", [](PackGameView& g) { g.nodes[0].parent = 3; }, PackPathError::Cycle},
        {"illegal move", [](PackGameView& g) { g.nodes[2].move_text = "a0a5"; }, PackPathError::IllegalMove},
        {"not a move", [](PackGameView& g) { g.nodes[1].move_text = "zz"; }, PackPathError::IllegalMove},
        {"upper case", [](PackGameView& g) { g.nodes[1].move_text = "H2E2"; }, PackPathError::IllegalMove},
    };
    for (const Case& c : cases) {
        PackGameView g = base();
        c.mutate(g);
        const auto pos = pack_position(g);
        ASSERT_FALSE(pos) << c.name;
        EXPECT_EQ(pos.error(), c.error) << c.name;
    }
}

TEST(ScreensPackBoard, DuplicateIdsWalkThroughTheFirst) {
    PackGameView g;
    g.start_fen = kPackStartFen;
    // Two nodes with id 2: the first (h2e2) leads the path, the second (b2e2) is never used.
    g.nodes = {{"", "", 1, std::nullopt}, {"h2e2", "", 2, 1}, {"b2e2", "", 2, 1}, {"h9g7", "", 3, 2}};
    g.selected_node = 3;
    // The moves come back in walk order, from the selected node towards the root, so a replay has
    // to run through them backwards.
    const auto moves = pack_path_moves(g, 3);
    ASSERT_TRUE(moves);
    EXPECT_EQ(*moves, (std::vector<std::string_view>{"h9g7", "h2e2"}));
}

TEST(ScreensPackBoard, BoardLayoutAtItsBounds) {
    struct Case {
        float available;
        bool narrow;
        float width;
    };
    // The width is the space available, capped at 380 when narrow and at 420 otherwise: 381
    // becomes 380 when narrow, 419 stays 419 when not, and -5 becomes 0.
    for (const Case& c :
         {Case{300, true, 300}, Case{380, true, 380}, Case{381, true, 380}, Case{900, true, 380}, Case{419, false, 419},
          Case{420, false, 420}, Case{421, false, 420}, Case{0, false, 0}, Case{-5, true, 0}}) {
        EXPECT_EQ(pack_board_width(c.available, c.narrow), c.width) << c.available << " " << c.narrow;
    }
    // Nine columns across 360 give cells of 40, and ten rows of 40 give the height of 400. Points
    // are cell centres: (0, 0) lies at 10 + 20 and 20 + 20, and (8, 9) at 350 and 400.
    const PackBoardLayout b = pack_board_layout({10, 20}, 360);
    EXPECT_FLOAT_EQ(b.rect.height(), 400.0f);
    EXPECT_FLOAT_EQ(b.cell, 40.0f);
    EXPECT_FLOAT_EQ(b.grid.width(), 360.0f);
    EXPECT_FLOAT_EQ(b.grid.height(), 400.0f);
    const Vec2 top_left = pack_board_point(b, 0, 0), bottom_right = pack_board_point(b, 8, 9);
    EXPECT_FLOAT_EQ(top_left.x, 30.0f);
    EXPECT_FLOAT_EQ(top_left.y, 40.0f);
    EXPECT_FLOAT_EQ(bottom_right.x, 10.0f + 8.5f * 40.0f);
    EXPECT_FLOAT_EQ(bottom_right.y, 20.0f + 9.5f * 40.0f);
    EXPECT_EQ(pack_move_list_height(true), 190.0f);
    EXPECT_EQ(pack_move_list_height(false), 480.0f);
}

// Random lists (cycles, duplicate ids, dangling parents, bad and good moves) never crash, and
// the walk stops within its bound; run under the sanitizer build too.
TEST(ScreensPackBoard, RandomNodeListsStopWithinTheBound) {
    std::mt19937_64 rng(20261217);
    const std::vector<std::string> some_moves = {"h2e2", "h9g7", "b0c2", "b9c7", "a0a1", "", "zz", "e3e4", "i9i8"};
    std::size_t shown = 0, refused = 0;
    for (int round = 0; round < 400; ++round) {
        PackGameView g;
        // Rounds divisible by 4 replace the whole view further down, so the bad FEN stays in
        // rounds such as 17 and 34 but not 68.
        g.start_fen = round % 17 == 0 ? "bad" : kPackStartFen;
        const std::size_t n = 1 + rng() % (round % 5 == 0 ? 3000 : 60);
        // With n / 2 + 1 possible ids, a list of three or more nodes must repeat one: 60 nodes
        // share 31 ids. The range of 4n leaves many parents naming no node.
        const std::uint64_t id_range = round % 3 == 0 ? n / 2 + 1 : 4 * n;
        if (round % 4 == 0) {
            // A long legal chain, then damage here and there.
            g = shuttle_game(n);
            // The same node may be hit more than once. Of the n + 5 parent values at least five
            // name no node, and clearing a parent ends the walk there, which shortens the path.
            for (std::size_t k = 0; k < 3; ++k) {
                PackNode& victim = g.nodes[rng() % g.nodes.size()];
                switch (rng() % 4) {
                    case 0: victim.parent = rng() % (n + 5); break;
                    case 1: victim.parent.reset(); break;
                    case 2: victim.move_text = some_moves[rng() % some_moves.size()]; break;
                    default: victim.id = rng() % (n + 2); break;
                }
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                PackNode node;
                node.id = rng() % id_range;
                if (rng() % 8 != 0) node.parent = rng() % id_range;
                node.move_text = some_moves[rng() % some_moves.size()];
                g.nodes.push_back(std::move(node));
            }
        }
        // Picked after the damage, so an id taken from the list is really in it; about one round
        // in five uses a random 64-bit id, almost surely absent.
        g.selected_node = rng() % 5 == 0 ? std::optional<std::uint64_t>(rng()) : g.nodes[rng() % n].id;
        const auto moves = pack_path_moves(g, *g.selected_node);
        if (moves) {
            EXPECT_LE(moves->size(), kPackPathLimit);
        }
        const auto pos = pack_position(g);
        if (pos) {
            ++shown;
            EXPECT_LE(pos->pieces.size(), 32u);
        } else {
            ++refused;
        }
    }
    EXPECT_GT(shown, 20u) << "the loop reaches boards";
    EXPECT_GT(refused, 20u) << "and refusals";
}

}  // namespace
}  // namespace velqa::screens

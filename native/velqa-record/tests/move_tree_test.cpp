/*
 * Checks that normalize_tree_moves turns the move texts of a tree into coordinate moves and keeps
 * the text it read in move_san. The trees are built by hand or as a long shuffle line, and walked
 * from kStart with a depth and a counter supplied by the caller. When a walk fails, the tree must
 * still equal the copy taken before the call.
 */
#include "velqa-record/move_tree.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velqa::record {
namespace {

constexpr const char* kStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";

RecordNode move_node(std::uint64_t id, std::string text) {
    RecordNode n;
    n.id = node_id_from_number(id);
    n.move_uci = std::move(text);
    return n;
}

// A line of horse shuffles (legal forever): h0g2 h9g7 g2h0 g7h9 ...
RecordNode shuffle_chain(std::size_t plies) {
    static const char* cycle[] = {"h0g2", "h9g7", "g2h0", "g7h9"};
    RecordNode root = move_node(0, "");
    RecordNode tail;
    bool have = false;
    // Builds from the last ply back, so each new node takes the finished tail as its child by
    // move. For two plies, i = 2 makes h9g7 and i = 1 makes h0g2 around it. Zero plies skip the
    // loop and leave a bare root.
    for (std::size_t i = plies; i >= 1; --i) {
        RecordNode n = move_node(i, cycle[(i - 1) % 4]);
        if (have) n.children.push_back(std::move(tail));
        tail = std::move(n);
        have = true;
    }
    if (have) root.children.push_back(std::move(tail));
    return root;
}

TEST(MoveTree, ImportedTreeBecomesCoordinateText) {
    RecordNode root = move_node(0, "");
    RecordNode cannon = move_node(1, "炮二平五");
    RecordNode reply = move_node(2, "馬８進７");
    // Read from the position after its parents' moves, not from kStart; the same holds for every
    // reply in the tree.
    reply.children.push_back(move_node(3, "H2+3"));
    cannon.children.push_back(std::move(reply));
    RecordNode variation = move_node(4, "dv:P8-5");
    variation.move_san = "Pháo 8 bình 5";  // an existing source text is kept
    cannon.children.push_back(std::move(variation));
    root.children.push_back(std::move(cannon));
    root.children.push_back(move_node(5, "dv-san:Hg2"));
    root.children.push_back(move_node(6, "E3-E4"));

    std::size_t counter = 0;
    ASSERT_TRUE(normalize_tree_moves(root, kStart, 0, counter));
    // The six nodes below the root are counted, the root itself is not.
    EXPECT_EQ(counter, 6u);
    const RecordNode& c = root.children[0];
    EXPECT_EQ(c.move_uci, "h2e2");
    EXPECT_EQ(c.move_san, "炮二平五");
    EXPECT_EQ(c.children[0].move_uci, "h9g7");
    EXPECT_EQ(c.children[0].move_san, "馬８進７");
    EXPECT_EQ(c.children[0].children[0].move_uci, "h0g2");
    EXPECT_EQ(c.children[1].move_uci, "h7e7");
    EXPECT_EQ(c.children[1].move_san, "Pháo 8 bình 5");
    EXPECT_EQ(root.children[1].move_uci, "h0g2");
    EXPECT_EQ(root.children[2].move_uci, "e3e4");
    EXPECT_EQ(root.children[2].move_san, "E3-E4");
    EXPECT_EQ(root.move_uci, "");

    // A second walk changes nothing more.
    RecordNode again = root;
    counter = 0;
    ASSERT_TRUE(normalize_tree_moves(again, kStart, 0, counter));
    EXPECT_EQ(again, root);
}

TEST(MoveTree, FailureLeavesTreeUntouched) {
    RecordNode root = move_node(0, "");
    // This move can be read, yet it must stay "C2=5" because its child fails: a partly rewritten
    // tree would not equal the copy. The 2 in the error is the count at the failing node.
    RecordNode first = move_node(1, "C2=5");
    first.children.push_back(move_node(2, "R1+3"));  // the Black Rook is blocked by its Soldier
    root.children.push_back(std::move(first));
    const RecordNode before = root;
    std::size_t counter = 0;
    auto r = normalize_tree_moves(root, kStart, 0, counter);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (TreeMovesError{"Ký pháp không xác định duy nhất: R1+3 (0 nước)", 2}));
    EXPECT_EQ(root, before);

    RecordNode bad_fen = before;
    counter = 0;
    EXPECT_EQ(normalize_tree_moves(bad_fen, "9/9 w", 0, counter).error().message, "FEN: BadRankCount");
}

TEST(MoveTree, DepthLimit) {
    // 512 plies below the root are the deepest line accepted; the next tree has one more.
    RecordNode ok = shuffle_chain(512);
    std::size_t counter = 0;
    EXPECT_TRUE(normalize_tree_moves(ok, kStart, 0, counter));
    EXPECT_EQ(counter, 512u);

    RecordNode deep = shuffle_chain(513);
    const RecordNode before = deep;
    counter = 0;
    auto r = normalize_tree_moves(deep, kStart, 0, counter);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Tree depth limit");
    EXPECT_EQ(deep, before);

    // The test comes before the children: a leaf already too deep fails.
    RecordNode leaf = move_node(9, "");
    counter = 0;
    EXPECT_EQ(normalize_tree_moves(leaf, kStart, 513, counter).error().message, "Tree depth limit");
}

// 200,000 resolutions: a few seconds.
TEST(MoveTreeSlow, NodeLimit) {
    RecordNode root = move_node(0, "");
    // The copies share one id and one move, which the walk accepts. With the root left out of the
    // count, exactly 100,000 nodes pass.
    root.children.assign(100'000, move_node(1, "h2e2"));
    std::size_t counter = 0;
    EXPECT_TRUE(normalize_tree_moves(root, kStart, 0, counter));
    EXPECT_EQ(counter, 100'000u);

    // Written in notation that would be rewritten if it were reached, so an unchanged text shows
    // that the limit stopped the walk without altering the tree.
    root.children.push_back(move_node(2, "C2=5"));
    RecordNode before = root;
    counter = 0;
    auto r = normalize_tree_moves(root, kStart, 0, counter);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (TreeMovesError{"Node limit", 100'001}));
    EXPECT_EQ(root.children.back().move_uci, "C2=5");
    EXPECT_EQ(root, before);
}

}  // namespace
}  // namespace velqa::record

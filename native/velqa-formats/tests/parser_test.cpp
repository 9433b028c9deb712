/*
 * Pins the building blocks for turning a game file into a record: a tree builder, the default
 * record, and small helpers for boards, coordinates, text decoding and names. The builder takes
 * nodes one at a time by the index of their parent, with the root already at index 0, and finish()
 * consumes it to give the nested tree or an error. Error strings are compared whole, so their
 * wording is part of what is tested.
 */
#include "velqa-formats/parser.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace velqa;
using namespace velqa::formats;
using namespace std::literals;

// An id depends on nothing but the node's index, which is why fixed strings can be expected here.
// A change to the derivation would change the ids of every built tree.
TEST(TreeBuilder, NodeIdsAreSplitMixOfIndexPlusOne) {
    EXPECT_EQ(builder_node_id(0).str(), "7iycgpkt");
    EXPECT_EQ(builder_node_id(1).str(), "mme7ljb8");
    EXPECT_EQ(builder_node_id(2).str(), "9py5ddpx");
    EXPECT_EQ(builder_node_id(3).str(), "m5wcptl3");
    TreeBuilder b;
    EXPECT_EQ(*b.add_node(0, "h2e2"), 1u);
    EXPECT_EQ(b.node(1).id.str(), "mme7ljb8");
    EXPECT_EQ(b.node(0).id.str(), "7iycgpkt");
}

TEST(TreeBuilder, HoldsOneHundredThousandNodesWithTheRoot) {
    TreeBuilder b;
    // Starts at 1 because the root counts towards the limit: 99,999 additions make 100,000 nodes.
    // Hanging them all on the root keeps the depth at one ply, and equal moves under one parent
    // are not merged.
    for (std::size_t i = 1; i < kBuilderMaxNodes; ++i) ASSERT_TRUE(b.add_node(0, "a0a1").has_value()) << i;
    EXPECT_EQ(b.size(), 100'000u);
    // A refused node leaves the builder as it was, so finish() still succeeds below.
    EXPECT_EQ(b.add_node(0, "a0a1"), std::unexpected("Node limit exceeded"s));
    EXPECT_EQ(b.size(), 100'000u);
    auto root = std::move(b).finish();
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->children.size(), 99'999u);
}

// The 513th ply is added without complaint and the error comes from finish(). The root is not a
// ply.
TEST(TreeBuilder, DepthLimitIs512Plies) {
    for (const auto& [plies, ok] : {std::pair{512u, true}, std::pair{513u, false}}) {
        TreeBuilder b;
        std::size_t at = 0;
        for (unsigned i = 0; i < plies; ++i) at = *b.add_node(at, "a0a1");
        auto root = std::move(b).finish();
        EXPECT_EQ(root.has_value(), ok) << plies;
        if (!ok) {
            EXPECT_EQ(root.error(), "Tree depth limit");
        }
        if (ok) {
            const record::RecordNode* n = &*root;
            unsigned depth = 0;
            while (!n->children.empty()) n = &n->children[0], ++depth;
            EXPECT_EQ(depth, 512u);
        }
    }
}

// Children were added as a, b, c and come out as c, a, b: the chosen one is taken out and put in
// front, where a swap would give c, b, a.
TEST(TreeBuilder, MainChildMovesToTheFrontOthersKeepOrder) {
    TreeBuilder b;
    const auto a = *b.add_node(0, "a");
    ASSERT_TRUE(b.add_node(0, "b").has_value());
    const auto c = *b.add_node(0, "c");
    ASSERT_TRUE(b.add_node(a, "a-child").has_value());
    b.set_main_child(0, c);
    auto root = std::move(b).finish();
    ASSERT_TRUE(root.has_value());
    ASSERT_EQ(root->children.size(), 3u);
    EXPECT_EQ(root->children[0].move_uci, "c");
    EXPECT_EQ(root->children[1].move_uci, "a");
    EXPECT_EQ(root->children[2].move_uci, "b");
    ASSERT_EQ(root->children[1].children.size(), 1u);
    EXPECT_EQ(root->children[1].children[0].move_uci, "a-child");
    // Ids follow the order of adding, not the final place: a, b and c took 1 to 3, so the
    // grandchild has 4.
    EXPECT_EQ(root->children[1].children[0].id.str(), builder_node_id(4).str());
}

TEST(NewRecord, StartsFromTheStandardPositionWithAFreshRoot) {
    const auto r = new_source_record(record::SourceFormat::Txt);
    EXPECT_EQ(r.tsm_version, 2u);
    EXPECT_EQ(r.start_fen, kStartFen);
    EXPECT_EQ(r.start_fen.size(), 69u);
    EXPECT_EQ(r.meta.source_format, record::SourceFormat::Txt);
    EXPECT_EQ(r.meta.result, record::GameResult::Unknown);
    EXPECT_EQ(r.root.id.str(), "7iycgpkt");
    EXPECT_TRUE(r.root.move_uci.empty());
    EXPECT_FALSE(r.game_id.has_value());
}

TEST(BoardToFen, WritesRunsOfEmptyCellsAsDigits) {
    const std::string start =
        "rnbakabnr"
        "........."
        ".c.....c."
        "p.p.p.p.p"
        "........."
        "........."
        "P.P.P.P.P"
        ".C.....C."
        "........."
        "RNBAKABNR";
    // Ninety cells, nine to a row, with Black's back rank first. The row .c.....c. becomes 1c5c1,
    // and passing true makes b the side to move.
    EXPECT_EQ(board_to_fen(start, false), kStartFen);
    EXPECT_EQ(board_to_fen(std::string(90, '.'), true), "9/9/9/9/9/9/9/9/9/9 b - - 0 1");
}

// Arguments are file then rank, counted from zero, for origin and then destination: 7, 2 is h2.
// Files end at 8 and ranks at 9.
TEST(CoordinateMoveText, FilesToNineRanksToTen) {
    EXPECT_EQ(coordinate_move_text(7, 2, 4, 2), "h2e2"s);
    EXPECT_EQ(coordinate_move_text(8, 9, 0, 0), "i9a0"s);
    EXPECT_EQ(coordinate_move_text(9, 0, 0, 0), std::unexpected("Invalid coordinate"s));
    EXPECT_EQ(coordinate_move_text(0, 10, 0, 0), std::unexpected("Invalid coordinate"s));
    EXPECT_EQ(coordinate_move_text(0, 0, 9, 0), std::unexpected("Invalid coordinate"s));
}

TEST(DecodeRecordText, ByteOrderMarksAndUtf8Errors) {
    struct Case {
        std::string_view bytes;
        std::expected<std::string, std::string> want;
    };
    // The sv suffix keeps the zero bytes, which would end a plain literal. Marks are dropped only
    // at the start, even when repeated. The UTF-16 failures are a lone high surrogate, an odd byte
    // count and a lone low surrogate.
    const Case cases[] = {
        {"\xFE\xFF\x00\x41"sv, "A"},
        {"\xFF\xFE\x41\x00"sv, "A"},
        {"\xEF\xBB\xBF\x41"sv, "A"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF\x41"sv, "A"},
        {"A\xEF\xBB\xBF"sv, "A\xEF\xBB\xBF"},
        {"\xC3"sv, std::unexpected("incomplete utf-8 byte sequence from index 0"s)},
        {"ab\xFF"sv, std::unexpected("invalid utf-8 sequence of 1 bytes from index 2"s)},
        {"\xFF\xFE\x00\xD8"sv, std::unexpected("Invalid UTF-16"s)},
        {"\xFF\xFE\x41"sv, std::unexpected("Invalid UTF-16"s)},
        {"\xFE\xFF\xDC\x00"sv, std::unexpected("Invalid UTF-16"s)},
        {"\xFF\xFE\x3D\xD8\x00\xDE"sv, "\U0001F600"},
        {""sv, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_record_text(c.bytes), c.want) << c.bytes.size();
}

TEST(DecodeGb18030Strict, FailsWholeOnAnyMalformedSequence) {
    EXPECT_EQ(decode_gb18030_strict("\xC6\xA1"), "\u5564"s);
    EXPECT_EQ(decode_gb18030_strict("\xC6"), std::unexpected("Invalid GB18030"s));
    // Three bytes of a four-byte sequence.
    EXPECT_EQ(decode_gb18030_strict("\x81\x30\x81"), std::unexpected("Invalid GB18030"s));
    // No byte-order mark handling: a UTF-8 mark reads as the two GB18030 characters it spells.
    EXPECT_EQ(decode_gb18030_strict("\xEF\xBB\xBF"
                                    "A"),
              "\u9518\u7dfc"s);
}

TEST(EntriesWithMovePrefix, KeysStartingWithMoveUnderscoreInOrder) {
    const record::TextMap m{{"a", "1"}, {"move", "2"}, {"move_2", "3"}, {"move_10", "4"}, {"movf", "5"}};
    const auto got = entries_with_move_prefix(m);
    ASSERT_EQ(got.size(), 2u);
    // The order is that of the strings, so move_10 precedes move_2.
    EXPECT_EQ(got[0].first, "move_10");
    EXPECT_EQ(got[1].first, "move_2");
}

TEST(FileExtension, AfterTheLastDotOrTheWholeName) {
    // Case is kept, so a caller that compares extensions has to fold it.
    EXPECT_EQ(file_extension("a.b.PGN"), "PGN");
    EXPECT_EQ(file_extension("pgn"), "pgn");
    EXPECT_EQ(file_extension("x."), "");
    EXPECT_EQ(unicode_lower("ÁBC"), "ábc");
}

}  // namespace

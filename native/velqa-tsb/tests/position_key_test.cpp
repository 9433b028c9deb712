/*
 * Checks the path from a FEN text to a position key, stage by stage. parse_fen_to_board turns the
 * text into a board and the remaining text, pack_board turns the board into bytes, and
 * tsb_position_key digests those bytes, taking the mirrored board instead where folding calls for
 * it. Parsing and packing are held against values written by hand, the digest against the b3sum
 * tool, and folding against a pair of mirrored positions. At the end, randomly damaged texts go
 * through the parser, and those it accepts go on to the key.
 */
#include "velqa-tsb/position_key.hpp"
#include "grec_test_writer.hpp"

#include <gtest/gtest.h>

#include <random>

namespace velqa::tsb {
namespace {

using testing::b3sum_hex;
using testing::from_hex;

// Holds the board field alone, without a side to move, so it also serves as a malformed text
// below.
constexpr std::string_view kKeyStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR";
// Not its own mirror: a Red horse moved to the left edge, a Black cannon to the right.
constexpr std::string_view kLopsided = "rnbakab1r/9/1c4nc1/p1p1p1p1p/9/9/P1P1P1P1P/NC5C1/9/R1BAKABNR w";
// Each rank of kLopsided read backwards, with the side to move unchanged.
constexpr std::string_view kLopsidedMirror = "r1bakabnr/9/1cn4c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5CN/9/RNBAKAB1R w";

// The argument may hold more than the side: "w - - 0 1" adds the remaining fields too.
std::string fen(std::string_view side) { return std::string(kKeyStart) + " " + std::string(side); }

TEST(PositionKeyFen, StandardStartSquaresAndSide) {
    auto red = parse_fen_to_board(fen("w"));
    ASSERT_TRUE(red.has_value());
    // Squares count file + 9 * rank from Red's back rank, although the text starts with Black's:
    // square 85 is 4 + 9 * 9, Black's general. Black's codes are Red's plus 8, so rook 5 becomes
    // 13 and general 1 becomes 9.
    EXPECT_EQ(red->board.squares[0], 5);    // Red rook, a-file of Red's back rank
    EXPECT_EQ(red->board.squares[4], 1);    // Red general
    EXPECT_EQ(red->board.squares[89], 13);  // Black rook
    EXPECT_EQ(red->board.squares[85], 9);   // Black general
    EXPECT_EQ(red->board.side_to_move, 0);
    EXPECT_EQ(red->rest, "");
    auto black = parse_fen_to_board(fen("b"));
    ASSERT_TRUE(black.has_value());
    EXPECT_EQ(black->board.side_to_move, 1);
    EXPECT_EQ(black->board.squares, red->board.squares);
    // "r" is accepted for Red just as "w" is.
    EXPECT_EQ(parse_fen_to_board(fen("r"))->board.side_to_move, 0);
}

TEST(PositionKeyFen, RestAndWhiteSpace) {
    struct Case {
        std::string text;
        std::string rest;
    } cases[] = {
        {fen("w - - 0 1"), "- - 0 1"},
        {"  \t" + fen("w") + "\n ", ""},
        {std::string(kKeyStart) + "\t\u3000b  - -  0 1\u00a0", "- -  0 1"},  // ideographic space, no-break space
    };
    for (const auto& c : cases) {
        auto r = parse_fen_to_board(c.text);
        ASSERT_TRUE(r.has_value()) << c.text;
        EXPECT_EQ(r->rest, c.rest) << c.text;
    }
}

TEST(PositionKeyFen, MalformedTextsFail) {
    const std::string bad_cases[] = {
        "",
        "   ",
        std::string(kKeyStart),  // no side field
        fen("wb"),               // side of two bytes
        fen("x"),
        fen("W"),
        "rnbakabnr/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w",           // 9 ranks
        "rnbakabnr/9/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w",       // 11 ranks
        "rnbakabnr/8/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w",         // rank of 8
        "rnbakabnrr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w",        // 10 pieces
        "rnbakabnr/91/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w",        // rank of 10
        "rnbakabnr/09/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w",        // digit 0
        "rhbakabhr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w",         // H
        "rnbakaenr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w",         // E
        "rnbakabn\xc3\xa9/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w",  // non-ASCII letter
        "rnbakabnr//9/1c5c1/p1p1p1p1p/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w",          // empty rank field
        "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR/ w",        // trailing slash
    };
    // Whatever is wrong, the error is the same, so callers can't tell the cause from it.
    for (const auto& text : bad_cases) {
        auto r = parse_fen_to_board(text);
        ASSERT_FALSE(r.has_value()) << text;
        EXPECT_EQ(r.error(), TsbError::bad_schema("FEN không hợp lệ")) << text;
    }
}

TEST(PositionKeyPack, StandardStartMatchesHandWrittenBytes) {
    // Two squares share a byte, the lower square in the low half: 45 is rook 5 on square 0 and
    // horse 4 on square 1. The 90 squares take 45 bytes, and the last byte is 00 with Red to move.
    const Bytes expected = from_hex(
        "45 23 21 43 05 00 00 00 00 60 00 00 60 70 70 70 70 70 00 00 00 00 00 00 00 00 00"
        "0f 0f 0f 0f 0f 0e 00 00 0e 00 00 00 00 d0 bc 9a ba dc 00");
    ASSERT_EQ(expected.size(), kPackedBoardBytes);
    const auto packed = pack_board(parse_fen_to_board(fen("w"))->board);
    EXPECT_EQ(Bytes(packed.begin(), packed.end()), expected);
}

// Keys equal the first 10 bytes of b3sum over "TSB-PK1" and the packed (possibly mirrored) board.
TEST(PositionKeyDigest, MatchesB3sum) {
    if (!testing::have_tool("b3sum")) GTEST_SKIP() << "b3sum missing";
    const std::string texts[] = {fen("w"), fen("b"), std::string(kLopsided), std::string(kLopsidedMirror)};
    for (const std::string& t : texts) {
        const PackedBoard board = parse_fen_to_board(t)->board;
        for (bool fold : {false, true}) {
            const PositionKey key = tsb_position_key(board, fold);
            // The flag in the key tells which board was digested, so the input for b3sum is
            // rebuilt from it. Without folding the flag stays 0 and the board goes in as it is.
            const auto packed = pack_board(key.mirrored ? mirror_board(board) : board);
            Bytes input = testing::bytes_of("TSB-PK1");
            input.insert(input.end(), packed.begin(), packed.end());
            // Twenty hex digits are the 10 bytes that the key keeps of the longer hash.
            EXPECT_EQ(testing::hex(key.digest), b3sum_hex(input).substr(0, 20)) << t << " fold " << fold;
            const auto all = key.bytes();
            EXPECT_EQ(all[10], key.mirrored);
        }
    }
}

TEST(PositionKeyDigest, MirrorFolding) {
    const PackedBoard a = parse_fen_to_board(kLopsided)->board;
    const PackedBoard b = parse_fen_to_board(kLopsidedMirror)->board;
    // Checked first, because the comparisons below mean nothing unless the two texts really are
    // mirror images.
    ASSERT_EQ(mirror_board(a), b);

    const PositionKey fa = tsb_position_key(a, true), fb = tsb_position_key(b, true);
    EXPECT_EQ(fa.digest, fb.digest);
    // The shared digest no longer tells the two boards apart; the flag does, and a move can be
    // turned back by it.
    EXPECT_EQ(fa.mirrored + fb.mirrored, 1);  // exactly one of them was folded

    const PositionKey pa = tsb_position_key(a, false), pb = tsb_position_key(b, false);
    EXPECT_NE(pa.digest, pb.digest);
    EXPECT_EQ(pa.mirrored, 0);
    EXPECT_EQ(pb.mirrored, 0);

    // A position that is its own mirror is never flagged.
    const PackedBoard start = parse_fen_to_board(fen("w"))->board;
    // Both boards pack to the same bytes here, so folding has nothing to choose between and the
    // whole key, flag included, stays the same.
    EXPECT_EQ(tsb_position_key(start, true), tsb_position_key(start, false));
    EXPECT_EQ(tsb_position_key(start, true).mirrored, 0);
}

TEST(PositionKeyDigest, SideToMoveChangesKey) {
    const PackedBoard red = parse_fen_to_board(fen("w"))->board;
    const PackedBoard black = parse_fen_to_board(fen("b"))->board;
    EXPECT_NE(tsb_position_key(red, false), tsb_position_key(black, false));
    // Folding swaps files and not sides, so the same board with the other side to move must keep a
    // key of its own.
    EXPECT_NE(tsb_position_key(red, true), tsb_position_key(black, true));
}

// Seeded mutations of valid FEN texts: a board or an error, never a crash or a read outside.
TEST(PositionKeyMutation, ParserSurvivesMutatedText) {
    // The fixed seed makes a failing text come up again on the next run.
    std::mt19937_64 rng(27);
    const std::string seeds[] = {fen("w - - 0 1"), std::string(kLopsided), "9/9/9/9/9/9/9/9/9/4K4 b rest"};
    int accepted = 0, refused = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string t = seeds[rng() % 3];
        const int edits = 1 + static_cast<int>(rng() % 4);
        // Erasing or cutting can leave the text empty, and the loop must stop then, as rng() %
        // t.size() would divide by zero.
        for (int e = 0; e < edits && !t.empty(); ++e) {
            const std::size_t at = rng() % t.size();
            switch (rng() % 4) {
                case 0: t[at] = static_cast<char>(rng()); break;
                case 1: t.erase(at, 1 + rng() % 3); break;
                case 2: t.insert(at, 1, static_cast<char>(rng())); break;
                default: t.resize(at); break;
            }
        }
        auto r = parse_fen_to_board(t);
        ++(r ? accepted : refused);
        if (r) {
            // A code must fit in the four bits that packing gives a square, hence the bound of 15.
            for (auto c : r->board.squares) ASSERT_LE(c, 15);
            (void)tsb_position_key(r->board, true);
        } else {
            ASSERT_EQ(r.error().message, "FEN không hợp lệ");
        }
    }
    // The mutations reach both outcomes: neither every text refused nor every one read.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace velqa::tsb

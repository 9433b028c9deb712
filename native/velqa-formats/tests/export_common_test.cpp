/*
 * Checks export helpers on their own: reading a FEN into a 90-square board, choosing a result
 * code, joining comments, checking the form of a move, and writing a move tree as CBR records or
 * as a signature string. Inputs are built in memory and compared with exact values, bytes or
 * messages. One small tree serves both tree outputs, since each walks it depth first.
 */
#include "velqa-formats/export/common.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace velqa;
using namespace velqa::formats;
using record::GameResult;
using record::RecordNode;

RecordNode node(std::string uci, std::vector<RecordNode> children = {}) {
    RecordNode n;
    n.move_uci = std::move(uci);
    n.children = std::move(children);
    return n;
}

TEST(ExportCommon, BoardFromFen) {
    const auto board = export_board_from_fen("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w");
    ASSERT_TRUE(board.has_value());
    EXPECT_EQ(std::string(board->begin(), board->begin() + 9), "rnbakabnr");
    // Squares are indexed row * 9 + file with row 0 as Black's back rank, so 2 * 9 + 1 is b7.
    EXPECT_EQ((*board)[2 * 9 + 1], 'c');
    EXPECT_EQ((*board)[3 * 9 + 8], 'p');
    EXPECT_EQ((*board)[6 * 9 + 0], 'P');
    EXPECT_EQ(std::string(board->begin() + 81, board->end()), "RNBAKABNR");
    EXPECT_EQ(std::count(board->begin() + 36, board->begin() + 54, '.'), 18);

    // The message depends on where the scan stops. In "4k5" the digit brings the rank to ten
    // squares, a width error, while in "9k" a piece follows a full rank and is reported as a bad
    // piece. An empty rank between slashes is a width error, not a rank-count error.
    const struct {
        const char* fen;
        const char* error;
    } bad[] = {
        {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w", "Bad FEN ranks"},
        {"4k5/9/9/9/9/9/9/9/9/4K4 w", "Bad FEN width"},
        {"9k/9/9/9/9/9/9/9/9/4K4 w", "Bad FEN piece"},
        {"4e4/9/9/9/9/9/9/9/9/4K4 w", "Bad FEN piece"},
        {"4k4/9//9/9/9/9/9/9/4K4 w", "Bad FEN width"},
        {"4k3/9/9/9/9/9/9/9/9/4K4 w", "Bad FEN width"},
        {"   ", "Missing FEN"},
        {"", "Missing FEN"},
    };
    for (const auto& c : bad) {
        const auto r = export_board_from_fen(c.fen);
        ASSERT_FALSE(r.has_value()) << c.fen;
        EXPECT_EQ(r.error(), c.error) << c.fen;
    }
}

TEST(ExportCommon, ResultCodes) {
    // Red, Black and Draw give 1, 2 and 3, and a raw value can only turn a draw into 4. "260" must
    // not wrap to 4 in a byte, as 260 - 256 would. For Unknown the result text is read as a number
    // up to 255, but "3" gives 0 because it would claim a draw.
    const struct {
        GameResult result;
        const char* raw;  // nullptr: no raw key
        const char* text;
        int code;
    } cases[] = {
        {GameResult::Red, nullptr, "", 1},         {GameResult::Black, "4", "", 2},
        {GameResult::Draw, nullptr, "", 3},        {GameResult::Draw, "4", "", 4},
        {GameResult::Draw, "+4", "", 4},           {GameResult::Draw, "04", "", 4},
        {GameResult::Draw, "-4", "", 3},           {GameResult::Draw, "+", "", 3},
        {GameResult::Draw, "4x", "", 3},           {GameResult::Draw, "260", "", 3},
        {GameResult::Unknown, nullptr, "7", 7},    {GameResult::Unknown, nullptr, "3", 0},
        {GameResult::Unknown, nullptr, "draw", 0}, {GameResult::Unknown, nullptr, "255", 255},
        {GameResult::Unknown, nullptr, "256", 0},  {GameResult::Unknown, nullptr, "", 0},
    };
    for (const auto& c : cases) {
        for (std::string prefix : {"xqf", "cbr"}) {
            record::RecordMeta m;
            m.result = c.result;
            m.result_text = c.text;
            if (c.raw) m.source_metadata[prefix + ".result_raw"] = c.raw;
            // The other prefix's key is never read.
            m.source_metadata[(prefix == "xqf" ? "cbr" : "xqf") + std::string(".result_raw")] = "4";
            EXPECT_EQ(export_result_code(m, prefix), c.code) << prefix << " " << (c.raw ? c.raw : "-") << " " << c.text;
        }
    }
}

TEST(ExportCommon, CommentTextAndMoveCheck) {
    RecordNode n;
    EXPECT_EQ(export_comment_text(n), "");
    n.comment_mine = "ghi chú";
    EXPECT_EQ(export_comment_text(n), "ghi chú");
    n.comment_external = "hay";
    // The personal note follows the external comment on a new line under a fixed label; alone, it
    // is written without the label.
    EXPECT_EQ(export_comment_text(n), "hay\n[Ghi chú cá nhân] ghi chú");
    n.comment_mine.reset();
    EXPECT_EQ(export_comment_text(n), "hay");

    // Only the form is checked: four characters, files a to i and digits for ranks. No piece could
    // play a0i9, yet it passes.
    EXPECT_TRUE(check_export_uci("a0i9").has_value());
    for (const char* bad : {"a10b9", "j0a0", "h2e", "", "H2e2", "h2-e"}) {
        const auto r = check_export_uci(bad);
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_EQ(r.error(), std::string("Bad UCI in export: ") + bad);
    }
}

TEST(ExportCommon, CbrMoveRecordsAndSignature) {
    // Root children: h2e2 (with a reply and a comment), then b2e2 alone as the last sibling.
    RecordNode first = node("h2e2", {node("h9g7")});
    first.comment_external = "a";
    first.ext["cbr.b1"] = "9";
    RecordNode last = node("b2e2");
    last.comment_mine = "b";
    last.ext["cbr.b1"] = "x";
    std::string out;
    ASSERT_TRUE(write_cbr_moves(out, {first, last}, 0).has_value());
    // h2e2 takes a 4-byte record, a 4-byte length and 2 bytes of text, its reply h9g7 takes 4, and
    // b2e2 again 4 + 4 + 2. The reply sits between its parent and the next sibling.
    ASSERT_EQ(out.size(), 4 + 4 + 2 + 4 + 4 + 4 + 2);
    // h2 is square (9 - 2) * 9 + 7 = 70, e2 67.
    EXPECT_EQ(static_cast<unsigned char>(out[0]), 2 | 4);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(out[2], 70);
    EXPECT_EQ(out[3], 67);
    EXPECT_EQ(out.substr(4, 6), std::string("\x02\0\0\0a\0", 6));
    EXPECT_EQ(static_cast<unsigned char>(out[10]), 1);      // h9g7: a leaf, last of its list
    EXPECT_EQ(static_cast<unsigned char>(out[14]), 1 | 4);  // b2e2: the note alone
    // A stored cbr.b1 that is not a number is written as 0.
    EXPECT_EQ(out[15], 0);
    EXPECT_EQ(out.substr(18), std::string("\x02\0\0\0b\0", 6));

    std::string sig;
    move_tree_signature(node("", {first, last}), sig);
    // Each node adds its move, its children and then ")". The first "))" closes h9g7 and h2e2, the
    // last closes b2e2 and the root, whose move is empty.
    EXPECT_EQ(sig, "h2e2h9g7))b2e2))");
    sig.clear();
    move_tree_signature(node("", {node("h2e2")}), sig);
    EXPECT_EQ(sig, "h2e2))");

    std::string bad;
    const auto r = write_cbr_moves(bad, {node("h2e2", {node("z9z9")})}, 0);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Bad UCI in export: z9z9");
    // The depth limit applies even when the list is empty.
    EXPECT_EQ(write_cbr_moves(bad, {}, 513).error(), "Export tree too deep");
}

}  // namespace

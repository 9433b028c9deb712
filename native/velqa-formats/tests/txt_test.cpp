/*
 * Feeds short TXT records to parse_txt_record and checks the moves, start position, side to move
 * and error texts that come back. The expected moves are compared through txt_main_line, and
 * setups that need pieces on the board are built with position. The tests share no state, so they
 * can run in any order.
 */
#include "velqa-formats/other.hpp"
#include "velqa-formats/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace velqa;
using namespace velqa::formats;
using namespace std::literals;

// Starts at the root, which holds no move itself, and follows child 0 until a node has no
// children. Sidelines are left out, and a record without moves gives an empty list.
std::vector<std::string> txt_main_line(const record::CanonicalRecord& r) {
    std::vector<std::string> out;
    for (const auto* n = &r.root; !n->children.empty(); n = &n->children[0]) out.push_back(n->children[0].move_uci);
    return out;
}

// 32 squares of "99" with some pieces placed: (piece index, file digit, row digit).
std::string position(std::initializer_list<std::tuple<int, char, char>> placed) {
    // Piece i owns characters 2i and 2i + 1, so {4, '4', '9'} changes characters 8 and 9 to "49"
    // and leaves the other pieces off the board.
    std::string p(64, '9');
    for (auto [i, f, r] : placed) {
        p[2 * i] = f;
        p[2 * i + 1] = r;
    }
    return "position=" + p;
}

TEST(TxtReader, MovesFromTheStandardStart) {
    struct Case {
        std::string text;
        std::vector<std::string> moves;
    };
    // The digits are file then row, with row 0 on Black's side: 77 is file h, rank 9 - 7 = 2, so
    // 7747 becomes h2e2. White space may even split a quadruple, as in the third case.
    const Case cases[] = {
        {"7747\n1242\n", {"h2e2", "b7e7"}},
        {"moves=77471242", {"h2e2", "b7e7"}},
        {"77\r\n47 \n\n  1242", {"h2e2", "b7e7"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        auto r = parse_txt_record(c.text);
        ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
        EXPECT_EQ(txt_main_line(*r), c.moves) << c.text;
        EXPECT_EQ(r->start_fen, kStartFen);
        EXPECT_EQ(r->meta.source_format, record::SourceFormat::Txt);
        EXPECT_TRUE(r->meta.source_version.empty());
    }
}

TEST(TxtReader, ErrorsInStepOrder) {
    struct Case {
        std::string text;
        std::string_view error;
    };
    const std::string full = "position=" + std::string(64, '9');
    // A bad position is reported before bad moves, so the case ending in "xx" still gives the
    // square error. Off the board needs both digits to be 9, which makes 95 invalid. The s suffix
    // on the last case keeps the zero byte inside the text.
    const Case cases[] = {
        {"Moves=7747", "TXT moves must be coordinate quadruples"},
        {"Ván 1\n7747", "TXT moves must be coordinate quadruples"},
        {"774", "TXT moves must be coordinate quadruples"},
        {"position=" + std::string(63, '9'), "TXT position must contain 64 digits"},
        {"position=" + std::string(31, '9') + " " + std::string(32, '9'), "TXT position must contain 64 digits"},
        {"position=", "TXT position must contain 64 digits"},
        {position({{0, '9', '5'}}), "Invalid TXT square"},
        {position({{0, '4', '0'}, {16, '4', '0'}}), "Duplicate TXT square"},
        {position({{0, '9', '5'}}) + "\nxx", "Invalid TXT square"},
        {"9747", "Invalid coordinate"},
        {"\xC3", "incomplete utf-8 byte sequence from index 0"},
        {"\xFF\xFE\x00\xD8"s, "Invalid UTF-16"},
    };
    for (const auto& c : cases) {
        auto r = parse_txt_record(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

TEST(TxtReader, PositionSetsBoardAndSide) {
    // All pieces off the board: an empty board, Red to move.
    auto empty = parse_txt_record("position=" + std::string(64, '9'));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->start_fen, "9/9/9/9/9/9/9/9/9/9 w - - 0 1");
    // Red general e9 (file 4 row 9), Black general e0, Black rook a0; the first move starts on
    // the Black rook, so Black moves first.
    const std::string pos = position({{4, '4', '9'}, {20, '4', '0'}, {16, '0', '0'}});
    // 0001 starts on file 0, row 0, where piece 16 stands. Pieces 16 to 31 are Black's, so the
    // side becomes b.
    auto black = parse_txt_record(pos + "\n0001");
    ASSERT_TRUE(black.has_value()) << black.error();
    EXPECT_EQ(black->start_fen, "r3k4/9/9/9/9/9/9/9/9/4K4 b - - 0 1");
    EXPECT_EQ(txt_main_line(*black), std::vector<std::string>{"a9a8"});
    auto no_moves = parse_txt_record(pos);
    // With no first move to look at, the same board is given to Red.
    EXPECT_EQ(no_moves->start_fen, "r3k4/9/9/9/9/9/9/9/9/4K4 w - - 0 1");
    // The later position line wins.
    auto second = parse_txt_record("position=" + std::string(64, '9') + "\n" + pos);
    EXPECT_EQ(second->start_fen, no_moves->start_fen);
    // A lower-case letter is a Black piece. File 9 lies outside 0 to 8 and must give false.
    EXPECT_TRUE(txt_first_move_is_black(std::string(90, 'r'), '0', '0'));
    EXPECT_FALSE(txt_first_move_is_black(std::string(90, 'r'), '9', '0'));
    EXPECT_FALSE(txt_first_move_is_black(std::string(90, 'R'), '0', '0'));
}

TEST(TxtReader, UnicodeWhiteSpaceAndByteOrderMarks) {
    auto r = parse_txt_record(
        "\xEF\xBB\xBF\u3000"
        "7747\u00a0");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(txt_main_line(*r), std::vector<std::string>{"h2e2"});
    // The literal is cut after each \x00 because a hex escape swallows the digits that follow it.
    // The sv suffix keeps the zero bytes, where a plain C string would end at the first one.
    auto u16 = parse_txt_record(
        "\xFF\xFE"
        "7\x00"
        "7\x00"
        "4\x00"
        "7\x00"sv);
    ASSERT_TRUE(u16.has_value());
    EXPECT_EQ(txt_main_line(*u16), std::vector<std::string>{"h2e2"});
}

}  // namespace

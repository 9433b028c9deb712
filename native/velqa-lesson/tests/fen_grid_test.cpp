/*
 * Checks the reading of FEN board text, writing it back, single moves and the small tests on
 * squares, keys and move text. parse_fen_grid turns text into cells and a side to move, or gives
 * an error with a code and a message; fen_grid_board_text goes the other way. The move tests
 * compare whole FEN strings, so the board and the side letter are checked at once.
 */
#include "velqa-lesson/fen_grid.hpp"

#include <gtest/gtest.h>

namespace velqa::lesson {
namespace {

constexpr std::string_view kStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";

TEST(FenGrid, ReadsBoardAndSideAndWritesTheBoardBack) {
    // Text after the side is ignored, leading blanks are skipped and a tab separates as well as a
    // space. Digits in a row add up: 4 + 5 fills nine columns, and zeros add nothing.
    const std::string_view good[] = {
        kStart,
        "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1",
        "  rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR\tb",
        "45/0000000009/9/9/9/9/9/9/9/4K4 b",
    };
    for (const auto fen : good) EXPECT_TRUE(parse_fen_grid(fen)) << fen;
    const auto g = parse_fen_grid(kStart);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->side, 'w');
    // Cells are addressed row first, from the top row of the text, so at(9, 4) is the fifth cell
    // of RNBAKABNR. An empty cell reads 0.
    EXPECT_EQ(g->at(0, 0), 'r');
    EXPECT_EQ(g->at(9, 4), 'K');
    EXPECT_EQ(g->at(2, 1), 'c');
    EXPECT_EQ(g->at(1, 0), 0);
    EXPECT_EQ(fen_grid_board_text(*g), kStart.substr(0, kStart.find(' ')));
    // Runs are written whole, however the text spelt them.
    const auto odd = parse_fen_grid("45/0000000009/1111k1111/9/9/9/9/9/9/4K4 b");
    ASSERT_TRUE(odd);
    EXPECT_EQ(fen_grid_board_text(*odd), "9/9/4k4/9/9/9/9/9/9/4K4");
}

TEST(FenGrid, RefusalsNameTheFirstFault) {
    struct Case {
        std::string_view fen;
        std::string_view message;
    };
    // A missing side is reported ahead of missing rows, as the empty text shows. A row of the
    // wrong width is quoted alone, a strange character together with the whole text, and a
    // character of several bytes is named whole.
    const Case cases[] = {
        {"9/9/9/9/9/9/9/9/9/9", "FEN thiếu bên đi: \"9/9/9/9/9/9/9/9/9/9\""},
        {"9/9/9/9/9/9/9/9/9/9 W", "FEN thiếu bên đi: \"9/9/9/9/9/9/9/9/9/9 W\""},
        {"9/9/9/9/9/9/9/9/9/9 wb", "FEN thiếu bên đi: \"9/9/9/9/9/9/9/9/9/9 wb\""},
        {"", "FEN thiếu bên đi: \"\""},
        {"9/9/9/9/9/9/9/9/9 w", "FEN không đủ 10 hàng: \"9/9/9/9/9/9/9/9/9 w\""},
        {"9/9/9/9/9/9/9/9/9/9/9 w", "FEN không đủ 10 hàng: \"9/9/9/9/9/9/9/9/9/9/9 w\""},
        {"rnbakabnrr/9/9/9/9/9/9/9/9/9 w", "hàng FEN quá 9 cột: \"rnbakabnrr\""},
        {"9/55/9/9/9/9/9/9/9/9 w", "hàng FEN không đủ 9 cột: \"55\""},
        {"9/8/9/9/9/9/9/9/9/9 w", "hàng FEN không đủ 9 cột: \"8\""},
        {"9//9/9/9/9/9/9/9/9 w", "hàng FEN không đủ 9 cột: \"\""},
        {"9/4x4/9/9/9/9/9/9/9/9 w", "ký tự lạ 'x' trong FEN \"9/4x4/9/9/9/9/9/9/9/9 w\""},
        {"9/4ấ4/9/9/9/9/9/9/9/9 w", "ký tự lạ 'ấ' trong FEN \"9/4ấ4/9/9/9/9/9/9/9/9 w\""},
        {"9/4\"4/9/9/9/9/9/9/9/9 w", "ký tự lạ '\"' trong FEN \"9/4\\\"4/9/9/9/9/9/9/9/9 w\""},
    };
    for (const Case& c : cases) {
        const auto g = parse_fen_grid(c.fen);
        ASSERT_FALSE(g) << c.fen;
        EXPECT_EQ(g.error().code, "E_FEN");
        EXPECT_EQ(g.error().message, c.message);
    }
}

TEST(FenGrid, MovesRelocateOnePieceOfTheSideToMove) {
    // File h is column 7 and rank 2 is row 9 - 2 = 7, so 1C5C1 becomes 1C2C4. The side letter
    // flips to b.
    EXPECT_EQ(apply_uci_to_fen(kStart, "h2e2"), "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b");
    // Nothing of how pieces move: a rook jumps, and takes its own horse.
    EXPECT_EQ(apply_uci_to_fen(kStart, "a0b0"), "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/1RBAKABNR b");
    const auto black = apply_uci_to_fen(kStart, "h7e7");
    ASSERT_FALSE(black);
    EXPECT_EQ(black.error(), (LessonBundleError{"E_EDGE", "h7e7: quân ở h7 không phải của bên đang đi (w)"}));
    const auto empty = apply_uci_to_fen(kStart, "a1a2");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), (LessonBundleError{"E_EDGE", "không có quân ở a1 để đi a1a2"}));
    EXPECT_EQ(apply_uci_to_fen("9/9 w", "a0a1").error().code, "E_FEN");
}

TEST(FenGrid, KeysSquaresAndMoveForms) {
    EXPECT_EQ(fen_position_key("a  b\tc d"), "a b");
    EXPECT_EQ(fen_position_key(" onefield "), "");
    EXPECT_EQ(fen_position_key("x\xE3\x80\x80w"), "x w");  // an ideographic space splits too
    EXPECT_EQ(piece_at_square(kStart, "a0"), true);
    EXPECT_EQ(piece_at_square(kStart, "a1"), false);
    EXPECT_EQ(piece_at_square(kStart, "e9"), true);
    // An unreadable board gives an error, so it cannot be mistaken for an empty square.
    EXPECT_EQ(piece_at_square("x w", "a0").error().code, "E_FEN");
    for (const auto t : {"h2e2", "a0i9", "e2e2"}) EXPECT_TRUE(is_uci_move_text(t)) << t;
    // The colon follows 9 in ASCII and catches a digit range one too wide.
    for (const auto t : {"H2e2", "h2e", "h2e2 ", "j2e2", "h2e:", ""}) EXPECT_FALSE(is_uci_move_text(t)) << t;
    EXPECT_TRUE(is_square_text("i9"));
    EXPECT_FALSE(is_square_text("j0"));
}

}  // namespace
}  // namespace velqa::lesson

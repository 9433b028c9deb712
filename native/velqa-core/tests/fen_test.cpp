/*
 * Tests the FEN reader, writer, normaliser and key lookup against fixed texts, then against
 * randomly damaged ones. Expected errors are compared as text, so a table row pairs an input with
 * the message it must give. Most malformed boards come from one helper that puts a single row into
 * an otherwise empty board. The last test edits the start position at random and checks that
 * whatever reads can be written and read again.
 */
#include "velqa-core/fen.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "rules_print.hpp"

namespace velqa::core {
namespace {

// Ends after the side letter, the form the writer is expected to give; tests that need the
// trailing counters append them.
constexpr const char* kStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
constexpr const char* kEmptyBoard = "9/9/9/9/9/9/9/9/9/9";

// Gives "ok" for a text that reads, so successes and failures can be compared the same way.
std::string error_text_of(std::string_view fen) {
    auto pos = parse_fen_position(fen);
    return pos ? std::string("ok") : fen_error_text(pos.error());
}

// The row goes in at `rank` and the other nine rows are empty, with Red to move: "54" gives
// "54/9/9/9/9/9/9/9/9/9 w". The row is not checked, so it may be malformed on purpose.
std::string board_with_row(const char* row, int rank = 0) {
    std::string out;
    for (int r = 0; r < 10; ++r) {
        if (r > 0) out += '/';
        out += r == rank ? row : "9";
    }
    return out + " w";
}

TEST(Fen, StartPositionReadsInReadingOrder) {
    auto pos = parse_fen_position(std::string(kStart) + " - - 0 1");
    ASSERT_TRUE(pos);
    EXPECT_EQ(pos->side_to_move, Side::Red);
    ASSERT_EQ(pos->pieces.size(), 32u);
    // Ids follow reading order: Black 0-15, Red soldiers 16-20, cannons 21-22, back rank 23-31.
    EXPECT_EQ(pos->pieces[0], (Piece{Side::Black, PieceKind::Rook, 0, 0, 0}));
    // Index 9 follows the nine back-rank pieces, because the empty row between them uses no ids.
    EXPECT_EQ(pos->pieces[9], (Piece{Side::Black, PieceKind::Cannon, 9, 1, 2}));
    EXPECT_EQ(pos->pieces[16], (Piece{Side::Red, PieceKind::Soldier, 16, 0, 6}));
    EXPECT_EQ(pos->pieces[21], (Piece{Side::Red, PieceKind::Cannon, 21, 1, 7}));
    // Red's back rank starts at 23, so the General on file 4 is 27. In initial_position_pieces the
    // same General has id 20, so the two lists match by placement but not by id.
    EXPECT_EQ(pos->pieces[27], (Piece{Side::Red, PieceKind::General, 27, 4, 9}));
    EXPECT_EQ(write_fen(pos->pieces, pos->side_to_move), kStart);
}

// The boards with nine Generals and with none must read too: the plain reader does not count
// Generals.
TEST(Fen, RoundTrips) {
    const char* cases[] = {
        kStart,
        "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR b",
        "r2akab1r/9/1cn1b1nc1/p1p1p1p1p/9/2P6/P3P1P1P/1CN1C1N2/9/R1BAKAB1R w",
        "3k5/4a4/3a5/9/2b6/9/9/3n5/4p4/3K1R3 b",
        "kkkkkkkkk/9/9/9/9/9/9/9/9/9 w",
        "9/9/9/9/9/9/9/9/9/9 w",
    };
    for (const char* fen : cases) {
        auto pos = parse_fen_position(fen);
        ASSERT_TRUE(pos) << fen;
        EXPECT_EQ(write_fen(pos->pieces, pos->side_to_move), fen);
        auto again = parse_fen_position(write_fen(pos->pieces, pos->side_to_move));
        // Compares whole positions, ids included, which holds because ids are given in reading
        // order.
        EXPECT_EQ(*again, *pos) << fen;
    }
}

// The rows also fix which error wins. An empty part between slashes counts as a row, so a doubled
// slash gives BadRankCount when it makes eleven parts and BadRowWidth when it makes ten. Within a
// row a bad character beats a wrong width: "99x" reports the x although the row is already too
// wide. A byte that is not valid UTF-8 is reported as the replacement character.
TEST(Fen, ErrorsAndTheirTexts) {
    // Some texts are split into two literals because a hex escape takes every hex digit after it:
    // "\x01" followed directly by 4 would be read as one longer escape.
    struct Case {
        std::string fen;
        std::string text;
    } cases[] = {
        {"4k4/9/9/9/9/9/9/9/9/4K4", "MissingSideToMove"},
        {"4k4/9/9/9/9/9/9/9/9/4K4 W", "MissingSideToMove"},
        {"4k4/9/9/9/9/9/9/9/9/4K4 white", "MissingSideToMove"},
        {"4k4/9/9/9/9/9/9/9/9/4K4 ww", "MissingSideToMove"},
        {"4k4/9/9/9/9/9/9/9/9/4K4 w\v", "MissingSideToMove"},
        {"", "MissingSideToMove"},
        // The side is tested before the board.
        {"xx w", "BadRankCount"},
        {"x", "MissingSideToMove"},
        {"4k4/9/9/9/9/9/9/9/4K4 w", "BadRankCount"},
        {"4k4/9/9/9/9/9/9/9/9/4K4/ w", "BadRankCount"},
        {"/4k4/9/9/9/9/9/9/9/9/4K4 w", "BadRankCount"},
        {"4k4/9/9/9//9/9/9/9/9/4K4 w", "BadRankCount"},
        {"4k4/9/9/9//9/9/9/9/4K4 w", "BadRowWidth"},
        // Row count is decided before any row is read.
        {"4x4/9/9/9/9/9/9/9/4K4 w", "BadRankCount"},
        {board_with_row("4K5"), "BadRowWidth"},
        {board_with_row("10"), "BadRowWidth"},
        {board_with_row("9k"), "BadRowWidth"},
        {board_with_row("8"), "BadRowWidth"},
        {board_with_row(""), "BadRowWidth"},
        {board_with_row("99x"), "BadChar('x')"},
        {board_with_row("4E4"), "BadChar('E')"},
        {board_with_row("4H4"), "BadChar('H')"},
        {board_with_row("4'4"), "BadChar('\\'')"},
        {board_with_row("4\\4"), "BadChar('\\\\')"},
        {board_with_row("4\x01"
                        "4"),
         "BadChar('\\u{1}')"},
        {board_with_row("4\x7f"
                        "4"),
         "BadChar('\\u{7f}')"},
        {board_with_row("4tướng"), "BadChar('t')"},
        {board_with_row("4ư4"), "BadChar('ư')"},
        {board_with_row("4象4"), "BadChar('象')"},
        {board_with_row("4\xff"
                        "4"),
         "BadChar('\xEF\xBF\xBD')"},
        // The first bad row decides.
        {"9/4K5/9/9/9/9/9/9/4x4/9 w", "BadRowWidth"},
        {"9/4x4/9/9/9/9/9/9/4K5/9 w", "BadChar('x')"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_text_of(c.fen), c.text) << c.fen;
}

TEST(Fen, AcceptedOddities) {
    // A zero digit adds nothing; nine Generals read; whitespace runs separate fields.
    auto zeros = parse_fen_position(board_with_row("0009"));
    ASSERT_TRUE(zeros);
    EXPECT_TRUE(zeros->pieces.empty());
    auto generals = parse_fen_position(board_with_row("kkkkkkkkk"));
    ASSERT_TRUE(generals);
    EXPECT_EQ(generals->pieces.size(), 9u);
    // Leading blanks, CR LF and form feed all separate fields here, while the vertical tab in the
    // error table does not.
    auto spaced = parse_fen_position(" \t\r\n" + std::string(kEmptyBoard) + " \t\n\f  b\r\n 0 1");
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->side_to_move, Side::Black);
    // A row of digits summing to 9 in two parts.
    EXPECT_EQ(error_text_of(board_with_row("54")), "ok");
    EXPECT_EQ(write_fen({}, Side::Red), std::string(kEmptyBoard) + " w");
}

// The rook is listed first on (4, 4), so it is written and the horse is not. The cannon's file 9
// is one past the last file, so its row is written as if it were absent.
TEST(Fen, WriterSkipsStackedAndOffBoardPieces) {
    std::vector<Piece> pieces = {
        {Side::Red, PieceKind::Rook, 0, 4, 4},
        {Side::Black, PieceKind::Horse, 1, 4, 4},
        {Side::Black, PieceKind::Cannon, 2, 9, 4},
    };
    EXPECT_EQ(write_fen(pieces, Side::Black), "9/9/9/9/4R4/9/9/9/9/9 b");
}

TEST(Fen, NormalForm) {
    // Two differences vanish at once: 0009 becomes 9, and the counters after the side are dropped.
    EXPECT_EQ(normalize_fen(board_with_row("0009", 3) + "  - - 0 1"), std::string(kEmptyBoard) + " w");
    EXPECT_EQ(normalize_fen(board_with_row("45", 2)), std::string(kEmptyBoard) + " w");
    EXPECT_EQ(normalize_fen("  rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR\tw 0 1"), kStart);
    // Normalising puts "FEN: " in front of the reader's own error text.
    EXPECT_EQ(normalize_fen(board_with_row("99x")), std::unexpected(std::string("FEN: BadChar('x')")));
    EXPECT_EQ(normalize_fen("9/9 w"), std::unexpected(std::string("FEN: BadRankCount")));
}

TEST(Fen, LookupByNormalisedKey) {
    std::map<std::string, std::vector<int>> book = {{kStart, {1, 2, 3}}};
    EXPECT_EQ(lookup_by_fen_key(book, std::string(kStart) + " - - 0 1"), (std::vector<int>{1, 2, 3}));
    // The fifth row is spelled 0009 and two blanks stand before the side, so the entry is found
    // only if the text is normalised before the lookup.
    EXPECT_EQ(lookup_by_fen_key(book, "rnbakabnr/9/1c5c1/p1p1p1p1p/0009/9/P1P1P1P1P/1C5C1/9/RNBAKABNR  w"),
              (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(lookup_by_fen_key(book, std::string(kEmptyBoard) + " w").empty());
    // An unreadable text gives the same empty result as an unknown position, not an error.
    EXPECT_TRUE(lookup_by_fen_key(book, "not a fen").empty());
}

TEST(Fen, OneGeneralEach) {
    const std::string message = "Vị trí phải có đúng một Tướng mỗi bên";
    EXPECT_TRUE(parse_fen_one_general_each(kStart));
    EXPECT_EQ(parse_fen_one_general_each("3k5/9/9/9/9/9/9/9/9/3KK4 w").error(), message);
    EXPECT_EQ(parse_fen_one_general_each("9/9/9/9/9/9/9/9/9/4K4 w").error(), message);
    // A text that fails to read keeps its read error; the message about Generals is for boards
    // that read but hold the wrong number, such as two Red ones or no Black one.
    EXPECT_EQ(parse_fen_one_general_each("9/9/9/9/9/9/9/9/9/4K4").error(), "FEN: MissingSideToMove");
}

// Seeded mutation loop over the reader: never crashes, and whatever reads
// writes back to a text that reads to the same placements.
TEST(Fen, MutatedTextsReadOrFailCleanly) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 rng(20261215);
    const std::string seed = std::string(kStart) + " - - 0 1";
    // The last two bytes form one UTF-8 character but are drawn separately, so broken sequences
    // turn up as well.
    const char alphabet[] = "0123456789/ kabnrcpKABNRCPwbx\t\v\xc3\xa1";
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = seed;
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            std::size_t at = text.empty() ? 0 : rng() % text.size();
            // The size is reduced by one to leave out the literal's closing zero byte.
            char c = alphabet[rng() % (sizeof(alphabet) - 1)];
            // Replace, insert or delete one byte. Replacing and deleting are skipped on an empty
            // text; inserting at 0 still works there.
            switch (rng() % 3) {
                case 0:
                    if (!text.empty()) text[at] = c;
                    break;
                case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                default:
                    if (!text.empty()) text.erase(at, 1);
                    break;
            }
        }
        auto pos = parse_fen_position(text);
        // A rejected text is a valid outcome; only accepted ones go through the round trip.
        if (!pos) continue;
        ++accepted;
        auto again = parse_fen_position(write_fen(pos->pieces, pos->side_to_move));
        ASSERT_TRUE(again) << text;
        // Compares the written forms, so it checks placements and side rather than ids.
        EXPECT_EQ(write_fen(again->pieces, again->side_to_move), write_fen(pos->pieces, pos->side_to_move)) << text;
    }
    // Without this the test would pass even if the reader turned down every text.
    EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace velqa::core

/*
 * Checks move notation in both directions: a move on a piece list is written as coordinate, WXF
 * and Vietnamese text, and coordinate text is read back into a move. A Move holds only a
 * destination and a piece id, so the formatters look up the origin in the list and need it as it
 * was before the move. The reading tests separate strict parsing, which demands the right side and
 * a legal move, from the looser helpers that look only at the origin square or at pseudo-legal
 * reach.
 */
#include "velqa-core/notation.hpp"

#include <gtest/gtest.h>

#include <string>

#include "rules_print.hpp"
#include "velqa-core/fen.hpp"

namespace velqa::core {
namespace {

// The formatters are given the pieces and not the side to move, so Black's rows can use this
// position too although it says "w".
constexpr const char* kNotationStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";

// Ranks count from Black's back rank at 0, while coordinate text counts from Red's, so the digit
// is 9 minus the rank: file 7, rank 7 is h2.
struct NotationCase {
    const char* name;
    const char* fen;
    int from_file, from_rank, to_file, to_rank;
    const char* uci;
    const char* wxf;
    const char* vietnamese;
};

TEST(Notation, FormatTables) {
    // Position words depend on how many pieces of the same kind and side share the file. Two are
    // front and rear, three add a middle, and for four or more the rows expect a number counted
    // from the front. For Black the front is the highest rank index: with Soldiers on ranks 5 to
    // 8, the one on rank 6 is third, hence "Tốt 3".
    const NotationCase cases[] = {
        // Start position, both sides.
        {"red cannon across", kNotationStart, 7, 7, 4, 7, "h2e2", "C2=5", "Pháo 2 bình 5"},
        {"red horse", kNotationStart, 7, 9, 6, 7, "h0g2", "H2+3", "Mã 2 tiến 3"},
        {"red rook", kNotationStart, 8, 9, 8, 8, "i0i1", "R1+1", "Xe 1 tiến 1"},
        {"red advisor", kNotationStart, 5, 9, 4, 8, "f0e1", "A4+5", "Sĩ 4 tiến 5"},
        {"red elephant", kNotationStart, 6, 9, 4, 7, "g0e2", "E3+5", "Tượng 3 tiến 5"},
        {"red general", kNotationStart, 4, 9, 4, 8, "e0e1", "K5+1", "Tướng 5 tiến 1"},
        {"red soldier", kNotationStart, 4, 6, 4, 5, "e3e4", "P5+1", "Tốt 5 tiến 1"},
        {"black cannon across", kNotationStart, 1, 2, 4, 2, "b7e7", "C2=5", "Pháo 2 bình 5"},
        {"black horse", kNotationStart, 1, 0, 2, 2, "b9c7", "H2+3", "Mã 2 tiến 3"},
        {"black rook", kNotationStart, 0, 0, 0, 1, "a9a8", "R1+1", "Xe 1 tiến 1"},
        {"black soldier", kNotationStart, 6, 3, 6, 4, "g6g5", "P7+1", "Tốt 7 tiến 1"},
        // Backward moves.
        {"red rook back", "4k4/9/9/9/9/R8/9/9/9/4K4 w", 0, 5, 0, 8, "a4a1", "R9-3", "Xe 9 thoái 3"},
        {"black rook back", "4k4/9/9/9/9/8r/9/9/9/4K4 b", 8, 5, 8, 2, "i4i7", "R9-3", "Xe 9 thoái 3"},
        {"red horse back", "4k4/9/9/9/9/9/9/6N2/9/4K4 w", 6, 7, 7, 9, "g2h0", "H3-2", "Mã 3 thoái 2"},
        {"red soldier sideways", "4k4/9/9/9/4P4/9/9/9/9/3K5 w", 4, 4, 3, 4, "e5d5", "P5=6", "Tốt 5 bình 6"},
        // Tandem pieces: WXF keeps the file number, Vietnamese names the position.
        {"front cannon", "4k4/9/9/9/9/4C4/9/4C4/9/3K5 w", 4, 5, 5, 5, "e4f4", "C5=4", "Pháo trước bình 4"},
        {"rear cannon", "4k4/9/9/9/9/4C4/9/4C4/9/3K5 w", 4, 7, 4, 8, "e2e1", "C5-1", "Pháo sau thoái 1"},
        {"black front rook", "3k5/2r6/9/9/2r6/9/9/9/9/4K4 b", 2, 4, 2, 6, "c5c3", "R3+2", "Xe trước tiến 2"},
        {"black rear rook", "3k5/2r6/9/9/2r6/9/9/9/9/4K4 b", 2, 1, 3, 1, "c8d8", "R3=4", "Xe sau bình 4"},
        {"middle of three soldiers", "4k4/9/2P6/2P6/2P6/9/9/9/9/3K5 w", 2, 3, 1, 3, "c6b6", "P7=8", "Tốt giữa bình 8"},
        {"front horse", "4k4/9/9/9/9/9/9/6N2/9/3K2N2 w", 6, 7, 7, 5, "g2h4", "H3+2", "Mã trước tiến 2"},
        {"five soldiers, most advanced", "4P4/4P4/4P4/4P4/4P4/9/9/9/9/3K5 w", 4, 0, 3, 0, "e9d9", "P5=6",
         "Tốt 1 bình 6"},
        {"five soldiers, rearmost", "4P4/4P4/4P4/4P4/4P4/9/9/9/9/3K5 w", 4, 4, 3, 4, "e5d5", "P5=6", "Tốt 5 bình 6"},
        {"four black soldiers, third", "4k4/9/9/9/9/p8/p8/p8/p8/3K5 b", 0, 6, 1, 6, "a3b3", "P1=2", "Tốt 3 bình 2"},
        // Advisors and Elephants never use position words; other kinds on the file do not count.
        {"two advisors on a file", "4k4/9/9/9/9/9/9/3A5/9/3A1K3 w", 3, 9, 4, 8, "d0e1", "A6+5", "Sĩ 6 tiến 5"},
        {"two elephants on a file", "4k4/9/9/9/9/2B6/9/9/9/2B1K4 w", 2, 5, 4, 7, "c4e2", "E7-5", "Tượng 7 thoái 5"},
        {"rook and cannon on a file", "4k4/9/9/9/9/4R4/9/4C4/9/3K5 w", 4, 7, 5, 7, "e2f2", "C5=4", "Pháo 5 bình 4"},
    };
    for (const auto& c : cases) {
        auto pos = parse_fen_position(c.fen);
        ASSERT_TRUE(pos) << c.name;
        // Points into pos->pieces, so it is usable only while pos lives, which is one pass of the
        // loop.
        const Piece* p = piece_on(pos->pieces, c.from_file, c.from_rank);
        ASSERT_NE(p, nullptr) << c.name;
        // The destination comes first and the id last. The casts are required because braces do
        // not allow narrowing from int.
        Move m{static_cast<std::uint8_t>(c.to_file), static_cast<std::uint8_t>(c.to_rank), p->id};
        EXPECT_EQ(format_move_uci(pos->pieces, m), c.uci) << c.name;
        EXPECT_EQ(format_move_wxf(pos->pieces, m), c.wxf) << c.name;
        EXPECT_EQ(format_move_vietnamese(pos->pieces, m), c.vietnamese) << c.name;
        // Coordinate text reads back to the same move when it is legal for its side.
        if (is_legal_move(pos->pieces, *p, c.to_file, c.to_rank)) {
            // Some rows are for formatting only. In "red rook back" the Generals face each other
            // on an open e-file before and after the move, so it is not legal and is not read
            // back.
            EXPECT_EQ(parse_uci_move(pos->pieces, p->side, c.uci), m) << c.name;
        }
    }
}

TEST(Notation, MissingPieceGivesEmptyVietnamese) {
    auto pieces = initial_position_pieces();
    // No piece in the start position has id 99, so there is no kind or origin to name; the
    // expected answer is an empty string.
    EXPECT_EQ(format_move_vietnamese(pieces, Move{4, 5, 99}), "");
}

TEST(Notation, ParseCoordinateMove) {
    auto pieces = initial_position_pieces();
    // Also fixes the ids of the start position: 26 for the red Cannon on h2 and 10 for the black
    // one on h7. Renumbering initial_position_pieces breaks these lines.
    EXPECT_EQ(parse_uci_move(pieces, Side::Red, "h2e2"), (Move{4, 7, 26}));
    EXPECT_EQ(parse_uci_move(pieces, Side::Black, "h7e7"), (Move{4, 2, 10}));
    // There are three refusals: malformed text, no piece of the given side on the origin, and a
    // move against the rules. Upper case counts as malformed here, whereas resolve_move_text
    // lowers it first.
    struct Bad {
        Side side;
        const char* text;
        const char* error;
    } bad[] = {
        {Side::Red, "h9g7", "Không có quân đúng bên: h9g7"}, {Side::Black, "h2e2", "Không có quân đúng bên: h2e2"},
        {Side::Red, "e5e4", "Không có quân đúng bên: e5e4"}, {Side::Red, "h2e3", "Nước trái luật: h2e3"},
        {Side::Red, "e0e2", "Nước trái luật: e0e2"},         {Side::Red, "j2e2", "Nước không hợp lệ: j2e2"},
        {Side::Red, "H2E2", "Nước không hợp lệ: H2E2"},      {Side::Red, "h2e", "Nước không hợp lệ: h2e"},
        {Side::Red, "h2e22", "Nước không hợp lệ: h2e22"},    {Side::Red, "h2ex", "Nước không hợp lệ: h2ex"},
        {Side::Red, "hxe2", "Nước không hợp lệ: hxe2"},      {Side::Red, "", "Nước không hợp lệ: "},
    };
    for (const auto& b : bad) {
        auto r = parse_uci_move(pieces, b.side, b.text);
        ASSERT_FALSE(r) << b.text;
        EXPECT_EQ(r.error(), b.error);
    }
}

TEST(Notation, ParsePassesOverOtherSideOnOrigin) {
    // Two pieces share file 4, rank 5 (e4), with the black one first in the list. A reader that
    // stopped at the first piece found there would report no piece for Red.
    std::vector<Piece> pieces = {
        {Side::Black, PieceKind::Horse, 0, 4, 5},
        {Side::Red, PieceKind::Rook, 1, 4, 5},
        {Side::Red, PieceKind::General, 2, 3, 9},
        {Side::Black, PieceKind::General, 3, 5, 0},
    };
    EXPECT_EQ(parse_uci_move(pieces, Side::Red, "e4e3"), (Move{4, 6, 1}));
}

TEST(Notation, BookMoveTests) {
    auto pieces = initial_position_pieces();
    auto cannon = notation_find_piece_at(pieces, Side::Red, "h2e2");
    ASSERT_TRUE(cannon);
    EXPECT_EQ(cannon->id, 26);
    // The black Cannon stands on h7, so a search for Red must come back empty.
    EXPECT_FALSE(notation_find_piece_at(pieces, Side::Red, "h7e7"));
    // The black Cannon on h7 is the screen: beyond it the Horse on h9 can be captured, but the
    // empty h8 cannot be entered.
    EXPECT_TRUE(uci_destination_reachable(pieces, *cannon, "h2h9"));
    EXPECT_FALSE(uci_destination_reachable(pieces, *cannon, "h2h8"));

    // Pseudo-legal only: a pinned Rook may still "reach" a square off its file.
    auto pinned = parse_fen_position("4k4/9/9/9/4R4/9/9/9/9/4K4 w");
    ASSERT_TRUE(pinned);
    auto rook = notation_find_piece_at(pinned->pieces, Side::Red, "e5d5");
    ASSERT_TRUE(rook);
    EXPECT_TRUE(uci_destination_reachable(pinned->pieces, *rook, "e5d5"));
    // Moving the Rook to d5 would leave the two Generals facing each other on the open e-file,
    // which the strict reader refuses.
    EXPECT_EQ(parse_uci_move(pinned->pieces, Side::Red, "e5d5").error(), "Nước trái luật: e5d5");
}

TEST(Notation, CoordinateTextNamesThePieceOnItsOrigin) {
    const std::vector<Piece> start = initial_position_pieces();
    // Takes the ids from the squares, so this table does not depend on how the start position is
    // numbered. If a square were empty, 255 would make the row fail.
    const auto id_on = [&](std::uint8_t file, std::uint8_t rank) {
        for (const Piece& p : start)
            if (p.file == file && p.rank == rank) return p.id;
        return std::uint8_t(255);
    };
    struct NotationCase {
        const char* text;
        std::optional<Move> move;
    };
    const NotationCase cases[] = {
        {"h2e2", Move{4, 7, id_on(7, 7)}},  // the red cannon
        {"e0e1", Move{4, 8, id_on(4, 9)}},  // the red general, legal or not
        {"a9a8", Move{0, 1, id_on(0, 0)}},  // a black rook: the side is not looked at
        {"H2E2", std::nullopt},
        {"h2e2 ", std::nullopt},
        {"j2e2", std::nullopt},
        {"h2e", std::nullopt},
        {"e4e5", std::nullopt},  // nothing stands on e4
        {"", std::nullopt},
    };
    // This function takes no side and gives no error text: a refusal is just an empty optional.
    for (const NotationCase& c : cases) EXPECT_EQ(move_from_coordinates(c.text, start), c.move) << c.text;
}

}  // namespace
}  // namespace velqa::core

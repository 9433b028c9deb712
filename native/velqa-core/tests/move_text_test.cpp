/*
 * Checks how move text in several notations resolves against a FEN: to a coordinate move, to a
 * refusal text, or to the position that follows. Table rows pair one position with one text and
 * mostly pass through outcome, which turns success and refusal alike into a string. Another group
 * widens ASCII texts to full-width characters and requires the same result as the ASCII twin.
 * Where a line of moves is played, the FEN from one result is the input of the next, so those
 * texts depend on their order.
 */
#include "velqa-core/move_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velqa::core {
namespace {

constexpr const char* kTextStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
// Compared character by character with fen_after, so it must keep the form that result has:
// placement and side to move, with no counters behind them.
constexpr const char* kAfterCentralCannon = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b";
// Cannons on e4 and e2. The Generals stand on different files (e9 and d0), so a Cannon leaving the
// e-file does not expose them to each other.
constexpr const char* kTwoCannons = "4k4/9/9/9/9/4C4/9/4C4/9/3K5 w";
// Soldiers on e5, e4 and e3. Only e5 has crossed the river and may step sideways, and e4 is also
// blocked in front; that is why "FP=4" resolves while the middle Soldier matches no move.
constexpr const char* kThreeSoldiers = "4k4/9/9/9/4P4/4P4/4P4/9/9/3K5 w";
// Soldiers on e7, e5 and e3: the gaps let each one advance, and the middle one on e5 may also go
// sideways.
constexpr const char* kSpacedSoldiers = "4k4/9/4P4/9/4P4/9/4P4/9/9/3K5 w";
// Advisors on d2 and d0, which can both reach e1: the front one by going back, the rear one by
// going forward. In "A+-5" the first sign is therefore the tag and the second the direction.
constexpr const char* kTwoAdvisors = "4k4/9/9/9/9/9/9/3A5/9/3A1K3 w";

// outcome reads only fen and text, so expected may be null where the expectation is given
// elsewhere.
struct Case {
    const char* fen;
    const char* text;
    const char* expected;  // coordinate text, or the whole error text
};

// Returning the error in place of the move lets one table hold both kinds of row, and a row that
// is wrongly refused shows the refusal text in the failure message.
std::string outcome(const Case& c) {
    auto r = resolve_move_text(c.fen, c.text);
    return r ? r->uci : r.error();
}

TEST(MoveText, ResolvesEveryNotation) {
    // Red numbers files from its own right, so the number is 9 minus the zero-based file: h is 7,
    // giving 2, and "C2=5" ends on file 4, which is e. Black's number is the index plus one, so h
    // is 8. The last digit is a file for sideways and diagonal moves but a step count for straight
    // ones. The number in a refusal counts the matches: "C?=5" has 2 because both Cannons can
    // slide to e2. Note that "." means sideways in "C2.5" but forward in "dv:M2.3".
    const Case cases[] = {
        // Coordinate text, any case, hyphens dropped.
        {kTextStart, "h2e2", "h2e2"},
        {kTextStart, "H2-E2", "h2e2"},
        {kTextStart, "h2-e2", "h2e2"},
        // WXF in ASCII, with aliases, spaces and Chinese characters.
        {kTextStart, "C2=5", "h2e2"},
        {kTextStart, "c2=5", "h2e2"},
        {kTextStart, "C2.5", "h2e2"},
        {kTextStart, " C 2 = 5 ", "h2e2"},
        {kTextStart, "C\t2\u3000=\u00a05", "h2e2"},
        {kTextStart, "炮二平五", "h2e2"},
        {kTextStart, "炮 二 平 五", "h2e2"},
        {kTextStart, "砲２平５", "h2e2"},
        {kTextStart, "馬8進7", "b0c2"},
        {kTextStart, "马八进七", "b0c2"},
        {kTextStart, "B3+5", "g0e2"},
        {kTextStart, "相三进五", "g0e2"},
        {kTextStart, "仕4進5", "f0e1"},
        {kTextStart, "帅五进一", "e0e1"},
        {kTextStart, "兵五进一", "e3e4"},
        {kTextStart, "車一進一", "i0i1"},
        {kTextStart, "n2+3", "h0g2"},
        // "?" stands for any origin file.
        {kTextStart, "H?+3", "h0g2"},
        {kTextStart, "C?=5", "Ký pháp không xác định duy nhất: C?=5 (2 nước)"},
        // Black to move: Black counts files from its own right.
        {kAfterCentralCannon, "C8=5", "h7e7"},
        {kAfterCentralCannon, "炮８平５", "h7e7"},
        {kAfterCentralCannon, "h7e7", "h7e7"},
        {kAfterCentralCannon, "馬２進３", "b9c7"},
        // Tandem pieces: front and rear tags, the +/- form, Chinese position words.
        {kTwoCannons, "C+=4", "e4f4"},
        {kTwoCannons, "前炮平4", "e4f4"},
        {kTwoCannons, "FC=4", "e4f4"},
        {kTwoCannons, "C-=4", "e2f2"},
        {kTwoCannons, "后炮平4", "e2f2"},
        {kTwoCannons, "後炮平四", "e2f2"},
        {kTwoCannons, "BC=4", "Ký pháp không xác định duy nhất: BC=4 (0 nước)"},
        {kTwoCannons, "C5=4", "Ký pháp không xác định duy nhất: C5=4 (2 nước)"},
        {kThreeSoldiers, "FP=4", "e5f5"},
        {kThreeSoldiers, "中兵平4", "Ký pháp không xác định duy nhất: 中兵平4 (0 nước)"},
        {kThreeSoldiers, "MP=4", "Ký pháp không xác định duy nhất: MP=4 (0 nước)"},
        {kSpacedSoldiers, "MP+1", "e5e6"},
        {kSpacedSoldiers, "中兵平4", "e5f5"},
        {kSpacedSoldiers, "BP+1", "Ký pháp không xác định duy nhất: BP+1 (0 nước)"},
        {kSpacedSoldiers, "P-+1", "e3e4"},
        // Tags apply to Advisors and Elephants too.
        {kTwoAdvisors, "A+-5", "d2e1"},
        {kTwoAdvisors, "后仕进5", "d0e1"},
        // The "dv:" dialect.
        {kTextStart, "dv:P2-5", "h2e2"},
        {kTextStart, "dv:M2.3", "h0g2"},
        {kTextStart, "dv:Tg5.1", "e0e1"},
        {kTextStart, "dv:S4.5", "f0e1"},
        {kTextStart, "dv:T3.5", "g0e2"},
        {kTextStart, "dv:X1.1", "i0i1"},
        {kTextStart, "dv:B5.1", "e3e4"},
        {kTextStart, "dv:C5.1", "e3e4"},
        {kTextStart, "dv:M?.3", "Delvan origin: M?.3"},
        {kTextStart, "dv:P-5", "Ký pháp không xác định duy nhất: dv:P-5 (2 nước)"},
        {kTwoCannons, "dv:Pt-4", "e4f4"},
        {kTwoCannons, "dv:Ps-4", "e2f2"},
        {kSpacedSoldiers, "dv:Bg.1", "e5e6"},
        {kSpacedSoldiers, "dv:Cs.1", "e3e4"},
        {kTextStart, "dv:P2=5", "Delvan action: P2=5"},
        {kTextStart, "dv:Px-6", "Delvan origin: Px-6"},
        {kTextStart, "dv:", "Quân Delvan không hợp lệ: "},
        {kTextStart, "dv:p2-5", "Quân Delvan không hợp lệ: p2-5"},
        {kTextStart, "dv:Q2-5", "Quân Delvan không hợp lệ: Q2-5"},
        {kTextStart, "dv:P2-55", "Ký pháp Delvan không hợp lệ: P2-55"},
        {kTextStart, "dv:P-", "Ký pháp Delvan không hợp lệ: P-"},
        {kTextStart, "dv:Tg", "Ký pháp Delvan không hợp lệ: Tg"},
        {kTextStart, "dv:P2-0", "Delvan destination: P2-0"},
        {kTextStart, "dv:P2-x", "Delvan destination: P2-x"},
        // "dv-san:" bodies.
        {kTextStart, "dv-san:Che2", "h2e2"},
        {kTextStart, "dv-san:Hg2", "h0g2"},
        {kTextStart, "dv-san:Ce2", "Ký pháp không xác định duy nhất: dv-san:Ce2 (2 nước)"},
        {kTextStart, "dv-san:Ne2", "Ký pháp không xác định duy nhất: dv-san:Ne2 (0 nước)"},
        {kTextStart, "dv-san:Ce2 ", "Delvan SAN không hợp lệ: dv-san:Ce2 "},
        {kTextStart, "dv-san:Xe2", "Delvan SAN không hợp lệ: dv-san:Xe2"},
        {kTextStart, "dv-san:Cje2", "Delvan SAN không hợp lệ: dv-san:Cje2"},
        {kTextStart, "dv-san:Ce", "Delvan SAN không hợp lệ: dv-san:Ce"},
        {kTextStart, "dv-sanCe2 ", "Ký pháp không xác định duy nhất: dv-sanCe2  (0 nước)"},
        // Coordinate errors come from the coordinate reader, quoting the lowered text.
        {kTextStart, "j2e2", "Nước không hợp lệ: j2e2"},
        {kTextStart, "H2E3", "Nước trái luật: h2e3"},
        {kTextStart, "h9g7", "Không có quân đúng bên: h9g7"},
        {kTextStart, "", "Ký pháp không xác định duy nhất:  (0 nước)"},
        {"4k4/9/9/9/9/9/9/9/9/4K4", "C2=5", "FEN: MissingSideToMove"},
        {"4k4/9/9/9/9/9/9/9/4K4 w", "h2e2", "FEN: BadRankCount"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c), c.expected) << c.text << " on " << c.fen;
}

// Each printable ASCII character as its full-width form (U+FF01-U+FF5E), spaces kept.
std::string full_width(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        // Bytes of multi-byte UTF-8 characters also pass unchanged: they are negative where char
        // is signed and above '~' where it is not.
        if (c <= ' ' || c > '~') {
            out.push_back(c);
            continue;
        }
        // Worked example: 'C' is 0x43, so w is 0xFF23 and the three bytes are EF BC A3. The whole
        // range U+FF01 to U+FF5E needs exactly three bytes in UTF-8.
        const char32_t w = static_cast<char32_t>(c) + 0xFEE0;
        out += static_cast<char>(0xE0 | (w >> 12));
        out += static_cast<char>(0x80 | ((w >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (w & 0x3F));
    }
    return out;
}

TEST(MoveText, FullWidthWxfResolvesAsItsAsciiTwin) {
    // Pins the helper to a literal first, so that an encoding mistake shows here and not as a
    // puzzling refusal further down.
    EXPECT_EQ(full_width("C2=5"), "Ｃ２＝５");
    const Case cases[] = {
        {kTextStart, "C2=5", nullptr},      {kTextStart, "C2.5", nullptr},          {kTextStart, "c2=5", nullptr},
        {kTextStart, "B3+5", nullptr},      {kTextStart, "n2+3", nullptr},          {kTextStart, "H?+3", nullptr},
        {kTextStart, "C 2 = 5", nullptr},   {kAfterCentralCannon, "H8+7", nullptr}, {kTwoCannons, "C+=4", nullptr},
        {kTwoCannons, "C-=4", nullptr},     {kTwoCannons, "FC=4", nullptr},         {kSpacedSoldiers, "MP+1", nullptr},
        {kSpacedSoldiers, "P-+1", nullptr}, {kTwoAdvisors, "A+-5", nullptr},
    };
    for (const auto& c : cases) {
        const auto ascii = resolve_move_text(c.fen, c.text);
        // The ASCII text must resolve by itself; otherwise there would be no value to compare the
        // wide form with.
        ASSERT_TRUE(ascii) << c.text << ": " << ascii.error();
        const std::string wide = full_width(c.text);
        const auto resolved = resolve_move_text(c.fen, wide);
        ASSERT_TRUE(resolved) << wide << ": " << resolved.error();
        // Compares the whole result, the following FEN as well as the coordinate move.
        EXPECT_EQ(*resolved, *ascii) << wide;
    }
    // Refusals count the same matches as the ASCII text, quoting the text as written.
    EXPECT_EQ(outcome({kTextStart, "Ｃ？＝５", nullptr}), "Ký pháp không xác định duy nhất: Ｃ？＝５ (2 nước)");
    EXPECT_EQ(outcome({kTwoCannons, "ＢＣ＝４", nullptr}), "Ký pháp không xác định duy nhất: ＢＣ＝４ (0 nước)");
    // A whole line as some databases write it.
    std::string fen = kTextStart;
    std::vector<std::string> line;
    // The order matters: Black's "Ｒ９＝８" goes i9 to h9, a square that is free only because "Ｈ８＋７"
    // moved the Horse away two plies earlier.
    for (const char* text : {"Ｃ２＝５", "Ｈ８＋７", "Ｈ２＋３", "Ｒ９＝８"}) {
        auto r = resolve_move_text(fen, text);
        ASSERT_TRUE(r) << text << ": " << r.error();
        line.push_back(r->uci);
        // fen_after also carries the side to move, which is what makes the next text count files
        // from the other player's right.
        fen = r->fen_after;
    }
    EXPECT_EQ(line, (std::vector<std::string>{"h2e2", "h9g7", "h0g2", "i9h9"}));
}

// Red: rooks a2/a5, horses c2/c5, cannons i2/i5, soldiers g5/g6. Black: rooks g8/g5,
// soldiers c4/c3.
constexpr const char* kRedTandems = "3k5/9/9/6P2/R1N3P1C/9/9/R1N5C/9/4K4 w";
// Black moves towards rank 0, so its front piece is the one with the lower rank: g5 leads g8 and
// c3 leads c4.
constexpr const char* kBlackTandems = "3k5/6r2/9/9/6r2/2p6/2p6/9/9/4K4 b";

TEST(MoveText, FrontAndRearPiecesInEveryWriting) {
    struct Row {
        const char* fen;
        const char* expected;
        std::vector<const char*> texts;  // full-width WXF, half-width WXF, Chinese
    };
    // All texts in a row must give the same move. The sign used as a tag may stand before or after
    // the letter, and the sign after it is the direction: "-H-8" and "H--8" both send the rear
    // Horse back to file 8, the b-file.
    const Row rows[] = {
        {kRedTandems, "a5b5", {"＋Ｒ＝８", "+R=8", "+R.8", "R+=8", "前车平八", "前車平8"}},
        {kRedTandems, "a2a3", {"－Ｒ＋１", "-R+1", "R-+1", "后车进一", "後俥進1"}},
        {kRedTandems, "c5d7", {"＋Ｈ＋６", "+H+6", "FH+6", "前马进六", "前馬進6"}},
        {kRedTandems, "c2b0", {"－Ｈ－８", "-H-8", "H--8", "后马退八"}},
        {kRedTandems, "i5h5", {"＋Ｃ＝２", "+C=2", "+C.2", "前炮平二", "前砲平2"}},
        {kRedTandems, "i2i3", {"－Ｃ＋１", "-C+1", "后炮进一"}},
        {kRedTandems, "g6g7", {"＋Ｐ＋１", "+P+1", "P++1", "前兵进一"}},
        {kRedTandems, "g5f5", {"－Ｐ＝４", "-P=4", "后兵平四"}},
        {kBlackTandems, "c3c2", {"＋Ｐ＋１", "+P+1", "前卒进1", "前卒進１"}},
        {kBlackTandems, "c4b4", {"－Ｐ＝２", "-P=2", "后卒平2"}},
        {kBlackTandems, "g5f5", {"＋Ｒ＝６", "+R=6", "前车平6", "前車平６"}},
        {kBlackTandems, "g8g9", {"－Ｒ－１", "-R-1", "后车退1"}},
    };
    for (const auto& row : rows)
        for (const char* text : row.texts) EXPECT_EQ(outcome({row.fen, text, nullptr}), row.expected) << text;
    // A sign before a letter that is no piece, or on a piece alone on its file, names nothing.
    EXPECT_EQ(outcome({kRedTandems, "+X+1", nullptr}), "Ký pháp không xác định duy nhất: +X+1 (0 nước)");
    EXPECT_EQ(outcome({kTextStart, "＋Ｃ＝５", nullptr}), "Ký pháp không xác định duy nhất: ＋Ｃ＝５ (0 nước)");
    // Full-width coordinates are coordinates too.
    EXPECT_EQ(outcome({kTextStart, "ｈ２ｅ２", nullptr}), "h2e2");
    // Needs three steps together: narrowing the characters, lowering the letters and dropping the
    // hyphen, which is full-width here too.
    EXPECT_EQ(outcome({kTextStart, "Ｈ２－Ｅ２", nullptr}), "h2e2");
}

TEST(MoveText, FenAfterTheMove) {
    // The extra FEN fields are accepted on input but do not come back in fen_after.
    auto r = resolve_move_text(std::string(kTextStart) + " - - 0 1", "炮二平五");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fen_after, kAfterCentralCannon);
    // A capture removes the taken piece; Black then Red to move.
    auto capture = resolve_move_text("3k5/9/9/9/9/9/9/9/3p5/3RK4 b", "P4+1");
    ASSERT_TRUE(capture) << capture.error();
    // Black's file 4 is the d-file (index 3 plus one), so the Soldier on d1 takes the Rook on d0;
    // in the new FEN "3RK4" becomes "3pK4".
    EXPECT_EQ(*capture, (ResolvedMove{"d1d0", "3k5/9/9/9/9/9/9/9/9/3pK4 w"}));
}

}  // namespace
}  // namespace velqa::core

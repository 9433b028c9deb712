/*
 * Exports small records to XQF and checks the result twice: at fixed byte offsets in the output,
 * and through the reader, which must give the same game back. The output is a 1024-byte header
 * followed by one 8-byte record for the root and one for each move. The tests also cover what
 * cannot be written: there the writer must return an exact error text instead of a file.
 */
#include "export_fixture.hpp"

#include "velqa-base/json.hpp"
#include "velqa-formats/export/writers.hpp"
#include "velqa-formats/xqf.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace velqa;
using namespace velqa::formats;
using exportfx::game;
using exportfx::mv;

// The usual opening position, except that Black is to move.
constexpr const char* kBlackToMove = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR b - - 0 1";

// Goes through unsigned char so that bytes from 0x80 up compare as 128 to 255 and not as negative
// numbers. An offset past the end throws and fails the test.
unsigned xqf_byte(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s.at(i)); }

TEST(XqfWriter, HeaderPiecesAndCodes) {
    auto rec = game({mv("h2e2")});
    rec.meta.title = "Ván một";
    rec.meta.red = "Đỏ";
    rec.meta.result = record::GameResult::Draw;
    rec.meta.record_type = record::RecordType::Endgame;
    // The raw value 4 is kept beside a Draw result: byte 51 must be 4, while a plain draw is
    // written as 3.
    rec.meta.source_metadata["xqf.result_raw"] = "4";
    rec.meta.source_metadata["xqf.who_play"] = "+1";
    rec.meta.source_metadata["xqf.title_b"] = "phụ";
    const auto out = export_xqf(rec);
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(out->substr(0, 3), "XQ\x0A");
    EXPECT_EQ(xqf_byte(*out, 50), 1u);
    EXPECT_EQ(xqf_byte(*out, 51), 4u);
    EXPECT_EQ(xqf_byte(*out, 64), 3u);
    // Red's pieces in slot order RNBAKABNR C C P..., squares file * 10 + rank.
    const unsigned red[] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 12, 72, 3, 23, 43, 63, 83};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(xqf_byte(*out, 16 + i), red[i]) << i;
    EXPECT_EQ(xqf_byte(*out, 16 + 16), 9u);                                                // Black's a-file rook
    EXPECT_EQ(xqf_byte(*out, 16 + 31), 86u);                                               // Black's last soldier on i6
    for (std::size_t i = 2; i < 16; ++i) EXPECT_EQ(xqf_byte(*out, i), i == 2 ? 10u : 0u);  // no keys

    auto back = read_xqf_record(*out);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->meta.title, "Ván một");
    EXPECT_EQ(back->meta.red, "Đỏ");
    EXPECT_EQ(back->meta.result, record::GameResult::Draw);
    EXPECT_EQ(back->meta.source_metadata.at("xqf.result_raw"), "4");
    EXPECT_EQ(back->meta.source_metadata.at("xqf.title_b"), "phụ");
    EXPECT_EQ(back->meta.source_metadata.at("xqf.play_step_number"), "0");
    EXPECT_FALSE(back->meta.source_metadata.contains("xqf.qualification"));
    EXPECT_EQ(back->extra.at("xqf.derived_keys"),
              *base::parse_json(
                  R"({"comment_length":767,"destination":0,"position":0,"source":0,"stream_parts":[0,0,0,0]})"));
    EXPECT_EQ(back->start_fen, kStartFen);
    ASSERT_EQ(back->root.children.size(), 1u);
    EXPECT_EQ(back->root.children[0].move_uci, "h2e2");
}

// A raw type is used when the record's own type is Unknown: "7" then gives byte 7. With the type
// Full the same "7" is ignored and the byte is 0.
TEST(XqfWriter, ResultAndTypeFallbacks) {
    const struct {
        record::GameResult result;
        const char* result_text;
        record::RecordType type;
        const char* type_raw;
        unsigned result_byte, type_byte;
    } cases[] = {
        {record::GameResult::Unknown, "9", record::RecordType::Unknown, "7", 0, 7},
        {record::GameResult::Red, "", record::RecordType::Composed, "x", 1, 0},
        {record::GameResult::Black, "", record::RecordType::Full, "7", 2, 0},
        {record::GameResult::Draw, "", record::RecordType::Opening, nullptr, 3, 1},
    };
    for (const auto& c : cases) {
        auto rec = game({mv("h2e2")});
        rec.meta.result = c.result;
        rec.meta.result_text = c.result_text;
        rec.meta.record_type = c.type;
        // A null entry leaves the key out, which differs from a raw value that is not a number,
        // such as "x".
        if (c.type_raw) rec.meta.source_metadata["xqf.type_raw"] = c.type_raw;
        rec.meta.source_metadata["xqf.who_play"] = "-1";
        const auto out = export_xqf(rec);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(xqf_byte(*out, 51), c.result_byte);
        EXPECT_EQ(xqf_byte(*out, 64), c.type_byte);
        EXPECT_EQ(xqf_byte(*out, 50), 0u);
    }
}

// An XQF game without moves can be exported with Red to move, but not with Black to move.
TEST(XqfWriter, SideToMoveWithoutMoves) {
    auto red = export_xqf(game());
    ASSERT_TRUE(red.has_value());
    // The root record is written even for an empty game, and with no move and no comment its 8
    // bytes are all zero.
    EXPECT_EQ(red->size(), 1024u + 8u);
    EXPECT_EQ(red->substr(1024), std::string(8, '\0'));

    auto black = game({}, kBlackToMove);
    // A comment on the root does not lift the refusal; a first move is needed.
    black.root.comment_external = "thế cờ";
    EXPECT_EQ(export_xqf(black).error(),
              "XQF source reader cannot preserve Black to move without a first move; use TSM");

    // h9g7 moves a Black piece, so here the side to move survives the trip.
    const auto one = export_xqf(game({mv("h9g7")}, kBlackToMove));
    ASSERT_TRUE(one.has_value());
    const auto back = read_xqf_record(*one);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->start_fen, kBlackToMove);
}

TEST(XqfWriter, TextsCutToWholeCharacters) {
    auto rec = game({mv("h2e2")});
    rec.meta.title = std::string(70, 'T');
    rec.meta.author = "Tác giả rất dài";  // 15 bytes in GB18030 would cut inside the last word
    const auto out = export_xqf(rec);
    ASSERT_TRUE(out.has_value());
    // Byte 80 holds the title's length, and at most 63 bytes of text follow it. The field fills
    // offsets 80 to 143, so byte 144 must still be zero after a 70-byte title.
    EXPECT_EQ(xqf_byte(*out, 80), 63u);
    EXPECT_EQ(read_xqf_record(*out)->meta.title, std::string(63, 'T'));
    EXPECT_EQ(xqf_byte(*out, 144), 0u);

    // 車 is 2 bytes in GB18030: 31 of them fit 63 bytes, the 32nd does not.
    std::string chinese;
    for (int i = 0; i < 40; ++i) chinese += "車";
    rec.meta.title = chinese;
    const auto cut = export_xqf(rec);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(xqf_byte(*cut, 80), 62u);
    std::string expected;
    for (int i = 0; i < 31; ++i) expected += "車";
    EXPECT_EQ(read_xqf_record(*cut)->meta.title, expected);
    // The cut may leave fewer than 15 bytes, since it falls between characters. What comes back
    // must be a whole-character prefix of the author's name.
    EXPECT_LE(xqf_byte(*cut, 480), 15u);
    EXPECT_TRUE(std::string("Tác giả rất dài").starts_with(read_xqf_record(*cut)->meta.author));

    // A text of several megabytes is cut in one pass.
    rec.meta.title = std::string(8u << 20, 'x');
    const auto big = export_xqf(rec);
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(xqf_byte(*big, 80), 63u);
}

// Three Red rooks need more than the two rook slots, and six soldiers more than the five for
// soldiers. In a10b9 the rank has two digits, and j is past the last file, i. The j0a0 case sits
// on a reply, so moves below the first level must be checked too.
TEST(XqfWriter, Refusals) {
    const struct {
        velqa::record::CanonicalRecord rec;
        std::string error;
    } cases[] = {
        {game({mv("h2e2")}, "RRR1k4/9/9/9/9/9/9/9/9/4K4 w - - 0 1"), "Too many pieces for XQF"},
        {game({mv("h2e2")}, "4k4/9/9/9/PPPPPP3/9/9/9/9/4K4 w - - 0 1"), "Too many pieces for XQF"},
        {game({mv("a10b9")}), "Bad UCI in export: a10b9"},
        {game({mv("h2e2", {mv("j0a0")})}), "Bad UCI in export: j0a0"},
        {game({mv("h2e2")}, "9/9 w"), "Bad FEN ranks"},
        {exportfx::long_line(513), "Export tree too deep"},
    };
    for (const auto& c : cases) {
        const auto out = export_xqf(c.rec);
        ASSERT_FALSE(out.has_value()) << c.error;
        EXPECT_EQ(out.error(), c.error);
    }
    auto bad_text = game({mv("h2e2")});
    bad_text.meta.event = "\xED\xA0\x80";  // a lone surrogate in UTF-8
    EXPECT_EQ(export_xqf(bad_text).error(), "Text cannot be encoded as GB18030");

    // The longest line that is accepted, one move below the refused 513. It gives 512 move records
    // and the root's, 513 in all.
    const auto ok = export_xqf(exportfx::long_line(512));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->size(), 1024u + 8u * 513u);
}

TEST(XqfWriter, MoveRecordsAndComments) {
    // h2e2 with a reply, then the alternative b2e2; both comments on h2e2.
    auto rec = game({mv("h2e2", {mv("h9g7")}), mv("b2e2")});
    rec.root.children[0].comment_external = "hay";
    rec.root.children[0].comment_mine = "nhớ";
    const auto out = export_xqf(rec);
    ASSERT_TRUE(out.has_value());
    const std::string moves = out->substr(1024);
    // The explicit length 8 is needed because the literal holds zero bytes. 0xF0 in the third byte
    // marks a record that is followed by a move below it; the root of an empty game has 0 there.
    EXPECT_EQ(moves.substr(0, 8), std::string("\0\0\xF0\0\0\0\0\0", 8));
    // Squares are stored with an offset, 24 for the source and 32 for the target: h2 is 72 and
    // becomes 96, e2 is 42 and becomes 74.
    EXPECT_EQ(xqf_byte(moves, 8), 72u + 24u);
    EXPECT_EQ(xqf_byte(moves, 9), 42u + 32u);
    // h2e2 has both a reply and an alternative, so both halves of the byte are set.
    EXPECT_EQ(xqf_byte(moves, 10), 0xFFu);

    const auto back = read_xqf_record(*out);
    ASSERT_TRUE(back.has_value()) << back.error();
    ASSERT_EQ(back->root.children.size(), 2u);
    // The file has one comment per move. The private note is joined under its label and comes back
    // as part of the external comment, so comment_mine stays empty.
    EXPECT_EQ(back->root.children[0].comment_external, "hay\n[Ghi chú cá nhân] nhớ");
    EXPECT_FALSE(back->root.children[0].comment_mine.has_value());
    EXPECT_EQ(back->root.children[0].children.at(0).move_uci, "h9g7");
    EXPECT_EQ(back->root.children[1].move_uci, "b2e2");
}

}  // namespace

/*
 * Checks the XQF reader against files made by the testw writers: the game tree, header fields,
 * source offsets, scrambling keys, text decoding and error texts. Most tests start from
 * sample_header and sample_moves, change a field or a byte and parse the result. The scrambled
 * files must give the same game as the plain version-10 file, which serves as the reference. A few
 * cases go through import_artifact to cover format detection and diagnostics.
 */
#include "writers.hpp"

#include "velqa-formats/artifact.hpp"
#include "velqa-formats/parser.hpp"
#include "velqa-formats/user_text.hpp"
#include "velqa-formats/xqf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace velqa;
using namespace velqa::formats;
using testw::XqfRecord;
using testw::xsq;
using namespace std::literals;

constexpr std::string_view kGb = "\xC6\xA1";  // 啤 in GB18030

// Root with an opening comment, h2e2 (main line, with comment) answered by h9g7, and the
// alternative b2e2 after h2e2's subtree.
std::vector<XqfRecord> sample_moves() {
    // Records are in depth-first order. The child flag says that the next record lies one level
    // down; the sibling flag says that an alternative follows once that subtree is finished. The
    // fourth record thus belongs to h2e2's sibling flag.
    return {
        {0, 0, true, false, "mở đầu"},
        {xsq(7, 2), xsq(4, 2), true, true, "trung pháo", 7},
        {xsq(7, 9), xsq(6, 7), false, false, ""},
        {xsq(1, 2), xsq(4, 2), false, false, ""},
    };
}

testw::XqfHeader sample_header() {
    testw::XqfHeader h;
    h.pieces = testw::standard_xqf_pieces();
    h.title = "Ván mẫu";
    h.red = "Đỏ";
    h.black = "Đen";
    // Deliberately without leading zeros, so that the normalised date and the raw one differ.
    h.date = "2020-1-5";
    return h;
}

// Lists the nodes in stored order, sidelines included, with an empty string for the root.
std::vector<std::string> xqf_moves_in_order(const record::FlatRecord& r) {
    std::vector<std::string> out;
    for (const auto& n : r.nodes) out.push_back(n.value.move_uci);
    return out;
}

TEST(XqfReader, ReadsHeaderTreeAndProvenance) {
    const std::string file = testw::xqf_v10(sample_header(), sample_moves());
    auto r = parse_xqf(file, SourceTextEncoding::Utf8);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->start_fen, kStartFen);
    EXPECT_EQ(r->meta.title, "Ván mẫu");
    EXPECT_EQ(r->meta.date, "2020.01.05");
    EXPECT_EQ(r->meta.source_metadata.at("xqf.date_raw"), "2020-1-5");
    EXPECT_EQ(r->meta.source_version, "xqf-10");
    EXPECT_EQ(r->meta.record_type, record::RecordType::Full);
    EXPECT_EQ(xqf_moves_in_order(*r), (std::vector<std::string>{"", "h2e2", "h9g7", "b2e2"}));
    ASSERT_EQ(r->nodes.size(), 4u);
    // Links are indices into nodes. Node 3 is the alternative to node 1, so its parent is the root
    // although it is stored right after h9g7.
    EXPECT_EQ(r->nodes[0].first_child, 1u);
    EXPECT_EQ(r->nodes[1].first_child, 2u);
    EXPECT_EQ(r->nodes[1].next_sibling, 3u);
    EXPECT_EQ(r->nodes[3].parent, 0u);
    EXPECT_EQ(r->nodes[0].value.id.str(), "00000000");
    EXPECT_EQ(r->nodes[3].value.id.str(), "00000003");
    EXPECT_EQ(r->nodes[0].value.comment_external, "mở đầu");
    EXPECT_EQ(r->nodes[1].value.comment_external, "trung pháo");
    EXPECT_EQ(r->nodes[1].value.ext.at("source.annotation_raw"), "7");
    EXPECT_EQ(r->nodes[1].value.ext.at("source.comment_decoded_hex"), hex_text("trung pháo"));
    EXPECT_EQ(r->meta.source_metadata.at("xqf.side_inferred"), "1");
    EXPECT_EQ(r->meta.source_metadata.at("xqf.play_step_number"), "0");
    EXPECT_FALSE(r->meta.source_metadata.contains("xqf.qualification"));
    // Each node's span is its 4-byte record; the flags byte there is "source.flags".
    for (const auto& n : r->nodes) {
        const auto span = *source_span_from_json(n.value.extra.at("source.span"));
        EXPECT_EQ(span.length, "4");
        EXPECT_EQ(span.offset, n.value.ext.at("source.offset"));
        const auto at = std::stoul(span.offset);
        EXPECT_EQ(std::to_string(static_cast<unsigned char>(file[at + 2])), n.value.ext.at("source.flags"));
    }
    const auto cspan = *source_span_from_json(r->nodes[1].value.extra.at("source.comment_span"));
    EXPECT_EQ(file.substr(std::stoul(cspan.offset), std::stoul(cspan.length)), "trung pháo");
    // The header fields in reading order, title first, spans over their used length.
    const auto& fields = *r->extra.at("source.fields").if_array();
    ASSERT_EQ(fields.size(), 12u);
    // The length byte is at 80, so the text starts at 81. "Ván mẫu" has 7 characters but 10 bytes
    // in UTF-8, and the span counts bytes.
    EXPECT_EQ(*source_field_from_json(fields[0]),
              (SourceField{"title", make_source_span("file", 81, 10), SourceTextEncoding::Utf8, "Ván mẫu", false}));
    EXPECT_EQ(source_field_from_json(fields[1])->name, "title_b");
    // Rebuilding the nested tree shows that the parent, child and sibling links agree with one
    // another.
    auto tree = record::unflatten_record(*r);
    ASSERT_TRUE(tree.has_value());
    EXPECT_TRUE(record::validate_record_tree(*tree).has_value());
}

TEST(XqfReader, ScrambledVersionsGiveTheSameGame) {
    const std::string v10 = testw::xqf_v10(sample_header(), sample_moves());
    const auto base = *parse_xqf(v10, SourceTextEncoding::Utf8);
    // With zero keys the amounts added to squares and stream are 0, but the comment length key
    // keeps its constant part, 0 % 32000 + 767 = 767.
    EXPECT_EQ(base.extra.at("xqf.derived_keys"),
              *base::parse_json(
                  R"({"comment_length":767,"destination":0,"position":0,"source":0,"stream_parts":[0,0,0,0]})"));
    // A mask other than 0xFF and non-zero key_or values make the stream bytes differ from the raw
    // keys: the first is (0x5A & 0xF3) | 0x01 = 0x53. The squares are shifted by P = 76, S = 36
    // and D = 172.
    const testw::XqfKeys keys{0xF3, 0x5A, 0x3C, 0x77, 0xA1, {0x01, 0x20, 0x00, 0x88}};
    // These are the edges of the scrambled range: 11 keeps the piece order, 12 is the first to
    // rotate it, and 18 is the last version before the refused 19.
    for (std::uint8_t version : {11, 12, 18}) {
        const std::string file = testw::xqf_scramble(v10, version, keys);
        auto r = parse_xqf(file, SourceTextEncoding::Utf8);
        ASSERT_TRUE(r.has_value()) << int(version) << ": " << r.error();
        EXPECT_EQ(r->start_fen, base.start_fen) << int(version);
        EXPECT_EQ(xqf_moves_in_order(*r), xqf_moves_in_order(base)) << int(version);
        EXPECT_EQ(r->nodes[1].value.comment_external, "trung pháo");
        // Version 11 is read but carries a qualification, which 12 and 18 do not.
        EXPECT_EQ(r->meta.source_metadata.contains("xqf.qualification"), version == 11) << int(version);
        EXPECT_EQ(r->meta.source_version, "xqf-" + std::to_string(version));
        EXPECT_NE(r->extra.at("xqf.derived_keys"), base.extra.at("xqf.derived_keys"));
        // The shape of the tree is compared rather than the offsets, because scrambled records
        // without a comment are 4 bytes shorter.
        for (std::size_t i = 0; i < r->nodes.size(); ++i) EXPECT_EQ(r->nodes[i].parent, base.nodes[i].parent);
    }
}

TEST(XqfReader, Version12WithDerivedPositionKey31) {
    // Searches the 256 possible keys for one that derives to 31. If there were none, key would
    // stay -1 and the assertion below would stop the test.
    int key = -1;
    for (int k = 0; k < 256 && key < 0; ++k)
        if (testw::xqf_derived_position(static_cast<std::uint8_t>(k)) == 31) key = k;
    ASSERT_GE(key, 0);
    auto h = sample_header();
    const std::string v12 = testw::xqf_scramble(testw::xqf_v10(h, sample_moves()), 12,
                                                {0xFF, 0, static_cast<std::uint8_t>(key), 0, 0, {}});
    // P + 1 = 32: stored slot 0 is piece 0, the Red rook of a0.
    EXPECT_EQ(static_cast<std::uint8_t>(v12[16]), static_cast<std::uint8_t>(xsq(0, 0) + 31));
    auto r = parse_xqf(v12, SourceTextEncoding::Utf8);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->start_fen, kStartFen);
}

// The name labels a failure, since the file itself is binary and would be unreadable in the
// output.
struct XqfErrorCase {
    std::string name;
    std::string file;
    std::string error;
};

TEST(XqfReader, Errors) {
    const std::string good = testw::xqf_v10(sample_header(), sample_moves());
    // Copies the good file and changes one byte, so a case differs from valid input in a single
    // place.
    auto with = [&](std::size_t at, std::uint8_t v) {
        std::string f = good;
        f[at] = static_cast<char>(v);
        return f;
    };
    auto h_dup = sample_header();
    h_dup.pieces[1] = h_dup.pieces[0];
    // The records below are given directly because the sample moves contain neither a root sibling
    // nor a square beyond 89.
    std::vector<XqfRecord> sib_root = {{0, 0, false, true, ""}};
    std::vector<XqfRecord> bad_coord = {{0, 0, true, false, ""}, {95, 5, false, false, ""}};
    // Four zero bytes and then a length of -1. The explicit size of 8 is needed because the
    // literal contains zero bytes.
    std::string negative = good.substr(0, 1024) + std::string("\0\0\x00\x00\xFF\xFF\xFF\xFF", 8);
    // Keeps the root record and 3 of the 11 bytes of its comment.
    std::string cut_comment = good.substr(0, 1024 + 8 + 3);
    // A title may fill 81 to 207, which is 127 bytes, so 128 is the first refused length; for the
    // event it is 64. Coordinate errors count from the start of the file (1024 + 8 = 1032),
    // truncation errors from the end of the header, hence "byte 8" for the cut comment.
    const XqfErrorCase cases[] = {
        {"1023 bytes", good.substr(0, 1023), "Invalid XQF header"},
        {"no magic", "XR" + good.substr(2), "Invalid XQF header"},
        {"header only", good.substr(0, 1024), "Truncated at byte 0 (need 4)"},
        {"title 128", with(80, 128), "XQF metadata length exceeds field at 80"},
        {"event 64", with(208, 64), "XQF metadata length exceeds field at 208"},
        {"author 32", with(480, 32), "XQF metadata length exceeds field at 480"},
        {"version 0", with(2, 0), "Unsupported XQF version 0"},
        {"version 19", with(2, 19), "Unsupported XQF version 19"},
        {"shared square", testw::xqf_v10(h_dup, sample_moves()), "Duplicate XQF square"},
        {"root sibling", testw::xqf_v10(sample_header(), sib_root), "XQF root cannot have sibling"},
        {"coordinates", testw::xqf_v10(sample_header(), bad_coord), "Invalid XQF coordinates at byte 1032"},
        {"negative length", negative, "Negative length"},
        {"cut comment", cut_comment, "Truncated at byte 8 (need 11)"},
    };
    for (const auto& c : cases) {
        auto r = parse_xqf(c.file, SourceTextEncoding::Gb18030);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
        // An error listed here must also have a user text that does not start with this general
        // prefix.
        EXPECT_FALSE(record_error_user_text(r.error()).starts_with("Không đọc được kỳ phổ:")) << c.error;
    }
}

TEST(XqfReader, TitleSlots) {
    // Length 100: read whole from 81, secondary title not read.
    auto h = sample_header();
    // 100 bytes reach from 81 to 180, across the second title's slot at 144. The writer puts
    // "ignored" there, over part of the title, so the size is compared and not the text.
    h.title = std::string(100, 'T');
    h.title_b = "ignored";
    auto r = parse_xqf(testw::xqf_v10(h, sample_moves()), SourceTextEncoding::Utf8);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->meta.title.size(), 100u);
    EXPECT_FALSE(r->meta.source_metadata.contains("xqf.title_b"));
    // A secondary title length of 70 under a short title: 63 bytes and the qualification.
    auto h2 = sample_header();
    // Between 145 and the event slot at 208 there is room for 63 bytes.
    h2.title_b = std::string(70, 'b');
    r = parse_xqf(testw::xqf_v10(h2, sample_moves()), SourceTextEncoding::Utf8);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->meta.source_metadata.at("xqf.title_b"), std::string(63, 'b'));
    EXPECT_TRUE(r->meta.source_metadata.contains("xqf.title_b.qualification"));
}

TEST(XqfReader, CommentLengthKeyInScrambledVersions) {
    const testw::XqfKeys keys{0xFF, 0x01, 0x02, 0x03, 0x04, {}};
    // R is 258 + 767 = 1025. A stored 1025 decodes to length 0, which is accepted; 1024 decodes to
    // -1, which is refused.
    const std::uint32_t R = ((1u * 256 + 2) % 32000) + 767;
    // The scrambler writes length + R; rewrite the root's stored length to R and to R - 1.
    std::vector<XqfRecord> root_only = {{0, 0, false, false, "x"}};
    const std::string v10 = testw::xqf_v10(sample_header(), root_only);
    for (const auto& [stored, ok] : {std::pair{R, true}, std::pair{R - 1, false}}) {
        // Flag 0x20 announces a comment without child or sibling. The size argument keeps the zero
        // bytes.
        std::string plain_root = std::string("\0\0\x20\0", 4);
        for (int k = 0; k < 4; ++k) plain_root.push_back(static_cast<char>((stored >> (8 * k)) & 0xFF));
        // Scramble a v10 file whose root says: comment follows, length `stored - R`, then
        // patch in the raw length by scrambling the plain bytes ourselves.
        std::string f = testw::xqf_scramble(v10, 11, keys).substr(0, 1024);
        // With mask 0xFF and no key_or the stream bytes equal the four raw keys. They must match
        // `keys`, because the reader derives them from the header kept above.
        const std::uint8_t B[4] = {0x01, 0x02, 0x03, 0x04};
        const char notice[] = "[(C) Copyright Mr. Dong Shiwei.]";
        // Starting at i = 0 is right because the stream is counted from the end of the header. The
        // squares are written without S and D, as they are ignored for the root.
        for (std::size_t i = 0; i < plain_root.size(); ++i)
            f.push_back(static_cast<char>(static_cast<std::uint8_t>(plain_root[i]) +
                                          (static_cast<std::uint8_t>(notice[i]) & B[i % 4])));
        auto r = parse_xqf(f, SourceTextEncoding::Utf8);
        EXPECT_EQ(r.has_value(), ok) << stored;
        if (ok) {
            ASSERT_EQ(r->nodes.size(), 1u);
            // A comment of length 0 leaves the field unset instead of storing an empty string.
            EXPECT_FALSE(r->nodes[0].value.comment_external.has_value());
            EXPECT_FALSE(r->nodes[0].value.ext.contains("source.comment_decoded_hex"));
        } else {
            EXPECT_EQ(r.error(), "Invalid XQF comment length");
        }
    }
}

TEST(XqfReader, SideResultsTypesAndKeys) {
    // Root only: side from who_play, not inferred.
    auto h = sample_header();
    h.who_play = 1;
    // Without a move there is no piece to infer the side from, so who_play decides.
    auto r = parse_xqf(testw::xqf_v10(h, {{0, 0, false, false, "chỉ gốc"}}), SourceTextEncoding::Utf8);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->nodes.size(), 1u);
    EXPECT_TRUE(r->start_fen.ends_with(" b - - 0 1"));
    EXPECT_EQ(r->meta.source_metadata.at("xqf.side_inferred"), "0");
    EXPECT_EQ(r->meta.source_metadata.at("xqf.who_play"), "1");
    // A first move of a black piece with who_play 0: Black, inferred and mismatched.
    auto h2 = sample_header();
    // h7 holds a Black cannon, while who_play 0 stands for Red. The piece that moves wins over the
    // header, and the conflict is recorded.
    r = parse_xqf(testw::xqf_v10(h2, {{0, 0, true, false, ""}, {xsq(7, 7), xsq(4, 7), false, false, ""}}),
                  SourceTextEncoding::Utf8);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->start_fen.ends_with(" b - - 0 1"));
    EXPECT_EQ(r->meta.source_metadata.at("xqf.side_inferred"), "1");
    EXPECT_EQ(r->meta.source_metadata.at("xqf.side_mismatch"), "1");
    // Results, types, trailing bytes, an absent piece.
    struct Case {
        std::uint8_t result, type;
        record::GameResult want;
        std::string raw, text;
        record::RecordType want_type;
    };
    // Result 4 counts as a draw but keeps its raw value, 9 is unknown and also appears as text,
    // and 2 needs no raw value. Type 7 is outside 0 to 3, so it is kept as type_raw.
    const Case cases[] = {
        {4, 3, record::GameResult::Draw, "4", "", record::RecordType::Endgame},
        {9, 7, record::GameResult::Unknown, "9", "9", record::RecordType::Unknown},
        {2, 1, record::GameResult::Black, "", "", record::RecordType::Opening},
    };
    for (const auto& c : cases) {
        auto hc = sample_header();
        hc.result = c.result;
        hc.type = c.type;
        // Piece 15 is the Red pawn on i3, and any value of 90 or more takes it off the board. That
        // is why Red's pawn row ends in P2 in the expected FEN.
        hc.pieces[15] = 95;
        // The flags end the tree before "abc", so the extra bytes are counted and do not cause an
        // error.
        auto rc = parse_xqf(testw::xqf_v10(hc, sample_moves()) + "abc", SourceTextEncoding::Utf8);
        ASSERT_TRUE(rc.has_value());
        EXPECT_EQ(rc->meta.result, c.want);
        EXPECT_EQ(rc->meta.record_type, c.want_type);
        const auto& m = rc->meta.source_metadata;
        EXPECT_EQ(m.contains("xqf.result_raw") ? m.at("xqf.result_raw") : "", c.raw);
        EXPECT_EQ(rc->meta.result_text, c.text);
        EXPECT_EQ(m.contains("xqf.type_raw"), c.type > 3);
        EXPECT_EQ(m.at("xqf.trailing_bytes"), "3");
        EXPECT_EQ(rc->start_fen, "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P2/1C5C1/9/RNBAKABNR w - - 0 1");
    }
}

TEST(XqfReader, UndecodableTextIsMarkedNotRefused) {
    auto h = sample_header();
    // A complete character next to a broken one: "\x81" is a lead byte without its second byte, so
    // black is reported as damaged and red is not.
    h.red = std::string(kGb);
    h.black = "\x81";
    // In GB18030, 81 30 begins a four-byte sequence that is cut after two. The node receives an
    // error mark and the record is still returned.
    auto r = parse_xqf(testw::xqf_v10(h, {{0, 0, false, false, "\x81\x30"}}), SourceTextEncoding::Gb18030);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->meta.red, "\u5564");
    EXPECT_EQ(r->meta.source_metadata.at("xqf.decode_lossy"), "black");
    EXPECT_EQ(r->nodes[0].value.ext.at("source.text_error"), "invalid-Gb18030");
    // Through the import entry: one diagnostic per damaged field and one for the comment.
    const auto a = import_artifact("x.txt", testw::xqf_v10(h, {{0, 0, false, false, "\x81\x30"}}), {});
    ASSERT_EQ(a.records.size(), 1u);
    ASSERT_TRUE(a.records[0].has_value());
    std::vector<std::string> got;
    for (const auto& d : a.diagnostics) got.push_back(d.code + "|" + d.message);
    EXPECT_EQ(got, (std::vector<std::string>{"invalid-text-encoding|record 0: black",
                                             "invalid-text-encoding|invalid-Gb18030"}));
}

TEST(XqfReader, ContentWinsOverTheNameAndTheEncodingOptionApplies) {
    auto h = sample_header();
    h.red = "\xA4\x40";  // 一 in Big5
    const std::string file = testw::xqf_v10(h, sample_moves());
    // The encoding must come from the options, because the bytes A4 40 give this character in
    // Big5.
    const auto big5 = import_artifact("game.pgn", file, ParseOptions{.encoding = SourceTextEncoding::Big5});
    ASSERT_TRUE(big5.records.at(0).has_value());
    EXPECT_EQ(big5.records[0]->meta.red, "\u4e00");
    EXPECT_EQ(big5.records[0]->meta.source_format, record::SourceFormat::Xqf);
    // By extension without the mark: the reader's own header error.
    const auto no_mark = import_artifact("x.xqf", "YQ" + file.substr(2), {});
    EXPECT_EQ(no_mark.records.at(0).error(), "Invalid XQF header");
    auto tree = read_xqf_record(file);
    ASSERT_TRUE(tree.has_value());
    // The two children are h2e2 and its alternative b2e2; h9g7 sits one level deeper.
    EXPECT_EQ(tree->root.children.size(), 2u);
}

}  // namespace

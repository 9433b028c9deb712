/*
 * Writes CBR files in memory for versions 0, 1 and 2 and checks the flat record parsed from them,
 * or the exact error text. A CbrRecord gives flags, two squares and, if wanted, a comment. The
 * flags steer the tree: 1 ends a branch, 2 announces a sibling and 4 a comment, though a version 0
 * root uses 1 for its comment. header() and two_moves() supply a good file from which tests change
 * single fields. Later tests pass CBR bytes through import_artifact and check the node ceiling for
 * CBR and XQF.
 */
#include "writers.hpp"

#include "velqa-formats/artifact.hpp"
#include "velqa-formats/cbr.hpp"
#include "velqa-formats/parser.hpp"
#include "velqa-formats/user_text.hpp"
#include "velqa-formats/xqf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace velqa;
using namespace velqa::formats;
using testw::CbrRecord;
using namespace std::literals;

// Root (end-of-branch clear: the next record is its child), then h2e2 h9g7 ending the line.
std::vector<CbrRecord> two_moves(std::uint8_t v) {
    // The byte for a square depends on the version, so squares go through cbr_square. Point i0,
    // column 8 and row 9, is 9 * 9 + 8 = 89 in version 2 but 0x89 in version 1.
    return {
        {0, 0, 0, 0},
        {0, 0, testw::cbr_square(v, 7, 7), testw::cbr_square(v, 4, 7)},
        {1, 0, testw::cbr_square(v, 7, 0), testw::cbr_square(v, 6, 2)},
    };
}

testw::CbrHeader header(std::uint8_t v) {
    testw::CbrHeader h;
    h.version = v;
    h.board = testw::standard_cbr_board();
    h.title = "Ván CBR";
    h.from = "nguồn";
    h.date = "2021/7/9";
    return h;
}

std::vector<std::string> moves_in_order(const record::FlatRecord& r) {
    std::vector<std::string> out;
    for (const auto& n : r.nodes) out.push_back(n.value.move_uci);
    return out;
}

std::string utf16(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return out;
}

TEST(CbrReader, ReadsEveryVersion) {
    for (std::uint8_t v : {0, 1, 2}) {
        const std::string file = testw::cbr_file(header(v), two_moves(v));
        auto r = parse_cbr_record(file, true);
        ASSERT_TRUE(r.has_value()) << int(v) << ": " << r.error();
        EXPECT_EQ(r->start_fen, kStartFen) << int(v);
        EXPECT_EQ(moves_in_order(*r), (std::vector<std::string>{"", "h2e2", "h9g7"})) << int(v);
        EXPECT_EQ(r->meta.title, "Ván CBR");
        EXPECT_EQ(r->meta.date, "2021.07.09");
        EXPECT_EQ(r->meta.source_metadata.at("cbr.date_raw"), "2021/7/9");
        EXPECT_EQ(r->meta.source_version, "cbr-" + std::to_string(v));
        // An empty path: the from text stands in, and is kept on its own key too.
        EXPECT_EQ(r->meta.source_path, "nguồn");
        EXPECT_EQ(r->meta.source_metadata.at("cbr.from"), "nguồn");
        EXPECT_EQ(r->extra.at("source.fields").if_array()->size(), v == 1 ? 27u : 30u);
        EXPECT_EQ(*source_span_from_json(r->extra.at("source.span")), make_source_span("file", 0, file.size()));
        // Spans of versions 1 and 2 are the 4-byte records whose first byte is the flags.
        for (const auto& n : r->nodes) {
            const auto span = *source_span_from_json(n.value.extra.at("source.span"));
            EXPECT_EQ(span.length, "4");
            // The version 0 root is left out because its reported flags need not equal its first
            // byte: a 1 that announces a comment is reported as 4.
            if (v != 0 || n.ordinal != 0) {
                EXPECT_EQ(std::to_string(static_cast<unsigned char>(file[std::stoul(span.offset)])),
                          n.value.ext.at("source.flags"));
            }
        }
        auto tree = record::unflatten_record(*r);
        ASSERT_TRUE(tree.has_value());
        EXPECT_TRUE(record::validate_record_tree(*tree).has_value());
        // Without spans: no offsets, the rest the same.
        auto bare = parse_cbr_record(file, false);
        ASSERT_TRUE(bare.has_value());
        EXPECT_FALSE(bare->nodes[1].value.ext.contains("source.offset"));
        EXPECT_FALSE(bare->nodes[1].value.extra.contains("source.span"));
        EXPECT_EQ(moves_in_order(*bare), moves_in_order(*r));
    }
}

struct ErrorCase {
    std::string name;
    std::string file;
    std::string error;
};

TEST(CbrReader, Errors) {
    const std::string good = testw::cbr_file(header(2), two_moves(2));
    // Overwrites bytes in place, so the file keeps its length and later offsets still hold.
    // Patterns that begin with 00 need the sv literal, as a plain C string would end at the first
    // zero.
    auto with = [&](std::size_t at, std::string_view b) {
        std::string f = good;
        f.replace(at, b.size(), b);
        return f;
    };
    auto board_byte = [&](std::uint8_t x) { return with(2120 + 40, std::string(1, static_cast<char>(x))); };
    auto recs = [&](std::uint8_t v, std::vector<CbrRecord> r) { return testw::cbr_file(header(v), r); };
    // In version 2 the root is at 2214 and the next record at 2218. A root comment puts four
    // length bytes at 2218 and its text at 2222, so "cut comment" promises 4 bytes, has 2 and
    // fails at 2222; "cut record" loses half of its second move at that same offset. Version 00 00
    // 01 02 fails although its last byte is a supported number, so the other bytes count too.
    // Version 1 squares hold column and row in half-bytes: 0x8A means row 10 and 0x90 column 9,
    // both off the board.
    const ErrorCase cases[] = {
        {"short", good.substr(0, 15), "Invalid CBR magic"},
        {"magic", "CCBridge Recorx" + good.substr(15), "Invalid CBR magic"},
        {"no version", good.substr(0, 19), "Truncated CBR version"},
        {"00 00 01 02", with(16, "\x00\x00\x01\x02"sv), "Unsupported CBR version 2"},
        {"00 00 00 03", with(16, "\x00\x00\x00\x03"sv), "Unsupported CBR version 3"},
        {"2217 bytes", good.substr(0, 2217), "Truncated CBR header/root"},
        {"v1 1961 bytes", recs(1, {{1, 0, 0, 0}}).substr(0, 1961), "Truncated CBR header/root"},
        {"piece 0x10", board_byte(0x10), "Invalid CBR piece"},
        {"piece 0x18", board_byte(0x18), "Invalid CBR piece"},
        {"piece 0x31", board_byte(0x31), "Invalid CBR piece"},
        {"side 3", with(2112, "\x03"), "Invalid CBR side code"},
        {"root 02", recs(2, {{2, 0, 0, 0}}), "Invalid CBR root"},
        {"root squares", recs(2, {{1, 0, 3, 4}}), "Invalid CBR root"},
        {"flags 0x08", recs(2, {{0, 0, 0, 0}, {8, 0, 1, 2}}), "Invalid CBR flags at byte 2218"},
        {"same squares", recs(2, {{0, 0, 0, 0}, {1, 0, 5, 5}}), "CBR source equals destination"},
        {"square 90", recs(2, {{0, 0, 0, 0}, {1, 0, 90, 5}}), "Invalid CBR square"},
        {"v1 square 0x8A", recs(1, {{0, 0, 0, 0}, {1, 0, 0x8A, 0x88}}), "Invalid CBR square"},
        {"v1 square 0x90", recs(1, {{0, 0, 0, 0}, {1, 0, 0x90, 0x88}}), "Invalid CBR square"},
        {"odd comment", recs(2, {{5, 0, 0, 0, true, "abc"}}), "Odd UTF-16 comment length"},
        {"negative comment", recs(2, {{5, 0, 0, 0, true, "", -1}}), "Negative length"},
        {"cut comment", recs(2, {{5, 0, 0, 0, true, "ab", 4}}), "Truncated at byte 2222 (need 4)"},
        {"cut v2 tree", recs(2, {{0, 0, 0, 0}, {0, 0, 1, 2}}), "Incomplete CBR tree"},
        {"cut v1 tree", recs(1, {{0, 0, 0, 0}, {0, 0, 0x01, 0x02}}), "Incomplete CBR tree"},
        {"cut record", good.substr(0, good.size() - 2), "Truncated at byte 2222 (need 4)"},
    };
    for (const auto& c : cases) {
        auto r = parse_cbr_record(c.file, true);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
        EXPECT_FALSE(record_error_user_text(r.error()).starts_with("Không đọc được kỳ phổ:")) << c.error;
    }
}

TEST(CbrReader, BoardSideAndMoveNumber) {
    // 0x01 is an empty square.
    auto h = header(2);
    h.board[45] = 0x01;
    auto r = parse_cbr_record(testw::cbr_file(h, two_moves(2)), true);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->start_fen, kStartFen);
    struct Case {
        std::uint8_t version, side;
        std::uint16_t start;
        std::string fen_tail;
        std::string start_key;  // empty: none
    };
    // In version 0 a start of 2 reads as the second half-move: Black to move in move 1. In version
    // 2 the same two values give Red (w) at move 2, and side 2 gives Black. A start of 0 becomes 1
    // in the FEN but stays 0 under its key; a start of 1 leaves no key.
    const Case cases[] = {
        {0, 0, 2, " b - - 0 1", "2"}, {2, 0, 2, " w - - 0 2", "2"}, {2, 2, 25, " b - - 0 25", "25"},
        {2, 1, 0, " w - - 0 1", "0"}, {2, 1, 1, " w - - 0 1", ""},  {1, 2, 7, " b - - 0 7", "7"},
    };
    for (const auto& c : cases) {
        auto hc = header(c.version);
        hc.side = c.side;
        hc.start_move = c.start;
        // Root only: nothing for the side check to see (a version-0 root of zeros ends the file).
        const std::uint8_t root_flags = c.version == 0 ? 0 : 1;
        auto rc = parse_cbr_record(testw::cbr_file(hc, {{root_flags, 0, 0, 0}}), true);
        ASSERT_TRUE(rc.has_value()) << rc.error();
        EXPECT_TRUE(rc->start_fen.ends_with(c.fen_tail)) << rc->start_fen << " v" << int(c.version);
        const auto& m = rc->meta.source_metadata;
        EXPECT_EQ(m.contains("cbr.start_move") ? m.at("cbr.start_move") : "", c.start_key);
    }
    // The first move starts on a black piece while the side byte says Red.
    auto hm = header(2);
    // The move below starts on h7, where a black cannon stands, so the FEN gives the turn to Black
    // and the overruled byte is kept under cbr.side_mismatch.
    hm.side = 1;
    hm.h2118 = 5;
    auto rm = parse_cbr_record(
        testw::cbr_file(hm, {{0, 0, 0, 0}, {1, 0, testw::cbr_square(2, 7, 2), testw::cbr_square(2, 4, 2)}}), true);
    ASSERT_TRUE(rm.has_value());
    EXPECT_EQ(rm->meta.source_metadata.at("cbr.side_mismatch"), "1");
    EXPECT_EQ(rm->meta.source_metadata.at("cbr.h2118"), "0005");
    EXPECT_TRUE(rm->start_fen.ends_with(" b - - 0 1"));
}

TEST(CbrReader, RootsTreesCommentsAndTrailingBytes) {
    // Exactly 2218 bytes: a root alone, no trailing key.
    auto alone = parse_cbr_record(testw::cbr_file(header(2), {{1, 0, 0, 0}}), true);
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(alone->nodes.size(), 1u);
    EXPECT_FALSE(alone->extra.contains("source.trailing_bytes"));
    // A version-0 root 01 00 00 00: a comment follows.
    const std::string c0 = utf16(u"gốc");
    auto v0 = parse_cbr_record(testw::cbr_file(header(0), {{1, 0, 0, 0, true, c0}}), true);
    ASSERT_TRUE(v0.has_value()) << v0.error();
    EXPECT_EQ(v0->nodes[0].value.comment_external, "gốc");
    EXPECT_EQ(v0->nodes[0].value.ext.at("source.flags"), "4");
    // i0i1 in version 2 (89 to 80) and version 1 (0x89 to 0x88).
    for (auto [v, from, to] : {std::tuple{2, 89, 80}, std::tuple{1, 0x89, 0x88}}) {
        auto r = parse_cbr_record(
            testw::cbr_file(header(v), {{0, 0, 0, 0}, {1, 0, std::uint8_t(from), std::uint8_t(to)}}), true);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(r->nodes[1].value.move_uci, "i0i1");
    }
    // Root, then A, B, C flagged 0, 3 and 1: A under the root, B and C under A.
    const std::uint8_t a = 70, b = 71, c = 72;
    // Flags 0 lead down to a child, 3 ends the line at B and announces a sibling, and 1 ends C and
    // with it the tree. The ten bytes behind are counted, not parsed. Squares 71 and 72 are empty
    // in the start position, so these moves also show that the reader does not require a piece on
    // the source square.
    auto t = parse_cbr_record(
        testw::cbr_file(header(2), {{0, 0, 0, 0}, {0, 0, a, 61}, {3, 0, b, 62}, {1, 0, c, 63}}) + std::string(10, 'z'),
        true);
    ASSERT_TRUE(t.has_value()) << t.error();
    ASSERT_EQ(t->nodes.size(), 4u);
    EXPECT_EQ(t->nodes[0].first_child, 1u);
    EXPECT_FALSE(t->nodes[1].next_sibling.has_value());
    EXPECT_EQ(t->nodes[1].first_child, 2u);
    EXPECT_EQ(t->nodes[2].next_sibling, 3u);
    EXPECT_EQ(t->nodes[3].parent, 1u);
    EXPECT_EQ(t->extra.at("source.trailing_bytes"), base::Json(10u));
    // A lone surrogate: U+FFFD and the text error; CR LF normalised; the comment's span.
    const std::string lone = utf16(u"a\r\n") + "\x00\xD8"s + utf16(u"b");
    // The comment has five units (a, CR, LF, D800, b), so its span is 10 raw bytes while the
    // decoded text has four characters. The span starts behind the four length bytes, at 2218 + 4
    // = 2222.
    auto s = parse_cbr_record(testw::cbr_file(header(2), {{5, 0, 0, 0, true, lone}}), true);
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(s->nodes[0].value.comment_external, "a\n\uFFFDb");
    EXPECT_EQ(s->nodes[0].value.ext.at("source.text_error"), "invalid-utf16");
    EXPECT_EQ(*source_span_from_json(s->nodes[0].value.extra.at("source.comment_span")),
              make_source_span("file", 2222, 10));
    // A cut version-0 tree keeps what was read.
    auto cut0 = parse_cbr_record(testw::cbr_file(header(0), {{0, 0, 0, 0}, {0, 0, 1, 2}}), true);
    // The same two records in version 2 fail with "Incomplete CBR tree"; in version 0 the end of
    // the data closes the open branch.
    ASSERT_TRUE(cut0.has_value()) << cut0.error();
    EXPECT_EQ(cut0->nodes.size(), 2u);
}

TEST(CbrReader, ThroughTheImportEntry) {
    auto h = header(2);
    const std::string lone = "\x00\xD8"s;
    const std::string file = testw::cbr_file(h, {{5, 0, 0, 0, true, lone}});
    // The content decides, whatever the name.
    const auto a = import_artifact("x.pgn", file, ParseOptions{.encoding = SourceTextEncoding::Gbk});
    ASSERT_EQ(a.records.size(), 1u);
    ASSERT_TRUE(a.records[0].has_value());
    EXPECT_EQ(a.records[0]->meta.source_format, record::SourceFormat::Cbr);
    ASSERT_EQ(a.diagnostics.size(), 1u);
    // The Gbk option has no effect on CBR comments: they are decoded as UTF-16LE, and the
    // diagnostic names that encoding.
    EXPECT_EQ(a.diagnostics[0].encoding, SourceTextEncoding::Utf16Le);
    EXPECT_EQ(a.diagnostics[0].node, "0");
    // By extension, the reader's own error.
    EXPECT_EQ(import_artifact("x.cbr", "CCBridge", {}).records.at(0).error(), "Invalid CBR magic");
    // The title field takes 128 bytes at offset 180. Asking for four bytes when two are left gives
    // an empty string rather than an error, so a caller cannot tell that from an empty field.
    EXPECT_EQ(read_utf16_field(file, true, 180, 128), "Ván CBR");
    EXPECT_EQ(read_utf16_field(file, false, 180, 128), "");
    EXPECT_EQ(read_utf16_field(file, true, file.size() - 2, 4), "");
}

}  // namespace

namespace {

// The ceiling counts the root and is inclusive: four nodes pass at 4 and fail at 3. Going over it
// fails the whole parse, with no partial record. header() is visible here because the reopened
// unnamed namespace is the same one within this source file.
TEST(FlatReaders, StopAtTheNodeCeiling) {
    using namespace velqa::formats;
    // Four nodes: a ceiling of four reads them, three stops.
    auto cbr4 = testw::cbr_file(header(2), {{0, 0, 0, 0}, {0, 0, 70, 61}, {3, 0, 71, 62}, {1, 0, 72, 63}});
    EXPECT_TRUE(parse_cbr_record_bounded(cbr4, true, 4).has_value());
    EXPECT_EQ(parse_cbr_record_bounded(cbr4, true, 3).error(), "Node limit exceeded");
    testw::XqfHeader h;
    h.pieces = testw::standard_xqf_pieces();
    // The two flags after the squares stand for child and sibling. h2e2 has both, so its reply
    // h9g7 is written first and its sibling b2e2 after that.
    const std::string xqf = testw::xqf_v10(h, {{0, 0, true, false, ""},
                                               {testw::xsq(7, 2), testw::xsq(4, 2), true, true, ""},
                                               {testw::xsq(7, 9), testw::xsq(6, 7), false, false, ""},
                                               {testw::xsq(1, 2), testw::xsq(4, 2), false, false, ""}});
    EXPECT_TRUE(parse_xqf_bounded(xqf, SourceTextEncoding::Gb18030, 4).has_value());
    EXPECT_EQ(parse_xqf_bounded(xqf, SourceTextEncoding::Gb18030, 3).error(), "Node limit exceeded");
    EXPECT_GT(kFlatRecordMaxNodes, velqa::record::kMaxFlatRows);
}

}  // namespace

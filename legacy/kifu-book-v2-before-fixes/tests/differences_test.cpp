// Each behaviour in which the earlier readers differ, through both revisions.
#include "fixtures.hpp"

#include "velqa-formats/parser.hpp"
#include "velqa-record/tsm.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace velqa;
using namespace legacyfx;
using testw::xsq;
using testw::XqfRecord;

// These helpers turn one result into text, a failure included, so a case can expect an error
// message in the same way as a title or a position.
std::string title(const RecordResult& r) { return r ? r->meta.title : "error: " + r.error(); }
std::string fen(const RecordResult& r) { return r ? r->start_fen : "error: " + r.error(); }
// An absent comment reads "(none)" and a present but empty one reads "", and the comment tail
// cases tell the two apart. The node index must exist, because at() throws otherwise.
std::string comment(const RecordResult& r, std::size_t node) {
    if (!r) return "error: " + r.error();
    const auto& c = r->nodes.at(node).value.comment_external;
    return c ? *c : "(none)";
}
// An empty list, a list of several results or a single good record all give "(not one error)", so
// a matching message also proves that the whole file gave exactly one result.
std::string error(const std::vector<RecordResult>& list) {
    return list.size() == 1 && !list[0] ? list[0].error() : "(not one error)";
}

std::string xqf(testw::XqfHeader h, std::vector<XqfRecord> records) { return testw::xqf_v10(h, records); }

// The comment is sized in two-byte units: the text starts as all 'a', then each odd byte is
// zeroed, so 2 units become 61 00 61 00. The length moves whatever follows this record in a
// library, which the offset case depends on.
std::string cbr_with_root_comment(std::size_t units) {
    testw::CbrHeader h;
    h.board = testw::standard_cbr_board();
    h.side = 1;
    testw::CbrRecord root{4, 0, 0, 0, true, std::string(units * 2, 'a'), INT32_MIN};
    for (std::size_t i = 1; i < root.comment_bytes.size(); i += 2) root.comment_bytes[i] = '\0';
    testw::CbrRecord move{1, 0, testw::cbr_square(2, 7, 7), testw::cbr_square(2, 4, 7), false, {}, INT32_MIN};
    return testw::cbr_file(h, {root, move});
}

// A game of h2e2 and h9g7 whose comments come from the tail. With an empty tail it serves the
// cases that test the container or the side byte.
testw::Cbl21Game cbl21_game(std::string tail) {
    testw::Cbl21Game g;
    g.pieces = testw::standard_cbl21_pieces();
    g.moves = cbl21_two_moves();
    g.tail = std::move(tail);
    return g;
}

// One input with the text expected from each revision. The probe gets the whole list, not one
// record, so a case can count the records or look at the second one.
struct Case {
    const char* what;
    std::string name, bytes;
    std::function<std::string(const std::vector<RecordResult>&)> probe;
    std::string earlier, current;
};

TEST(RevisionDifferences, BothRevisionsPerCase) {
    // Board part only, with no side. The side cases take the two characters after it, " w" or "
    // b", by cutting at start.size().
    const std::string start = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR";
    // Lifts a probe for one record to a probe for a list. An empty list becomes "(empty)", so a
    // reader that returns nothing fails the comparison instead of indexing past the end.
    auto first = [](auto f) { return [f](const std::vector<RecordResult>& l) { return l.empty() ? "(empty)" : f(l[0]); }; };

    // The length byte claims 200 bytes. The earlier reader still gives a title of 127 letters,
    // while the current one refuses the record.
    auto long_title = xqf_header();
    long_title.title = std::string(130, 'T');
    long_title.title_len = 200;
    // The byte matters when no piece can be seen to move: with who_play 1 the current reader then
    // starts with Black and the earlier one with Red. In the case where a black piece does move
    // first against who_play 0, both start with Black and the current one also notes the mismatch.
    auto who_black = xqf_header();
    who_black.who_play = 1;
    auto bom = xqf_header();
    bom.title = "\x84\x31\x95\x33T";  // U+FEFF in GB18030, then T

    // Two prefix bytes, three groups of 7 and 3 bytes left over. The explicit length 7 is needed
    // because each group begins with a zero byte, and a string built from the bare literal would
    // be empty.
    std::string ccm = "\x01\x02";
    for (int i = 0; i < 3; ++i) ccm += std::string("\x00\x07\x04\x07\x07\x00\x00", 7);
    ccm += "xyz";
    // One length byte, then the text, so "site" is stored as 04 and four letters. The length
    // counts bytes and must stay below 256 to fit.
    auto mxq_field = [](std::string t) { return std::string(1, static_cast<char>(t.size())) + t; };
    const std::string mxq = mxq_field("site") + mxq_field("2003") + mxq_field("\x81\x20") + mxq_field("Moves") + mxq_field("7C-4C");
    // The title bytes A4 A4 are 中 in Big5 but い in GB18030, so the title shows whether the reader
    // followed the page's declared charset.
    const std::string big5_page = "<html><head><meta charset=\"big5\"></head><body>[DhtmlXQ][DhtmlXQ_title]\xA4\xA4[/DhtmlXQ_title]"
                                  "[DhtmlXQ_movelist]7747[/DhtmlXQ_movelist][/DhtmlXQ]</body></html>";

    // 599 units of comment put the second record at byte 4000. Its root lies 2214 bytes into the
    // record: the earlier reader reports 2214, the current one 4000 + 2214 = 6214.
    const std::string second_at_4000 = testw::cbl_v0({cbr_with_root_comment(599), testw::small_cbr()});
    // Each slot's move stays on its own file of the board, a, b or c, so the move read back tells
    // which slot a result came from.
    std::vector<testw::CblSlot> slots;
    for (int i = 0; i < 3; ++i) {
        testw::CblSlot s;
        s.order = static_cast<std::uint32_t>(i);
        s.record = testw::small_cbr(i, 6, i, 5);
        slots.push_back(s);
    }
    slots[1].flags = 5;
    const std::string v3 = testw::cbl_v3({}, slots);

    const std::string body = testw::cbl21_library_part(1) + testw::cbl21_record(cbl21_game(""));
    // The cut comes after the container is built, so its stated size stays 5 bytes larger than the
    // payload. The earlier message gives both numbers, the current one just a size mismatch.
    std::string short_stored = testw::cbl21_stored(body);
    short_stored.resize(short_stored.size() - 5);
    // The side byte says 1 while the first move is Black's. The earlier reader keeps Red to move;
    // the current one takes the side from the move and records both values.
    auto side_red = cbl21_game("");
    side_red.moves = {{1, 0x70, 0x62}};  // Black's horse moves first
    side_red.d = 1;
    // The library part is written out by hand so that the created field can begin with a byte
    // order mark. The literal is split after \xBF because a hex escape would otherwise swallow the
    // digits of 2009.
    std::string created_bom = testw::cbl21_property("Thư viện") + testw::cbl21_property("") + testw::cbl21_property("") +
                              testw::cbl21_property("") + testw::cbl21_property("") +
                              testw::cbl21_fixed("\xEF\xBB\xBF" "2009-02-01") + testw::cbl21_fixed("2009");
    testw::put_le32(created_bom, 1);
    created_bom += testw::cbl21_property("");
    // With the root this makes 100,001 nodes, which the earlier reader refuses by its node limit.
    // The same move is repeated throughout, so the case also needs a reader that does not reject a
    // move from an emptied square.
    auto many = cbl21_game("");
    many.moves.clear();
    for (int i = 0; i < 100'000; ++i) many.moves.push_back({static_cast<std::uint16_t>(1), 0x77, 0x47});

    // Wraps the given Move elements in the smallest document the case needs. The element 00-00
    // stands for the root, so its sel value is looked up on node 0.
    const auto cbf = [](std::string moves) {
        return "<ChineseChessRecord Version=\"1.0\"><Head><Name>v</Name></Head><MoveList>" + moves +
               "</MoveList></ChineseChessRecord>";
    };

    // Each row gives the label, file name, bytes, probe, then the earlier and the current text.
    // The name matters as well as the bytes, since text formats are chosen by extension. Probes
    // that capture by reference use locals of this test and must not outlive it.
    const std::vector<Case> cases = {
        {"title length byte 200", "a.xqf", xqf(long_title, {{}}), first(title), std::string(127, 'T'),
         "error: XQF metadata length exceeds field at 80"},
        {"root only, who_play 1", "a.xqf", xqf(who_black, {{}}),
         first([&](const RecordResult& r) { return fen(r).substr(start.size(), 2) + meta(r, "xqf.side_inferred"); }), " w1", " b0"},
        {"first move from an empty square, who_play 1", "a.xqf",
         xqf(who_black, {{0, 0, true, false, ""}, {xsq(4, 5), xsq(4, 4), false, false, ""}}),
         first([&](const RecordResult& r) { return fen(r).substr(start.size(), 2) + meta(r, "xqf.side_mismatch"); }), " w(none)",
         " b(none)"},
        {"black first move, who_play 0", "a.xqf",
         xqf(xqf_header(), {{0, 0, true, false, ""}, {xsq(7, 9), xsq(6, 7), false, false, ""}}),
         first([&](const RecordResult& r) { return fen(r).substr(start.size(), 2) + meta(r, "xqf.side_mismatch"); }), " b(none)",
         " b1"},
        {"bad GB18030 comment", "a.xqf",
         xqf(xqf_header(), {{0, 0, true, false, ""}, {xsq(7, 2), xsq(4, 2), false, false, "\x81\x20"}}),
         first([](const RecordResult& r) { return node_key(r, 1, "source.text_error") + " " + comment(r, 1); }),
         "invalid-gb18030 \xEF\xBF\xBD ", "invalid-Gb18030 \xEF\xBF\xBD "},
        {"leading U+FEFF", "a.xqf", xqf(bom, {{}}), first(title), "\xEF\xBB\xBFT", "T"},
        {"CCM of 2 + 21 + 3 bytes", "x.ccm", ccm,
         first([](const RecordResult& r) { return moves(r) + " | " + meta(r, "ccm.trailing.qualification"); }),
         "h2e2 h2e2 h2e2 | (none)", "h2e2 h2e2 h2e2 | 3 trailing bytes have no complete coordinate group"},
        {"MXQ field with a bad GB18030 sequence", "x.mxq", mxq, first(title), "error: Invalid GB18030", "\xEF\xBF\xBD "},
        {"Big5 page", "x.html", big5_page, first(title), "\xE3\x81\x84", "中"},
        {"second v0 record at 4000", "lib.cbl", second_at_4000,
         [](const std::vector<RecordResult>& l) { return node_key(l.at(1), 0, "source.offset"); }, "2214", "6214"},
        {"entry flags 5", "lib.cbl", v3,
         [](const std::vector<RecordResult>& l) {
             // Three slots give 2 records, and index 1 holds c3c4, the third slot's move: both
             // revisions leave out the entry with flags 5. They differ in the status key alone.
             return std::to_string(l.size()) + " " + moves(l.at(1)) + " " + meta(l.at(1), "cbl.source_status");
         },
         "2 c3c4 (none)", "2 c3c4 record"},
        {"CBL 2.1 mode 7", "lib.cbl", cbl21_zlib(body, 7), first(moves), "h2e2 h9g7", "error: Unknown compression mode 7"},
        {"CBL 2.1 mode 0 and three extra bytes", "lib.cbl", testw::cbl21_stored(body) + "xyz", first(moves), "h2e2 h9g7",
         "error: Legacy expanded size mismatch"},
        {"CBL 2.1 mode 0 and a short payload", "lib.cbl", short_stored, first(moves),
         "error: Truncated at byte " + std::to_string(short_stored.size()) + " (need " + std::to_string(short_stored.size() + 5) + ")",
         "error: Legacy expanded size mismatch"},
        {"comment tail a LF b CR LF c", "lib.cbl", cbl21_file(cbl21_game("a\nb\r\nc")),
         first([](const RecordResult& r) { return comment(r, 1) + "|" + comment(r, 2) + "|" + meta(r, "cbl.comment_tail"); }),
         "a\nb|c|(none)", "a|b|c"},
        {"comment tail a|b CR LF LF x", "lib.cbl", cbl21_file(cbl21_game("a|b\r\n\nx")),
         first([](const RecordResult& r) { return comment(r, 1) + "|" + comment(r, 2) + "|" + meta(r, "cbl.comment_tail"); }),
         "a\nb|\nx|(none)", "a\nb|(none)|x"},
        {"comment tail x CR LF CR LF t1 CR LF t2", "lib.cbl", cbl21_file(cbl21_game("x\r\n\r\nt1\r\nt2")),
         first([](const RecordResult& r) { return comment(r, 1) + "|" + comment(r, 2) + "|" + meta(r, "cbl.comment_tail"); }),
         "x|(none)|t1\nt2", "x|(none)|t1\nt2"},
        {"side byte against the first move", "lib.cbl", cbl21_file(side_red),
         first([&](const RecordResult& r) { return fen(r).substr(start.size(), 2) + meta(r, "cbl.side_mismatch"); }), " w(none)",
         " breported=1; inferred=b"},
        {"created starting EF BB BF", "lib.cbl", testw::cbl21_stored(created_bom + testw::cbl21_record(cbl21_game(""))),
         first([](const RecordResult& r) { return meta(r, "cbl.created") + " " + meta(r, "cbl.decode_lossy"); }),
         "\xEF\xBB\xBF" "2009-02-01 (none)", "2009-02-01 (none)"},
        {"100,000 moves", "lib.cbl", cbl21_file(many),
         first([](const RecordResult& r) { return r ? std::to_string(r->nodes.size()) : r.error(); }),
         "CBL record 1: Node limit exceeded", "100001"},
        {"a FEN with two blanks", "g.pgn", "[FEN \"" + start + "  w - - 0 1\"]\n\n1. h2-e2 *\n", first(fen),
         start + "  w - - 0 1", start + " w - - 0 1"},
        {"a FEN of board and side", "g.pgn", "[FEN \"" + start + " b\"]\n\n1... h9-g7 *\n", first(fen), start + " b",
         start + " b - - 0 1"},
        {"1-0 followed by moves", "g.pgn", "1. h2-e2 h9-g7 1-0 2. b0-c2\n",
         first([](const RecordResult& r) {
             // After 1-0 the earlier reader goes on and adds b0c2 as a move, while the current one
             // stops and keeps "2. b0-c2" as trailing text. With two result tokens the last
             // therefore wins in the earlier reader and the first in the current one.
             return moves(r) + " " + std::string(record::game_result_name(r->meta.result)) + " " + meta(r, "pgn.trailing_text");
         }),
         "h2e2 h9g7 b0c2 red (none)", "h2e2 h9g7 red 2. b0-c2"},
        {"two result tokens", "g.pgn", "1. h2-e2 1-0 h9-g7 0-1\n",
         first([](const RecordResult& r) { return moves(r) + " " + std::string(record::game_result_name(r->meta.result)); }),
         "h2e2 h9g7 black", "h2e2 red"},
        {"CBF with sel and attributes", "g.cbf",
         cbf("<Move value=\"00-00\" sel=\"2\">gốc</Move><Move value=\"77-47\" sel=\"3\" x=\"y\">pháo</Move>"
             "<Move value=\"70-62\" end=\"1\"/>"),
         first([](const RecordResult& r) {
             // The parts are joined without separators: "233pháo" is sel 2 on the root, sel 3 on
             // the move, the raw annotation 3, then the comment.
             return node_key(r, 0, "cbf.sel") + node_key(r, 1, "cbf.sel") + node_key(r, 1, "source.annotation_raw") + comment(r, 1);
         }),
         "(none)(none)(none)pháo", "233pháo"},
    };
    // Both readers get identical name and bytes. The checks do not stop the loop, so one run
    // reports every differing case, with its label and revision.
    for (const auto& c : cases) {
        const Both both = read_both(c.name, c.bytes);
        EXPECT_EQ(c.probe(both.earlier), c.earlier) << c.what << " (earlier)";
        EXPECT_EQ(c.probe(both.current), c.current) << c.what << " (current)";
    }
}

// Checks the order in which the earlier entry decides: content first, then the size limit, then
// the extension.
TEST(LegacyEntry, ContentSizeAndExtension) {
    using velqa::legacy::legacy_parse_by_format;
    const std::string pgn = "[Event \"e\"]\n\n1. h2-e2 *\n";
    const std::string xqf_file = xqf(xqf_header(), {{}});
    // XQF bytes named .pgn are still read as XQF. The reverse does not hold: PGN text named .xqf
    // matches no content check, goes to the XQF reader by its extension and is refused there.
    EXPECT_EQ(legacy_parse_by_format("game.pgn", xqf_file).at(0)->meta.source_version, "xqf-10");
    EXPECT_EQ(error(legacy_parse_by_format("a.xqf", pgn)), "Invalid XQF header");
    // The extension is matched without regard to case, and a name with no dot counts as an
    // extension itself.
    for (const char* name : {"GAME.PGN", "pgn", "x.Pgn"}) EXPECT_EQ(moves(legacy_parse_by_format(name, pgn).at(0)), "h2e2") << name;
    EXPECT_EQ(error(legacy_parse_by_format("notes.doc", pgn)), "Unsupported format: doc");
    EXPECT_EQ(error(legacy_parse_by_format("notes.", pgn)), "Unsupported format: ");
    EXPECT_EQ(moves(legacy_parse_by_format("a.txt", "lời dẫn\nthêm\n[DhtmlXQ][DhtmlXQ_movelist]7747[/DhtmlXQ_movelist][/DhtmlXQ]").at(0)),
              "h2e2");
    EXPECT_EQ(error(legacy_parse_by_format("x.ccm", "\x01")), "CCM truncated prefix");
    // Starts from a file the encoder wrote and changes just the version, so the refusal can have
    // no other cause.
    std::string tsm = record::encode_tsm_record(record::CanonicalRecord{.start_fen = std::string(formats::kStartFen)}).value();
    const auto v = tsm.find("\"tsm_version\": 2");
    // Must stop the test here: replace() at npos would throw. The 16 below is the length of the
    // text searched for, quotes included.
    ASSERT_NE(v, std::string::npos) << tsm.substr(0, 80);
    tsm.replace(v, 16, "\"tsm_version\": 3");
    EXPECT_TRUE(error(legacy_parse_by_format("x.tsm", tsm)).starts_with("phiên bản .tsm không hỗ trợ: "))
        << error(legacy_parse_by_format("x.tsm", tsm));

    // CBL 2.1 under the name repair gives it: tree-builder ids, flattened anew.
    const std::string cbl21 = cbl21_file(cbl21_game(""));
    const auto lib = legacy_parse_by_format("source.cbl", cbl21);
    ASSERT_EQ(lib.size(), 1u);
    ASSERT_TRUE(lib[0].has_value()) << lib[0].error();
    EXPECT_EQ(lib[0]->nodes.size(), 3u);
    // The id is compared as a literal, so the earlier tree builder must give the same ids on every
    // run. The three nodes are the root and two moves.
    EXPECT_EQ(lib[0]->nodes[0].value.id.str(), "7iycgpkt");
    EXPECT_EQ(error(legacy_parse_by_format("x.cbl", "not a library")), "Invalid CBL v3 header");

    // 70,000,000 bytes: read as a library by its magic, refused by size as a PGN.
    std::string big = testw::cbl_v3({}, {});
    // 64 MiB is 67,108,864 bytes, so 70,000,000 is over the limit.
    big.resize(70'000'000, '\0');
    const auto as_lib = legacy_parse_by_format("big.cbl", big);
    // Any outcome but the size refusal passes. The order of the tests matters: the first guards
    // the index, the second guards error().
    EXPECT_TRUE(as_lib.empty() || as_lib[0].has_value() || as_lib[0].error() != "File exceeds 64 MiB");
    std::string big_text(70'000'000, ' ');
    EXPECT_EQ(error(legacy_parse_by_format("big.pgn", big_text)), "File exceeds 64 MiB");

    // Repair's contract: rejected text records give no baseline call.
    const std::vector<RecordResult> rejected{std::unexpected(std::string("x")), std::unexpected(std::string("y"))};
    // The PGN itself is readable, yet two rejected current results give two errors in return, one
    // for each.
    const auto baseline = velqa::legacy::repair_baseline("a.pgn", pgn, rejected);
    ASSERT_EQ(baseline.size(), 2u);
    EXPECT_EQ(baseline[1].error(), velqa::legacy::kBaselineNotInvoked);
    EXPECT_EQ(moves(velqa::legacy::repair_baseline("a.pgn", pgn, {}).at(0)), "h2e2");
    // CBL content is read whatever the current results and the name say. One result instead of two
    // shows that the reader was really called.
    EXPECT_EQ(velqa::legacy::repair_baseline("odd name", cbl21, rejected).size(), 1u);
}

TEST(RevisionDifferences, CbrRecordKeys) {
    const std::string file = testw::small_cbr();
    const auto r = velqa::legacy::legacy_parse_by_format("x.cbr", file).at(0);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(node_key(r, 0, "source.offset"), "2214");
    // The root record starts at 2214 and, having no comment, takes 4 bytes, so the move follows at
    // 2218.
    EXPECT_EQ(node_key(r, 1, "source.offset"), "2218");
    // These keys must stay absent: a baseline that gained them would no longer match what the
    // earlier import stored.
    for (const char* key : {"source.flags", "source.annotation_raw"}) EXPECT_EQ(node_key(r, 0, key), "(none)") << key;
    EXPECT_FALSE(r->nodes[0].value.extra.contains("source.span"));
    EXPECT_FALSE(r->extra.contains("source.fields"));
    EXPECT_FALSE(r->extra.contains("source.span"));
}

}  // namespace

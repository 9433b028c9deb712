/*
 * Builds the list of starting files in memory, with nothing read from disk. Most are assembled by
 * the test writers or typed in as literals, and the TSM one goes through the library's own tree
 * builder and encoder. Several carry the same small opening with a variation and a comment, so
 * that branching and text code is reached in more than one format. The file extension in a seed's
 * name goes with its format.
 */
#include "mutation_seeds.hpp"

#include "writers.hpp"

#include "velqa-formats/parser.hpp"
#include "velqa-record/tsm.hpp"

#include <zlib.h>

using namespace std::literals;

std::vector<MutationSeed> mutation_seeds() {
    using namespace velqa;
    std::vector<MutationSeed> seeds;
    seeds.push_back({"a.txt", "position=0001020304050607082212141618303234363839999999999999999999999999\n77471242\n"});
    // UTF-16 little-endian text behind its byte order mark. The literal is split after each
    // character because a joined "\0" and "4" would be read as one octal escape. The closing s
    // covers the whole literal and keeps the zero bytes; as a plain C string it would end at the
    // first one.
    seeds.push_back({"b.txt",
                     "\xFF\xFE"
                     "7\0"
                     "7\0"
                     "4\0"
                     "7\0"
                     "\r\0\n\0"
                     "1\0"
                     "2\0"
                     "4\0"
                     "2\0"s});
    seeds.push_back({"c.txt",
                     "\xEF\xBB\xBF"
                     "moves=7747\n1242\n"});

    auto rec = formats::new_source_record(record::SourceFormat::Pgn);
    rec.meta.title = "Ván mẫu";
    formats::TreeBuilder b;
    // Node 0 is the root. The later b2e2 is also added to node 0, which makes it a variation of
    // h2e2 and not a reply.
    const auto first = *b.add_node(0, "h2e2");
    (void)b.add_node(first, "h9g7");
    (void)b.add_node(0, "b2e2");
    b.node(first).comment_external = "trung pháo";
    // Finishing consumes the builder, so comments have to be set before this line.
    rec.root = *std::move(b).finish();
    seeds.push_back({"d.tsm", *record::encode_tsm_record(rec)});

    testw::XqfHeader xh;
    xh.pieces = testw::standard_xqf_pieces();
    xh.title = "Ván";
    xh.date = "2020-1-5";
    // The order is the root, h2e2, its reply h9g7, then the alternative b2e2. h2e2 alone has both
    // flags set, since it has both a move after it and an alternative.
    const std::vector<testw::XqfRecord> xm = {
        {0, 0, true, false, "mở"},
        {testw::xsq(7, 2), testw::xsq(4, 2), true, true, "pháo"},
        {testw::xsq(7, 9), testw::xsq(6, 7), false, false, ""},
        {testw::xsq(1, 2), testw::xsq(4, 2), false, false, ""},
    };
    const std::string v10 = testw::xqf_v10(xh, xm);
    // Every version: 1 to 10 differ only in the version byte, 11 to 18 are scrambled.
    for (char version = 1; version <= 10; ++version) {
        std::string f = v10;
        f[2] = version;
        // The ten files share one name, so a name printed by a test points to the format and not
        // to the version.
        seeds.push_back({"e.xqf", f});
    }
    const testw::XqfKeys keys{0xF3, 0x5A, 0x3C, 0x77, 0xA1, {0x01, 0x20, 0x00, 0x88}};
    for (std::uint8_t version = 11; version <= 18; ++version)
        seeds.push_back({"f.xqf", testw::xqf_scramble(v10, version, keys)});

    for (std::uint8_t v : {0, 1, 2}) {
        testw::CbrHeader ch;
        ch.version = v;
        ch.board = testw::standard_cbr_board();
        ch.title = "Ván";
        // UTF-16 little-endian for the letter a, a carriage return and a line feed. The s suffix
        // keeps the zero bytes.
        const std::string comment = "\x61\x00\x0d\x00\x0a\x00"s;
        // Ranks are counted from Black's side here, unlike in the XQF seed: cbr_square(v, 7, 7) is
        // the h2 that xsq(7, 2) names, as 9 - 2 = 7. The helper takes the version, so the squares
        // must be built again for each one.
        seeds.push_back(
            {"g.cbr",
             testw::cbr_file(ch, {{v == 0 ? std::uint8_t(0) : std::uint8_t(4), 0, 0, 0, v != 0, comment},
                                  {0, 0, testw::cbr_square(v, 7, 7), testw::cbr_square(v, 4, 7)},
                                  {3, 0, testw::cbr_square(v, 7, 0), testw::cbr_square(v, 6, 2)},
                                  {5, 0, testw::cbr_square(v, 1, 0), testw::cbr_square(v, 2, 2), true, comment}})});
    }

    // Libraries: version 3 with an active, an inactive and a resource slot; version 0;
    // CBL 2.1 stored and deflated.
    std::vector<testw::CblSlot> slots(3);
    for (std::uint32_t i = 0; i < 3; ++i) {
        // The order values run 2, 1, 0, against the storage order, so sorting by them moves the
        // slots.
        slots[i].order = 2 - i;
        slots[i].record = testw::small_cbr(static_cast<int>(i), 6, static_cast<int>(i), 5);
        slots[i].list_title = "Ván";
    }
    slots[1].flags = 5;
    slots[2].flags = 3;
    seeds.push_back({"h.cbl", testw::cbl_v3({.name = "Thư viện"}, slots)});
    seeds.push_back({"i.cbl", testw::cbl_v0({testw::small_cbr(), testw::small_cbr(1, 7, 4, 7)})});
    testw::Cbl21Game g;
    g.pieces = testw::standard_cbl21_pieces();
    g.title = "Nén";
    g.moves = {{1, 0x77, 0x47}, {2, 0x70, 0x62}, {2, 0x10, 0x22}, {1, 0x17, 0x47}};
    g.tail = "a|b\r\n\nx";
    // The same body goes into a stored and a deflated library, so the two seeds differ in the
    // container and not in the games.
    const std::string body = testw::cbl21_library_part(2) + testw::cbl21_record(g) + testw::cbl21_record(g);
    seeds.push_back({"j.cbl", testw::cbl21_stored(body)});
    // compressBound gives the worst-case size, so the output cannot run out of room. packed_len
    // goes in as the capacity and comes out as the real length, hence the resize after the call.
    std::string packed(compressBound(body.size()), '\0');
    uLongf packed_len = packed.size();
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_len, reinterpret_cast<const Bytef*>(body.data()),
              body.size(), 9);
    packed.resize(packed_len);
    std::string deflated = "CCBridge";
    testw::put_le32(deflated, 21);
    testw::put_le32(deflated, 1);
    // The size before compression, which the packed bytes alone do not tell.
    testw::put_le32(deflated, static_cast<std::uint32_t>(body.size()));
    seeds.push_back({"k.cbl", deflated + packed});
    // Loose movetext on purpose: moves with and without a dash, upper-case squares, a variation
    // inside a variation, a numeric and a typed mark, both comment styles and words after the
    // result. The second game follows in the same file.
    seeds.push_back({"l.pgn",
                     "[Event \"Ván\"]\n[FEN \"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w\"]\n\n"
                     "1. h2-e2 h9-g7 2. H0-G2 {tốt} (2. b0-c2 $1 (2. b2c2!?)) ; dòng\n2... i9h9 1-0 thêm\n\n"
                     "[Event \"2\"]\n1. h2e2 {a} *\n"});
    seeds.push_back({"m.ccm", "PX\x01\x07\x04\x07\x07\xAA\xBB\x01\x07\x06\x00\x02\x00\x00\x01\x01"s});
    seeds.push_back({"n.che", "x 2 a b c 0 1 0 4 d e f a b c 9 1 7 2 d e f tail"});
    seeds.push_back({"n2.che", "0 3 -1 32 1 3 8 3 5 0 1 0 -1 32 1 10 8 8 7 0 2 0 -1 32 1 1 8 3 7 0 3 0"});
    seeds.push_back(
        {"n3.che",
         "0 9 -1 32 1 3 8 3 5 0 1 0 -1 32 1 10 8 8 7 1 2 0 -1 32 1 1 8 3 7 2 3 0 -1 32 1 10 9 10 8 3 4 0 -1 32 1 10 2 "
         "8 3 1 2 0 -1 32 1 1 2 3 3 5 3 0 -1 32 1 3 2 3 5 0 1 0 -1 32 1 10 8 8 7 7 2 0 -1 32 1 1 8 3 7 5 3 0"});
    // Each text has its byte count in front: 4 before 2003, 5 before Moves, 2 before ab. A text
    // changed by hand needs its count changed too. The literal is split where a text starts with a
    // hex digit, which would otherwise join the escape.
    seeds.push_back({"o.mxq",
                     "\x03S\xC3\xA2\x04"
                     "2003\x03V\xB5\xC4\x05Moves\x05"
                     "7C-4C\x05"
                     "7J-6H\x02"
                     "ab"s});
    seeds.push_back(
        {"p.cbf",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ChineseChessRecord Version=\"1.0\"><Head>"
         "<Name>V\xC3\xA1n</Name><Date>2020-1-5</Date><RecordType>2</RecordType><X>y</X></Head><MoveList>"
         "<Move value=\"00-00\">g</Move><Move value=\"77-47\" sel=\"1\"/><Move value=\"70-62\" branch=\"1\"/>"
         "<Move value=\"79-67\" end=\"1\">c</Move><Move value=\"17-47\" end=\"1\"/></MoveList></ChineseChessRecord>"});
    seeds.push_back(
        {"q.html",
         "<p>[DhtmlXQ][DhtmlXQ_title]V\xC3\xA1n[/DhtmlXQ_title][DhtmlXQ_movelist]77471242[/DhtmlXQ_movelist]"
         "[DhtmlXQ_move_0_1_2]77671242[/DhtmlXQ_move_0_1_2][DhtmlXQ_move_1_3_3]1022[/DhtmlXQ_move_1_3_3]"
         "[DhtmlXQ_move_2_2_1]70627967[/DhtmlXQ_move_2_2_1][DhtmlXQ_comment1_2]a||b[/DhtmlXQ_comment1_2]"
         "[DhtmlXQ_comment0]g[/DhtmlXQ_comment0][/DhtmlXQ]</p>"});
    return seeds;
}

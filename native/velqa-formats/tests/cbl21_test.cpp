/*
 * Checks the CBL 2.1 reader layer by layer: the container and its compression, the library that
 * lists the records, one record, and at last the whole import. The lower layers take plain bytes
 * from the test writers, so a fault can be planted in one place without building a full file.
 * Offsets and spans refer to the expanded body, which the artifact therefore keeps. Errors in one
 * record stay with that record, while a bad record size ends the reading of the library.
 */
#include "writers.hpp"

#include "velqa-formats/artifact.hpp"
#include "velqa-formats/cbl.hpp"
#include "velqa-formats/cbl21.hpp"
#include "velqa-formats/export/writers.hpp"
#include "velqa-formats/parser.hpp"
#include "velqa-formats/user_text.hpp"
#include "velqa-formats/textfmt.hpp"
#include "velqa-record/flat.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace velqa;
using namespace velqa::formats;
using testw::Cbl21Game;
using namespace std::literals;

// Reads two hex digits per byte; a single digit left at the end is ignored.
std::string unhex(std::string_view h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

// Builds a 20-byte header, 8 bytes of signature and three little-endian 32-bit numbers, with the
// payload behind it. The size is written as given and not taken from the payload, so a test can
// make the header lie.
std::string container(std::uint32_t mode, std::uint32_t size, std::string_view payload) {
    std::string f = "CCBridge";
    testw::put_le32(f, 21);
    testw::put_le32(f, mode);
    testw::put_le32(f, size);
    return f + std::string(payload);
}

// Streams made by python3's zlib.compress(..., 9): 100 bytes of "A"; the same with its
// check value damaged; the same cut short; and the body of the test below.
const std::string kA100 = unhex("78da7374a43d000002e91965");
// Differs from the good stream in the last byte only, so the data inflates fully and just the
// closing check fails.
const std::string kA100BadCheck = unhex("78da7374a43d000002e9199a");
// The first 6 bytes of the good stream, which end before the data is complete and before the check
// value.
const std::string kA100Cut = unhex("78da7374a43d");
const std::string kBody = unhex(
    "78dae366606008c938b641a12cf3e1eef63c7620372fbdf4e1eec9794016031f987b6cc3c3dd7333154a1eee5a980f12353230b0d43530d2"
    "3530543034b73234b13230c214326504aa1406e2f48c4c85e48cc3bb78b932123315520e6fca4b9f0f1496d2b2f28acaaaea9aa5d1216e1e"
    "5e3e5d50d1d03130b1b071a272b3884948c91490761000d12c40ec7778651e03898011d35926585cca04b6a6dc5dc88489a12049c80400b3"
    "c13814");

// A valid game of two plies in one line, h2e2 and h9g7. Tests copy it and change the one thing
// they are about, so it must itself stay readable.
Cbl21Game cbl21_game() {
    Cbl21Game g;
    g.pieces = testw::standard_cbl21_pieces();
    g.title = "Nén";
    g.moves = {{1, 0x77, 0x47}, {2, 0x70, 0x62}};
    return g;
}

TEST(Cbl21Container, HeaderAndInflate) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string want;  // error text, or "ok:" and the body size
    };
    // Mode 0 stores the payload as it is, and modes 1 to 3 inflate it. The cap is 268435456 bytes:
    // one more is refused before inflating, while the exact value gets through and fails only on
    // the real payload size. A stream shorter than the header says and one that is longer give
    // different errors, as the 120 and 50 rows show against 100 real bytes.
    const Case cases[] = {
        {"12 bytes", container(0, 0, "").substr(0, 12), "Truncated at byte 12 (need 20)"},
        {"mode 4", container(4, 0, ""), "Unknown compression mode 4"},
        {"too large", container(1, 268'435'457, kA100), "CBL payload too large"},
        {"largest size passes the cap", container(0, 268'435'456, "x"), "Legacy expanded size mismatch"},
        {"stored, one byte more", container(0, 3, "abcd"), "Legacy expanded size mismatch"},
        {"stored", container(0, 4, "abcd"), "ok:4"},
        {"100 against 120", container(1, 120, kA100), "CBL payload is 100 bytes, header says 120"},
        // A 32-byte file claiming the largest size: the buffer grows with the output only.
        {"claims 256 MiB", container(1, 268'435'456, kA100), "CBL payload is 100 bytes, header says 268435456"},
        {"bad check value", container(2, 100, kA100BadCheck), "CBL zlib error: Adler32Mismatch"},
        {"cut short", container(3, 100, kA100Cut), "CBL zlib error: NeedsMoreInput"},
        {"past the size", container(1, 50, kA100), "CBL zlib error: HasMoreOutput"},
        {"not zlib", container(1, 10, "garbage!"), "CBL zlib error: Failed"},
        {"deflated", container(1, 100, kA100), "ok:100"},
    };
    for (const auto& c : cases) {
        const auto got = open_cbl21_container(c.bytes);
        if (got)
            EXPECT_EQ("ok:" + std::to_string(got->size()), c.want) << c.name;
        else
            EXPECT_EQ(got.error(), c.want) << c.name;
        // A container error must have a Vietnamese sentence of its own as well, so a new one needs
        // an entry in the user texts.
        if (!got) {
            EXPECT_FALSE(record_error_user_text(got.error()).starts_with("Không đọc được kỳ phổ:")) << c.name;
        }
    }
}

TEST(Cbl21Library, BodyLevelEntries) {
    // Reduces the result list to text, with "record" for a readable entry, so number, order and
    // errors are compared in one step.
    auto errors = [](const std::vector<std::expected<record::FlatRecord, std::string>>& list) {
        std::vector<std::string> out;
        for (const auto& r : list) out.push_back(r ? "record" : r.error());
        return out;
    };
    // These are library parts with no record behind them. Declaring 0 and declaring 2 both find
    // nothing, but they give different errors.
    const auto lib0 = testw::cbl21_library_part(0), lib2 = testw::cbl21_library_part(2);
    EXPECT_EQ(errors(read_cbl21_library(lib0, SourceTextEncoding::Utf8)),
              (std::vector<std::string>{"CBL contains no records"}));
    EXPECT_EQ(errors(read_cbl21_library(lib2, SourceTextEncoding::Utf8)),
              (std::vector<std::string>{"CBL library declares 2 records, found 0"}));
    const std::string rec = testw::cbl21_record(cbl21_game());
    // The record's size field says 20 and 16 more bytes follow, so the size matches the bytes
    // present and is refused only because it is too small for a record.
    std::string bad_size;
    testw::put_le32(bad_size, 20);
    bad_size += std::string(16, '\0');
    const std::string lib3 = testw::cbl21_library_part(3);
    // After a bad size the start of the next record is unknown, so reading stops and the good
    // third record is never reached. The bad one still counts as found, which gives 2 of 3, and
    // the missing one adds a final error.
    EXPECT_EQ(
        errors(read_cbl21_library(lib3 + rec + bad_size + rec, SourceTextEncoding::Utf8)),
        (std::vector<std::string>{
            "record", "CBL record 2: bad record size 20 at payload byte " + std::to_string(lib3.size() + rec.size()),
            "CBL library declares 3 records, found 2"}));
    EXPECT_EQ(errors(read_cbl21_library(lib0.substr(0, 10), SourceTextEncoding::Utf8)),
              (std::vector<std::string>{"CBL library header: Truncated at byte 4 (need 11)"}));
    // One bad record, the next still read.
    auto broken = cbl21_game();
    // The only move has ply 2 with no ply 1 before it. The record's size is still right, so the
    // reader can step over it and read the next one.
    broken.moves = {{2, 0x77, 0x47}};
    const std::string lib2b = testw::cbl21_library_part(2);
    EXPECT_EQ(errors(read_cbl21_library(lib2b + testw::cbl21_record(broken) + rec, SourceTextEncoding::Utf8)),
              (std::vector<std::string>{"CBL record 1: CBL move ply 2 has no parent", "record"}));
    // The user text is put together from two parts: the record number from the prefix and the
    // sentence for the inner error.
    EXPECT_EQ(
        record_error_user_text("CBL record 1: CBL move ply 2 has no parent"),
        "Ván thứ 1 trong thư viện CBL 2.1 không đọc được: Thư viện CBL 2.1 có nước đi không nối được vào nhánh nào.");
}

TEST(Cbl21Record, PiecesAndMoves) {
    auto read = [](const Cbl21Game& g) {
        return read_cbl21_record(testw::cbl21_record(g), 0, SourceTextEncoding::Utf8);
    };
    struct PieceCase {
        std::uint8_t byte;
        std::string error;
    };
    // A piece byte holds the file in the high half and the row in the low half, both counted from
    // 1. 0xA1 is file 10, 0x05 is file 0 and 0x1B is row 11, so each one leaves the board on a
    // different side.
    for (const auto& c : {PieceCase{0xA1, "Invalid CBL piece square"}, PieceCase{0x05, "Invalid CBL piece square"},
                          PieceCase{0x1B, "Invalid CBL piece square"}}) {
        auto g = cbl21_game();
        g.pieces[0] = c.byte;
        EXPECT_EQ(read(g).error(), c.error) << int(c.byte);
    }
    auto dup = cbl21_game();
    // A zero byte means the piece is not on the board, so clearing the array leaves just the two
    // pieces that share 0x55.
    dup.pieces.fill(0);
    dup.pieces[0] = dup.pieces[1] = 0x55;
    dup.moves.clear();
    EXPECT_EQ(read(dup).error(), "Duplicate CBL piece square");
    // 0x11 is file a, row 0; piece 20 on 0x51 is the black general on e of Black's back rank.
    auto few = cbl21_game();
    few.pieces.fill(0);
    few.pieces[0] = 0x11;
    few.pieces[20] = 0x51;
    few.moves.clear();
    EXPECT_EQ(read(few)->start_fen, "R3k4/9/9/9/9/9/9/9/9/9 w - - 0 1");
    // Plies 1, 2, 2, 1: the first move with two children, then a second child of the root.
    auto tree = cbl21_game();
    tree.moves = {{1, 0x77, 0x47}, {2, 0x70, 0x62}, {2, 0x10, 0x22}, {1, 0x17, 0x47}};
    // Nodes keep the order of the file. Node 3 repeats ply 2 and becomes the sibling of node 2,
    // and node 4 returns to ply 1 and becomes the sibling of node 1.
    const auto t = *read(tree);
    ASSERT_EQ(t.nodes.size(), 5u);
    EXPECT_EQ(t.nodes[0].first_child, 1u);
    EXPECT_EQ(t.nodes[1].first_child, 2u);
    EXPECT_EQ(t.nodes[2].next_sibling, 3u);
    EXPECT_EQ(t.nodes[1].next_sibling, 4u);
    EXPECT_EQ(t.nodes[4].value.move_uci, "b2e2");
    EXPECT_EQ(t.nodes[1].value.ext.at("cbl.notation_raw"), "1234");
    struct MoveCase {
        std::vector<testw::Cbl21Move> moves;
        std::string want;
    };
    // Move squares count from 0, unlike the piece squares: 0x4A is row 10 and 0x90 is file 9, both
    // just off the board, while 0x49 is e0 on the last row. A first move must have ply 1, so 0 and
    // 2 both lack a parent.
    const MoveCase cases[] = {
        {{{2, 0x77, 0x47}}, "CBL move ply 2 has no parent"},
        {{{0, 0x77, 0x47}}, "CBL move ply 0 has no parent"},
        {{{1, 0x4A, 0x47}}, "CBL move out of range"},
        {{{1, 0x90, 0x47}}, "CBL move out of range"},
        {{{1, 0x49, 0x47}}, "e0e2"},
    };
    for (const auto& c : cases) {
        auto g = cbl21_game();
        g.moves = c.moves;
        const auto r = read(g);
        // The same column holds an error or the first move, depending on whether the record could
        // be read.
        EXPECT_EQ(r ? r->nodes.at(1).value.move_uci : r.error(), c.want);
    }
    EXPECT_EQ(read_cbl21_record("short", 0, SourceTextEncoding::Utf8).error(), "Truncated at byte 4 (need 32)");
}

TEST(Cbl21Record, CodesSideAndCommentTail) {
    auto read = [](const Cbl21Game& g) {
        return *read_cbl21_record(testw::cbl21_record(g), 0, SourceTextEncoding::Utf8);
    };
    auto g = cbl21_game();
    // Each line of the tail belongs to one move in file order, and "|" stands for a line break
    // within a comment. The empty second line gives no comment but still has a span, and "x" is
    // left over after two moves, so it goes to the metadata.
    g.tail = "a|b\r\n\nx";
    auto r = read(g);
    EXPECT_EQ(r.nodes[1].value.comment_external, "a\nb");
    EXPECT_FALSE(r.nodes[2].value.comment_external.has_value());
    EXPECT_TRUE(r.nodes[2].value.extra.contains("source.comment_span"));
    EXPECT_EQ(r.nodes[1].value.ext.at("source.comment_encoding"), "utf-8");
    EXPECT_EQ(r.meta.source_metadata.at("cbl.comment_tail"), "x");
    EXPECT_EQ(r.meta.source_version, "ccbridge-21");
    struct Case {
        std::uint32_t a, b, c;
        std::uint8_t d;
        std::vector<std::pair<std::string, std::string>> keys;  // expected, "" meaning absent
        record::RecordType type;
        record::GameResult result;
        std::string result_text, fen_tail;
    };
    using RT = record::RecordType;
    using GR = record::GameResult;
    // An unknown code does not fail the record. Type 7 and result 4 read as Unknown with the raw
    // number kept, while result 9 is kept as result text instead. A move number of 0 becomes 1 in
    // the FEN, with the 0 saved in the metadata, and a side of 3 still gives Red the move.
    const Case cases[] = {
        {1, 7, 0, 1, {{"cbl.type_raw", "7"}, {"cbl.h2", "7"}}, RT::Unknown, GR::Unknown, "", " w - - 0 1"},
        {1, 1, 0, 1, {{"cbl.type_raw", ""}, {"cbl.h2", ""}}, RT::Full, GR::Unknown, "", " w - - 0 1"},
        {1, 1, 4, 1, {{"cbl.result_raw", "4"}}, RT::Full, GR::Unknown, "", " w - - 0 1"},
        {1, 1, 9, 1, {{"cbl.result_raw", ""}}, RT::Full, GR::Unknown, "9", " w - - 0 1"},
        {0, 4, 3, 1, {{"cbl.initial_number", "0"}, {"cbl.h2", "4"}}, RT::Endgame, GR::Draw, "", " w - - 0 1"},
        {25, 1, 1, 1, {{"cbl.initial_number", "25"}}, RT::Full, GR::Red, "", " w - - 0 25"},
        {1, 1, 2, 3, {{"cbl.side_raw", "3"}}, RT::Full, GR::Black, "", " w - - 0 1"},
    };
    for (const auto& c : cases) {
        auto gc = cbl21_game();
        gc.a = c.a, gc.b = c.b, gc.c = c.c, gc.d = c.d;
        const auto rc = read(gc);
        for (const auto& [k, v] : c.keys) {
            const auto& m = rc.meta.source_metadata;
            // A missing key reads as "", so one column can state both a value and an absence.
            EXPECT_EQ(m.contains(k) ? m.at(k) : "", v) << k;
        }
        EXPECT_EQ(rc.meta.record_type, c.type);
        EXPECT_EQ(rc.meta.result, c.result);
        EXPECT_EQ(rc.meta.result_text, c.result_text);
        EXPECT_TRUE(rc.start_fen.ends_with(c.fen_tail)) << rc.start_fen;
    }
    // D = 1 (Red) with a first move made by a black piece.
    auto black_first = cbl21_game();
    black_first.moves = {{1, 0x72, 0x42}};  // h7e7 from Black's cannon
    const auto bf = read(black_first);
    // The piece that moves first outweighs the stored side: the FEN gives Black the move, and the
    // conflict is recorded in the metadata.
    EXPECT_EQ(bf.meta.source_metadata.at("cbl.side_mismatch"), "reported=1; inferred=b");
    EXPECT_TRUE(bf.start_fen.ends_with(" b - - 0 1"));
    // With no moves there is nothing to infer from, so the stored side decides, and 0 means Black.
    auto d0 = cbl21_game();
    d0.d = 0;
    d0.moves.clear();
    EXPECT_TRUE(read(d0).start_fen.ends_with(" b - - 0 1"));
    // UTF-16 tails break at 2-byte units.
    auto wide = cbl21_game();
    // The s suffix keeps the zero bytes. In this tail the line break is the four bytes 0D 00 0A
    // 00, which a search for adjacent CR and LF bytes would miss.
    wide.tail = "a\0\r\0\n\0b\0"s;
    const auto w = *read_cbl21_record(testw::cbl21_record(wide), 0, SourceTextEncoding::Utf16Le);
    EXPECT_EQ(w.nodes[1].value.comment_external, "a");
    EXPECT_EQ(w.nodes[2].value.comment_external, "b");
}

// The start position's move number (A) lives only in the FEN of a CBL 2.1 record: every
// writer that keeps a FEN or a start-move word carries it on, and it reads back the same.
TEST(Cbl21Record, MoveNumberSurvivesTheWriters) {
    const struct {
        std::uint32_t a;
        const char* number;
    } cases[] = {{4, "4"}, {25, "25"}, {1, "1"}, {0, "1"}};
    // The board holds two generals and one soldier, and only the move number changes between rows.
    // 0 and 1 both give 1 in the FEN.
    for (const auto& c : cases) {
        auto g = cbl21_game();
        g.pieces.fill(0);
        g.pieces[4] = 0x5A;   // the red general on e0
        g.pieces[20] = 0x51;  // the black general on e9
        g.pieces[11] = 0x34;  // a red soldier on c6
        g.a = c.a;
        // The same square has two spellings here: c6 is 0x34 as a piece square, counted from 1,
        // and 0x23 as a move square, counted from 0. The soldier steps to 0x22, which is c7.
        g.moves = {{1, 0x23, 0x22}};
        auto flat = read_cbl21_record(testw::cbl21_record(g), 0, SourceTextEncoding::Utf8);
        ASSERT_TRUE(flat.has_value()) << flat.error();
        const std::string fen = "4k4/9/9/2P6/9/9/9/9/9/4K4 w - - 0 "s + c.number;
        ASSERT_EQ(flat->start_fen, fen);
        // The flat record is moved away here, so its FEN has to be compared before this point.
        auto rec = record::unflatten_record(std::move(*flat));
        ASSERT_TRUE(rec.has_value()) << rec.error();
        const std::vector<record::CanonicalRecord> records{*rec};

        const auto pgn = export_pgn(records);
        ASSERT_TRUE(pgn.has_value()) << pgn.error();
        EXPECT_NE(pgn->find("[FEN \"" + fen + "\"]"), std::string::npos) << *pgn;
        const auto pgn_back = parse_pgn(*pgn);
        ASSERT_EQ(pgn_back.size(), 1u);
        ASSERT_TRUE(pgn_back[0].has_value()) << pgn_back[0].error();
        EXPECT_EQ(pgn_back[0]->start_fen, fen);

        const auto cbl = export_cbl_library(records);
        ASSERT_TRUE(cbl.has_value()) << cbl.error();
        // The exported library is read back with read_cbl_library and not with the 2.1 reader, so
        // the number has to survive a change of layout.
        auto cbl_back = read_cbl_library(*cbl, 0, kNoRangeEnd, false);
        ASSERT_TRUE(cbl_back.has_value() && cbl_back->size() == 1 && cbl_back->at(0).has_value());
        EXPECT_EQ(cbl_back->at(0)->start_fen, fen) << c.a;
    }
}

TEST(Cbl21Import, SpansResolveInTheExpandedBodyAndLibraryFields) {
    // The header must state 276, the exact size of the inflated body, or the container is refused
    // before a record is read.
    const std::string file = container(1, 276, kBody);
    const auto a = import_artifact("x.cbl", file, ParseOptions{.encoding = SourceTextEncoding::Utf8});
    ASSERT_TRUE(a.expanded_body.has_value());
    ASSERT_EQ(a.records.size(), 1u);
    ASSERT_TRUE(a.records[0].has_value()) << a.records[0].error();
    const auto& r = *a.records[0];
    EXPECT_EQ(r.meta.title, "Nén");
    EXPECT_EQ(r.nodes.size(), 3u);
    // Starts at 1 because the root has no move entry in the body. The game is a single line, so a
    // node's index equals its ply, which the first byte of its 6-byte entry must show.
    for (std::size_t i = 1; i < r.nodes.size(); ++i) {
        const auto span = *source_span_from_json(r.nodes[i].value.extra.at("source.span"));
        EXPECT_EQ(span.space, "expanded-body");
        const auto entry = a.expanded_body->substr(std::stoul(span.offset), std::stoul(span.length));
        ASSERT_EQ(entry.size(), 6u);
        EXPECT_EQ(static_cast<unsigned char>(entry[0]), i);  // plies 1, 2
        EXPECT_EQ(entry.substr(4), "\x12\x34");
    }
    EXPECT_EQ(a.library.at("name"), base::Json("Thư viện"));
    EXPECT_EQ(a.library.at("record_count"), base::Json("1"));
    // The artifact's library keeps the remark's line break as stored, CR and LF, while the copy in
    // the record metadata below has a plain newline.
    EXPECT_EQ(a.library.at("remark"), base::Json("ghi chú\r\nhai dòng"));
    EXPECT_EQ(source_field_from_json(a.library.at("library.creator"))->text, "người tạo");
    EXPECT_EQ(r.meta.source_metadata.at("cbl.remark"), "ghi chú\nhai dòng");
    EXPECT_EQ(r.meta.source_metadata.at("cbl.lib_version"), "21");
    EXPECT_TRUE(a.diagnostics.empty());
}

TEST(Cbl21Import, OneDiagnosticForALibraryFieldEveryRecordCarries) {
    // The byte 0x81 cannot be decoded here, which damages one library field that both records then
    // carry.
    const std::string body = testw::cbl21_library_part(2, "", "\x81") + testw::cbl21_record(cbl21_game()) +
                             testw::cbl21_record(cbl21_game());
    const auto a = import_artifact("x.cbl", testw::cbl21_stored(body), {});
    ASSERT_EQ(a.records.size(), 2u);
    std::vector<std::string> got;
    for (const auto& d : a.diagnostics) got.push_back(d.code + "|" + d.message);
    // The container's own property under its plain name, and the field both records carry once.
    EXPECT_EQ(got, (std::vector<std::string>{"invalid-text-encoding|name", "invalid-text-encoding|property.0"}));
    // The value says that the loss lies in the library part and not in the record's own text.
    EXPECT_EQ(a.records[0]->meta.source_metadata.at("cbl.decode_lossy"), "library");
    // Through the dispatch the records become trees.
    const auto trees = dispatch_by_extension("x.cbl", testw::cbl21_stored(body));
    ASSERT_EQ(trees.size(), 2u);
    EXPECT_EQ(trees[1]->root.children.at(0).move_uci, "h2e2");
    // A container that cannot be opened gives a single error entry, so callers of the dispatch
    // still have a first element to look at.
    EXPECT_EQ(dispatch_by_extension("x.cbl", container(9, 0, "")).at(0).error(), "Unknown compression mode 9");
}

}  // namespace

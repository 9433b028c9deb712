/*
 * Feeds hand-built binary game records to decode_grec_record and checks the resulting
 * CanonicalRecord or the exact error. A record holds a version, numbered header fields, sorted
 * extension entries, a 16-byte id, the start position and then the move tree in depth-first order,
 * where flags on a node say whether a child or a sibling follows. The builders here wrap the
 * shared test writer, which is itself checked against literal bytes first. Later tests cover field
 * mapping, node payloads, refusals, the size, depth and node limits, and finally random mutations.
 */
#include "velqa-tsb/grec.hpp"
#include "grec_test_writer.hpp"
#include "velqa-record/tsm.hpp"
#include "velqa-tsb/grec_format.hpp"
#include "velqa-tsb/record_identity.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace velqa::tsb {
namespace {

using record::CanonicalRecord;
using testing::ByteSink;
using testing::from_hex;
using testing::grec_chain;
using testing::grec_prefix;
using testing::grec_record;
using testing::GrecField;
using testing::GrecNode;
using testing::mv;
using testing::text_field;

// The shortest record the tests use, 21 bytes: version, two zero counts, the 16-byte id, the start
// flag and the root's flags.
Bytes bare_root() { return grec_record(GrecNode{}); }

// The zero holds payload flags. The bits for children and siblings are not set here; the writer
// derives them from the tree.
GrecNode leaf(std::string_view uci) { return GrecNode{mv(uci), 0, {}, {}}; }

// Root (no payload) with these children and the given extra payload on its first child.
Bytes root_with(std::vector<GrecNode> children) {
    GrecNode root;
    root.children = std::move(children);
    return grec_record(root);
}

// Puts one child with a raw payload below the root. The payload must hold the parts named by flags
// in the order the decoder reads them, because nothing here checks that the two agree.
Bytes node_payload(std::uint8_t flags, Bytes payload, std::string_view uci = "h2e2") {
    GrecNode child{mv(uci), flags, std::move(payload), {}};
    return root_with({child});
}

TEST(GrecLayout, WriterMatchesHandWrittenBytes) {
    // In order: version 1, no fields, no extension entries, the record id, start flag 1 for the
    // standard position, root flags 0.
    const Bytes hand = from_hex("01 00 00 101112131415161718191a1b1c1d1e1f 01 00");
    EXPECT_EQ(bare_root(), hand);
    // h2e2 below the root: from 7+18=25, to 4+18=22 -> 25 | 22<<7 = 0x0b19.
    EXPECT_EQ(root_with({leaf("h2e2")}), from_hex("01 00 00 101112131415161718191a1b1c1d1e1f 01 01 190b 00"));
}

TEST(GrecDecode, LoneRootWithStandardStart) {
    auto rec = decode_grec_record(bare_root());
    ASSERT_TRUE(rec.has_value()) << to_text(rec.error());
    EXPECT_EQ(rec->tsm_version, 2u);
    EXPECT_EQ(rec->start_fen, "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w");
    EXPECT_EQ(rec->start_fen.size(), 61u);
    EXPECT_EQ(rec->game_id, "10111213-1415-1617-1819-1a1b1c1d1e1f");
    EXPECT_EQ(rec->root.move_uci, "");
    EXPECT_TRUE(rec->root.children.empty());
    // The root has no move, so its id is derived from the record id and an empty path.
    EXPECT_EQ(rec->root.id, derive_grec_node_id(testing::test_record_id(), {}));
    EXPECT_EQ(rec->meta, record::RecordMeta{});

    // A complete record followed by one more byte is refused, so the decoder accounts for the
    // whole input.
    Bytes longer = bare_root();
    longer.push_back(0);
    EXPECT_EQ(decode_grec_record(longer).error(), TsbError::bad_schema("còn byte thừa"));
}

TEST(GrecDecode, StartPositionText) {
    const std::string fen = "4k4/9/9/9/9/9/9/9/9/4K4 b - - 0 1";
    auto rec = decode_grec_record(grec_record(GrecNode{}, {}, {}, testing::test_record_id(), fen));
    ASSERT_TRUE(rec.has_value());
    // The text comes back exactly as stored, including the trailing counters.
    EXPECT_EQ(rec->start_fen, fen);
}

// Derived ids: BLAKE3 over "TSB-NID1", the record id and the path, mod 36^8, base 36.
TEST(GrecDecode, DerivedNodeIdsMatchB3sum) {
    if (!testing::have_tool("b3sum")) GTEST_SKIP() << "b3sum missing";
    GrecNode root;
    GrecNode a = leaf("h2e2");
    // Two levels with two siblings each, so the ids checked below differ in path length as well as
    // in the last move.
    a.children = {leaf("h9g7"), leaf("b9c7")};
    root.children = {a, leaf("b2e2")};
    auto rec = decode_grec_record(grec_record(root));
    ASSERT_TRUE(rec.has_value()) << to_text(rec.error());

    // A second implementation of the id rule that takes its hash from the external b3sum tool, so
    // it shares no hashing code with the decoder. The path is the moves from the root down to the
    // node.
    auto expected_id = [](std::vector<std::uint16_t> path) {
        ByteSink s;
        s.raw("TSB-NID1").raw(testing::test_record_id());
        for (auto m : path) s.u16(m);
        const std::string h = testing::b3sum_hex(s.b);
        std::uint64_t v = 0;
        // Reads the first eight hash bytes as a little-endian number: bytes 01 02 followed by
        // zeros give 0x0201 = 513.
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | std::stoul(h.substr(static_cast<std::size_t>(2 * i), 2), nullptr, 16);
        // 36^8, so the remainder fits in eight base-36 digits.
        v %= 2'821'109'907'456ULL;
        std::string out(8, '0');
        // Fills the digits from the right, and unused places keep the leading '0': 37 = 1 * 36 + 1
        // becomes "00000011".
        for (int i = 7; i >= 0; --i, v /= 36)
            out[static_cast<std::size_t>(i)] = "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36];
        return out;
    };
    EXPECT_EQ(rec->root.id.str(), expected_id({}));
    const auto& c = rec->root.children;
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].move_uci, "h2e2");
    EXPECT_EQ(c[0].id.str(), expected_id({mv("h2e2")}));
    EXPECT_EQ(c[1].move_uci, "b2e2");
    EXPECT_EQ(c[1].id.str(), expected_id({mv("b2e2")}));
    ASSERT_EQ(c[0].children.size(), 2u);
    EXPECT_EQ(c[0].children[1].move_uci, "b9c7");
    // The parent's move is part of the path, so the same reply under another first move would get
    // another id.
    EXPECT_EQ(c[0].children[1].id.str(), expected_id({mv("h2e2"), mv("b9c7")}));
}

TEST(GrecDecode, TreeShapeFollowsFlags) {
    // root -> a (-> a1 -> a11, a2), b, c (-> c1)
    GrecNode a = leaf("h2e2"), a1 = leaf("h9g7"), a2 = leaf("b9c7"), c = leaf("c3c4");
    a1.children = {leaf("h0g2")};
    // The shape makes the reader climb back after a nested branch: a1 has a child of its own, and
    // a2 must still attach to a and b to the root.
    a.children = {a1, a2};
    c.children = {leaf("c6c5")};
    auto rec = decode_grec_record(root_with({a, leaf("b2e2"), c}));
    ASSERT_TRUE(rec.has_value()) << to_text(rec.error());
    const auto& r = rec->root;
    ASSERT_EQ(r.children.size(), 3u);
    EXPECT_EQ(r.children[0].children.size(), 2u);
    EXPECT_EQ(r.children[0].children[0].children.at(0).move_uci, "h0g2");
    EXPECT_EQ(r.children[0].children[1].move_uci, "b9c7");
    EXPECT_EQ(r.children[1].move_uci, "b2e2");
    EXPECT_TRUE(r.children[1].children.empty());
    EXPECT_EQ(r.children[2].children.at(0).move_uci, "c6c5");
}

TEST(GrecDecode, HeaderFields) {
    Bytes guid(16);
    // Multiples of 17 give the bytes 00, 11, 22 up to ff, so a swapped or dropped byte is visible
    // in the hex text below.
    for (std::size_t i = 0; i < 16; ++i) guid[i] = static_cast<std::uint8_t>(i * 17);
    ByteSink import_at;
    // A date before 1970, which shows that the value is read as signed.
    import_at.zigzag(-1'700'000'000'000LL);
    ByteSink tags;
    tags.varint(2).text("khai cuộc").text("Pháo đầu");
    const std::vector<GrecField> fields = {
        text_field(1, "Ván mẫu"),
        {2, {4}},
        text_field(4, "Giải A"),
        text_field(9, "2024-05-01"),
        {14, {1}},
        {28, {3}},
        {30, guid},
        {31, import_at.b},
        {32, tags.b},
        {34, {5}},
        {37, {0x61, 0x62, 0x63}},
        text_field(40, "Lê Văn Đỏ"),
        text_field(55, "5m"),
        text_field(56, "x"),
        text_field(33, ""),
        text_field(50, "Nguye\xcc\x82\xcc\x83n"),  // decomposed: read composed
        text_field(60, "Nguye\xcc\x82\xcc\x83n"),  // unknown: raw bytes kept
    };
    std::vector<GrecField> sorted = fields;
    // Field ids must strictly increase or the decoder refuses the record, while the list above is
    // grouped by topic.
    std::sort(sorted.begin(), sorted.end(), [](auto& x, auto& y) { return x.id < y.id; });
    auto rec = decode_grec_record(grec_record(GrecNode{}, sorted));
    ASSERT_TRUE(rec.has_value()) << to_text(rec.error());
    const auto& m = rec->meta;
    EXPECT_EQ(m.title, "Ván mẫu");
    EXPECT_EQ(m.record_type, record::RecordType::Endgame);
    EXPECT_EQ(m.event, "Giải A");
    EXPECT_EQ(m.date, "2024-05-01");
    EXPECT_EQ(m.result, record::GameResult::Red);
    EXPECT_EQ(m.source_format, record::SourceFormat::Xqf);
    EXPECT_EQ(m.source_guid, "00112233445566778899aabbccddeeff");
    EXPECT_EQ(m.import_at, -1'700'000'000'000LL);
    EXPECT_EQ(m.tags, (std::vector<std::string>{"khai cuộc", "Pháo đầu"}));
    EXPECT_EQ(m.user_stars, 5);
    EXPECT_EQ(m.red, "Lê Văn Đỏ");
    EXPECT_EQ(m.black, "Nguyễn");
    EXPECT_EQ(m.black_time, "5m");
    EXPECT_EQ(m.user_note, "");
    // Fields without a member in the model are kept as base64 under their number: the bytes "abc"
    // become "YWJj". No field is lost merely because its id is unknown.
    EXPECT_EQ(m.extra.at("tsb.field.37"), base::Json("YWJj"));
    EXPECT_EQ(m.extra.at("tsb.field.56"), base::Json("eA=="));
    EXPECT_EQ(m.extra.at("tsb.field.60"), base::Json("Tmd1eWXMgsyDbg=="));  // raw bytes, not normalised
}

// Enumerated fields tolerate values they do not know: result 4 and record type 9 read as Unknown,
// and source format 11 reads as Tsm, the same as 0. Such a value is not an error, and a star count
// of 255 is passed on without clamping.
TEST(GrecDecode, EnumeratedFieldValues) {
    struct Case {
        std::uint64_t id;
        std::uint8_t value;
        std::function<bool(const record::RecordMeta&)> check;
    } cases[] = {
        {14, 0, [](auto& m) { return m.result == record::GameResult::Unknown; }},
        {14, 1, [](auto& m) { return m.result == record::GameResult::Red; }},
        {14, 2, [](auto& m) { return m.result == record::GameResult::Black; }},
        {14, 3, [](auto& m) { return m.result == record::GameResult::Draw; }},
        {14, 4, [](auto& m) { return m.result == record::GameResult::Unknown; }},
        {2, 5, [](auto& m) { return m.record_type == record::RecordType::Composed; }},
        {2, 6, [](auto& m) { return m.record_type == record::RecordType::Unknown; }},
        {2, 9, [](auto& m) { return m.record_type == record::RecordType::Unknown; }},
        {28, 0, [](auto& m) { return m.source_format == record::SourceFormat::Tsm; }},
        {28, 10, [](auto& m) { return m.source_format == record::SourceFormat::Ubb; }},
        {28, 11, [](auto& m) { return m.source_format == record::SourceFormat::Tsm; }},
        {34, 255, [](auto& m) { return m.user_stars == 255; }},
    };
    for (const auto& c : cases) {
        auto rec = decode_grec_record(grec_record(GrecNode{}, {{c.id, {c.value}}}));
        ASSERT_TRUE(rec.has_value());
        EXPECT_TRUE(c.check(rec->meta)) << "field " << c.id << " value " << int(c.value);
    }
}

TEST(GrecDecode, ExtensionRouting) {
    // Keys must be in ascending byte order here. The prefix decides the destination: "json.meta."
    // goes to the metadata's extra members, "json.root." to the record's, and a key without either
    // prefix stays text in source_metadata.
    const std::vector<std::pair<std::string, std::string>> ext = {
        {"a", "1"},
        {"ab", "{"},
        {"json.meta.source_guid", "\"không-phải-hex\""},
        {"json.meta.x", "{"},
        {"json.meta.y", "[1, {\"k\": 2}]"},
        {"json.root.z", "true"},
    };
    auto rec = decode_grec_record(grec_record(GrecNode{}, {{30, Bytes(16, 0xAB)}}, ext));
    ASSERT_TRUE(rec.has_value()) << to_text(rec.error());
    const auto& m = rec->meta;
    EXPECT_EQ(m.source_metadata, (record::TextMap{{"a", "1"}, {"ab", "{"}}));
    // The extension entry wins over header field 30, which held sixteen 0xAB bytes, and its text
    // need not be hex.
    EXPECT_EQ(m.source_guid, "không-phải-hex");
    // "{" is not valid JSON, so the value is kept as a JSON string instead of failing the record.
    // The entry for y does parse and becomes a real array.
    EXPECT_EQ(m.extra.at("x"), base::Json("{"));
    EXPECT_EQ(m.extra.at("y"),
              base::Json(base::JsonArray{base::Json(1), base::Json(base::JsonObject{{"k", base::Json(2)}})}));
    EXPECT_EQ(rec->extra.at("z"), base::Json(true));

    // A non-string JSON value leaves no source_guid, field 30 or not.
    auto gone = decode_grec_record(grec_record(GrecNode{}, {{30, Bytes(16, 0xAB)}}, {{"json.meta.source_guid", "5"}}));
    ASSERT_TRUE(gone.has_value());
    EXPECT_FALSE(gone->meta.source_guid.has_value());
}

// The flag byte announces that only extension entries follow, so the caller must set
// kGrecHasXflags on the node for this payload to be read.
Bytes node_ext_payload(const std::vector<std::pair<std::string, std::string>>& entries) {
    ByteSink p;
    p.u8(kGrecXExt).varint(entries.size());
    for (const auto& [k, v] : entries) p.text(k).text(v);
    return p.b;
}

// Keys naming declared members stay plain entries: otherwise the record's JSON form would
// carry two members of one name and no longer read back.
TEST(GrecDecode, ExtensionKeysOfDeclaredMembersStayPlainEntries) {
    const std::vector<std::pair<std::string, std::string>> ext = {
        {"json.meta.note", "\"kept\""},
        {"json.meta.title", "\"shadow\""},
        {"json.root.meta", "{}"},
        {"json.root.zz", "1"},
    };
    GrecNode root;
    // The root can carry a payload just like a node with a move.
    root.payload_flags = kGrecHasXflags;
    root.payload = node_ext_payload({{"json.children", "[]"}, {"json.k", "{\"a\":1}"}});
    auto rec = decode_grec_record(grec_record(root, {text_field(1, "Tiêu đề")}, ext));
    ASSERT_TRUE(rec.has_value()) << to_text(rec.error());
    EXPECT_EQ(rec->meta.title, "Tiêu đề");
    EXPECT_EQ(rec->meta.extra.count("title"), 0u);
    EXPECT_EQ(rec->meta.extra.at("note"), base::Json("kept"));
    // The value keeps its JSON quotes, since an entry that stays plain is not parsed. The title
    // itself still comes from header field 1.
    EXPECT_EQ(rec->meta.source_metadata.at("json.meta.title"), "\"shadow\"");
    EXPECT_EQ(rec->meta.source_metadata.at("json.root.meta"), "{}");
    EXPECT_EQ(rec->extra.at("zz"), base::Json(1));
    EXPECT_EQ(rec->root.ext.at("json.children"), "[]");
    EXPECT_EQ(rec->root.extra.at("k"), base::Json(base::JsonObject{{"a", base::Json(1)}}));

    // Writes the record as JSON and reads it back, the step that two members of one name would
    // break.
    auto text = record::write_tsm_json(*rec);
    ASSERT_TRUE(text.has_value());
    auto back = record::read_tsm_bytes(*text);
    ASSERT_TRUE(back.has_value()) << record::tsm_error_message(back.error());
    EXPECT_EQ(*back, *rec);
}

TEST(GrecDecode, FullNodePayload) {
    // The order of the writes is the format: both comments, the evaluation with its engine name,
    // the eight id characters, then the flag byte and the parts it names. Moving one part shifts
    // the reading of those after it.
    ByteSink p;
    p.text("Bình luận\r\nngoài").text("riêng");
    p.zigzag(-35).u8(18).text("engine");
    p.raw("abcd0123");
    p.u8(kGrecXNags | kGrecXMarks | kGrecXClock | kGrecXExt);
    p.varint(2).u8(1).u8(14);
    p.varint(2);
    p.u8(1).u8(testing::sq("h2")).u8(testing::sq("e2")).u32(0xFF00FF80);
    // A circle needs no target square, yet its byte is present. 89 is within the board and is
    // dropped, giving nullopt; 90 is refused in the error cases.
    p.u8(2).u8(testing::sq("i9")).u8(89).u32(7);
    p.varint(123456789);
    // Unlike the header's extension list, a node's entries may be unsorted and repeat a key. "[1,"
    // does not parse and is kept as a JSON string.
    p.varint(3).text("src").text("1").text("json.v").text("[1,").text("src").text("2");
    const std::uint8_t flags = kGrecHasCommentExternal | kGrecHasCommentMine | kGrecHasEval | kGrecHasNodeId |
                               kGrecHasXflags;
    auto rec = decode_grec_record(node_payload(flags, p.b));
    ASSERT_TRUE(rec.has_value()) << to_text(rec.error());
    const auto& n = rec->root.children.at(0);
    EXPECT_EQ(n.move_uci, "h2e2");
    EXPECT_FALSE(n.move_san.has_value());
    EXPECT_EQ(n.comment_external, "Bình luận\r\nngoài");
    EXPECT_EQ(n.comment_mine, "riêng");
    EXPECT_EQ(n.eval_cache, (record::EvalCache{-35, 18}));
    EXPECT_EQ(n.eval_engine, "engine");
    EXPECT_EQ(n.id.str(), "abcd0123");
    EXPECT_EQ(n.nags, (std::vector<std::uint8_t>{1, 14}));
    ASSERT_EQ(n.marks.size(), 2u);
    EXPECT_EQ(n.marks[0], (record::Mark{record::MarkKind::Arrow, "h2", "e2", 0xFF00FF80}));
    EXPECT_EQ(n.marks[1], (record::Mark{record::MarkKind::Circle, "i9", std::nullopt, 7}));
    EXPECT_EQ(n.clock_ms, 123456789u);
    EXPECT_EQ(n.ext, (record::TextMap{{"src", "2"}}));  // a later key replaces an earlier one
    EXPECT_EQ(n.extra.at("v"), base::Json("[1,"));

    // Empty texts mean absent.
    ByteSink e;
    e.text("").text("").zigzag(0).u8(0).text("");
    // The flags announce the parts but the texts have length zero. The evaluation stays present as
    // 0 and 0 because its numbers have no empty form.
    auto empty = decode_grec_record(node_payload(kGrecHasCommentExternal | kGrecHasCommentMine | kGrecHasEval, e.b));
    ASSERT_TRUE(empty.has_value());
    const auto& en = empty->root.children.at(0);
    EXPECT_FALSE(en.comment_external || en.comment_mine || en.eval_engine);
    EXPECT_EQ(en.eval_cache, (record::EvalCache{0, 0}));
}

// A record of exactly `total` bytes: one user_note field padded to size.
Bytes record_of_size(std::size_t total) {
    // The length prefix grows with the note, so the size is found by trial: build, measure,
    // correct by the difference. For 8388608 the first note of 8388568 bytes gives a record of
    // 8388594; adding the missing 14 hits the target on the second try. The total must be at least
    // 40, or the subtraction wraps.
    std::size_t note = total - 40;
    for (int tries = 0; tries < 4; ++tries) {
        Bytes b = grec_record(GrecNode{}, {{33, Bytes(note, 'a')}});
        if (b.size() == total) return b;
        note = note + total - b.size();
    }
    // An empty result means that no try matched, which callers notice as a wrong size or a wrong
    // error.
    return {};
}

// The input is a function rather than bytes, so the record of more than 8 MiB is built when its
// case runs and released after it.
struct ErrorCase {
    std::string name;
    std::function<Bytes()> make;
    TsbError error;
};

TsbError schema(std::string m) { return TsbError::bad_schema(std::move(m)); }

// Used with grec_prefix, which ends at the start flag, so the first tail byte becomes the root's
// flags.
Bytes with_tail(Bytes prefix, std::initializer_list<std::uint8_t> tail) {
    prefix.insert(prefix.end(), tail);
    return prefix;
}

TEST(GrecDecode, EveryFailureHasItsMessage) {
    const Uuid id = testing::test_record_id();
    // Apart from the one flaw named, the inputs are well formed up to the point of failure, so the
    // expected message can come from a single check. The messages are compared exactly.
    const std::vector<ErrorCase> cases = {
        {"one byte over 8 MiB", [] { return record_of_size(8'388'609); }, TsbError::limit("ván lớn hơn 8 MiB")},
        {"empty", [] { return Bytes{}; }, schema("dữ liệu bị cắt cụt")},
        {"version 2",
         [] {
             Bytes b = bare_root();
             b[0] = 2;
             return b;
         },
         schema("grec_version lạ")},
        {"field count beyond data", [] { return from_hex("01 09 00"); }, schema("số phần tử vượt dữ liệu còn lại")},
        {"field ids 1 then 1",
         [] {
             return grec_record(GrecNode{}, {text_field(1, "a"), text_field(1, "b")});
         },
         schema("field id không tăng")},
        {"field ids 2 then 1",
         [] {
             return grec_record(GrecNode{}, {{2, {1}}, text_field(1, "b")});
         },
         schema("field id không tăng")},
        {"field length beyond data", [] { return from_hex("01 01 01 7f 00"); }, schema("dữ liệu bị cắt cụt")},
        {"text field not UTF-8",
         [] {
             // 0xC3 opens a two-byte sequence, and 0x28 is not a continuation byte.
             return grec_record(GrecNode{}, {{40, {0xC3, 0x28}}});
         },
         schema("field không phải UTF-8")},
        {"u8 field of two bytes",
         [] {
             return grec_record(GrecNode{}, {{14, {1, 1}}});
         },
         schema("field u8 sai độ dài")},
        {"u8 field empty",
         [] {
             return grec_record(GrecNode{}, {{34, {}}});
         },
         schema("field u8 sai độ dài")},
        {"source_guid of 15 bytes",
         [] {
             return grec_record(GrecNode{}, {{30, Bytes(15, 1)}});
         },
         schema("source_guid sai độ dài")},
        {"import_at with a spare byte",
         [] {
             // 0x02 is already the whole number, zigzag for 1. The value must be used up by it, so
             // the second byte is an error.
             return grec_record(GrecNode{}, {{31, {0x02, 0x00}}});
         },
         schema("còn byte thừa")},
        {"import_at empty",
         [] {
             // The number is read from the field's own bytes, so an empty value counts as cut
             // short although the record goes on after it.
             return grec_record(GrecNode{}, {{31, {}}});
         },
         schema("dữ liệu bị cắt cụt")},
        {"tags with a spare byte",
         [] {
             // One tag, "a", and a byte that belongs to nothing.
             return grec_record(GrecNode{}, {{32, {0x01, 0x01, 0x61, 0x00}}});
         },
         schema("còn byte thừa")},
        {"tags count beyond value",
         [] {
             // A count of 3 with one byte left cannot be met, because even an empty text takes a
             // length byte. It is refused before the tags are read.
             return grec_record(GrecNode{}, {{32, {0x03, 0x00}}});
         },
         schema("số phần tử vượt dữ liệu còn lại")},
        {"ext keys b then a",
         [] {
             return grec_record(GrecNode{}, {}, {{"b", "1"}, {"a", "2"}});
         },
         schema("ext không sắp tăng")},
        {"ext keys a then a",
         [] {
             // Equal neighbours fail too: the order must be strict, which also rules out duplicate
             // keys.
             return grec_record(GrecNode{}, {}, {{"a", "1"}, {"a", "2"}});
         },
         schema("ext không sắp tăng")},
        {"start_flag 2",
         [] {
             ByteSink s{grec_prefix()};
             // The prefix ends with the start flag, so the last byte is the one to change.
             s.b.back() = 2;
             s.u8(0);
             return s.b;
         },
         schema("start_flag dự trữ")},
        {"root flags 02", [] { return with_tail(grec_prefix(), {0x02}); }, schema("node gốc có anh em")},
        {"root flags 80", [] { return with_tail(grec_prefix(), {0x80}); }, schema("cờ node dự trữ")},
        {"child flags 80",
         [] {
             // The root announces a child, 19 0b is the move h2e2, and 80 is that child's flag
             // byte.
             return with_tail(grec_prefix(), {0x01, 0x19, 0x0b, 0x80});
         },
         schema("cờ node dự trữ")},
        {"move from = to",
         [] {
             ByteSink s{grec_prefix()};
             s.u8(1).u16(mv("h2h2")).u8(0);
             return s.b;
         },
         schema("move16 không hợp lệ")},
        {"move to square 90",
         [] {
             ByteSink s{grec_prefix()};
             // Squares run from 0 to 89, so 90 is the first value off the board, though seven bits
             // can hold it.
             s.u8(1).u16(static_cast<std::uint16_t>(3 | 90 << 7)).u8(0);
             return s.b;
         },
         schema("move16 không hợp lệ")},
        {"move from square 127",
         [] {
             ByteSink s{grec_prefix()};
             // 127 is the largest value of the seven-bit source part; the target 3 is valid, so
             // the source alone is at fault.
             s.u8(1).u16(static_cast<std::uint16_t>(127 | 3 << 7)).u8(0);
             return s.b;
         },
         schema("move16 không hợp lệ")},
        {"move bit 14",
         [] {
             ByteSink s{grec_prefix()};
             // The two squares take bits 0 to 13. Bits 14 and 15 must be zero, so a stray one is
             // refused and not masked away.
             s.u8(1).u16(mv("h2e2") | 0x4000).u8(0);
             return s.b;
         },
         schema("move16 không hợp lệ")},
        {"move bit 15",
         [] {
             ByteSink s{grec_prefix()};
             s.u8(1).u16(mv("h2e2") | 0x8000).u8(0);
             return s.b;
         },
         schema("move16 không hợp lệ")},
        {"siblings with one move",
         [] {
             // Equal moves under one parent have the same path and so the same derived id, which
             // is why the message speaks of ids.
             return root_with({leaf("h2e2"), leaf("h2e2")});
         },
         schema("duplicate node id")},
        {"explicit id equal to the root's",
         [id] {
             // Stored ids and derived ids share one namespace: a child that names the id derived
             // for the root collides with it.
             const auto root_id = derive_grec_node_id(id, {});
             ByteSink p;
             p.raw(root_id.str());
             return node_payload(kGrecHasNodeId, p.b);
         },
         schema("duplicate node id")},
        {"513 plies", [] { return grec_chain(513); }, TsbError::limit("cây sâu quá 512")},
        {"score_cp over i32",
         [] {
             ByteSink p;
             // 2^31, one above the largest 32-bit value. The varint itself can hold it, so the
             // range check has to refuse it.
             p.zigzag(2'147'483'648LL).u8(0).text("");
             return node_payload(kGrecHasEval, p.b);
         },
         schema("score_cp tràn")},
        {"score_cp under i32",
         [] {
             ByteSink p;
             p.zigzag(-2'147'483'649LL).u8(0).text("");
             return node_payload(kGrecHasEval, p.b);
         },
         schema("score_cp tràn")},
        {"explicit id in capitals",
         [] {
             ByteSink p;
             // Only lower-case digits count as base 36 here; capitals are refused, not folded.
             p.raw("ABCD0123");
             return node_payload(kGrecHasNodeId, p.b);
         },
         schema("node id không phải base36")},
        {"explicit id not UTF-8",
         [] {
             ByteSink p;
             // The literal is split because a hex escape takes as many hex digits as follow, so
             // "\xff0123" would be one escape. Together the parts make the eight bytes an id
             // needs.
             p.raw(
                 "abc\xff"
                 "0123");
             return node_payload(kGrecHasNodeId, p.b);
         },
         schema("node id không phải base36")},
        {"xflags 16", [] { return node_payload(kGrecHasXflags, {0x10}); }, schema("xflags dự trữ")},
        {"circle mark with to byte 90",
         [] {
             ByteSink p;
             // The target of a circle is not used, but it is still checked against the board.
             p.u8(kGrecXMarks).varint(1).u8(2).u8(0).u8(90).u32(0);
             return node_payload(kGrecHasXflags, p.b);
         },
         schema("ô đánh dấu ngoài bàn")},
        {"arrow mark from 200",
         [] {
             ByteSink p;
             p.u8(kGrecXMarks).varint(1).u8(1).u8(200).u8(3).u32(0);
             return node_payload(kGrecHasXflags, p.b);
         },
         schema("ô đánh dấu ngoài bàn")},
        {"mark kind 3",
         [] {
             ByteSink p;
             p.u8(kGrecXMarks).varint(1).u8(3).u8(0).u8(1).u32(0);
             return node_payload(kGrecHasXflags, p.b);
         },
         schema("loại đánh dấu lạ")},
        {"mark count beyond data",
         [] {
             // A mark takes seven bytes: kind, two squares and a four-byte colour. Two marks need
             // fourteen and seven are left, so the count fails before the first mark is read.
             return node_payload(kGrecHasXflags, {kGrecXMarks, 0x02, 1, 0, 1, 0, 0, 0, 0});
         },
         schema("số phần tử vượt dữ liệu còn lại")},
        {"comment not UTF-8",
         [] {
             return node_payload(kGrecHasCommentExternal, {0x01, 0xFF});
         },
         schema("chuỗi không phải UTF-8")},
        {"tree cut short after a parent",
         [] {
             ByteSink s{grec_prefix()};
             // Flag 1 promises a child, and the input ends where its move should be.
             s.u8(1).u16(mv("h2e2")).u8(1);
             return s.b;
         },
         schema("dữ liệu bị cắt cụt")},
        {"tree cut short before a sibling",
         [] {
             ByteSink s{grec_prefix()};
             // Flag 2 promises a sibling, which is missing in the same way.
             s.u8(1).u16(mv("h2e2")).u8(2);
             return s.b;
         },
         schema("dữ liệu bị cắt cụt")},
        {"root without its children", [] { return with_tail(grec_prefix(), {0x01}); }, schema("dữ liệu bị cắt cụt")},
        {"byte after the tree",
         [] {
             Bytes b = root_with({leaf("h2e2")});
             b.push_back(0);
             return b;
         },
         schema("còn byte thừa")},
    };
    for (const auto& c : cases) {
        const Bytes bytes = c.make();
        auto r = decode_grec_record(bytes);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name << ": " << to_text(r.error());
    }
}

TEST(GrecDecode, AcceptedAtTheBoundaries) {
    const Bytes max = record_of_size(8'388'608);
    // Also catches the empty result record_of_size gives when it cannot reach the size.
    ASSERT_EQ(max.size(), 8'388'608u);
    EXPECT_TRUE(decode_grec_record(max).has_value());
    EXPECT_TRUE(decode_grec_record(grec_record(GrecNode{}, {text_field(1, "a"), text_field(40, "b")})).has_value());
    // "a" sorts before "ab", since a prefix comes before its extensions.
    EXPECT_TRUE(decode_grec_record(grec_record(GrecNode{}, {}, {{"a", "1"}, {"ab", "2"}})).has_value());

    // 512 plies is the deepest line accepted; 513 is refused above. The identity hashes are then
    // computed on the same tree, so that walk has to cope with the full depth as well.
    auto deep = decode_grec_record(grec_chain(512));
    ASSERT_TRUE(deep.has_value()) << to_text(deep.error());
    std::size_t depth = 0;
    // The chain has one child per node, so following the first child counts the plies below the
    // root.
    for (const auto* n = &deep->root; !n->children.empty(); n = &n->children[0]) ++depth;
    EXPECT_EQ(depth, 512u);
    EXPECT_TRUE(record_identity_hashes(*deep).has_value());
}

// 100 first moves, each followed by `width` replies; all paths differ, so all ids do.
Bytes wide_record(std::size_t first, std::size_t width, std::size_t extra_leaves) {
    // Collects up to 2000 distinct moves between different squares. first and width plus
    // extra_leaves must stay within that number, as the indexing below is unchecked.
    std::vector<std::uint16_t> moves;
    for (std::uint16_t from = 0; from < 90 && moves.size() < 2000; ++from)
        for (std::uint16_t to = 0; to < 90 && moves.size() < 2000; ++to)
            if (from != to) moves.push_back(static_cast<std::uint16_t>(from | to << 7));
    ByteSink s{grec_prefix()};
    s.u8(0x01);
    for (std::size_t i = 0; i < first; ++i) {
        const bool last_first = i + 1 == first;
        // 0x01 announces a child and 0x02 a following sibling, which the last first move must not
        // claim. Since 0x01 is set without a condition, width has to be at least 1.
        s.u16(moves[i]).u8(static_cast<std::uint8_t>(0x01 | (last_first ? 0 : 0x02)));
        const std::size_t n = width + (last_first ? extra_leaves : 0);
        // The replies have no children, and the last of them clears the sibling bit to close its
        // group.
        for (std::size_t j = 0; j < n; ++j) s.u16(moves[j]).u8(j + 1 < n ? 0x02 : 0x00);
    }
    return s.b;
}

TEST(GrecLimits, HundredThousandNodes) {
    auto ok = decode_grec_record(wide_record(100, 999, 0));
    ASSERT_TRUE(ok.has_value()) << to_text(ok.error());
    // 100 first moves and 100 * 999 replies make 100000 nodes, and the root makes 100001. The
    // limit thus leaves the root out, and one more reply exceeds it.
    EXPECT_EQ(record::count_subtree_nodes(ok->root), 100'001u);
    auto ids = record_identity_hashes(*ok);
    EXPECT_TRUE(ids.has_value());

    auto over = decode_grec_record(wide_record(100, 999, 1));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), TsbError::limit("quá 100000 node"));
}

// Seeded mutations of valid records: a record or an error, never a crash or a read outside.
TEST(GrecMutation, DecoderSurvivesMutatedRecords) {
    ByteSink payload;
    // Gives the node each optional part except an explicit id, so edits can strike texts, numbers,
    // marks and nested JSON.
    payload.text("ngoài").text("riêng").zigzag(12).u8(3).text("e");
    payload.u8(kGrecXNags | kGrecXMarks | kGrecXClock | kGrecXExt).varint(1).u8(3);
    payload.varint(1).u8(1).u8(1).u8(2).u32(5).varint(99).varint(1).text("json.a").text("[1]");
    GrecNode a{
        mv("h2e2"), kGrecHasCommentExternal | kGrecHasCommentMine | kGrecHasEval | kGrecHasXflags, payload.b, {}};
    a.children = {leaf("h9g7"), leaf("b9c7")};
    GrecNode root;
    root.children = {a, leaf("b2e2")};
    ByteSink tags;
    tags.varint(1).text("t");
    const Bytes seeds[] = {
        grec_record(root, {text_field(1, "tên"), {14, {2}}, {31, {0x04}}, {32, tags.b}, {37, {1, 2}}},
                    {{"json.meta.x", "{}"}, {"json.root.y", "2"}, {"z", "w"}}),
        grec_record(root, {}, {}, testing::test_record_id(), "9/9/9/9/9/9/9/9/9/4K4 w"),
        grec_chain(40),
    };
    // The fixed seed repeats the same mutations on each run, so a failure can be reproduced.
    std::mt19937_64 rng(2701);
    int decoded = 0, refused = 0;
    for (int i = 0; i < 20000; ++i) {
        Bytes b = seeds[rng() % 3];
        const int edits = 1 + static_cast<int>(rng() % 4);
        // Earlier edits may have removed the last byte, and the modulo below needs a size above
        // zero.
        for (int e = 0; e < edits && !b.empty(); ++e) {
            const std::size_t at = rng() % b.size();
            switch (rng() % 5) {
                case 0: b[at] = static_cast<std::uint8_t>(rng()); break;
                case 1: b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
                // Deleting, like inserting, shifts what follows, so lengths and counts no longer
                // match the data they describe.
                case 2: b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
                case 3: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng())); break;
                // at is below the size, so this cuts the record short, down to nothing when at is
                // 0.
                default: b.resize(at); break;
            }
        }
        auto r = decode_grec_record(b);
        // A refusal is an acceptable outcome, and the message is not checked because a random edit
        // can trip any of the decoder's checks.
        if (!r) {
            ++refused;
            continue;
        }
        ++decoded;
        // Small records: whatever decodes meets the record model's own tree rules.
        ASSERT_TRUE(record::validate_record_tree(*r).has_value());
        (void)record_identity_hashes(*r);
    }
    EXPECT_GT(decoded, 500);  // the loop also reaches the walks behind a successful decode
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace velqa::tsb

/*
 * Checks the reader and writer of .tsm records: which bytes are accepted, which error comes first,
 * and that a record survives the trip in both directions. Small documents are built as text around
 * one minimal body, while larger ones start as records and go through the writer. read_tsm_bytes
 * and encode_tsm_record enforce the tree limits; write_tsm_json writes without them, which lets
 * the tests hand the reader oversized trees. Inputs on both sides of the nesting threshold must
 * give the same results.
 */
#include "velqa-record/tsm.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velqa::record {
namespace {

using Kind = TsmError::Kind;

// A document with the required members, `before` placed first and `after` last.
std::string doc(std::string_view before = "", std::string_view after = "") {
    // The caller supplies the commas: before must end with one and after must begin with one.
    // There is no tsm_version, and the start_fen F is no real position, yet the reader accepts it.
    // Error columns in the tests below depend on the exact length of this text.
    std::string s = "{";
    s += before;
    s +=
        R"("meta":{"title":"","red":"","black":"","event":"","date":""},"start_fen":"F","root":{"id":"00000000","move_uci":""})";
    s += after;
    s += "}";
    return s;
}

std::string read_file(const std::string& path) {
    // A missing file yields an empty string, which the golden test catches before parsing.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TsmError error_of(std::string_view bytes) {
    // If the read unexpectedly succeeds, the failure is recorded and a default error returned,
    // since a result holding a value has no error to take.
    auto r = read_tsm_bytes(bytes);
    EXPECT_FALSE(r);
    return r ? TsmError{} : r.error();
}

// Must match rich.tsm member for member, so a change here needs the same change in that file. The
// values lean towards edge cases: quotes, a tab, a control character, an empty but present string,
// a negative import time and the largest 64-bit clock.
CanonicalRecord rich_record() {
    CanonicalRecord rec = testing::chain_record(2);
    rec.meta.title = "Ván đấu \"mẫu\"";
    rec.meta.red = "Lý Lai Quần";
    rec.meta.black = "Hồ Vinh Hoa";
    rec.meta.event = "Giải\tvô địch";
    rec.meta.result = GameResult::Draw;
    rec.meta.date = "1984.05.01";
    rec.meta.source_format = SourceFormat::Xqf;
    rec.meta.tags = {"khai cuộc", "pháo đầu"};
    rec.meta.source_metadata = {{"xqf.version", "18"}};
    rec.meta.record_type = RecordType::Full;
    rec.meta.ecco = "C45";
    rec.meta.source_guid = "";
    rec.meta.import_at = -5;
    rec.meta.user_stars = 4;
    rec.meta.black_time = "30'";
    // Inserted out of order on purpose; the writer puts extra members in key order.
    rec.meta.extra.emplace("zeta", base::Json(1));
    rec.meta.extra.emplace("alpha", *base::parse_json(R"({"b":[1.5,-2,null],"a":true})"));
    RecordNode& first = rec.root.children[0];
    first.move_san = "Pháo 2 bình 5";
    first.comment_external = "nguồn\u0001";
    first.comment_mine = "";
    first.eval_cache = EvalCache{-35, 18};
    first.eval_engine = "velqa";
    first.nags = {1, 255};
    // One mark has a second square and one has none, so both forms are read.
    first.marks = {Mark{MarkKind::Arrow, "h2", "e2", 0xff0000ffu}, Mark{MarkKind::Circle, "e4", std::nullopt, 0}};
    first.clock_ms = 18446744073709551615ull;
    first.ext = {{"validation.errors", "[]"}};
    first.extra.emplace("foo", *base::parse_json("[1,2]"));
    // Id 9 keeps clear of 0 to 2, which chain_record(2) has already used.
    RecordNode alt = testing::node(9, "b2e2");
    rec.root.children.push_back(std::move(alt));
    rec.game_id = "g-1";
    rec.extra.emplace("zz", base::Json("last"));
    rec.extra.emplace("aa", base::Json(base::JsonObject{}));
    return rec;
}

// Comparing bytes fixes member order, indentation, escaping and the end of the file, not just the
// meaning.
TEST(TsmGolden, FilesReadAndWriteBackByteForByte) {
    for (const char* name : {"minimal.tsm", "rich.tsm"}) {
        const std::string bytes = read_file(std::string(VELQA_TEST_DATA) + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        auto rec = read_tsm_bytes(bytes);
        ASSERT_TRUE(rec) << name << ": " << tsm_error_message(rec.error());
        auto text = encode_tsm_record(*rec);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, bytes) << name;
    }
    // A member misread and then written back the same way would pass the byte check, so the record
    // is also compared with one built in code.
    auto rich = read_tsm_bytes(read_file(std::string(VELQA_TEST_DATA) + "/rich.tsm"));
    ASSERT_TRUE(rich);
    EXPECT_EQ(*rich, rich_record());
}

// Empty strings, tags and children are still written, while absent optional members such as
// game_id leave no trace. The text ends at the closing brace with no newline.
TEST(TsmWriter, LayoutOfAChildlessRecord) {
    CanonicalRecord rec;
    rec.start_fen = "F";
    rec.root = testing::node(0, "");
    EXPECT_EQ(
        *encode_tsm_record(rec),
        "{\n  \"tsm_version\": 2,\n  \"meta\": {\n    \"title\": \"\",\n    \"red\": \"\",\n    \"black\": \"\",\n"
        "    \"event\": \"\",\n    \"result\": \"unknown\",\n    \"date\": \"\",\n    \"source_format\": \"tsm\",\n"
        "    \"tags\": []\n  },\n  \"start_fen\": \"F\",\n  \"root\": {\n    \"id\": \"00000000\",\n"
        "    \"move_uci\": \"\",\n    \"children\": []\n  }\n}");
}

TEST(TsmReader, VersionsAndOptionalMembers) {
    // A document without a version counts as version 1, and writing it keeps 1 and does not raise
    // it to 2.
    auto v1 = read_tsm_bytes(doc());
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->tsm_version, 1u);
    EXPECT_NE(encode_tsm_record(*v1)->find("\"tsm_version\": 1,"), std::string::npos);
    EXPECT_EQ(read_tsm_bytes(doc(R"("tsm_version":0,)"))->tsm_version, 0u);

    auto v3 = error_of(doc(R"("tsm_version":3,)"));
    EXPECT_EQ(v3.kind, Kind::UnsupportedVersion);
    EXPECT_EQ(tsm_error_message(v3), "phiên bản .tsm không hỗ trợ: tsm_version 3 > reader 2");
    // These three fail as numbers, before any version check: a negative, 2^32, which is one past
    // the largest 32-bit value, and a fraction form. Only a well-formed higher version gives
    // UnsupportedVersion.
    EXPECT_EQ(error_of(doc(R"("tsm_version":-1,)")).kind, Kind::InvalidJson);
    EXPECT_EQ(error_of(doc(R"("tsm_version":4294967296,)")).kind, Kind::InvalidJson);
    EXPECT_EQ(error_of(doc(R"("tsm_version":1.0,)")).kind, Kind::InvalidJson);

    // null and a missing game_id mean the same and are both left out on writing, but an empty
    // string is a value and must be kept.
    auto null_id = read_tsm_bytes(doc("", R"(,"game_id":null)"));
    ASSERT_TRUE(null_id);
    EXPECT_FALSE(null_id->game_id);
    EXPECT_EQ(encode_tsm_record(*null_id)->find("game_id"), std::string::npos);
    auto empty_id = read_tsm_bytes(doc("", R"(,"game_id":"")"));
    ASSERT_TRUE(empty_id);
    EXPECT_NE(encode_tsm_record(*empty_id)->find("\"game_id\": \"\""), std::string::npos);

    // Unknown members are kept, wherever they stood in the input. They are written after game_id
    // in key order, and the keys inside nested objects are sorted too.
    auto extras = read_tsm_bytes(doc(R"("zeta":1,"alpha":{"b":1,"a":2},)", R"(,"game_id":"g")"));
    ASSERT_TRUE(extras);
    const std::string text = *encode_tsm_record(*extras);
    const auto g = text.find("\"game_id\""), a = text.find("\"alpha\""), z = text.find("\"zeta\"");
    EXPECT_LT(g, a);
    EXPECT_LT(a, z);
    EXPECT_NE(text.find("\"alpha\": {\n    \"a\": 2,\n    \"b\": 1\n  },"), std::string::npos);
}

TEST(TsmReader, ChecksRunInOrderWithTheirTexts) {
    struct Case {
        const char* name;
        std::string bytes;
        Kind kind;
        const char* display;
    };
    // Several inputs are wrong in two ways, to fix which check wins. The 1041 open brackets are
    // also cut short, yet report depth; the last case has a bad root move too, yet reports its
    // version. Columns can be counted: doc() is 117 bytes, so after one space the second object
    // opens at column 119.
    const std::vector<Case> cases = {
        {"not_utf8", "{\"a\":\"\xFF\"}", Kind::InvalidJson,
         "file không phải JSON hợp lệ: invalid utf-8 sequence of 1 bytes from index 6"},
        {"cut_utf8", "{\"a\":\"\xE1\xBB", Kind::InvalidJson,
         "file không phải JSON hợp lệ: incomplete utf-8 byte sequence from index 6"},
        {"depth_1041", std::string(1041, '['), Kind::InvalidStructure,
         "cấu trúc kỳ phổ không hợp lệ: JSON depth limit"},
        {"missing_meta_and_root", R"({"start_fen":""})", Kind::InvalidJson,
         "file không phải JSON hợp lệ: missing field `meta` at line 1 column 16"},
        {"duplicate_start_fen", doc(R"("start_fen":"x",)"), Kind::InvalidJson,
         "file không phải JSON hợp lệ: duplicate field `start_fen` at line 1 column 90"},
        {"second_object", doc() + " {}", Kind::InvalidJson,
         "file không phải JSON hợp lệ: trailing characters at line 1 column 119"},
        {"bom", "\xEF\xBB\xBF" + doc(), Kind::InvalidJson,
         "file không phải JSON hợp lệ: expected value at line 1 column 1"},
        {"empty", "", Kind::InvalidJson, "file không phải JSON hợp lệ: EOF while parsing a value at line 1 column 0"},
        {"closing_first", "]]}}" + doc(), Kind::InvalidJson,
         "file không phải JSON hợp lệ: expected value at line 1 column 1"},
        {"root_move",
         R"({"tsm_version":2,"meta":{"title":"","red":"","black":"","event":"","date":""},"start_fen":"","root":{"id":"00000000","move_uci":"h2e2"}})",
         Kind::InvalidStructure, "cấu trúc kỳ phổ không hợp lệ: node gốc phải có move_uci rỗng"},
        {"version_before_tree",
         R"({"tsm_version":3,"meta":{"title":"","red":"","black":"","event":"","date":""},"start_fen":"","root":{"id":"00000000","move_uci":"h2e2"}})",
         Kind::UnsupportedVersion, "phiên bản .tsm không hỗ trợ: tsm_version 3 > reader 2"},
    };
    for (const auto& c : cases) {
        auto e = error_of(c.bytes);
        EXPECT_EQ(e.kind, c.kind) << c.name;
        EXPECT_EQ(tsm_error_message(e), c.display) << c.name;
    }
}

TEST(TsmReader, SizeLimitIsExactly64MiB) {
    std::string at_limit = doc();
    at_limit.resize(kTsmMaxBytes, ' ');  // trailing whitespace is allowed
    // 64 × 1024 × 1024 = 67,108,864, so this fails if the constant is changed.
    ASSERT_EQ(at_limit.size(), 67'108'864u);
    EXPECT_TRUE(read_tsm_bytes(at_limit));
    at_limit.push_back(' ');
    auto big = error_of(at_limit);
    EXPECT_EQ(tsm_error_message(big), "cấu trúc kỳ phổ không hợp lệ: File exceeds 64 MiB");
    at_limit.back() = '\xFF';  // larger and not UTF-8: the UTF-8 check comes first
    EXPECT_EQ(error_of(at_limit).kind, Kind::InvalidJson);
}

// A valid document whose extra member nests `depth` levels in total.
std::string nested_doc(std::size_t depth) {
    // The outer object is one level and the arrays supply the other depth - 1. depth must be at
    // least 2, since 1 would leave the member without a value.
    std::string inner = std::string(depth - 1, '[') + std::string(depth - 1, ']');
    return doc("", ",\"deep\":" + inner);
}

TEST(TsmReader, NestingBoundsAndTheWorkerThreshold) {
    // 1040 passes (and needs the worker, read without the reader's own limit); 1041 fails.
    EXPECT_TRUE(read_tsm_bytes(nested_doc(1040)));
    EXPECT_EQ(tsm_error_message(error_of(nested_doc(1041))), "cấu trúc kỳ phổ không hợp lệ: JSON depth limit");
    // Brackets in strings, escaped quotes included, count nothing.
    const std::string brackets = doc("", R"(,"s":"[[[{{{\"[[[[")");
    // The string holds 4,000 brackets with an escaped quote in the middle. A scan that took that
    // quote for the end of the string would count the second 2,000 and refuse the document.
    std::string many(2000, '[');
    EXPECT_TRUE(read_tsm_bytes(doc("", ",\"s\":\"" + many + "\\\"" + many + "\"")));
    EXPECT_TRUE(read_tsm_bytes(brackets));
    // Either side of the thread threshold gives the same record.
    auto at = read_tsm_bytes(nested_doc(kTsmReadOnCallerMaxNesting));
    // One level more crosses the threshold, where reading moves to the worker thread.
    auto past = read_tsm_bytes(nested_doc(kTsmReadOnCallerMaxNesting + 1));
    ASSERT_TRUE(at);
    ASSERT_TRUE(past);
    EXPECT_EQ(at->start_fen, past->start_fen);
    // The JSON step alone keeps the default limit for callers that did not bound the text.
    auto plain = deserialize_canonical_record(nested_doc(200));
    // 200 levels are far below the 1040 that read_tsm_bytes allows, so this refusal comes from the
    // parser's own limit.
    ASSERT_FALSE(plain);
    EXPECT_NE(plain.error().message.find("recursion limit exceeded"), std::string::npos);
}

TEST(TsmRoundTrip, DeepLinesAndTreeLimits) {
    // Each ply adds about two levels of nesting, so these lengths run from moderate depth up to
    // 512, the longest line allowed.
    for (std::size_t plies : {96u, 97u, 512u}) {
        auto rec = testing::chain_record(plies);
        auto text = encode_tsm_record(rec);
        ASSERT_TRUE(text) << plies;
        EXPECT_EQ(*text, *write_tsm_json(rec)) << plies;  // same text on either thread
        auto back = read_tsm_bytes(*text);
        ASSERT_TRUE(back) << plies << ": " << tsm_error_message(back.error());
        EXPECT_EQ(*back, rec) << plies;
    }
    // The writer refuses the tree before producing text, so it cannot create a file that its own
    // reader would reject.
    auto too_deep = encode_tsm_record(testing::chain_record(513));
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(tsm_error_message(too_deep.error()), "cấu trúc kỳ phổ không hợp lệ: Record depth/node limit");
    // 513 plies still fit the nesting bound, so reading reaches the tree check.
    auto deep_text = write_tsm_json(testing::chain_record(513));
    // At two levels a ply, 513 plies come to about 1,029 levels, under 1040. The error must
    // therefore be the tree limit and not the JSON depth limit.
    EXPECT_EQ(tsm_error_message(error_of(*deep_text)), "cấu trúc kỳ phổ không hợp lệ: Record depth/node limit");
}

TEST(TsmLimitsSlow, HundredThousandNodes) {
    CanonicalRecord wide;
    wide.root = testing::node(0, "");
    // The root counts towards the limit, so adding kMaxRecordNodes - 1 children reaches it
    // exactly. All are direct children, which keeps the depth limit out of the result.
    for (std::size_t i = 1; i < kMaxRecordNodes; ++i) wide.root.children.push_back(testing::node(i));
    auto wide_text = encode_tsm_record(wide);
    ASSERT_TRUE(wide_text);
    EXPECT_TRUE(read_tsm_bytes(*wide_text));
    wide.root.children.push_back(testing::node(kMaxRecordNodes));
    EXPECT_EQ(encode_tsm_record(wide).error().message, "Record depth/node limit");
    // write_tsm_json does not check the tree, so the text with one node too many reaches the
    // reader and tests its own count.
    EXPECT_EQ(error_of(*write_tsm_json(wide)).message, "Record depth/node limit");
}

}  // namespace
}  // namespace velqa::record

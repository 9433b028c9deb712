/*
 * Checks parsing JSON into values, walking it with a reader, and writing it back in compact and
 * pretty form. Most errors are compared as full text, so the wording, line and column are part of
 * what is held fixed. Two ways through a value are compared: the parse that builds it and counts
 * nesting, and the skip that leaves the count alone. Round trips tie the writer to the parser.
 */
#include "velqa-base/json.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velqa::base {
namespace {

// The kind follows from the text. Whole numbers from 0 to 18446744073709551615 are Uint, negative
// ones down to -9223372036854775808 are Int, and a fraction, an exponent or a value outside those
// ranges gives Float. So one more than the largest Uint is still read, but as a Float.
TEST(JsonValue, NumbersKeepTheirKind) {
    auto v = parse_json(
        R"([0, 18446744073709551615, -1, -9223372036854775808, 1.0, 1e2, 18446744073709551616, -9223372036854775809])");
    ASSERT_TRUE(v) << v.error().text();
    const auto& a = *v->if_array();
    EXPECT_EQ(a[0].kind(), Json::Kind::Uint);
    EXPECT_EQ(*a[1].if_uint(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(*a[2].if_int(), -1);
    EXPECT_EQ(*a[3].if_int(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(a[4].kind(), Json::Kind::Float);
    EXPECT_EQ(*a[5].if_float(), 100.0);
    EXPECT_EQ(a[6].kind(), Json::Kind::Float);
    EXPECT_EQ(a[7].kind(), Json::Kind::Float);
    // Equality takes the kind into account, so 1.0 and 1 differ, while a non-negative signed
    // integer equals the same unsigned one.
    EXPECT_NE(Json(1.0), Json(1));
    EXPECT_EQ(Json(5), Json(std::uint64_t{5}));
}

// "B" is 0x42, "a" is 0x61 and "é" starts with 0xC3, which gives this order. Nested objects are
// sorted too, and the order of the source is not kept.
TEST(JsonValue, ObjectsAreOrderedByKeyBytes) {
    auto v = parse_json(R"({"b":1,"a":{"z":1,"y":2},"B":3,"é":4})");
    ASSERT_TRUE(v);
    EXPECT_EQ(write_json(*v), R"({"B":3,"a":{"y":2,"z":1},"b":1,"é":4})");
}

TEST(JsonValue, DuplicateKeysRefusedOrLastKept) {
    auto refused = parse_json(R"({"a":1,"a":2})");
    ASSERT_FALSE(refused);
    // Column 11 is the colon after the second key: the repeat is reported before its value is
    // read.
    EXPECT_EQ(refused.error().text(), "duplicate field `a` at line 1 column 11");
    JsonReadOptions keep;
    keep.keep_last_duplicate = true;
    auto kept = parse_json(R"({"a":1,"a":2})", keep);
    ASSERT_TRUE(kept);
    EXPECT_EQ(write_json(*kept), R"({"a":2})");
}

struct SyntaxCase {
    const char* name;
    const char* text;
    const char* error;
};

class JsonSyntaxErrors : public ::testing::TestWithParam<SyntaxCase> {};

// Each text goes through both paths, the building parse and the skip, so a change to one that
// shifts a message or a column fails here.
TEST_P(JsonSyntaxErrors, ReportMessageLineAndColumn) {
    auto v = parse_json(GetParam().text);
    ASSERT_FALSE(v) << GetParam().name;
    EXPECT_EQ(v.error().text(), GetParam().error);
    // The looping skip finds the same fault at the same place.
    JsonReader r(GetParam().text);
    auto skipped = r.skip_value_uncounted();
    // The skip stops after one value, so a text such as "{} {}" shows its fault only when finish
    // looks at what is left.
    if (skipped) skipped = r.finish();
    ASSERT_FALSE(skipped) << GetParam().name;
    EXPECT_EQ(skipped.error().text(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonSyntaxErrors,
    ::testing::Values(SyntaxCase{"empty", "", "EOF while parsing a value at line 1 column 0"},
                      SyntaxCase{"eof_object", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
                      SyntaxCase{"eof_list", "[1,\n2", "EOF while parsing a list at line 2 column 1"},
                      SyntaxCase{"eof_string", "\"abc", "EOF while parsing a string at line 1 column 4"},
                      SyntaxCase{"colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
                      SyntaxCase{"comma_object", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
                      SyntaxCase{"comma_list", "[1 2]", "expected `,` or `]` at line 1 column 4"},
                      SyntaxCase{"trailing_comma", "[1,]", "trailing comma at line 1 column 4"},
                      SyntaxCase{"trailing_comma_obj", "{\"a\":1,}", "trailing comma at line 1 column 8"},
                      SyntaxCase{"trailing_chars", "{} {}", "trailing characters at line 1 column 4"},
                      SyntaxCase{"bom", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
                      SyntaxCase{"key_not_string", "{1:2}", "key must be a string at line 1 column 2"},
                      SyntaxCase{"bad_ident", "nul", "EOF while parsing a value at line 1 column 3"},
                      SyntaxCase{"bad_ident2", "[tru]", "expected ident at line 1 column 5"},
                      SyntaxCase{"leading_zero", "01", "invalid number at line 1 column 2"},
                      SyntaxCase{"bare_fraction", "1.", "EOF while parsing a value at line 1 column 2"},
                      SyntaxCase{"out_of_range", "1e999", "number out of range at line 1 column 5"},
                      SyntaxCase{"control", "\"a\nb\"",
                                 "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
                      SyntaxCase{"escape", "\"\\x\"", "invalid escape at line 1 column 3"},
                      SyntaxCase{"lone_surrogate", "\"\\udc00\"",
                                 "lone leading surrogate in hex escape at line 1 column 7"},
                      SyntaxCase{"bad_utf8", "\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonReaderLimits, DefaultDepthRefusesThe128thLevel) {
    // 127 nested arrays are the most the default takes. An empty max_depth turns the limit off, so
    // the same 128 levels then parse.
    std::string ok(127, '['), bad(128, '[');
    ok += std::string(127, ']');
    bad += std::string(128, ']');
    EXPECT_TRUE(parse_json(ok));
    auto e = parse_json(bad);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message, "recursion limit exceeded");
    JsonReadOptions off;
    off.max_depth = std::nullopt;
    EXPECT_TRUE(parse_json(bad, off));
}

TEST(JsonReaderLimits, UncountedSkipTakesAMillionLevelsAndLeavesTheCountAsItWas) {
    constexpr std::size_t kDeep = 1'000'000;
    std::string arrays(kDeep, '[');
    arrays += std::string(kDeep, ']');
    std::string objects;
    for (std::size_t i = 0; i < kDeep; ++i) objects += R"({"k":)";
    objects += "[1,{},[],\"x\",null,true]";
    objects += std::string(kDeep, '}');
    for (const std::string* deep : {&arrays, &objects}) {
        // Inside an array the reader counts: the skip must not move the count.
        const std::string text = "[" + *deep + ",[[1]]]";
        JsonReader r(text);
        // The outer list is level 1, and the trailing [[1]] opens levels 2 and 3, one over the
        // limit of 2. If the skip gave back more levels than it took, that last read could
        // succeed.
        r.set_max_depth(2);
        ASSERT_TRUE(r.begin_array("a list"));
        // The result holds either an error or a flag that says whether another element follows;
        // the star reads the flag.
        ASSERT_TRUE(*r.next_element());
        ASSERT_TRUE(r.skip_value_uncounted());
        ASSERT_TRUE(*r.next_element());
        auto rest = r.read_value();
        EXPECT_FALSE(rest) << "the third level is still counted";
    }
    // One closing bracket short, so the skip must notice the end of the text with a single array
    // still open.
    const std::string unclosed = arrays.substr(0, arrays.size() - 1);
    JsonReader cut(unclosed);
    EXPECT_EQ(cut.skip_value_uncounted().error().message, "EOF while parsing a list");
    // The skip does not look for repeated keys, which parse_json refuses by default, and finish
    // accepts trailing spaces.
    JsonReader repeated(R"({"a":1,"a":{"b":2,"b":3}} )");
    EXPECT_TRUE(repeated.skip_value_uncounted() && repeated.finish());
}

TEST(JsonReaderLimits, BracketDepthIgnoresStringsAndNeverGoesNegative) {
    // Only the outer array and object count, which gives 2. The escaped quote does not end the
    // string, so the brackets after it are ignored as well.
    EXPECT_EQ(json_bracket_depth(R"([{"a":"[[{\"{"}])"), 2u);
    EXPECT_EQ(json_bracket_depth("]]]][["), 2u);
    // With a limit of 1040 the answer is 1041 for 5000 brackets: one past the limit is enough to
    // show that it was exceeded.
    EXPECT_EQ(json_bracket_depth(std::string(5000, '['), 1040), 1041u);
}

TEST(JsonStrings, EscapesDecodeAndEncode) {
    auto v = parse_json(R"("\"\\\/\b\f\n\r\t\u0001\u00e9\ud83d\ude00")");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v->if_string(), "\"\\/\b\f\n\r\t\x01\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(write_json(*v), "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\xC3\xA9\xF0\x9F\x98\x80\"");
    EXPECT_EQ(write_json(Json(std::string("\x1f\x7f", 2))), "\"\\u001f\x7f\"");
}

TEST(JsonNumbers, DoublesRoundTripInShortestForm) {
    const double cases[] = {0.1,
                            1.0,
                            -0.0,
                            1e20,
                            1.5e-7,
                            123456.789,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::denorm_min(),
                            -2.5};
    for (double d : cases) {
        std::string s = write_json(Json(d));
        auto back = parse_json(s);
        ASSERT_TRUE(back) << s;
        // A double must keep its fraction or exponent when written: 1.0 written as "1" would come
        // back as a Uint.
        ASSERT_EQ(back->kind(), Json::Kind::Float) << s;
        // -0.0 equals 0.0 under ==, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(*back->if_float()), std::signbit(d)) << s;
        EXPECT_EQ(*back->if_float(), d) << s;
    }
    EXPECT_EQ(write_json(Json(1.0)), "1.0");
    EXPECT_EQ(write_json(Json(0.1)), "0.1");
    // JSON has no NaN, so it becomes null and can't take part in the round trip above.
    EXPECT_EQ(write_json(Json(std::nan(""))), "null");
}

// The writer puts in commas, line breaks and indentation itself; the caller only keeps the order
// of key, then value, and closes what it opened.
TEST(JsonWriterLayout, PrettyUsesTwoSpacesAndInlineEmptyContainers) {
    JsonWriter w(JsonStyle::Pretty);
    w.begin_object();
    w.key("a");
    w.uint64(1);
    w.key("b");
    w.begin_array();
    w.string("x");
    w.begin_object();
    w.end_object();
    w.end_array();
    w.key("c");
    w.begin_array();
    w.end_array();
    w.end_object();
    EXPECT_EQ(w.str(), "{\n  \"a\": 1,\n  \"b\": [\n    \"x\",\n    {}\n  ],\n  \"c\": []\n}");
}

TEST(JsonReaderTyped, TypeAndRangeErrorsNameWhatWasFound) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Scalars are reported at their last byte, so "256" fails at column 3, while arrays and
    // objects are refused at the opening bracket, column 1.
    const Case cases[] = {
        {"256", "invalid value: integer `256`, expected u8 at line 1 column 3"},
        {"-1", "invalid value: integer `-1`, expected u8 at line 1 column 2"},
        {"3.0", "invalid type: floating point `3.0`, expected u8 at line 1 column 3"},
        {"\"7\"", "invalid type: string \"7\", expected u8 at line 1 column 3"},
        {"null", "invalid type: null, expected u8 at line 1 column 4"},
        {"[1]", "invalid type: sequence, expected u8 at line 1 column 1"},
        {"{}", "invalid type: map, expected u8 at line 1 column 1"},
        {"true", "invalid type: boolean `true`, expected u8 at line 1 column 4"},
    };
    for (const auto& c : cases) {
        JsonReader r(c.text);
        // 255 is the largest value accepted; "u8" is the text that appears in the message.
        auto v = r.read_uint(255, "u8");
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error().text(), c.error);
    }
    // One below the smallest 32-bit integer.
    JsonReader r("-2147483649");
    EXPECT_EQ(r.read_int(INT32_MIN, INT32_MAX, "i32").error().message,
              "invalid value: integer `-2147483649`, expected i32");
}

}  // namespace
}  // namespace velqa::base

/*
 * Pins how the origin of a decoded text is written, read back and attached to a record. A span
 * names a space with an offset and a length, and a field joins a span to a name, an encoding, the
 * text and a flag for replaced bytes. Both can be read from an object or from an array in member
 * order. Errors are compared word for word.
 */
#include "velqa-formats/provenance.hpp"

#include "velqa-base/json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace velqa;
using namespace velqa::formats;
using namespace std::literals;

TEST(SourceSpan, WrittenWithStringNumbers) {
    const auto span = make_source_span("file", 0, 0);
    // The two writers differ in member order: the general one sorts the keys, the other keeps
    // space, offset, length.
    EXPECT_EQ(base::write_json(source_span_to_json(span)), R"({"length":"0","offset":"0","space":"file"})");
    EXPECT_EQ(source_span_json_text(span), R"({"space":"file","offset":"0","length":"0"})");
    // The largest 64-bit value. Strings keep it exact where a JSON reader using doubles would
    // round it.
    EXPECT_EQ(make_source_span("expanded-body", 1088, 18446744073709551615ull).length, "18446744073709551615");
}

TEST(SourceSpan, ReadingRules) {
    struct Case {
        std::string_view text;
        std::string error;  // empty: reads
    };
    // Unknown members are ignored, but a repeated one is an error. Columns tell how far the reader
    // had got: the 5 is the 26th character, and a missing member is noticed only at the closing
    // brace, column 29.
    const Case cases[] = {
        {R"({"space":"file","offset":"1088","length":"2","more":1})", ""},
        {R"(["file","64","512"])", ""},
        {R"({"space":"file","offset":5,"length":"2"})",
         "invalid type: integer `5`, expected a string at line 1 column 26"},
        {R"({"space":"file","length":"2"})", "missing field `offset` at line 1 column 29"},
        {R"({"space":"file","space":"x","offset":"0","length":"2"})", "duplicate field `space` at line 1 column 24"},
        {R"(["file","64"])", "invalid length 2, expected struct SourceSpan with 3 elements at line 1 column 13"},
        {R"("file")", "invalid type: string \"file\", expected struct SourceSpan at line 1 column 6"},
    };
    for (const auto& c : cases) {
        const auto got = source_span_from_json_text(c.text);
        // The value case has to be ruled out before error() is called, hence the chain.
        if (c.error.empty())
            EXPECT_TRUE(got.has_value()) << c.text;
        else if (got)
            ADD_FAILURE() << c.text;
        else
            EXPECT_EQ(got.error().text(), c.error);
    }
    // The table shows only that the array form reads; this checks that its elements land in the
    // right members.
    EXPECT_EQ(*source_span_from_json_text(R"(["file","64","512"])"), make_source_span("file", 64, 512));
    // From a parsed value: the same rules, no position.
    const auto value = *base::parse_json(R"({"space":"file","offset":5,"length":"2"})");
    // A parsed value no longer knows its place in the text, so the line and column are absent.
    EXPECT_EQ(source_span_from_json(value).error().text(), "invalid type: integer `5`, expected a string");
}

TEST(SourceField, RoundTripsAndNeedsAllFiveMembers) {
    SourceField f{"title", make_source_span("file", 8, 4), SourceTextEncoding::Big5, "棋", true};
    const auto json = source_field_to_json(f);
    EXPECT_EQ(source_field_from_json(json), f);
    EXPECT_EQ(*source_field_from_json_text(R"(["title",["file","8","4"],"big5","棋",true])"), f);
    // The message member leaves out the position that text() appends.
    EXPECT_EQ(source_field_from_json_text(R"({"name":"t","span":["file","0","0"],"encoding":"gbk","text":""})")
                  .error()
                  .message,
              "missing field `replacement_used`");
    EXPECT_EQ(source_field_from_json_text(R"(["t",["file","0","0"]])").error().message,
              "invalid length 2, expected struct SourceField with 5 elements");
    // Encoding names are matched exactly: gbk is accepted above, GBK is not.
    EXPECT_EQ(source_field_from_json_text(R"(["t",["file","0","0"],"GBK","",false])").error().message,
              "unknown variant `GBK`, expected one of `gb18030`, `gbk`, `big5`, `utf-8`, `utf-16le`, `utf-16be`");
}

TEST(AddSourceField, ReplacesANonArrayValue) {
    record::CanonicalRecord r;
    // A string sits where the list belongs. The first call replaces it with an array and the
    // second appends, so two fields remain in the order of the calls.
    r.extra.emplace("source.fields", "x");
    add_source_field(r, SourceField{"a", make_source_span("file", 0, 1), SourceTextEncoding::Utf8, "a", false});
    add_source_field(r, SourceField{"b", make_source_span("file", 1, 1), SourceTextEncoding::Utf8, "b", false});
    const auto* arr = r.extra.at("source.fields").if_array();
    ASSERT_NE(arr, nullptr);
    ASSERT_EQ(arr->size(), 2u);
    EXPECT_EQ(source_field_from_json((*arr)[0])->name, "a");
}

TEST(DecodeSourceText, UsesTheNamedSetAndDropsLeadingMarks) {
    struct Case {
        SourceTextEncoding e;
        std::string_view bytes;
        std::string_view text;
        bool replaced;
    };
    // Malformed input gives U+FFFD and sets the flag instead of failing. Leading marks go even
    // when doubled, while a later one stays. The last case is half a UTF-16 unit.
    const Case cases[] = {
        {SourceTextEncoding::Utf8, "\xEF\xBB\xBF\x41"sv, "A", false},
        {SourceTextEncoding::Utf16Le, "\xFF\xFE\x41\x00"sv, "A", false},
        {SourceTextEncoding::Utf8, "\x80"sv, "\uFFFD", true},
        {SourceTextEncoding::Utf8,
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "A\xEF\xBB\xBF"sv,
         "A\uFEFF", false},
        // The mark does not switch the set: UTF-16 read as UTF-8 is two replacements and A NUL.
        {SourceTextEncoding::Utf8, "\xFF\xFE\x41\x00"sv,
         "\uFFFD\uFFFD"
         "A\0"sv,
         true},
        {SourceTextEncoding::Gb18030, "\xC6\xA1"sv, "\u5564", false},
        {SourceTextEncoding::Utf16Be, "\x00"sv, "\uFFFD", true},
    };
    for (const auto& c : cases) {
        const auto got = decode_source_text(c.e, c.bytes);
        EXPECT_EQ(got.text, c.text) << encoding_name(c.e);
        EXPECT_EQ(got.replacement_used, c.replaced) << encoding_name(c.e);
    }
}

TEST(HexText, LowerCaseTwoDigitsPerByte) {
    // 0a shows the leading zero, and ff that a high byte is not widened as a negative char.
    EXPECT_EQ(hex_text("\x0a\xff"), "0aff");
    EXPECT_EQ(hex_text(""), "");
}

}  // namespace

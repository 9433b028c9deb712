/*
 * Checks the UTF-8 decoder and the text functions built on it, mostly with tables of input and
 * expected output. The decoding table is run through next_char, utf8_lossy and is_valid_utf8
 * alike, so the three cannot drift apart on bad input. The later tests cover character properties,
 * normal forms, lower case, white space handling and the quoted forms used in messages.
 */
#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velqa::base {
namespace {

// Every reader shares one rule for bad input: the maximal invalid subpart is
// one U+FFFD, and decoding always moves forward.
TEST(Utf8, LossyDecodingReplacesMaximalSubparts) {
    struct Case {
        std::string_view in;
        std::u32string chars;
    };
    // Some literals are split because a hex escape takes in all hex digits that follow: "\xFFb"
    // would be one escape. In the case above U+10FFFF, 0x90 may not follow 0xF4, so the lead is
    // bad alone and the three continuation bytes are bad one by one, giving four replacements.
    const Case cases[] = {
        {"", U""},
        {"abc", U"abc"},
        {"Vi\xE1\xBB\x87t", U"Việt"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"a\xFF"
         "b",
         U"a\uFFFDb"},
        {"\xE2\x82", U"\uFFFD"},  // cut off: one replacement
        {"\xE2\x82"
         "a",
         U"\uFFFDa"},
        {"\xC0\x80", U"\uFFFD\uFFFD"},                      // overlong lead, then a lone continuation
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xF0\x9F\x98"
         "x",
         U"\uFFFDx"},
    };
    for (const Case& c : cases) {
        std::u32string got;
        // The loop has no step of its own: next_char moves i, and would hang the test if it ever
        // stood still.
        for (std::size_t i = 0; i < c.in.size();) got += next_char(c.in, i);
        EXPECT_EQ(got, c.chars) << testing::PrintToString(c.in);
        std::string encoded;
        // The expected bytes are encoded from the same table, which tests append_utf8 as well.
        for (char32_t ch : c.chars) append_utf8(encoded, ch);
        EXPECT_EQ(utf8_lossy(c.in), encoded) << testing::PrintToString(c.in);
        // This holds because no input contains a genuine U+FFFD, which would be valid UTF-8.
        EXPECT_EQ(is_valid_utf8(c.in), c.chars.find(U'\uFFFD') == std::u32string::npos);
    }
}

TEST(Text, WhiteSpaceIsTheUnicodeProperty) {
    for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A',
                       U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'})
        EXPECT_TRUE(is_white_space(c)) << std::hex << unsigned(c);
    // U+200B, U+180E and U+FEFF are invisible or space-like, yet lack the property.
    for (char32_t c : {U'a', U'\0', U'\u200B', U'\u180E', U'\uFEFF', U'\uFFFD'})
        EXPECT_FALSE(is_white_space(c)) << std::hex << unsigned(c);
}

TEST(Text, NormalFormsAndLowerCase) {
    // e, circumflex and acute, three code points, must compose into one.
    EXPECT_EQ(nfc("Tie\xCC\x82\xCC\x81ng"), "Tiếng");
    EXPECT_EQ(nfd("ế"), "e\xCC\x82\xCC\x81");
    // Đ has no decomposition, so it passes through both forms unchanged.
    EXPECT_EQ(nfc(nfd("Nguyễn Đức")), "Nguyễn Đức");
    EXPECT_EQ(nfc("plain"), "plain");
    // The bad byte takes the text off the ASCII shortcut, so it comes back as U+FFFD.
    EXPECT_EQ(nfd("a\xFF"
                  "b"),
              "a\xEF\xBF\xBD"
              "b");
    // İ grows into two code points, i and a combining dot above, while ß is already lower case.
    EXPECT_EQ(lower_case("ĐẠI HỌC Straße İ"), "đại học straße i\xCC\x87");
}

TEST(Text, AlphabeticNumericAndOneCharacterLowerCase) {
    // Letters of several scripts, letter-like marks and the ordinal indicators are alphabetic.
    for (char32_t c : {U'a', U'Z', U'\u00AA', U'\u00BA', U'ư', U'Đ', U'\u0345', U'ж', U'中', U'\u2160'})
        EXPECT_TRUE(is_alphabetic(c)) << std::hex << unsigned(c);
    // The two properties overlap without matching: U+2160, a Roman numeral, is both alphabetic and
    // numeric, while superscript two is only numeric.
    for (char32_t c : {U'1', U'!', U' ', U'\u00B2', U'\u0301', U'\u00B7', U'\uFFFD'})
        EXPECT_FALSE(is_alphabetic(c)) << std::hex << unsigned(c);
    // Decimal digits of any script, letter numbers and other numbers such as superscripts.
    for (char32_t c : {U'7', U'\u00B2', U'\u00BD', U'\u0663', U'\u2160', U'\u2460'})
        EXPECT_TRUE(is_numeric(c)) << std::hex << unsigned(c);
    // U+4E00 means "one", but its general category is a letter, so it does not count as numeric.
    for (char32_t c : {U'a', U'\u00B7', U'%', U'\u4E00'}) EXPECT_FALSE(is_numeric(c)) << std::hex << unsigned(c);

    struct Case {
        char32_t in;
        std::string_view lower;
    };
    const Case cases[] = {{U'A', "a"}, {U'7', "7"}, {U'Ư', "ư"}, {U'Đ', "đ"}, {U'Ậ', "ậ"},
                          {U'\u0130', "i\xCC\x87"}, {U'Σ', "σ"}, {U'ß', "ß"}, {U'中', "中"}};
    for (const Case& c : cases) {
        // The leading x shows that the function appends and leaves earlier content in place.
        std::string out = "x";
        append_lower_case(out, c.in);
        EXPECT_EQ(out, "x" + std::string(c.lower)) << std::hex << unsigned(c.in);
    }
}

TEST(Text, TrimAndCollapseWhiteSpace) {
    struct Case {
        std::string_view in, trimmed, collapsed;
    };
    // Inner runs survive trimming and shrink only when collapsed: "  a  b " gives "a  b" and then
    // "a b".
    const Case cases[] = {
        {"", "", ""},
        {" \t\u3000 ", "", ""},
        {"  a  b ", "a  b", "a b"},
        {"\u00A0Hà\u2028Nội\u3000", "Hà\u2028Nội", "Hà Nội"},
        {" \xFF ", "\xFF", "\xEF\xBF\xBD"},  // invalid bytes are not white space; collapsing replaces them
        {"x\u200By", "x\u200By", "x\u200By"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trim_white_space(c.in), c.trimmed) << testing::PrintToString(c.in);
        EXPECT_EQ(collapse_white_space(c.in), c.collapsed) << testing::PrintToString(c.in);
    }
}

}  // namespace
}  // namespace velqa::base

namespace velqa::base {
namespace {

TEST(QuotedForm, EscapesOnlyWhatMessagesMustNotCarryRaw) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // The view with length 4 is needed to carry the NUL, which would otherwise end the literal.
    const Case cases[] = {
        {"", "\"\""},
        {"h2e2", "\"h2e2\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string_view("\t\r\n\0", 4), "\"\\t\\r\\n\\0\""},
        {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
        {"\xC2\x85", "\"\\u{85}\""},  // C1 control
        {"Pháo 2 bình 5 '/", "\"Pháo 2 bình 5 '/\""},
    };
    for (const Case& c : cases) EXPECT_EQ(quoted_form(c.in), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(quoted_char_form(U'x'), "'x'");
    EXPECT_EQ(quoted_char_form(U'\''), "'\\''");
    // Only the delimiter in use is escaped, so a double quote stands raw between single quotes.
    EXPECT_EQ(quoted_char_form(U'"'), "'\"'");
    EXPECT_EQ(quoted_char_form(U'ấ'), "'ấ'");
    EXPECT_EQ(quoted_char_form(U'\x1b'), "'\\u{1b}'");
}

}  // namespace
}  // namespace velqa::base

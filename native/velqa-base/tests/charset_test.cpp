/*
 * Tests decoding from several charsets to UTF-8 and encoding to GB18030. Rows of a table hold the
 * input bytes, the expected text and whether anything had to be replaced, and a loop decodes each
 * row and compares both results. One table follows Python's codecs, the other holds the rows where
 * ICU's tables give something else. The strict decoder and the encoder are tested apart, because
 * they refuse bad input instead of replacing it.
 */
#include "velqa-base/charset.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace std::literals;

using velqa::base::Charset;
using velqa::base::decode_lossy;

// `bytes` is built from literals with the sv suffix, which keeps their full length: the UTF-16
// input 41 00 would lose its zero byte if it were measured as a C string. `replaced` is true where
// the decoder had to put U+FFFD into the text.
struct LossyCase {
    Charset charset;
    std::string_view bytes;
    std::string text;
    bool replaced;
};

// Expected texts are what python3's codecs give with errors="replace".
TEST(Charset, LossyDecodingAgreesWithPythonCodecs) {
    // The number of U+FFFD marks matters as well. In UTF-8, e4 b8 is a valid beginning cut short
    // and gives one mark, while ed a0 80 would be a surrogate: a0 may not follow ed, so the three
    // bytes fail one by one and give three marks. In GB18030, 81 20 gives one mark and keeps the
    // space. A byte order mark stays in the text as U+FEFF. In UTF-16LE, 3d d8 00 de is the pair
    // D83D DE00, which makes U+1F600.
    const LossyCase cases[] = {
        {Charset::Gb18030, ""sv, "", false},
        {Charset::Gb18030, "\x41"sv, "A", false},
        {Charset::Gb18030, "\xa1\xa1"sv, "\U00003000", false},
        {Charset::Gb18030, "\xc6\xa1"sv, "\U00005564", false},
        {Charset::Gb18030, "\x81\x30\x81\x30"sv, "\U00000080", false},
        {Charset::Gb18030, "\x90\x30\x81\x30"sv, "\U00010000", false},
        {Charset::Gb18030, "\x80"sv, "\U0000fffd", true},
        {Charset::Gb18030, "\xff"sv, "\U0000fffd", true},
        {Charset::Gb18030, "\x81"sv, "\U0000fffd", true},
        {Charset::Gb18030, "\x81\x20"sv, "\U0000fffd ", true},
        {Charset::Gb18030, "\x81\x30"sv, "\U0000fffd", true},
        {Charset::Gb18030, "\xc8\xa1\x80"sv, "\U000053d6\U0000fffd", true},
        {Charset::Gb18030, "\xfe\xfe"sv, "\U0000e4c5", false},
        {Charset::Gbk, "\xc6\xa1"sv, "\U00005564", false},
        {Charset::Gbk, "\xa1\xa1"sv, "\U00003000", false},
        {Charset::Gbk, "\x81"sv, "\U0000fffd", true},
        {Charset::Gbk, "\x81\x20"sv, "\U0000fffd ", true},
        {Charset::Big5, "\xa4\x40"sv, "\U00004e00", false},
        {Charset::Big5, "\xa1\x40"sv, "\U00003000", false},
        {Charset::Big5, "\x81\x20"sv, "\U0000fffd ", true},
        {Charset::Big5, "\xa4"sv, "\U0000fffd", true},
        {Charset::Utf8, "\xef\xbb\xbf\x41"sv, "\U0000feffA", false},
        {Charset::Utf8, "\x80"sv, "\U0000fffd", true},
        {Charset::Utf8, "\xc3"sv, "\U0000fffd", true},
        {Charset::Utf8, "\xe4\xb8\xad"sv, "\U00004e2d", false},
        {Charset::Utf8, "\xe4\xb8"sv, "\U0000fffd", true},
        {Charset::Utf8, "\xed\xa0\x80"sv, "\U0000fffd\U0000fffd\U0000fffd", true},
        {Charset::Utf8, "\xf0\x9f\x98\x80"sv, "\U0001f600", false},
        {Charset::Utf8, "\xc0\xaf"sv, "\U0000fffd\U0000fffd", true},
        {Charset::Utf8, "\x61\xff\x62"sv, "a\U0000fffdb", true},
        {Charset::Utf16Le, "\x41\x00"sv, "A", false},
        {Charset::Utf16Le, "\xff\xfe\x41\x00"sv, "\U0000feffA", false},
        {Charset::Utf16Le, "\x41"sv, "\U0000fffd", true},
        {Charset::Utf16Le, "\x00\xd8"sv, "\U0000fffd", true},
        {Charset::Utf16Le, "\x00\xdc"sv, "\U0000fffd", true},
        {Charset::Utf16Le, "\x3d\xd8\x00\xde"sv, "\U0001f600", false},
        {Charset::Utf16Le, "\x00\xd8\x41\x00"sv, "\U0000fffdA", true},
        {Charset::Utf16Be, "\x00\x41"sv, "A", false},
        {Charset::Utf16Be, "\xd8\x00"sv, "\U0000fffd", true},
        {Charset::Utf16Be, "\xd8\x3d\xde\x00"sv, "\U0001f600", false},
        {Charset::Utf16Be, "\x00"sv, "\U0000fffd", true},
    };
    for (const auto& c : cases) {
        const auto got = decode_lossy(c.charset, c.bytes);
        // The cast prints the charset as its number, which with the length helps to find the
        // failing row.
        EXPECT_EQ(got.text, c.text) << static_cast<int>(c.charset) << " bytes of length " << c.bytes.size();
        EXPECT_EQ(got.replaced, c.replaced) << static_cast<int>(c.charset) << " " << c.text;
    }
}

// Where ICU's tables differ from python3's: GB18030-2005 against python's 2000 mapping, and
// the Windows code pages (936, 950: euro sign, user-defined areas, extra Big5 rows) against
// python's plain gbk and big5. Malformed input is handled alike.
TEST(Charset, TableRowsWhereIcuDiffersFromPython) {
    // No row expects a replacement, because ICU has a mapping for these bytes. The byte 80 alone
    // is the euro sign in code page 936, so c8 a1 80 decodes to U+53D6 and the euro sign, where
    // Python sees a malformed end.
    const LossyCase cases[] = {
        {Charset::Gb18030, "\xa8\xbc"sv, "\u1e3f", false},         // python U+E7C7
        {Charset::Gbk, "\x80"sv, "\u20ac", false},                 // python U+FFFD
        {Charset::Gbk, "\xc8\xa1\x80"sv, "\u53d6\u20ac", false},   // python U+53D6 U+FFFD
        {Charset::Gbk, "\xa1\x40"sv, "\ue4c6", false},             // python U+FFFD "@"
        {Charset::Gbk, "\xfe\xfe"sv, "\ue4c5", false},             // python U+FFFD U+FFFD
        {Charset::Big5, "\xc6\xa1"sv, "\uf6b1", false},            // python U+30FE
        {Charset::Big5, "\x80"sv, "\u0080", false},                // python U+FFFD
        {Charset::Big5, "\xc8\xa1\x80"sv, "\uf7eb\u0080", false},  // python three U+FFFD
        {Charset::Big5, "\xf9\xfe"sv, "\u2593", false},            // python U+FFFD U+FFFD
    };
    for (const auto& c : cases) {
        const auto got = decode_lossy(c.charset, c.bytes);
        EXPECT_EQ(got.text, c.text) << static_cast<int>(c.charset);
        EXPECT_EQ(got.replaced, c.replaced);
    }
}

TEST(Charset, StrictGb18030RefusesAnyMalformedSequence) {
    EXPECT_EQ(velqa::base::decode_gb18030_strict("\xc6\xa1\x41"), std::optional<std::string>("\u5564A"));
    // Empty input is a success with an empty text, not a refusal.
    EXPECT_EQ(velqa::base::decode_gb18030_strict(""), std::optional<std::string>(""));
    // One bad sequence spoils the whole input: the good "A" before the cut-off lead byte is not
    // handed back.
    EXPECT_EQ(velqa::base::decode_gb18030_strict("A\x81"), std::nullopt);
    // These two bytes are the first half of a four-byte sequence.
    EXPECT_EQ(velqa::base::decode_gb18030_strict("\x81\x30"), std::nullopt);
    EXPECT_EQ(velqa::base::decode_gb18030_strict("\xff"), std::nullopt);
}

TEST(Charset, Gb18030EncoderRoundTripsAndReportsUnmappableText) {
    using velqa::base::encode_gb18030;
    // Mixes the one-byte, two-byte and four-byte forms of GB18030, so the round trip passes
    // through each of them.
    const std::string text = "Hồ 象棋 \U0001F600";
    const auto bytes = encode_gb18030(text);
    ASSERT_TRUE(bytes.has_value());
    // The second letter has no two-byte form, so it takes four bytes, of which the first is 81.
    EXPECT_EQ(bytes->substr(0, 2), "H\x81");
    EXPECT_EQ(velqa::base::decode_gb18030_strict(*bytes), std::optional<std::string>(text));
    EXPECT_EQ(*encode_gb18030("\u5564"), "\xc6\xa1");
    // A lone surrogate written as UTF-8 bytes has no GB18030 form.
    EXPECT_EQ(encode_gb18030("ab\xed\xa0\x80"), std::unexpected(velqa::base::UnmappableText{2}));
    // The number is the byte offset of the first piece that cannot be encoded: 2 after "ab" above,
    // 1 after "a" here. Malformed UTF-8 is reported in the same way as a surrogate.
    EXPECT_EQ(encode_gb18030("a\xff"), std::unexpected(velqa::base::UnmappableText{1}));
}

}  // namespace

/*
 * Checks the text forms of ids, digests and byte strings: ULIDs in Crockford base32, SHA-256 in
 * hex, base64 and unpadded base64url. Fixed tables pin known texts, results and exact error
 * messages, while loops over seeded random bytes compare the encoders with their decoders and with
 * coreutils. For that second comparison the bytes go to a file in the test folder, run starts a
 * shell command on it, and its output is set against the library's. The tests share no state and
 * need no order.
 */
#include "velqa-content/id.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>

namespace velqa::content {
namespace {

// The largest value, all 128 bits set. Its text starts with 7 because 26 characters could hold 130
// bits: the first one carries only the top three bits, the other 25 carry five each.
Ulid all_ones() {
    Ulid u;
    u.bytes.fill(0xFF);
    return u;
}

TEST(Ulid, FormatsAndReadsBothWays) {
    EXPECT_EQ(format_ulid(Ulid{}), "00000000000000000000000000");
    EXPECT_EQ(format_ulid(all_ones()), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
    EXPECT_EQ(parse_ulid("7ZZZZZZZZZZZZZZZZZZZZZZZZZ"), all_ones());
    const Ulid id = ulid_from_halves(0x01890A5D'AC960000ull, 0x00000000'0000001Full);
    const std::string upper = format_ulid(id);
    EXPECT_EQ(upper, "01H455VB4P000000000000000Z");
    EXPECT_EQ(format_ulid(id, true), "01h455vb4p000000000000000z");  // letters only
    EXPECT_EQ(parse_ulid(format_ulid(id, true)), id);
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200; ++i) {
        const Ulid r = ulid_from_halves(rng(), rng());
        ASSERT_EQ(parse_ulid(format_ulid(r)), r);
        // Both readers take what format_ulid writes, except that the canonical one refuses the
        // zero id. The conditional keeps the expectation right even if both draws were zero.
        ASSERT_EQ(parse_canonical_ulid(format_ulid(r)), r == Ulid{} ? std::nullopt : std::optional(r));
    }
}

TEST(Ulid, LenientAndStrictReadingRefuseWhatTheyMust) {
    const std::string one = "0000000000000000000000000" "1";
    struct Case {
        std::string in;
        std::optional<std::string_view> error;  // parse_ulid's message; none when it reads
        bool canonical;
    };
    // The first character may be at most 7, since 8 would need a 129th bit. Z and a stand for 31
    // and 10 and so overflow, while U is outside the alphabet altogether. Length is counted in
    // bytes.
    const Case cases[] = {
        {one, std::nullopt, true},
        {"00000000000000000000000001", std::nullopt, true},
        {"0000000000000000000000000I", std::nullopt, false},  // alias of 1
        {"0000000000000000000000000l", std::nullopt, false},
        {"O000000000000000000000000" "1", std::nullopt, false},  // O reads as 0
        {"7zzzzzzzzzzzzzzzzzzzzzzzzz", std::nullopt, false},   // lower case
        {"00000000000000000000000000", std::nullopt, false},   // zero is never an id
        {std::string(25, '0'), "ULID phải dài 26 ký tự", false},
        {std::string(27, '0'), "ULID phải dài 26 ký tự", false},
        {"0000000000000000000000000é", "ULID phải dài 26 ký tự", false},  // 26 characters, 27 bytes
        {"80000000000000000000000000", "ULID tràn 128 bit", false},
        {"90000000000000000000000000", "ULID tràn 128 bit", false},
        {"Z0000000000000000000000000", "ULID tràn 128 bit", false},
        {"a0000000000000000000000000", "ULID tràn 128 bit", false},
        {"U0000000000000000000000000", "ký tự ngoài Crockford base32", false},
        {"u0000000000000000000000000", "ký tự ngoài Crockford base32", false},
        {"0000000000000U000000000000", "ký tự ngoài Crockford base32", false},
        {"000000000000 0000000000000", "ký tự ngoài Crockford base32", false},
        {"0000000000000-000000000000", "ký tự ngoài Crockford base32", false},
        {"U8000000000000000000000000", "ký tự ngoài Crockford base32", false},  // first offender decides
    };
    for (const Case& c : cases) {
        const auto got = parse_ulid(c.in);
        if (c.error) {
            ASSERT_FALSE(got) << c.in;
            EXPECT_EQ(got.error(), *c.error) << c.in;
        } else {
            EXPECT_TRUE(got) << c.in;
        }
        EXPECT_EQ(parse_canonical_ulid(c.in).has_value(), c.canonical) << c.in;
    }
    // The first two characters name the folder. The input is not checked here: a one-letter text
    // is used for both parts, and an empty one leaves just the slash.
    EXPECT_EQ(ulid_object_path("01h455vb4p000000000000000z"), "01/01h455vb4p000000000000000z");
    EXPECT_EQ(ulid_object_path("x"), "x/x");
    EXPECT_EQ(ulid_object_path(""), "/");
}

TEST(Sha256Hex, OnlyCanonicalNonZeroDigestsRead) {
    const std::string d = sha256_hex("abc");
    const auto parsed = parse_sha256_hex(d);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(format_sha256_hex(*parsed), d);
    EXPECT_EQ(parsed->bytes[0], 0xba);
    std::string upper = d;
    // The digest of abc starts with ba, so this edit changes the case of one digit and nothing
    // else.
    upper[1] = 'A';
    for (const std::string& bad : {d.substr(1), d + "0", upper, std::string(64, '0'), std::string(63, '0') + "g"})
        EXPECT_FALSE(parse_sha256_hex(bad)) << bad;
    EXPECT_TRUE(parse_sha256_hex(std::string(63, '0') + "1"));
}

TEST(Base64, StrictStandardDecoding) {
    struct Case {
        std::string_view in;
        std::optional<std::string_view> bytes;
        std::string_view error;
    };
    // Y is 24 (011000) and Q is 16 (010000); a single byte takes six bits from Y and two from Q,
    // giving 0x61. R is 17 (010001) and differs only in the four dropped bits, so YR== gives the
    // same byte. An = inside a group, as in Y=Jj, counts as a foreign character, while one that
    // closes an earlier group is wrong padding.
    const Case cases[] = {
        {"", "", ""},
        {"YQ==", "a", ""},
        {"YR==", "a", ""},  // unused low bits are not checked
        {"YWI=", "ab", ""},
        {"YWJj", "abc", ""},
        {"+/+/", "\xfb\xff\xbf", ""},
        {"YWJ", std::nullopt, "base64 phải bội số 4 ký tự"},
        {"YWJjZ", std::nullopt, "base64 phải bội số 4 ký tự"},
        {"YWJjZGV", std::nullopt, "base64 phải bội số 4 ký tự"},
        {"Y===", std::nullopt, "padding base64 sai"},
        {"====", std::nullopt, "padding base64 sai"},
        {"YQ==YWJj", std::nullopt, "padding base64 sai"},
        {"Y=Jj", std::nullopt, "ký tự base64 lạ"},
        {"YW-j", std::nullopt, "ký tự base64 lạ"},
        {"YW_j", std::nullopt, "ký tự base64 lạ"},
        {"YW j", std::nullopt, "ký tự base64 lạ"},
    };
    for (const Case& c : cases) {
        const auto got = base64_decode_std(c.in);
        if (c.bytes) {
            ASSERT_TRUE(got) << c.in;
            EXPECT_EQ(std::string(got->begin(), got->end()), *c.bytes) << c.in;
        } else {
            ASSERT_FALSE(got) << c.in;
            EXPECT_EQ(got.error(), c.error) << c.in;
        }
    }
    EXPECT_EQ(base64_encode_std(std::string_view("a")), "YQ==");
    EXPECT_EQ(base64_encode_std(std::string_view("ab")), "YWI=");
    EXPECT_EQ(base64_encode_std(std::string_view("abc")), "YWJj");
    EXPECT_EQ(base64_encode_std(std::string_view("")), "");
}

// Returns what the command wrote to standard output. The exit status is dropped and a failed popen
// gives an empty text, so a missing tool shows up as a digest that does not match.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

// The system's base64 and sha256sum agree on random bytes of every length up to 300.
TEST(Base64, AgreesWithTheSystemTools) {
    // Named by the process: other runs of these tests may share the folder.
    const std::string path = testing::TempDir() + "velqa_content_b64_" + std::to_string(::getpid()) + ".bin";
    std::mt19937 rng(11);
    // Lengths 0 to 10 one by one, then 47, 84 and so on up to 269. A step of 37 moves the
    // remainder by 3 on by one, so all three padding shapes keep coming back.
    for (std::size_t n = 0; n <= 300; n += (n < 10 ? 1 : 37)) {
        std::vector<std::uint8_t> bytes(n);
        for (auto& b : bytes) b = std::uint8_t(rng());
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the commands below read it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(n));
        const std::string ours = base64_encode_std(bytes);
        // With -w0 there is no line wrapping and no final newline, so the output can be compared
        // as it stands.
        std::string theirs = run("base64 -w0 " + path);
        EXPECT_EQ(ours, theirs) << n;
        EXPECT_EQ(base64_decode_std(ours), bytes) << n;
        const std::string sum = run("sha256sum " + path);
        EXPECT_EQ(sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), n)), sum.substr(0, 64)) << n;
    }
    std::remove(path.c_str());
}

// The fixed-length base64url decoders over their four lengths: only the canonical text of
// the right length reads; whatever is refused leaves the output all zero. Encoding agrees
// with coreutils' basenc.
TEST(Base64url, FixedLengthsReadOnlyTheirCanonicalText) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const std::string path = testing::TempDir() + "velqa_content_b64url_" + std::to_string(::getpid()) + ".bin";
    std::mt19937 rng(25);
    // None of the four lengths is a multiple of 3, so the last character of each text has unused
    // bits: four for 16 and 208 bytes, two for 32 and 65. The stray-bit case below relies on that.
    for (const std::size_t n : {16u, 32u, 65u, 208u}) {
        std::vector<std::uint8_t> bytes(n);
        for (auto& b : bytes) b = std::uint8_t(rng());
        bytes[0] = 0xFB, bytes[1] = 0xEF, bytes[2] = 0xBE;  // "----", standard "++++"
        const std::string text = encode_b64url(bytes);
        ASSERT_EQ(text.size(), b64url_length(n));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(n));
        std::string theirs = run("basenc --base64url -w0 " + path);
        while (!theirs.empty() && theirs.back() == '=') theirs.pop_back();
        EXPECT_EQ(text, theirs) << n;

        std::string low_bits = text;  // the last character's unused bits set
        // The encoder leaves unused bits zero, so setting the lowest one picks the next letter of
        // the alphabet and never the same one.
        low_bits.back() = kAlphabet[kAlphabet.find(text.back()) | 1];
        std::string plus = text, slash = text;
        plus[0] = '+';
        slash[0] = '/';
        std::string padded = text;
        while (padded.size() % 4) padded += '=';
        std::string bad_char = text;
        bad_char[n / 2] = '.';
        std::string flipped = text;  // one bit: "-" (0x2D) becomes "/" (0x2F)
        flipped[1] ^= 0x02;
        struct Case {
            const char* name;
            std::string in;
            bool ok;
        };
        // The leading and trailing space replace a character and keep the length, so the character
        // itself must cause the refusal. The padded, longer and shorter texts test the length
        // instead.
        const Case cases[] = {
            {"canonical", text, true},
            {"one \"=\"", text + "=", false},
            {"padded to whole groups", padded, false},
            {"\"+\" of standard base64", plus, false},
            {"\"/\" of standard base64", slash, false},
            {"stray low bits", low_bits, false},
            {"leading space", " " + text.substr(1), false},
            {"trailing space", text.substr(0, text.size() - 1) + " ", false},
            {"space added", text + " ", false},
            {"one short", text.substr(1), false},
            {"one long", text + "A", false},
            {"a dot", bad_char, false},
            {"a flipped character", flipped, false},
            {"empty", "", false},
        };
        for (const Case& c : cases) {
            // Filled with a non-zero byte, so that a refusal is seen to clear the buffer and not
            // merely to leave it alone.
            std::vector<std::uint8_t> out(n, 0xA5);
            const bool ok = decode_b64url_into(c.in, out);
            EXPECT_EQ(ok, c.ok) << n << ": " << c.name;
            if (ok)
                EXPECT_EQ(out, bytes) << n << ": " << c.name;
            else
                EXPECT_EQ(out, std::vector<std::uint8_t>(n, 0)) << n << ": " << c.name;
        }
        // Each length reads only its own texts.
        EXPECT_EQ(decode_b64url_id16(text).has_value(), n == 16) << n;
        EXPECT_EQ(decode_b64url_key32(text).has_value(), n == 32) << n;
        EXPECT_EQ(decode_p256_public_b64url(text).has_value(), n == 65) << n;
        EXPECT_EQ(decode_transcript_b64url(text).has_value(), n == 208) << n;
    }
    EXPECT_EQ(decode_b64url_id16("").error(), B64urlError::Refused);
    EXPECT_EQ(std::uint8_t(B64urlError::Refused), 15);
    // The 16 bits split into 62, 63 and, with two zero bits added, 60: the characters -, _ and 8.
    EXPECT_EQ(encode_b64url(std::vector<std::uint8_t>{0xFB, 0xFF}), "-_8");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace velqa::content

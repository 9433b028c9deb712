/*
 * Checks text folding for search, NFC normalisation, UUID text and generation, and lookup by
 * folded name. Small tables pin chosen inputs, then a larger run feeds random mixed-script strings
 * to the C++ functions and to a Python script and compares the two results in hex. The UUID tests
 * use a seeded entropy source with a fixed clock, so the time bytes can be predicted, and turn to
 * the operating system only at the end. The lookup test shows that callers must pass a key that is
 * already folded.
 */
#include "velqa-tsb/text.hpp"
#include "velqa-tsb/entropy.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace velqa::tsb {
namespace {

using testing::hex;

// The key drops accents and case, turns Đ into d, trims the ends and joins words with one space.
// White space includes U+00A0 and U+3000. Lower-casing depends on context: a sigma that ends a
// word becomes ς, the others σ.
TEST(FoldSearchKey, Examples) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"  Nguyễn   ĐỨC", "nguyen duc"},
        {"ĐÀ NẴNG", "da nang"},
        {"da   nang", "da nang"},
        {"\t Hồ\u00A0Vinh\u3000Hoa \n", "ho vinh hoa"},
        {"a\u1DC4b", "a\u1DC4b"},      // a mark outside U+0300..U+036F stays
        {"ΟΔΟΣ ΣΟΦΟΣ", "οδος σοφος"},  // final sigma
        {"象棋 大师", "象棋 大师"},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(fold_search_key(c.in), c.want) << c.in;
    EXPECT_EQ(fold_search_key("ĐÀ NẴNG"), fold_search_key("da   nang"));
}

TEST(NormalizeTextNfc, ComposesAndCollapsesSpaceOnly) {
    // The e with two separate marks becomes the single letter ễ. Unlike the search key, the result
    // keeps accents, capitals and Đ; only white space is trimmed and collapsed.
    EXPECT_EQ(normalize_text_nfc("  Nguye\u0302\u0303n \t ĐỨC  "), "Nguyễn ĐỨC");
    EXPECT_EQ(normalize_text_nfc("a\u1DC4"), "a\u1DC4");
    EXPECT_EQ(normalize_text_nfc(""), "");
}

// Random Vietnamese (composed and decomposed), Chinese and Greek words between varied
// white space, folded and normalised here and by python3's unicodedata and str.lower.
TEST(FoldSearchKey, AgreesWithPythonUnicodedata) {
    const std::string py = testing::system_python();
    // Importing the module tests the very interpreter used below, so a machine without a working
    // one skips the comparison instead of failing it.
    if (testing::run_command(py + " -c 'import unicodedata'").status != 0) GTEST_SKIP() << "python3 missing";
    const std::vector<std::string> pieces = {"Nguyễn",
                                             "NGUYỄN",
                                             "Nguye\u0302\u0303n",
                                             "Đức",
                                             "đỨc",
                                             "Trần",
                                             "Lê",
                                             "Phạm",
                                             "Hoàng",
                                             "Huỳnh",
                                             "Võ",
                                             "ươ",
                                             "Ư",
                                             "Ơ",
                                             "ặ",
                                             "a\u0323\u0306",
                                             "Ỷ",
                                             "象棋",
                                             "將帥",
                                             "車馬炮",
                                             "中国象棋",
                                             "ΟΔΟΣ",
                                             "Σ",
                                             "ΣΑΣ",
                                             "Άλφα",
                                             "ΈΨΙΛΟΝ",
                                             "ὈΔΥΣΣΕΎΣ",
                                             "σοφός",
                                             "İstanbul",
                                             "ǅemal",
                                             "ß",
                                             "Ω",
                                             "a\u1DC4",
                                             "K",
                                             "x"};
    // The empty separator lets two pieces run together, so a sigma that ends its piece may or may
    // not end its word, and marks may meet new neighbours.
    const std::vector<std::string> spaces = {" ",      "  ",     "\t",     "\n",     "\u00A0",
                                             "\u3000", "\u2003", "\u202F", "\u0085", ""};
    std::mt19937 rng(42);
    std::vector<std::string> samples;
    for (int i = 0; i < 400; ++i) {
        std::string s;
        const int n = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < n; ++k) {
            // A separator before every piece and one after the last also put white space at the
            // ends, which tests trimming. At least one piece is used, so no sample is empty.
            s += spaces[rng() % spaces.size()];
            s += pieces[rng() % pieces.size()];
        }
        s += spaces[rng() % spaces.size()];
        samples.push_back(s);
    }
    testing::TempDir dir;
    const auto in_path = dir / "in.txt";
    {
        // The inner block closes the stream, which flushes the samples to disk before Python opens
        // the file.
        std::ofstream out(in_path);
        // Samples contain newlines and tabs themselves. Hex keeps each on one line and makes the
        // exchange independent of the locale.
        for (const auto& s : samples)
            out << hex(ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())) << "\n";
    }
    // The reference decomposes, drops U+0300..U+036F, replaces Đ and đ, and lower-cases the whole
    // string at once so that a sigma sees its neighbours. White space is listed explicitly because
    // Python's own split() also breaks at 0x1C to 0x1F. Each output line holds the folded and the
    // NFC form, both in hex.
    const std::string script =
        "import sys,unicodedata\n"
        "WS=set(map(chr,[9,10,11,12,13,32,0x85,0xA0,0x1680,*range(0x2000,0x200B),0x2028,0x2029,0x202F,0x205F,0x3000]))"
        "\n"
        "def collapse(s):\n"
        "  out=[];cur=''\n"
        "  for c in s:\n"
        "    if c in WS:\n"
        "      if cur: out.append(cur); cur=''\n"
        "    else: cur+=c\n"
        "  if cur: out.append(cur)\n"
        "  return ' '.join(out)\n"
        "def fold(s):\n"
        "  d=unicodedata.normalize('NFD',s)\n"
        "  d=''.join('d' if c in '\\u0110\\u0111' else c for c in d if not '\\u0300'<=c<='\\u036f')\n"
        "  return collapse(d.lower())\n"
        "for line in open(sys.argv[1]):\n"
        "  s=bytes.fromhex(line.strip()).decode()\n"
        "  print(fold(s).encode().hex(), collapse(unicodedata.normalize('NFC',s)).encode().hex())\n";
    const auto script_path = dir / "ref.py";
    // The temporary stream is destroyed at the end of this statement, so the script is complete on
    // disk before it runs.
    std::ofstream(script_path) << script;
    const auto r = testing::run_command(py + " '" + script_path.string() + "' '" + in_path.string() + "'");
    ASSERT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    for (const auto& s : samples) {
        std::string want_fold, want_nfc;
        // Reading by token works because every piece keeps at least one visible character in both
        // forms. An empty column would be skipped by >> and shift all later pairs.
        ASSERT_TRUE(lines >> want_fold >> want_nfc);
        const std::string f = fold_search_key(s), n = normalize_text_nfc(s);
        EXPECT_EQ(hex(ByteView(reinterpret_cast<const std::uint8_t*>(f.data()), f.size())), want_fold) << s;
        EXPECT_EQ(hex(ByteView(reinterpret_cast<const std::uint8_t*>(n.data()), n.size())), want_nfc) << s;
    }
}

// Dashes are skipped wherever they stand and both letter cases are accepted, but exactly 32 hex
// digits must remain. A space, a non-ASCII character or a letter past f refuses the whole text.
TEST(UuidText, ParsesHexWithDashesAnywhere) {
    const Uuid want = {0x01, 0x8f, 0x3a, 0x4b, 0x5c, 0x6d, 0x7e, 0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x07};
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"018f3a4b-5c6d-7e8f-90a1-b2c3d4e5f607", true},
        {"018f3a4b5c6d7e8f90a1b2c3d4e5f607", true},
        {"018F3A4B5C6D7E8F90A1B2C3D4E5F607", true},
        {"-01-8f3a4b5c6d7e8f90a1b2c3d4e5f6-07-", true},
        {"", false},
        {"-", false},
        {"018f3a4b5c6d7e8f90a1b2c3d4e5f60", false},     // 31 digits
        {"018f3a4b5c6d7e8f90a1b2c3d4e5f60711", false},  // 34 digits
        {"018f3a4b5c6d7e8f90a1b2c3d4e5f6071", false},   // 33 digits
        {"018f3a4b5c6d7e8f90a1b2c3d4e5f607é", false},  // a non-ASCII letter after the digits
        {"018f3a4b5c6d7e8f90a1b2c3d4e5f6g7", false},
        {"018f3a4b\u20105c6d7e8f90a1b2c3d4e5f607", false},  // a non-ASCII dash
        {"018f3a4b 5c6d7e8f90a1b2c3d4e5f607", false},
    };
    for (const Case& c : cases) {
        auto got = uuid_from_text(c.text);
        EXPECT_EQ(got.has_value(), c.ok) << c.text;
        // EXPECT_EQ does not stop the test, so the value is read only if parsing succeeded.
        if (c.ok && got) {
            EXPECT_EQ(*got, want) << c.text;
        }
    }
    EXPECT_EQ(uuid_to_text(want), "018f3a4b-5c6d-7e8f-90a1-b2c3d4e5f607");
    EXPECT_EQ(*uuid_from_text(uuid_to_text(want)), want);
}

TEST(UuidV7, ClockVersionAndVariant) {
    EXPECT_EQ(uuid_to_text(Uuid{}), "00000000-0000-0000-0000-000000000000");
    for (std::uint64_t seed = 0; seed < 64; ++seed) {
        testing::SeededEntropy e(seed, 1);
        // With the clock at 1 ms the first six bytes, a big-endian 48-bit time, must be 0 0 0 0 0
        // 1. Trying 64 seeds shows that random bits never spill into the time, the version nibble
        // of byte 6 or the two variant bits of byte 8.
        const Uuid id = new_uuid_v7(e);
        EXPECT_EQ((std::array<std::uint8_t, 6>{id[0], id[1], id[2], id[3], id[4], id[5]}),
                  (std::array<std::uint8_t, 6>{0, 0, 0, 0, 0, 1}));
        EXPECT_EQ(id[6] >> 4, 7);
        EXPECT_EQ(id[8] >> 6, 2);
    }
    // Bits of the clock above 48 are dropped.
    testing::SeededEntropy e(1, (1ull << 48) + 0x0102030405ull);
    const Uuid id = new_uuid_v7(e);
    // Bit 48 has no place in the six time bytes, so what remains is 00 01 02 03 04 05.
    EXPECT_EQ(id[0], 0x00);
    EXPECT_EQ(id[1], 0x01);
    EXPECT_EQ(id[5], 0x05);
    OsEntropy os;
    // The bound lies in 2020 when counted in milliseconds; a clock counting seconds would fall far
    // below it.
    EXPECT_GT(os.now_unix_millis(), 1'600'000'000'000ull);
    // Two ids made within the same millisecond can differ only in their random bits.
    EXPECT_NE(new_uuid_v7(os), new_uuid_v7(os));
}

TEST(LookupByNameKey, SplitsLinesAndReplacesBadBytes) {
    NameKeyMap m;
    m["ho vinh hoa"] = "a\nb\n";
    // The explicit length covers x, FF, y, E1, 80 and z. FF becomes one U+FFFD, and the cut-off
    // sequence E1 80 becomes one as well, not two.
    m["bad"] = std::string("x\xFFy\xE1\x80z", 6);
    m["empty"] = "";
    // A trailing newline yields a final empty line, and an empty entry yields one empty line. An
    // empty vector therefore means that the key is absent.
    EXPECT_EQ(lookup_by_name_key(m, "ho vinh hoa"), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(lookup_by_name_key(m, "bad"), (std::vector<std::string>{"x\uFFFDy\uFFFDz"}));
    EXPECT_EQ(lookup_by_name_key(m, "empty"), (std::vector<std::string>{""}));
    // Lookup compares keys exactly and does no folding, so the capital H finds nothing.
    EXPECT_TRUE(lookup_by_name_key(m, "Ho vinh hoa").empty());
}

}  // namespace
}  // namespace velqa::tsb

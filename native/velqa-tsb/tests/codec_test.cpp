/*
 * Checks the byte-level readers and writers of the codec, from varints, fixed-width integers and
 * counts up to prefixed strings and the dictionary table built on them. Tests with fixed inputs
 * read bytes through a ByteReader or decode_dict_table and compare the value or the error.
 * Refusals are compared as TsbError values built with their message text, so rewording a message
 * in the library has to be matched here. The last test drops exact expectations: it damages sound
 * input at random and asks that the same readers finish and move forward.
 */
#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/text.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace velqa::tsb {
namespace {

TsbError bad(const char* m) { return TsbError::bad_schema(m); }

TEST(Varint, ReadsTheShortestFormAndRefusesTheRest) {
    struct Case {
        Bytes in;
        std::expected<std::uint64_t, TsbError> want;
    };
    // Nine 0xFF bytes carry 63 one bits, so a tenth byte has room for bit 63 alone. 0x01 completes
    // UINT64_MAX, 0x02 would need bit 64, 0x81 asks for an eleventh byte, and 0x00 adds nothing to
    // what nine bytes could say.
    Bytes nine_ff(9, 0xFF);
    auto with = [&](std::uint8_t last) {
        Bytes b = nine_ff;
        b.push_back(last);
        return b;
    };
    // Padding is an error, which keeps one encoding per value: 0x80 0x00 would decode to 0, and 0
    // already has the form 0x00.
    const Case cases[] = {
        {{0x00}, 0},
        {{0x7F}, 127},
        {{0x80, 0x01}, 128},
        {{0x80, 0x00}, std::unexpected(bad("varint mã hóa dư"))},
        {{0x80}, std::unexpected(bad("dữ liệu bị cắt cụt"))},
        {{}, std::unexpected(bad("dữ liệu bị cắt cụt"))},
        {with(0x01), UINT64_MAX},
        {with(0x02), std::unexpected(bad("varint tràn 64 bit"))},
        {with(0x81), std::unexpected(bad("varint tràn 64 bit"))},
        {with(0x00), std::unexpected(bad("varint mã hóa dư"))},
        {nine_ff, std::unexpected(bad("dữ liệu bị cắt cụt"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::hex(c.in));
        ByteReader r(c.in);
        EXPECT_EQ(r.read_varint_u64(), c.want);
    }
}

TEST(Varint, WritersRoundTripAtTheBoundaries) {
    // The values sit on both sides of a length change: 127 takes one byte and 128 two, 16383 takes
    // two and 16384 three, and 1 << 63 is the first to need a tenth byte.
    for (std::uint64_t v : {0ull, 1ull, 127ull, 128ull, 16383ull, 16384ull, (1ull << 63) - 1, 1ull << 63, ~0ull}) {
        Bytes out;
        write_varint_u64(out, v);
        ByteReader r(out);
        EXPECT_EQ(*r.read_varint_u64(), v);
        EXPECT_TRUE(r.at_end());
    }
    // Zigzag maps n >= 0 to 2n and n < 0 to -2n - 1, so -2 becomes 3. The two extremes land on the
    // top two unsigned values, which shows that the mapping does not overflow.
    const std::pair<std::int64_t, std::uint64_t> zz[] = {
        {0, 0}, {-1, 1}, {1, 2}, {-2, 3}, {2, 4}, {INT64_MAX, ~0ull - 1}, {INT64_MIN, ~0ull}};
    for (auto [n, u] : zz) {
        // Comparing with the plain varint of u pins the wire form; a round trip alone would accept
        // any mapping that undoes itself.
        Bytes out, want;
        write_zigzag_i64(out, n);
        write_varint_u64(want, u);
        EXPECT_EQ(out, want) << n;
        ByteReader r(out);
        EXPECT_EQ(*r.read_zigzag_i64(), n);
    }
}

TEST(Varint, U32RefusesWiderValues) {
    Bytes b;
    write_varint_u64(b, 0xFFFF'FFFFull);
    write_varint_u64(b, 0x1'0000'0000ull);
    ByteReader r(b);
    EXPECT_EQ(*r.read_varint_u32(), 0xFFFF'FFFFu);
    EXPECT_EQ(r.read_varint_u32().error(), bad("giá trị META tràn u32"));
}

TEST(FixedWidth, LittleEndianAndTruncation) {
    const Bytes b{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    ByteReader r(b);
    EXPECT_EQ(*r.read_u8(), 0x01);
    // The reads share one cursor and take the low byte first, so 02 03 gives 0x0302. 1 + 2 + 4
    // bytes use up all seven, and the next read has nothing left.
    EXPECT_EQ(*r.read_u16_le(), 0x0302);
    EXPECT_EQ(*r.read_u32_le(), 0x07060504u);
    EXPECT_EQ(r.read_u8().error(), bad("dữ liệu bị cắt cụt"));
    ByteReader r2(b);
    // A refused exact read must not move the cursor: after 8 of 7 bytes is turned down, the 7 can
    // still be read.
    EXPECT_EQ(r2.read_bytes_exact(8).error(), bad("dữ liệu bị cắt cụt"));
    EXPECT_EQ(r2.read_bytes_exact(7)->size(), 7u);
}

TEST(ReadCount, ChecksTheCountAgainstTheBytesLeft) {
    struct Case {
        std::uint64_t count, min_size;
        std::size_t tail;
        bool ok;
    };
    // A count passes when count * min_size fits in the tail: 2 * 6 needs 12 bytes, so 11 is
    // refused. With min_size 0 the bytes left give no bound, so 1 is refused even with 100 bytes
    // and only 0 passes. The ~0ull case covers a count far beyond the input.
    const Case cases[] = {
        {1, 6, 11, true},   {2, 6, 11, false},    {2, 6, 12, true}, {0, 0, 0, true},
        {1, 0, 100, false}, {~0ull, 1, 3, false}, {3, 1, 3, true},
    };
    for (const Case& c : cases) {
        Bytes b;
        write_varint_u64(b, c.count);
        b.resize(b.size() + c.tail, 0);
        ByteReader r(b);
        auto got = r.read_count(c.min_size);
        EXPECT_EQ(got.has_value(), c.ok) << c.count << "/" << c.min_size << "/" << c.tail;
        if (!c.ok) {
            EXPECT_EQ(got.error(), bad("số phần tử vượt dữ liệu còn lại"));
        }
    }
}

TEST(Text, OneMebibyteIsTheLimit) {
    Bytes b;
    write_varint_u64(b, kMaxTextBytes);
    b.resize(b.size() + kMaxTextBytes, 'a');
    ByteReader r(b);
    auto s = r.read_string();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->size(), kMaxTextBytes);

    Bytes over;
    write_varint_u64(over, kMaxTextBytes + 1);  // the bytes are missing: the limit is told first
    ByteReader r2(over);
    EXPECT_EQ(r2.read_string().error(), TsbError::limit("chuỗi > 1 MiB"));
}

TEST(Text, NormalisesAndChecksUtf8) {
    Bytes b;
    // The writer composes before it counts: the input is three bytes, but the prefix is 2, the
    // length of the composed C3 A9.
    write_nfc_string(b, "e\xCC\x81");  // e + U+0301
    EXPECT_EQ(b, (Bytes{2, 0xC3, 0xA9}));
    // Built by hand because the writer would compose it. It shows that the reader normalises as
    // well.
    Bytes decomposed{3, 'e', 0xCC, 0x81};
    ByteReader r(decomposed);
    EXPECT_EQ(*r.read_string(), "\xC3\xA9");

    // FF never occurs in UTF-8, C0 80 is an overlong NUL, ED A0 80 is a surrogate, and C3 lacks
    // its second byte. The prefixes match the bytes present, so the refusal comes from the UTF-8
    // check and not from truncation.
    const Bytes bad_utf8[] = {{1, 0xFF}, {2, 0xC0, 0x80}, {3, 0xED, 0xA0, 0x80}, {1, 0xC3}};
    for (const Bytes& x : bad_utf8) {
        ByteReader rr(x);
        EXPECT_EQ(rr.read_string().error(), bad("chuỗi không phải UTF-8")) << testing::hex(x);
    }
    Bytes short_text{5, 'a'};
    ByteReader rs(short_text);
    EXPECT_EQ(rs.read_string().error(), bad("dữ liệu bị cắt cụt"));
}

TEST(Text, BytesPrefixedHaveNoLimitOfTheirOwn) {
    Bytes b;
    // The payload is ten bytes over the text limit and is not UTF-8, so neither text rule may
    // apply to it.
    const Bytes payload(kMaxTextBytes + 10, 0xFF);
    write_bytes_prefixed(b, payload);
    ByteReader r(b);
    EXPECT_EQ(r.read_bytes_prefixed()->size(), payload.size());
    Bytes cut{3, 1};
    ByteReader r2(cut);
    EXPECT_EQ(r2.read_bytes_prefixed().error(), bad("dữ liệu bị cắt cụt"));
}

// Writes the count, then for each entry a varint id, a category byte and a prefixed text. The id
// is 64 bits wide so that a test can encode one that no u32 holds; nothing is checked here.
Bytes dict_payload(std::initializer_list<std::tuple<std::uint64_t, std::uint8_t, std::string>> entries) {
    Bytes b;
    write_varint_u64(b, entries.size());
    for (const auto& [id, cat, text] : entries) {
        write_varint_u64(b, id);
        write_u8(b, cat);
        write_nfc_string(b, text);
    }
    return b;
}

TEST(DictTable, DecodesEntriesAndFoldsTheirKeys) {
    DictTable d;
    ASSERT_TRUE(decode_dict_table(dict_payload({{7, 1, "Hồ Vinh Hoa"}, {3, 2, "ĐÀ NẴNG"}}), d));
    ASSERT_EQ(d.by_id.size(), 2u);
    EXPECT_EQ(d.by_id.at(7).search_key, "ho vinh hoa");
    // Đ has no canonical decomposition, so stripping combining marks alone would not turn it into
    // d.
    EXPECT_EQ(d.by_id.at(3).search_key, "da nang");
    EXPECT_EQ(d.by_value.at({1, "Hồ Vinh Hoa"}), 7u);
    // next_id follows the largest id, not the last one read: 7 comes before 3, and the result is
    // 8.
    EXPECT_EQ(d.next_id, 8u);
}

TEST(DictTable, RefusalsCarryTheirMessages) {
    struct Case {
        const char* name;
        Bytes payload;
        TsbError want;
    };
    Bytes trailing = dict_payload({{1, 0, "a"}});
    trailing.push_back(0);
    // The last u32 id is refused as a limit because no next id would be left. In "count", two
    // entries of at least three bytes (id, category, text length) need 6, and 3 remain. In "cut
    // before category", the three bytes left satisfy that minimum, but the id 0x85 0x80 0x01 uses
    // them all.
    const Case cases[] = {
        {"id 0", dict_payload({{0, 0, "x"}}), bad("dict_id không hợp lệ")},
        {"id above u32", dict_payload({{0x1'0000'0000ull, 0, "x"}}), bad("dict_id không hợp lệ")},
        {"last id", dict_payload({{0xFFFF'FFFFull, 0, "x"}}), TsbError::limit("legacy dictionary allocator exhausted")},
        {"same id", dict_payload({{4, 0, "x"}, {4, 0, "y"}}), bad("DICT trùng id hoặc giá trị")},
        {"same value", dict_payload({{4, 0, "x"}, {5, 0, "x"}}), bad("DICT trùng id hoặc giá trị")},
        {"trailing", trailing, bad("còn byte thừa")},
        {"count", Bytes{2, 1, 0, 0}, bad("số phần tử vượt dữ liệu còn lại")},
        {"cut before category", Bytes{1, 0x85, 0x80, 0x01}, bad("dữ liệu bị cắt cụt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DictTable d;
        auto r = decode_dict_table(c.payload, d);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.want);
    }
    // The same (category, text) under another category is a different value.
    DictTable d;
    EXPECT_TRUE(decode_dict_table(dict_payload({{4, 0, "x"}, {5, 1, "x"}}), d));
}

TEST(DictTable, SecondFrameRepeatingAnIdFails) {
    DictTable d;
    ASSERT_TRUE(decode_dict_table(dict_payload({{7, 0, "a"}}), d));
    // The table is kept between calls, so ids must be unique across frames and not just within
    // one.
    EXPECT_EQ(decode_dict_table(dict_payload({{7, 0, "b"}}), d).error(), bad("DICT trùng id hoặc giá trị"));
    EXPECT_EQ(d.by_id.size(), 1u);
}

// Seeded mutations of valid inputs: every reader ends in a value or an error, never a crash,
// and no allocation can exceed the input (checked under ASan in the sanitizer build).
TEST(CodecMutation, ReadersSurviveMutatedInput) {
    std::mt19937_64 rng(20261215);
    const Bytes seeds[] = {
        dict_payload({{7, 1, "Hồ Vinh Hoa"}, {3, 2, "ĐÀ NẴNG"}, {9, 0, "象棋"}}),
        Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x05, 'h', 'e', 'l', 'l', 'o'},
    };
    std::array<int, 2> tables{};  // refused, accepted
    for (int iter = 0; iter < 20000; ++iter) {
        Bytes b = seeds[iter % 2];
        const int flips = 1 + static_cast<int>(rng() % 4);
        // A truncation can empty the buffer, and the bit flip would then take a remainder by zero,
        // so the loop stops there.
        for (int k = 0; k < flips && !b.empty(); ++k) {
            switch (rng() % 3) {
                case 0: b[rng() % b.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
                case 1: b.resize(rng() % (b.size() + 1)); break;
                default:
                    b.insert(b.begin() + static_cast<long>(rng() % (b.size() + 1)), static_cast<std::uint8_t>(rng()));
                    break;
            }
        }
        DictTable d;
        ++tables[decode_dict_table(b, d).has_value()];
        ByteReader r(b);
        // A refused read ends the walk. A successful one must consume at least one byte, or this
        // loop might not end.
        while (!r.at_end()) {
            const std::size_t before = r.position();
            bool ok = true;
            switch (rng() % 5) {
                case 0: ok = r.read_varint_u64().has_value(); break;
                case 1: ok = r.read_string().has_value(); break;
                case 2: ok = r.read_count(1 + rng() % 6).has_value(); break;
                case 3: ok = r.read_bytes_prefixed().has_value(); break;
                default: ok = r.read_zigzag_i64().has_value(); break;
            }
            if (!ok) break;
            ASSERT_GT(r.position(), before);
        }
    }
    // Both outcomes must occur, or the run would have exercised only one side of the decoder.
    EXPECT_GT(tables[0], 0);
    EXPECT_GT(tables[1], 0);
}

}  // namespace
}  // namespace velqa::tsb

// Pages: the binary form with its key compression, both decoders' refusals with their exact
// messages, the JSON form of version-2 containers and the lower-case hex codec.
#include "velqa-tsb/page.hpp"
#include "velqa-tsb/segentry_json.hpp"

#include "velqa-base/json.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <random>

namespace velqa::tsb {
namespace {

// Entries go in as given, without sorting, so callers list keys in the ascending order the decoder
// requires.
Page leaf_of(std::initializer_list<std::pair<std::string_view, std::string_view>> kv) {
    Page p;
    for (auto [k, v] : kv) p.entries.push_back({key_of(k), PageValue::of_inline(key_of(v))});
    return p;
}

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(PageBinary, PrefixCompressedKeys) {
    const Page p = leaf_of({{"a", "1"}, {"ab", "2"}, {"b", "3"}});
    // After format 3, page type 0 and count 3, an entry is: bytes shared with the previous key,
    // suffix length, suffix, value tag, value length, value. "ab" after "a" is stored as 1 shared
    // byte and the suffix "b"; "b" shares nothing with "ab" and is written whole.
    const Bytes want = {3, 0, 3, 0, 1, 'a', 0, 1, '1', 1, 1, 'b', 0, 1, '2', 0, 1, 'b', 0, 1, '3'};
    EXPECT_EQ(encode_page(p), want);
    EXPECT_EQ(*decode_page(want), p);
    EXPECT_EQ(page_last_key(p), key_of("b"));
}

TEST(PageBinary, RoundTripOfEveryItemForm) {
    Page leaf = leaf_of({{"k1", "plain"}});
    PageValue refs = PageValue::of_inline(text_bytes(R"({"$tsb_blob":1})"));
    refs.holds_refs = true;
    leaf.entries.push_back({key_of("k2"), refs});
    leaf.entries.push_back({key_of("k3"), PageValue::of_large(70000, {SegEntry{9, 11, 5000, 70052, 70052, 0}})});
    EXPECT_EQ(*decode_page(encode_page(leaf)), leaf);
    Page inner;
    inner.children.push_back({key_of("m"), PageRef::of_stored({4, 10, 4224, 90, 300, 0})});
    inner.children.push_back({key_of("z"), PageRef::of_stored({5, 10, 4314, 95, 95, 0})});
    EXPECT_EQ(*decode_page(encode_page(inner)), inner);
    EXPECT_EQ(page_last_key(inner), key_of("z"));
    EXPECT_EQ(page_last_key(Page{}), std::nullopt);
}

// Builds the raw bytes by hand, so that counts and tags outside the accepted range can be made.
// Keys are the single bytes 0, 1, 2 and so on with nothing shared, hence ascending.
Bytes leaf_bytes(std::size_t count, std::uint8_t tag = 0) {
    Bytes b{3, 0};
    b.push_back(static_cast<std::uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        b.insert(b.end(), {0, 1, static_cast<std::uint8_t>(i)});
        b.push_back(tag);
        if (tag <= 1)
            b.insert(b.end(), {1, 'v'});
        else
            b.insert(b.end(), {0, 0});  // large: length 0, no chunks
    }
    return b;
}

TEST(PageBinary, RefusalsTable) {
    Bytes sixty_four = leaf_bytes(64);
    // The second key takes 1 byte from "a" and adds an empty suffix, which makes "a" again.
    Bytes dup = {3, 0, 2, 0, 1, 'a', 0, 0, 1, 0, 0, 0};
    Bytes trailing = leaf_bytes(1);
    trailing.push_back(0);
    struct Case {
        const char* name;
        Bytes in;
        TsbError want;
    };
    // Count 65 comes with all its entries, so the bytes do not run out first. Page type 2 is
    // refused as a type with one item, but as an invalid page with none. The length above 256 MiB
    // is a varint of seven bits per byte, lowest first: 0x81 gives 1, the three 0x80 give 0 and
    // 0x01 gives 2^28, together 268435457, one more than 256 MiB.
    const Case cases[] = {
        {"format byte only", {3}, TsbError::bad_schema("dữ liệu bị cắt cụt")},
        {"count 0", {3, 0, 0}, TsbError::bad_schema("invalid ordered page")},
        {"count 65", leaf_bytes(65), TsbError::bad_schema("page count")},
        {"count above bytes left", {3, 0, 5, 0}, TsbError::bad_schema("page count")},
        {"same key twice", dup, TsbError::bad_schema("invalid ordered page")},
        {"keys descending", {3, 0, 2, 0, 1, 'b', 0, 0, 0, 1, 'a', 0, 0}, TsbError::bad_schema("invalid ordered page")},
        {"shared above previous key", {3, 0, 1, 1, 1, 'a', 0, 0}, TsbError::bad_schema("khóa trang")},
        {"suffix above bytes left", {3, 0, 1, 0, 9, 'a'}, TsbError::bad_schema("khóa trang")},
        {"page type 2", {3, 2, 1, 0, 1, 'a', 0, 0}, TsbError::bad_schema("page type")},
        {"page type 2, count 0", {3, 2, 0}, TsbError::bad_schema("invalid ordered page")},
        {"value tag 4", leaf_bytes(1, 4), TsbError::bad_schema("page flags")},
        {"no value tag", {3, 0, 1, 0, 1, 'a'}, TsbError::bad_schema("dữ liệu bị cắt cụt")},
        {"inline length above bytes left", {3, 0, 1, 0, 1, 'a', 0, 5, 'x'}, TsbError::bad_schema("value length")},
        {"large length above 256 MiB",
         {3, 0, 1, 0, 1, 'a', 2, 0x81, 0x80, 0x80, 0x80, 0x01, 0},
         TsbError::limit("large value")},
        {"chunk count above bytes left", {3, 0, 1, 0, 1, 'a', 2, 5, 9}, TsbError::limit("large value")},
        {"child without kind byte", {3, 1, 1, 0, 1, 'a', 1}, TsbError::bad_schema("dữ liệu bị cắt cụt")},
        {"trailing byte", trailing, TsbError::bad_schema("page trailing bytes")},
    };
    for (const Case& k : cases) {
        auto r = decode_page(k.in);
        ASSERT_FALSE(r) << k.name;
        // The whole error is compared, not a prefix, so where an input breaks more than one rule
        // the order of the decoder's checks is pinned too.
        EXPECT_EQ(r.error(), k.want) << k.name;
    }
    auto ok = decode_page(sixty_four);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->entries.size(), 64u);
    // Tag 3 is accepted on reading and gives a large value, though tag 4 is refused.
    auto old_large = decode_page(leaf_bytes(1, 3));
    ASSERT_TRUE(old_large);
    EXPECT_EQ(old_large->entries[0].value, PageValue::of_large(0, {}));
}

std::string json_page(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string s = R"({"version":2,"entries":[)";
    for (std::size_t i = 0; i < entries.size(); ++i)
        s += fmt::format(R"({}["{}","{}"])", i ? "," : "", entries[i].first, entries[i].second);
    return s + R"(],"children":[]})";
}

TsbResult<Page> decode_text(std::string_view s) { return decode_page(text_bytes(s)); }

TEST(PageJson, Version2Pages) {
    // A value is JSON text, written as hex, inside the page's own JSON. The `$tsb_value` field is
    // what makes it large; without it the object stays an inline value, byte for byte.
    const std::string large = hex_encode_lower(text_bytes(R"({"$tsb_value":[],"length":"0"})"));
    const std::string not_large = hex_encode_lower(text_bytes(R"({"length":"0"})"));
    auto p = decode_text(json_page({{"61", large}, {"62", not_large}}));
    ASSERT_TRUE(p) << to_text(p.error());
    EXPECT_EQ(p->entries[0].key, key_of("a"));
    EXPECT_EQ(p->entries[0].value, PageValue::of_large(0, {}));
    EXPECT_EQ(p->entries[1].value, PageValue::of_inline(text_bytes(R"({"length":"0"})")));

    const std::string seg = R"({"seg_id":7,"kind":11,"offset":9000,"frame_len":60,"aux_a":60,"aux_b":0})";
    // The positional form of a large value: an array of chunk list and length, where the one chunk
    // is a one-element array around its segment entry. Spaces around it are allowed, and "+512"
    // reads as 512.
    const std::string arr = hex_encode_lower(text_bytes(" [[[" + seg + "]],\"+512\"] "));
    auto a = decode_text(json_page({{"61", arr}}));
    ASSERT_TRUE(a) << to_text(a.error());
    EXPECT_EQ(a->entries[0].value, PageValue::of_large(512, {SegEntry{7, 11, 9000, 60, 60, 0}}));

    // The page can be positional as well: version, entries, children. "6d" is the key "m", and the
    // child's reference is the segment entry itself.
    auto children = decode_text(R"([2,[],[["6d",)" + seg + "]]]");
    ASSERT_TRUE(children) << to_text(children.error());
    EXPECT_EQ(children->children.at(0).ref, PageRef::of_stored({7, 11, 9000, 60, 60, 0}));

    // The last length is 2^64, one above the largest 64-bit value. In the format string below,
    // doubled braces come out as single ones.
    for (const char* bad_len : {"-5", "+", "", "12a", "18446744073709551616"}) {
        const std::string v = hex_encode_lower(
            text_bytes(fmt::format(R"({{"$tsb_value":[],"length":"{}"}})", bad_len)));
        EXPECT_EQ(decode_text(json_page({{"61", v}})).error(), TsbError::bad_schema("large value length")) << bad_len;
    }
}

TEST(PageJson, RefusalsTable) {
    std::vector<std::pair<std::string, std::string>> many;
    // Keys run from "00" to "40" in ascending order, so the number of entries is the one thing
    // wrong.
    for (int i = 0; i < 65; ++i) many.emplace_back(fmt::format("{:02x}", i), "00");
    struct Case {
        const char* name;
        std::string in;
        TsbError want;
    };
    // The same 65 items are "page count" in the binary form and "invalid ordered page" here.
    // Column 23 in the last row is the colon after the second `version`, counting from 1.
    const Case cases[] = {
        {"65 entries", json_page(many), TsbError::bad_schema("invalid ordered page")},
        {"no items", json_page({}), TsbError::bad_schema("invalid ordered page")},
        {"version 3", R"({"version":3,"entries":[["61","00"]],"children":[]})", TsbError::bad_schema("page version")},
        {"upper-case hex", json_page({{"61", "0A"}}), TsbError::bad_schema("hex")},
        {"odd hex key", json_page({{"611", "00"}}), TsbError::bad_schema("hex length")},
        {"repeated field", R"({"version":2,"version":2,"entries":[],"children":[]})",
         TsbError::bad_schema("duplicate field `version` at line 1 column 23")},
    };
    for (const Case& k : cases) {
        auto r = decode_text(k.in);
        ASSERT_FALSE(r) << k.name;
        EXPECT_EQ(r.error(), k.want) << k.name;
    }
    // Empty input gets an end-of-input message from the JSON side, not the binary form's message
    // for truncated data.
    auto empty = decode_page({});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind, TsbErrorKind::BadSchema);
    EXPECT_NE(empty.error().message.find("EOF"), std::string::npos) << empty.error().message;
    auto missing = decode_text(R"({"version":2,"entries":[]})");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("missing field `children`"), std::string::npos);
    auto after = decode_text(json_page({{"61", "00"}}) + " x");
    ASSERT_FALSE(after);
    EXPECT_NE(after.error().message.find("trailing characters"), std::string::npos);
}

// Upper case is refused, not folded, so a byte string has one accepted spelling and decoding
// reverses encoding exactly.
TEST(Hex, LowerCaseOnly) {
    EXPECT_EQ(hex_decode("0A").error(), TsbError::bad_schema("hex"));
    EXPECT_EQ(hex_decode("0a1").error(), TsbError::bad_schema("hex length"));
    EXPECT_EQ(hex_decode("zz").error(), TsbError::bad_schema("hex"));
    EXPECT_EQ(*hex_decode(""), Bytes{});
    EXPECT_EQ(*hex_decode("00ff7a"), (Bytes{0, 255, 0x7a}));
    EXPECT_EQ(hex_encode_lower(Bytes{0, 255, 0x7a}), "00ff7a");
}

TEST(PageMutation, DecodersSurviveMutatedPages) {
    // The C++ standard fixes this engine's sequence, and using % instead of a distribution keeps
    // the draws the same across libraries.
    std::mt19937_64 rng(9110);
    Page leaf = leaf_of({{"a", "1"}, {"ab", "xyz"}, {"abc", ""}});
    leaf.entries.push_back({key_of("b"), PageValue::of_large(70000, {SegEntry{9, 11, 5000, 70052, 70052, 0}})});
    Page inner;
    inner.children.push_back({key_of("m"), PageRef::of_stored({4, 10, 4224, 90, 300, 0})});
    const std::string seg = R"({"seg_id":7,"kind":11,"offset":9000,"frame_len":60,"aux_a":60,"aux_b":0})";
    const std::vector<Bytes> seeds = {
        encode_page(leaf), encode_page(inner),
        text_bytes(json_page(
            {{"61", hex_encode_lower(text_bytes(R"({"$tsb_value":[{"$tsb_blob":)" + seg + R"(}],"length":"60"})"))}})),
        text_bytes(R"([2,[],[["6d",)" + seg + "]]]")};
    std::array<int, 2> pages{};  // refused, accepted
    for (int i = 0; i < 30000; ++i) {
        Bytes b = seeds[rng() % seeds.size()];
        // k starts at 0 to 3 and the loop includes 0, so at most four changes are made. The empty
        // check matters because a resize or an erase may leave nothing, and `% b.size()` would
        // then divide by zero.
        for (int k = static_cast<int>(rng() % 4); k >= 0 && !b.empty(); --k) {
            switch (rng() % 4) {
                case 0: b[rng() % b.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
                case 1: b[rng() % b.size()] = static_cast<std::uint8_t>(rng()); break;
                case 2: b.resize(rng() % (b.size() + 1)); break;
                default: b.erase(b.begin() + static_cast<long>(rng() % b.size()));
            }
        }
        ++pages[decode_page(b).has_value()];
        (void)hex_decode(text_of(b));
    }
    // Both counts must be above zero; otherwise the mutations would be exercising just one side of
    // the decoder.
    EXPECT_GT(pages[0], 0);
    EXPECT_GT(pages[1], 0);
}

}  // namespace
}  // namespace velqa::tsb

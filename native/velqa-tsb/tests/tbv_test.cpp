// TBV values: the byte forms the format fixes, every refusal with its message, and a
// round trip over generated values.
#include "velqa-tsb/tbv.hpp"

#include "velqa-base/json.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

namespace velqa::tsb {
namespace {

using velqa::base::Json;

// Puts the two prefix bytes 0xC5 0x01 before a hand-written body, so a case lists only the tag and
// what follows it. Cases about the prefix itself spell out their bytes instead.
Bytes blob(std::initializer_list<std::uint8_t> body) {
    Bytes b{0xC5, 0x01};
    b.insert(b.end(), body);
    return b;
}

// Builds `levels` arrays, each the sole element of the one around it: {7, 1} for every outer array
// and {7, 0} for the empty innermost one. For 3 levels the body is 7 1 7 1 7 0. Zero gives the
// same bytes as one, because the innermost array is added regardless.
Bytes nested_arrays(std::size_t levels) {
    Bytes b{0xC5, 0x01};
    for (std::size_t i = 0; i + 1 < levels; ++i) b.insert(b.end(), {7, 1});
    b.insert(b.end(), {7, 0});
    return b;
}

TEST(Tbv, DecodeRefusalsTable) {
    Bytes nan = blob({5});
    const std::uint64_t nan_bits = 0x7FF8000000000000ull;
    // Floats are stored low byte first, so the loop appends six zero bytes, then 0xF8 and 0x7F.
    // The infinity below is written out in the same order.
    for (int i = 0; i < 8; ++i) nan.push_back(static_cast<std::uint8_t>(nan_bits >> (8 * i)));
    Bytes inf = blob({5, 0, 0, 0, 0, 0, 0, 0xF0, 0x7F});
    struct Case {
        const char* name;
        Bytes in;
        TsbError want;
    };
    // Counts and lengths are checked against the bytes that are left, so a huge count is refused
    // as a limit, not as truncation: {7, 5, 0, 0, 0, 0} claims five elements with four bytes
    // remaining. The 128 MiB case encodes 1 + (0x40 << 21) = 134217729, one byte above the limit.
    const Case cases[] = {
        {"prefix alone", {0xC5, 0x01}, TsbError::bad_schema("dữ liệu bị cắt cụt")},
        {"byte after value", blob({0, 0}), TsbError::bad_schema("TBV thừa byte")},
        {"wrong version", {0xC5, 0x02, 0x00}, TsbError::bad_schema("không phải TBV")},
        {"one byte", {0xC5}, TsbError::bad_schema("không phải TBV")},
        {"array count above bytes left", blob({7, 5, 0, 0, 0, 0}), TsbError::limit("TBV mảng")},
        {"object count above bytes left", blob({8, 3, 0, 0}), TsbError::limit("TBV object")},
        {"NaN", nan, TsbError::bad_schema("TBV số thực")},
        {"infinity", inf, TsbError::bad_schema("TBV số thực")},
        {"short float", blob({5, 0, 0}), TsbError::bad_schema("dữ liệu bị cắt cụt")},
        {"string longer than input", blob({6, 4, 'a'}), TsbError::limit("TBV chuỗi")},
        {"string above 128 MiB", blob({6, 0x81, 0x80, 0x80, 0x40}), TsbError::limit("TBV chuỗi")},
        {"bad utf8", blob({6, 1, 0xFF}), TsbError::bad_schema("TBV utf8")},
        {"bad utf8 key", blob({8, 1, 1, 0xC0, 0}), TsbError::bad_schema("TBV utf8")},
        {"unknown tag", blob({9}), TsbError::bad_schema("TBV tag lạ")},
        {"truncated varint", blob({3, 0x80}), TsbError::bad_schema("dữ liệu bị cắt cụt")},
        {"130 levels", nested_arrays(130), TsbError::limit("TBV độ sâu")},
    };
    for (const Case& k : cases) {
        auto r = tbv_decode(k.in);
        ASSERT_FALSE(r) << k.name;
        EXPECT_EQ(r.error(), k.want) << k.name;
    }
    auto null = tbv_decode(blob({0}));
    ASSERT_TRUE(null);
    EXPECT_TRUE(null->is_null());
    // The boundary of the "130 levels" case above: with the outermost array at depth 0, the
    // innermost of 129 sits at depth 128, the deepest one accepted.
    EXPECT_TRUE(tbv_decode(nested_arrays(129)));
}

TEST(Tbv, WriterTagsAndMemberOrder) {
    // Tag 3 holds a zigzag varint, which maps -1 to 1 and 5 to 10. An unsigned value that fits in
    // int64 takes this tag too, so equal numbers have equal bytes whichever C++ type they came
    // from.
    EXPECT_EQ(*tbv_encode_blob(Json(-1)), blob({3, 1}));
    EXPECT_EQ(*tbv_encode_blob(Json(std::uint64_t{5})), blob({3, 10}));
    const std::uint64_t big = 9'223'372'036'854'775'808ull;
    // 2^63 is the first value that does not fit in int64 and so takes tag 4, a plain varint. Nine
    // 0x80 bytes carry 63 zero bits and the final 0x01 is bit 63.
    Bytes want = blob({4, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01});
    EXPECT_EQ(*tbv_encode_blob(Json(big)), want);
    EXPECT_EQ(*tbv_decode(want), Json(big));
    EXPECT_EQ(*tbv_encode_blob(Json(INT64_MAX)), *tbv_encode_blob(Json(static_cast<std::uint64_t>(INT64_MAX))));
    Json::Object o;
    o["b"] = Json(true);
    o["a"] = Json(nullptr);
    o["ab"] = Json(false);
    // Members come out in key order a, ab, b although they were assigned as b, a, ab. Each is a
    // key length, the key bytes and a value, with tag 0 for null, 1 for false and 2 for true.
    EXPECT_EQ(*tbv_encode_blob(Json(o)), blob({8, 3, 1, 'a', 0, 2, 'a', 'b', 1, 1, 'b', 2}));
    // A repeated key keeps the later value.
    EXPECT_EQ(*tbv_decode(blob({8, 2, 1, 'k', 1, 1, 'k', 2})), Json(Json::Object{{"k", Json(true)}}));
    // Texts are kept as they are: no normalisation.
    const std::string nfd = "e\xCC\x81";
    EXPECT_EQ(*tbv_decode(*tbv_encode_blob(Json(nfd))), Json(nfd));
}

TEST(Tbv, EncoderRefusesWhatTheReaderCannotRead) {
    Json deep = Json(Json::Array{});
    for (int i = 0; i < 128; ++i) deep = Json(Json::Array{deep});  // levels 0..128
    auto ok = tbv_encode_blob(deep);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(tbv_decode(*ok));
    // Objects count towards the depth like arrays, so this wrapper makes level 129 and the encoder
    // must refuse with the same error the decoder gives.
    Json deeper = Json(Json::Object{{"x", deep}});
    EXPECT_EQ(tbv_encode_blob(deeper).error(), TsbError::limit("TBV độ sâu"));
}

// Draws one value of a random kind. Beyond depth 4 the choice shrinks from nine kinds to seven,
// which leaves out arrays and objects, so the recursion ends at depth 5 at the latest.
Json random_value(std::mt19937_64& rng, int depth) {
    const int pick = static_cast<int>(rng() % (depth > 4 ? 7 : 9));
    switch (pick) {
        case 0: return Json(nullptr);
        case 1: return Json(rng() % 2 == 0);
        case 2: return Json(static_cast<std::int64_t>(rng()));
        case 3: return Json(static_cast<std::uint64_t>(rng()));
        case 4: {
            // The mantissa lies in -500000..499999 and the exponent in -40..39, so the result is
            // finite. NaN and infinity would not survive the round trip, since the decoder refuses
            // them.
            double d = std::ldexp(static_cast<double>(rng() % 1000000) - 500000.0, static_cast<int>(rng() % 80) - 40);
            return Json(d);
        }
        case 5:
        case 6: {
            static const char* pieces[] = {"a", "ab", "", "Tướng", "\"", "\n", "$tsb_", "炮"};
            std::string s;
            for (int i = static_cast<int>(rng() % 4); i > 0; --i) s += pieces[rng() % 8];
            return Json(s);
        }
        case 7: {
            Json::Array a;
            for (int i = static_cast<int>(rng() % 5); i > 0; --i) a.push_back(random_value(rng, depth + 1));
            return Json(std::move(a));
        }
        default: {
            Json::Object o;
            for (int i = static_cast<int>(rng() % 5); i > 0; --i)
                o[std::to_string(rng() % 50)] = random_value(rng, depth + 1);
            // Keys come from only 50 numbers, so a repeated one overwrites its member and the
            // object can end up smaller than the count drawn.
            return Json(std::move(o));
        }
    }
}

TEST(Tbv, RoundTripsGeneratedValues) {
    const std::uint64_t seed = 20261215;
    std::mt19937_64 rng(seed);
    for (int i = 0; i < 3000; ++i) {
        // All values come from one generator stream, so replaying value i means drawing the ones
        // before it from the same seed.
        const Json v = random_value(rng, 0);
        auto b = tbv_encode_blob(v);
        ASSERT_TRUE(b);
        auto back = tbv_decode(*b);
        ASSERT_TRUE(back) << "seed " << seed << " value " << i << ": " << to_text(back.error());
        ASSERT_EQ(*back, v) << "seed " << seed << " value " << i << ": " << velqa::base::write_json(v);
    }
}

TEST(TbvMutation, DecoderSurvivesMutatedBlobs) {
    std::mt19937_64 rng(9109);
    std::vector<Bytes> seeds;
    for (int i = 0; i < 32; ++i) seeds.push_back(*tbv_encode_blob(random_value(rng, 0)));
    std::array<int, 2> blobs{};  // refused, accepted
    for (int i = 0; i < 30000; ++i) {
        Bytes b = seeds[rng() % seeds.size()];
        // Counting down to and including zero gives one to four edits per blob. The empty check
        // comes first because a cut can leave nothing, and the other edits take a remainder by
        // b.size().
        for (int k = static_cast<int>(rng() % 4); k >= 0 && !b.empty(); --k) {
            switch (rng() % 4) {
                case 0: b[rng() % b.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
                case 1: b[rng() % b.size()] = static_cast<std::uint8_t>(rng()); break;
                case 2: b.resize(rng() % (b.size() + 1)); break;
                default: b.insert(b.begin() + static_cast<long>(rng() % b.size()), static_cast<std::uint8_t>(rng()));
            }
        }
        ++blobs[tbv_decode(b).has_value()];
    }
    // Both outcomes must occur; otherwise the edits would be exercising only the refusals or only
    // the accepting path.
    EXPECT_GT(blobs[0], 0);
    EXPECT_GT(blobs[1], 0);
}

}  // namespace
}  // namespace velqa::tsb

/*
 * Runs hkdf_sha256 against published vectors and against the limit on its output length. The size
 * of the output buffer says how many bytes to derive, so each test sizes the buffer before the
 * call.
 */
#include "velqa-base/hkdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velqa::base {
namespace {

// Turns pairs of hex digits into bytes, so "0b0c" gives 0x0b and 0x0c. An odd last digit is
// ignored.
std::vector<std::uint8_t> hex(std::string_view h) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

TEST(Hkdf, MeetsTheRfcTestVectors) {
    struct Case {
        const char* name;
        std::string ikm, salt, info, okm;
    };
    const Case cases[] = {
        {"case 1", std::string(44, '0').replace(0, 44, "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"), "000102030405060708090a0b0c",
         "f0f1f2f3f4f5f6f7f8f9",
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"case 3 (no salt, no info)", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "",
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const Case& c : cases) {
        const auto expected = hex(c.okm);
        // Filled with 0xEE so that bytes the call failed to write would show up in the comparison.
        std::vector<std::uint8_t> out(expected.size(), 0xEE);
        ASSERT_TRUE(hkdf_sha256(hex(c.ikm), hex(c.salt), hex(c.info), out)) << c.name;
        EXPECT_EQ(out, expected) << c.name;
    }
}

TEST(Hkdf, RefusesLengthsOutOfRangeAndZeroesTheOutput) {
    const std::vector<std::uint8_t> ikm(32, 7);
    // HKDF numbers its blocks with one byte and a SHA-256 block has 32 bytes, so 255 * 32 = 8160
    // is the longest output and 8161 must be refused.
    std::vector<std::uint8_t> too_long(255 * 32 + 1, 0xEE);
    EXPECT_FALSE(hkdf_sha256(ikm, {}, {}, too_long));
    EXPECT_EQ(too_long, std::vector<std::uint8_t>(too_long.size(), 0));
    std::vector<std::uint8_t> longest(255 * 32);
    EXPECT_TRUE(hkdf_sha256(ikm, {}, {}, longest));
}

}  // namespace
}  // namespace velqa::base

/*
 * Round-trips contents through the stored form, which is content, zero padding and an 8-byte
 * length trailer filling whole 4096-byte blocks, then damages a good encoding in one way per case
 * and expects a refusal.
 */
#include "velqa-content/stored_object.hpp"

#include <gtest/gtest.h>

namespace velqa::content {
namespace {

TEST(StoredObject, OneFormPerContent) {
    // The sizes sit on the block edges: 4088 + 8 fills one block, 4089 + 8 needs a second, and
    // 8184 + 8 fills two.
    for (const std::size_t n : {0u, 1u, 4088u, 4089u, 8184u, 10000u}) {
        std::vector<std::uint8_t> content(n);
        for (std::size_t i = 0; i < n; ++i) content[i] = static_cast<std::uint8_t>(i * 7 + 1);
        const auto stored = encode_opaque_v2(content);
        ASSERT_EQ(stored.size() % 4096, 0u) << n;
        ASSERT_EQ(stored.size(), opaque_v2_stored_size(n)) << n;
        // Padding must stay under one block. Empty content still takes a full block, since a
        // stored size of 0 would wrap this subtraction to a huge number.
        ASSERT_LT(stored.size() - n - 8, 4096u) << n;
        const auto back = decode_opaque_v2(stored);
        ASSERT_TRUE(back) << n;
        EXPECT_TRUE(std::equal(back->begin(), back->end(), content.begin(), content.end())) << n;
    }
    EXPECT_EQ(opaque_v2_stored_size(4088), 4096u);
    EXPECT_EQ(opaque_v2_stored_size(4089), 8192u);
}

TEST(StoredObject, RefusesWhatIsNotTheForm) {
    // The bytes are non-zero, so a length of 99 leaves 0xAB where padding must be zero.
    const std::vector<std::uint8_t> content(100, 0xAB);
    const auto good = encode_opaque_v2(content);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    auto padding = good;
    padding[200] = 1;
    auto too_long = good;
    too_long[4094] = 0x10;  // a length beyond the trailer
    auto shorter = good;
    shorter[4095] = 99;  // the content's last byte would count as padding
    auto extra_block = encode_opaque_v2(content);
    extra_block.insert(extra_block.begin() + 100, 4096, 0);  // a block more than needed
    const Case cases[] = {
        {"empty", {}},
        {"not whole blocks", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"padding not zero", padding},
        {"length past the trailer", too_long},
        {"extra block", extra_block},
        {"length one short", shorter},
    };
    for (const Case& c : cases) EXPECT_FALSE(decode_opaque_v2(c.bytes)) << c.name;
}

}  // namespace
}  // namespace velqa::content

#include "velqa-tsb/blake3_hash.hpp"
#include "grec_test_writer.hpp"

#include <gtest/gtest.h>

namespace velqa::tsb {
namespace {

std::string hex_of(const Blake3Digest& d) {
    static constexpr char k[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : d) {
        out += k[b >> 4];
        out += k[b & 0x0F];
    }
    return out;
}

// The processor's wide forms hash several 1 KiB chunks at once: lengths around one chunk, a
// few, and more than sixteen, fed whole and in uneven pieces, must all agree with b3sum.
TEST(Blake3Hash, AgreesWithB3sumAcrossChunkCounts) {
    if (!testing::have_tool("b3sum")) GTEST_SKIP() << "b3sum missing";
    for (const std::size_t size : {0uz, 1uz, 64uz, 1023uz, 1024uz, 1025uz, 2048uz, 3 * 1024uz + 5, 8 * 1024uz,
                                   16 * 1024uz + 1, 33 * 1024uz + 100, (1uz << 20) + 17}) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 251 + i / 1024) & 0xFF);
        const std::string want = testing::b3sum_hex(bytes);
        ASSERT_EQ(want.size(), 64u) << size;
        EXPECT_EQ(hex_of(blake3_digest({bytes})), want) << size;
        Blake3 pieces;
        for (std::size_t at = 0, step = 7; at < size; at += step, step = step * 3 % 5000 + 1)
            pieces.update(std::span<const std::uint8_t>(bytes).subspan(at, std::min(step, size - at)));
        EXPECT_EQ(hex_of(pieces.finalize()), want) << size;
    }
}

}  // namespace
}  // namespace velqa::tsb

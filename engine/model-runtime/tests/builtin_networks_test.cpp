/*
 * Checks that the built-in networks load and judge simple positions sensibly, and that
 * decompression refuses bad input. The bytes from builtin_network_bytes go straight to the two
 * loaders, and an error at any step ends the test with its message.
 */
#include <gtest/gtest.h>

#include <zstd.h>

#include "model-runtime/builtin_networks.hpp"
#include "model-runtime/evaluate.hpp"
#include "model-runtime/nnue.hpp"
#include "model-runtime/policy.hpp"
#include "test_support.hpp"

namespace modelrt {
namespace {

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& in) {
    std::vector<std::uint8_t> out(ZSTD_compressBound(in.size()));
    // The buffer starts at the worst-case size and shrinks to the length written, because the
    // tests take frame.size() as the exact end of the frame.
    out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3));
    return out;
}

TEST(BuiltinNetworks, LoadAndJudgeMaterialSensibly) {
    auto bytes = builtin_network_bytes();
    ASSERT_TRUE(bytes) << bytes.error();
    auto nnue = load_nnue_network(bytes->nnue);
    ASSERT_TRUE(nnue) << nnue.error();
    auto policy = load_policy_network(bytes->policy);
    ASSERT_TRUE(policy) << policy.error();

    // A trained evaluation: the start is near level for either side, a missing rook is not.
    const auto start = testing::mailbox_from_fen(testing::kStartFen);
    for (int side : {0, 1}) {
        auto v = evaluate_board_full(*nnue, start, side);
        ASSERT_TRUE(v) << v.error();
        EXPECT_LT(std::abs(*v), 100) << side;
    }
    const auto no_black_rook = testing::mailbox_from_fen("1nbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR");
    auto red = evaluate_board_full(*nnue, no_black_rook, 0);
    auto black = evaluate_board_full(*nnue, no_black_rook, 1);
    ASSERT_TRUE(red && black);
    EXPECT_GT(*red, 150);
    // Scores are from the mover's point of view, so the missing rook counts against Black when
    // Black is to move.
    EXPECT_LT(*black, -150);
}

TEST(BuiltinNetworks, DecompressionRefusesDamagedOrOversizedFrames) {
    const std::vector<std::uint8_t> content(5000, 7);
    const auto frame = compress(content);
    auto ok = decompress_network(frame.data(), frame.size(), content.size());
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(*ok, content);
    // The third argument limits the output: 5,000 bytes pass with 5,000 allowed and fail with
    // 4,999.
    EXPECT_FALSE(decompress_network(frame.data(), frame.size(), content.size() - 1));
    EXPECT_FALSE(decompress_network(frame.data(), frame.size() - 3, content.size()));
    EXPECT_FALSE(decompress_network(content.data(), content.size(), content.size()));
}

}  // namespace
}  // namespace modelrt

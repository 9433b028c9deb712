/*
 * Checks the policy network from its encoded bytes to the final move order. Most tests fill a flat
 * parameter vector at the offsets in policy_layout, pass it through encode_policy and
 * load_policy_network, and run policy_forward on it. With nearly all weights zero, the expected
 * scores can be worked out by hand. The remaining tests cover the loader's error texts, the input
 * planes and the sorting of moves by score. Each test builds its own network and buffers, so the
 * tests share no state and can run in any order.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model-runtime/nnue_writer.hpp"
#include "model-runtime/policy.hpp"
#include "test_support.hpp"

namespace modelrt {
namespace {

namespace L = policy_layout;

// Uses EXPECT rather than ASSERT because a fatal assertion can only be used in a function
// returning void. After a failed load the caller receives a default-constructed network and the
// test is already marked as failed.
PolicyNetwork load_ok(const std::vector<float>& params) {
    auto n = load_policy_network(encode_policy(params));
    EXPECT_TRUE(n) << (n ? "" : n.error());
    return n ? std::move(*n) : PolicyNetwork{};
}

// Turns success into the word "loaded", so accepted and rejected bytes can both be checked with
// one string comparison.
std::string policy_load_error(const std::vector<std::uint8_t>& bytes) {
    auto n = load_policy_network(bytes);
    return n ? std::string("loaded") : n.error();
}

std::vector<float> ones_input() { return std::vector<float>(kPolicyInputLen, 1.0f); }

TEST(Policy, LoadsAndDigestsTheFile) {
    const auto bytes = encode_policy(random_policy_params(5, 0.2f));
    // The file is an 8-byte tag followed by 4-byte floats: 8 + 4 * 56,954 = 227,824.
    ASSERT_EQ(bytes.size(), 227'824u);
    auto net = load_policy_network(bytes);
    ASSERT_TRUE(net) << net.error();
    EXPECT_EQ(net->convs.size(), 6u);
    // The last of the six convolutions has one output channel per destination square.
    EXPECT_EQ(net->convs[5].out_channels, 90u);
    EXPECT_EQ(net->schema, "global-attention-v1");
    EXPECT_EQ(net->tag, "TSPOL004");
    EXPECT_EQ(net->parameter_count, 56'954u);
    EXPECT_EQ(net->residual_blocks, 2u);

    // The digest agrees with the sha256sum tool.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("velqa-policy-" + std::to_string(::getpid()))).string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before sha256sum opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Stays empty if the tool cannot be run or prints fewer than 64 characters; the comparison
    // below then fails, since the computed digest is not empty.
    std::string hex;
    if (FILE* p = ::popen(("sha256sum '" + path + "'").c_str(), "r")) {
        // sha256sum prints the 64 hex digits first and the file name after them. The 65th byte
        // stays zero and ends the string.
        char buf[65] = {};
        if (std::fread(buf, 1, 64, p) == 64) hex = buf;
        ::pclose(p);
    }
    std::filesystem::remove(path);
    std::string ours;
    // Two digits per byte with a leading zero, so 0x0a becomes "0a" as in the tool's output.
    for (auto b : net->sha256) ours += fmt::format("{:02x}", b);
    EXPECT_EQ(ours, hex);
}

// The messages also fix the order of the checks: tag first, then length, then finiteness. Nine
// bytes with a wrong tag report only the schema, while the right tag with nothing after it reports
// the shape.
TEST(Policy, LoaderErrors) {
    const auto good = encode_policy(random_policy_params(5, 0.2f));
    // Applies one change to a fresh copy of the valid file, so each edited case has a single
    // defect and cannot affect the next.
    auto edit = [&](auto&& f) {
        auto b = good;
        f(b);
        return b;
    };
    // Parameter index i starts at byte 8 + 4 * i, after the tag; index 17 is at byte 76. memcpy is
    // used because the bytes are not a float array.
    auto set_param = [](std::vector<std::uint8_t>& b, std::size_t index, float v) {
        std::memcpy(b.data() + 8 + 4 * index, &v, 4);
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        {"empty", {}, "policy schema rejected"},
        {"seven bytes", {'T', 'S', 'P', 'O', 'L', '0', '0'}, "policy schema rejected"},
        {"other tag", edit([](auto& b) { b[7] = '3'; }), "policy schema rejected"},
        {"other tag, short", {'T', 'S', 'P', 'O', 'L', '0', '0', '5', 0}, "policy schema rejected"},
        {"one byte short", edit([](auto& b) { b.pop_back(); }), "policy schema/shape rejected"},
        {"one byte long", edit([](auto& b) { b.push_back(0); }), "policy schema/shape rejected"},
        {"tag only", {'T', 'S', 'P', 'O', 'L', '0', '0', '4'}, "policy schema/shape rejected"},
        {"last parameter NaN", edit([&](auto& b) { set_param(b, kPolicyParams - 1, std::nanf("")); }),
         "policy nonfinite weights"},
        {"embedding infinity",
         edit([&](auto& b) { set_param(b, L::kEmbedding + 17, -std::numeric_limits<float>::infinity()); }),
         "policy nonfinite weights"},
    };
    for (const Case& c : cases) EXPECT_EQ(policy_load_error(c.bytes), c.message) << c.name;
    // The largest finite value is a weight like any other.
    EXPECT_EQ(policy_load_error(edit([&](auto& b) { set_param(b, 0, std::numeric_limits<float>::max()); })), "loaded");
}

// The output starts at 5, so a forward pass that skipped an entry would be caught even though the
// expected score is zero.
TEST(Policy, ZeroWeightsScoreEveryPairZero) {
    const PolicyNetwork net = load_ok(std::vector<float>(kPolicyParams, 0.0f));
    std::vector<float> out(kPolicyOutputLen, 5.0f);
    ASSERT_TRUE(policy_forward(net, ones_input(), out));
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

// One output buffer goes through all three rejected calls and must still hold 5 everywhere, so the
// input has to be validated before anything is written. The last call shows that the same network
// and buffer work with valid input.
TEST(Policy, BadInputLeavesTheOutputUntouched) {
    const PolicyNetwork net = load_ok(random_policy_params(9, 0.1f));
    std::vector<float> out(kPolicyOutputLen, 5.0f);
    std::vector<float> short_input(kPolicyInputLen - 1, 0.0f);
    EXPECT_EQ(policy_forward(net, short_input, out).error(), "policy input shape/numerics rejected");
    auto inf = ones_input();
    inf[900] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(policy_forward(net, inf, out).error(), "policy input shape/numerics rejected");
    auto nan = ones_input();
    nan[0] = std::nanf("");
    EXPECT_EQ(policy_forward(net, nan, out).error(), "policy input shape/numerics rejected");
    for (float v : out) ASSERT_EQ(v, 5.0f);
    ASSERT_TRUE(policy_forward(net, ones_input(), out));
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

// With all weights zero only the head bias is left, so channel c yields c on every square. The
// score of a move is stored at from * 90 + to: origin 7 and destination 3 is entry 633 and must be
// 3. Origins are sampled in steps of 7.
TEST(Policy, ScoreOfAPairIsTheHeadChannelOfItsDestinationAtItsOrigin) {
    std::vector<float> p(kPolicyParams, 0.0f);
    for (std::size_t c = 0; c < 90; ++c) p[L::kHeadB + c] = float(c);
    const PolicyNetwork net = load_ok(p);
    std::vector<float> out(kPolicyOutputLen);
    ASSERT_TRUE(policy_forward(net, ones_input(), out));
    for (std::size_t from = 0; from < 90; from += 7)
        for (std::size_t to = 0; to < 90; ++to) ASSERT_EQ(out[from * 90 + to], float(to));
}

TEST(Policy, ConvolutionPadsOffBoardSquaresWithZero) {
    // conv0 output channel 0 reads only plane 18 (all ones) at one kernel offset: (0, 0) is
    // the square one row and one file back, (2, 2) the one a row and a file ahead; everything
    // after passes it through to the head.
    for (const std::size_t tap : {0u, 8u}) {
        std::vector<float> p(kPolicyParams, 0.0f);
        // Weights are ordered by output channel, then input plane, then the nine kernel cells.
        // Output 0 and plane 18 start at 162, so the two taps are entries 162 and 170.
        p[L::kConv0W + (0 * 19 + 18) * 9 + tap] = 1.0f;
        for (std::size_t c = 0; c < 32; ++c) p[L::kNorm3 + c] = 1.0f;           // norm3 gain
        for (std::size_t o = 0; o < 90; ++o) p[L::kHeadW + o * 32 + 0] = 1.0f;  // every head channel reads channel 0
        const PolicyNetwork net = load_ok(p);
        std::vector<float> out(kPolicyOutputLen);
        ASSERT_TRUE(policy_forward(net, ones_input(), out));
        for (std::size_t from = 0; from < 90; ++from) {
            // Tap 0 looks one row and one file back, so row 0 and file 0 read padding. Tap 8 looks
            // ahead, so row 9 and file 8 do. Square 0 is therefore outside for tap 0 and inside
            // for tap 8.
            const bool inside = tap == 0 ? from / 9 >= 1 && from % 9 >= 1 : from / 9 <= 8 && from % 9 <= 7;
            for (std::size_t to = 0; to < 90; to += 11) {
                // Inside, one nonzero channel out of 32 is normalised to about sqrt(31) = 5.57,
                // well above 1. Outside, all channels are equal, so the normalised value is
                // exactly 0.
                if (inside)
                    ASSERT_GT(out[from * 90 + to], 1.0f) << tap << " " << from;
                else
                    ASSERT_EQ(out[from * 90 + to], 0.0f) << tap << " " << from;
            }
        }
    }
}

TEST(Policy, AttentionWeighsTheValuesBySoftmaxOfScores) {
    // The embedding puts (+1, -1) on squares 0-29 and (-1, +1) on the rest; after norm 1
    // channel 0 is +-k. Keys and values of head 0 read that channel, the query is a constant
    // b, so square j gets the weight exp(+-b k / sqrt 8) and the value +-k.
    for (float b : {0.0f, 0.5f}) {
        std::vector<float> p(kPolicyParams, 0.0f);
        for (std::size_t s = 0; s < 90; ++s) {
            const float sign = s < 30 ? 1.0f : -1.0f;
            p[L::kEmbedding + s * 32 + 0] = sign;
            p[L::kEmbedding + s * 32 + 1] = -sign;
        }
        for (std::size_t c = 0; c < 32; ++c) p[L::kNorm1 + c] = 1.0f, p[L::kNorm3 + c] = 1.0f;
        // The attention input projection has 32 rows each for query, key and value, so rows 32 and
        // 64 below are the first key and value rows. Each head takes 8 dimensions, hence the sqrt
        // 8 in the expected weights.
        p[L::kAttnInB + 0] = b;               // query dimension 0 of head 0
        p[L::kAttnInW + 32 * 32 + 0] = 1.0f;  // key dimension 0 of head 0 reads channel 0
        p[L::kAttnInW + 64 * 32 + 0] = 1.0f;  // value dimension 0 of head 0 reads channel 0
        p[L::kAttnOutW + 2 * 32 + 0] = 1.0f;  // channel 2 gets head 0's first output
        for (std::size_t o = 0; o < 90; ++o) p[L::kHeadW + o * 32 + 2] = 1.0f;
        const PolicyNetwork net = load_ok(p);
        std::vector<float> out(kPolicyOutputLen);
        ASSERT_TRUE(policy_forward(net, ones_input(), out));

        // The channels are +1, -1 and thirty zeros: mean 0 and variance 2/32, which gives k of
        // about 4.
        const double k = 1.0 / std::sqrt(2.0 / 32.0 + 1e-5);
        const double wp = std::exp(b * k / std::sqrt(8.0)), wm = std::exp(-b * k / std::sqrt(8.0));
        // The weighted mean over 30 positive and 60 negative squares. For b = 0 all weights are
        // equal and m is -k/3, about -1.33; for b = 0.5 the weights are about 2.03 and 0.49 and m
        // is about 1.38.
        const double m = k * (30.0 * wp - 60.0 * wm) / (30.0 * wp + 60.0 * wm);
        // Expected channel 2 after the last normalisation. The residual path keeps the raw
        // embedding, so the channels are sign, -sign, m and 29 zeros. Swapping the sign only swaps
        // two terms of the variance, so all origins expect the same score.
        auto u2 = [&](double sign) {
            const double mu = m / 32.0;
            const double var = ((sign - mu) * (sign - mu) + (-sign - mu) * (-sign - mu) + (m - mu) * (m - mu) +
                                29 * mu * mu) /
                               32.0;
            return (m - mu) / std::sqrt(var + 1e-5);
        };
        for (std::size_t from = 0; from < 90; ++from)
            for (std::size_t to = 0; to < 90; to += 13)
                ASSERT_NEAR(out[from * 90 + to], u2(from < 30 ? 1.0 : -1.0), 1e-4) << "b " << b << " square " << from;
    }
}

// The weights are finite and pass the loader, but 32 products of the largest float overflow when
// summed. Unlike rejected input, which leaves the buffer alone, this failure must clear the 5s
// already in it.
TEST(Policy, NonFiniteScoresZeroTheOutput) {
    std::vector<float> p(kPolicyParams, 0.0f);
    for (std::size_t c = 0; c < 32; ++c) p[L::kNorm3 + 32 + c] = 1.0f;  // norm3 shift: u = 1 everywhere
    for (std::size_t i = 0; i < 90 * 32; ++i) p[L::kHeadW + i] = std::numeric_limits<float>::max();
    const PolicyNetwork net = load_ok(p);
    std::vector<float> out(kPolicyOutputLen, 5.0f);
    EXPECT_EQ(policy_forward(net, ones_input(), out).error(), "policy output nonfinite");
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

// Higher scores come first and equal scores are ordered by ascending move index. The first call
// has only ties and so sorts by index; in the second, 13 and 4000 tie at 2.0 and 13 stays ahead.
// Index 8099 is 89 * 90 + 89, the last entry of the table.
TEST(Policy, RootOrder) {
    std::vector<float> scores(kPolicyOutputLen, 0.0f);
    std::vector<std::uint16_t> moves = {900, 12, 4000, 13, 8099};
    order_moves_by_policy(scores, moves);
    EXPECT_EQ(moves, (std::vector<std::uint16_t>{12, 13, 900, 4000, 8099}));
    scores[4000] = 2.0f;
    scores[13] = 2.0f;
    scores[900] = -0.0f;  // below +0 in the total order
    scores[8099] = std::numeric_limits<float>::infinity();
    scores[12] = std::nanf("");  // a positive NaN is above every number
    order_moves_by_policy(scores, moves);
    EXPECT_EQ(moves, (std::vector<std::uint16_t>{12, 8099, 13, 4000, 900}));
}

TEST(Policy, InputPlanes) {
    const auto board = testing::mailbox_from_fen(testing::kStartFen);
    const std::vector<std::uint64_t> history = {11, 22, 11, 22, 11};
    PolicyPosition pos{board, 1, 60, history, 0, 11, true};
    // Starts at -1 so that a cell the builder does not write shows up, either in a direct check or
    // in the piece total below.
    std::vector<float> in(kPolicyInputLen, -1.0f);
    build_policy_input(pos, 19, in);
    EXPECT_EQ(in[0 * 90 + 85], 1.0f);  // Red general on e0 (engine row 9)
    EXPECT_EQ(in[7 * 90 + 4], 1.0f);   // Black general on e9 (engine row 0)
    EXPECT_EQ(in[7 * 90 + 85], 0.0f);
    EXPECT_EQ(in[14 * 90 + 3], 0.0f);  // Black to move
    // A clock of 60 gives 0.5, and the clock of 500 further down gives 1.0, so the plane's value
    // is capped.
    EXPECT_FLOAT_EQ(in[15 * 90 + 50], 0.5f);
    EXPECT_EQ(in[16 * 90], 1.0f);  // three occurrences, capped
    EXPECT_EQ(in[17 * 90 + 89], 1.0f);
    EXPECT_EQ(in[18 * 90 + 44], 1.0f);
    // The 14 piece planes hold a single 1 for each of the 32 pieces of the start position.
    float total = 0;
    for (std::size_t i = 0; i < 14 * 90; ++i) total += in[i];
    EXPECT_EQ(total, 32.0f);

    struct Rep {
        std::size_t barrier;
        float value;
    };
    // Only history entries from the barrier onward count. Key 11 is at indices 0, 2 and 4, so
    // barrier 1 leaves two occurrences, barrier 4 leaves one and barrier 5 leaves none.
    for (Rep r : {Rep{1, 2.0f / 3.0f}, Rep{4, 1.0f / 3.0f}, Rep{5, 0.0f}}) {
        pos.null_barrier = r.barrier;
        build_policy_input(pos, 19, in);
        EXPECT_FLOAT_EQ(in[16 * 90 + 7], r.value) << r.barrier;
    }
    pos.halfmove_clock = 500;
    pos.side_to_move = 0;
    pos.in_check = false;
    build_policy_input(pos, 19, in);
    EXPECT_EQ(in[15 * 90], 1.0f);
    EXPECT_EQ(in[14 * 90], 1.0f);
    EXPECT_EQ(in[17 * 90], 0.0f);
}

// The buffer has its full length, so the plane count of 18 is the only thing wrong. The death
// check runs the call in a child process and looks for "planes" in its error output.
TEST(PolicyDeathTest, OtherPlaneCountsAreFatal) {
    const auto board = testing::mailbox_from_fen(testing::kStartFen);
    const std::vector<std::uint64_t> history = {1};
    PolicyPosition pos{board, 0, 0, history, 0, 1, false};
    std::vector<float> in(kPolicyInputLen);
    EXPECT_DEATH(build_policy_input(pos, 18, in), "planes");
}

}  // namespace
}  // namespace modelrt

/*
 * Checks the pieces of the evaluation one by one and then as a whole. Fixed inputs with results
 * worked out by hand pin down the choice of layer stack, the activations, the feature transform
 * and the material score. Random inputs then go through the plain form and each vector path the
 * machine supports, and the results have to match bit for bit. The plain form is the reference
 * there, so it relies on the hand-worked cases being right.
 */
#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "model-runtime/evaluate.hpp"
#include "model-runtime/nnue.hpp"
#include "model-runtime/simd.hpp"
#include "test_support.hpp"

namespace modelrt {
namespace {

using testing::kStartFen;
using testing::mailbox_from_fen;
using testing::test_network;

// Empty on a machine without AVX2; a test that loops over this list alone then passes without
// comparing anything.
std::vector<SimdPath> vector_paths() {
    std::vector<SimdPath> p;
    for (SimdPath v : {SimdPath::Avx2, SimdPath::AvxVnni})
        if (simd_supported(v)) p.push_back(v);
    return p;
}

TEST(NnueEval, LayerStackChoice) {
    struct Case {
        int a, b, minors_us, minors_them, stack;
    };
    // In these cases unequal a and b give stacks 12 to 15 whatever the minor counts are, while for
    // equal ones the minors decide: 1 and 1 give 6 with minors 3 against 1, but 7 with 2 against
    // 2.
    const Case cases[] = {
        {0, 0, 0, 0, 1},  {0, 0, 2, 1, 0},  {1, 1, 3, 1, 6},  {1, 1, 2, 2, 7},  {2, 2, 4, 4, 11}, {2, 2, 1, 2, 8},
        {2, 1, 0, 0, 12}, {1, 2, 4, 4, 13}, {1, 0, 0, 0, 14}, {2, 0, 0, 0, 14}, {0, 1, 0, 0, 15}, {0, 2, 3, 3, 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_layer_stack(c.a, c.b, c.minors_us, c.minors_them), c.stack)
            << c.a << " " << c.b << " " << c.minors_us << " " << c.minors_them;
}

TEST(NnueEval, Activations) {
    std::int32_t v[32] = {-1, 0, 127, 128, 1 << 14, -(1 << 20), 4096, 1 << 30, 181 * 128};
    const auto a = activate_layer(v, 7);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[32], 0);  // -1 >> 7 is -1: clipped to 0
    EXPECT_EQ(a[2], 0);
    EXPECT_EQ(a[32 + 3], 1);
    EXPECT_EQ(a[32 + 4], 127);
    EXPECT_EQ(a[5], 127);  // squares are taken in 64 bits
    EXPECT_EQ(a[32 + 5], 0);
    EXPECT_EQ(a[6], 8);  // 4096^2 >> 21
    EXPECT_EQ(a[7], 127);
    EXPECT_EQ(a[32 + 8], 127);
    // 23,168 squared is 536,756,224, which shifted by 21 is 255, so the cap of 127 applies.
    EXPECT_EQ(a[8], std::min<std::int64_t>((std::int64_t(181 * 128) * (181 * 128)) >> 21, 127));
    const auto b = activate_layer(v, 6);
    // Shift 6 changes both halves: 127 >> 6 is 1 where 127 >> 7 was 0, and squares are shifted by
    // 2 * 6 + 7 = 19 instead of 21.
    EXPECT_EQ(b[32 + 2], 1);
    EXPECT_EQ(b[6], 32);  // 4096^2 >> 19
}

TEST(NnueEval, FeatureTransformClipsThenMultiplies) {
    alignas(32) std::int16_t us[1024] = {}, them[1024] = {};
    // Two lanes at the clip limit give the largest output: 255 * 255 = 65,025, and 65,025 >> 9 is
    // 127, exactly the top of the range the dense layers accept.
    us[0] = 255, us[512] = 255;
    us[1] = 300, us[513] = 1000;
    us[2] = -5, us[514] = 255;
    us[3] = 32, us[515] = 32;  // 1024 >> 9
    // The second perspective fills the upper half of the output: lanes 511 and 1023 make output
    // 1023, 32,640 >> 9 = 63.
    them[511] = 255, them[1023] = 128;
    for (SimdPath path : {SimdPath::Scalar, SimdPath::Avx2, SimdPath::AvxVnni}) {
        if (!simd_supported(path)) continue;
        std::uint8_t out[1024];
        transform_features(path, us, them, out);
        EXPECT_EQ(out[0], 127);
        EXPECT_EQ(out[1], 127);
        EXPECT_EQ(out[2], 0);
        EXPECT_EQ(out[3], 2);
        EXPECT_EQ(out[512 + 511], (255 * 128) >> 9);
        EXPECT_EQ(out[600], 0);
    }
}

TEST(NnueEval, MaterialFallback) {
    const auto start = mailbox_from_fen(kStartFen);
    // Material is level, which leaves the 3 points given to the side to move.
    EXPECT_EQ(material_evaluation(start, 0), 3);
    EXPECT_EQ(material_evaluation(start, 1), 3);
    // Red: rook on the a-file in Black's half (312 - 1 + 5), soldier two rows from Black's back rank (34 + 34).
    const auto m = mailbox_from_fen("4k4/9/4P4/R8/9/9/9/9/9/4K4");
    EXPECT_EQ(material_evaluation(m, 0), 316 + 68 + 3);
    // The material changes sign with the side but the 3 goes to the mover either way: -384 + 3 =
    // -381.
    EXPECT_EQ(material_evaluation(m, 1), -(316 + 68) + 3);
    // Black horse on the e-file, cannon on the a-file.
    const auto n = mailbox_from_fen("4k4/9/9/9/9/9/c3n4/9/9/4K4");
    EXPECT_EQ(material_evaluation(n, 1), 172 + 3 + 185 - 3 + 3);
}

TEST(NnueSimd, VectorPathsEqualThePlainPath) {
    const NnueNetwork& net = *test_network();
    std::mt19937_64 rng(99);
    for (SimdPath path : vector_paths()) {
        for (int round = 0; round < 200; ++round) {
            alignas(32) std::int16_t src[1024], a[1024], b[1024];
            // Lanes take any 16-bit value, so many sums leave the range and both forms have to
            // wrap alike.
            for (auto& v : src) v = std::int16_t(rng());
            const std::int8_t* add[8];
            const std::int8_t* sub[8];
            // 0 to 8 rows each way, so a call with no rows to add or subtract is covered too.
            const std::size_t na = rng() % 9, ns = rng() % 9;
            for (std::size_t i = 0; i < na; ++i)
                add[i] = net.relation_weights.data() + (rng() % kRelationFeatures) * 1024;
            for (std::size_t i = 0; i < ns; ++i)
                sub[i] = net.position_weights.data() + (rng() % kPositionFeatures) * 1024;
            acc_update(SimdPath::Scalar, a, src, add, na, sub, ns);
            acc_update(path, b, src, add, na, sub, ns);
            ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << round;

            std::uint8_t ta[1024], tb[1024];
            transform_features(SimdPath::Scalar, src, a, ta);
            transform_features(path, src, a, tb);
            ASSERT_EQ(0, std::memcmp(ta, tb, sizeof ta)) << round;

            const LayerStack& ls = net.layer_stacks[round % 16];
            std::uint8_t in[1024];
            for (auto& v : in) v = std::uint8_t(rng() % 128);
            // Every fourth round puts all inputs at their upper limit, where the sums get as large
            // as the weights allow.
            if (round % 4 == 0) std::fill(std::begin(in), std::end(in), 127);
            // fc2 is left out because its single output is not a multiple of 4, as the packed form
            // requires; dot_row is tested on it below.
            for (const FcLayer* layer : {&ls.fc0, &ls.fc1}) {
                std::int32_t plain[32], scalar[32], vec[32];
                affine_forward(*layer, std::span(in, layer->inputs), plain);
                affine_packed(SimdPath::Scalar, *layer, in, scalar);
                affine_packed(path, *layer, in, vec);
                ASSERT_EQ(0, std::memcmp(plain, scalar, sizeof plain)) << round;
                ASSERT_EQ(0, std::memcmp(plain, vec, sizeof plain)) << round;
            }

            std::int32_t pu[16], pt[16];
            for (int k = 0; k < 16; ++k) pu[k] = std::int32_t(rng()), pt[k] = std::int32_t(rng() >> 40);
            const int stack = round % 16;
            // Runs the whole chain twice, plain layers on the plain path against packed layers on
            // the vector path, so a mismatch between the steps shows up as well.
            EXPECT_EQ(forward_pass(net, src, a, pu, pt, stack, FcMode::Plain, SimdPath::Scalar),
                      forward_pass(net, src, a, pu, pt, stack, FcMode::Packed, path));
        }
    }
}

// The activations, fc2's single row and the PSQT sums on every path against the plain
// forms, with values around the points where the squared activation reaches 127.
TEST(NnueSimd, ActivationsRowsAndPsqtEqualThePlainForms) {
    const NnueNetwork& net = *test_network();
    // With shift 6 the squared half reaches 127 at 8160 (8159 gives 126), with shift 7 at 16320
    // (16319 gives 126). 46340 is the last value whose square fits a signed 32-bit integer; 46341
    // squared is 2,147,488,281 and needs the 64-bit square.
    const std::int32_t edges[] = {
        0,      -1,      1,       63,        64,        127,           128,        8159,     8160,     8191,    8192,
        8193,   -8192,   16319,   16320,     16383,     16384,         16385,      -16384,   -16385,   46340,   46341,
        -46341, 1 << 20, 1 << 30, INT32_MAX, INT32_MIN, INT32_MIN + 1, -(1 << 30), 127 << 6, 128 << 6, 127 << 7};
    std::mt19937_64 rng(5);
    std::vector<SimdPath> paths = vector_paths();
    paths.push_back(SimdPath::Scalar);
    for (SimdPath path : paths) {
        for (int round = 0; round < 300; ++round) {
            std::int32_t v[32];
            for (int i = 0; i < 32; ++i) {
                // The 32 edge values fill round 0 exactly, one for each input.
                if (round == 0)
                    v[i] = edges[i % std::size(edges)];
                else
                    v[i] = std::int32_t(rng()) >> (rng() % 32);  // every magnitude
            }
            for (int shift : {6, 7}) {
                std::uint8_t out[64];
                activate(path, v, shift, out);
                const auto want = activate_layer(v, shift);
                ASSERT_EQ(0, std::memcmp(out, want.data(), 64)) << "round " << round << " shift " << shift;
            }

            const FcLayer& fc2 = net.layer_stacks[round % 16].fc2;
            std::uint8_t in[kFc2Inputs];
            for (auto& x : in) x = std::uint8_t(round % 5 == 0 ? 127 : rng() % 128);
            std::int32_t plain = 0;
            affine_forward(fc2, in, &plain);
            ASSERT_EQ(dot_row(path, fc2.biases[0], fc2.weights.data(), in, kFc2Inputs), plain) << round;

            std::int32_t src[16], got[16];
            // The expected sums are unsigned because they may wrap, which is defined for unsigned
            // integers but not for signed ones; they are converted back for the comparison.
            std::uint32_t want[16];
            for (int k = 0; k < 16; ++k) src[k] = std::int32_t(rng()), want[k] = std::uint32_t(src[k]);
            const std::int32_t* add[6];
            const std::int32_t* sub[6];
            const std::size_t na = rng() % 7, ns = rng() % 7;
            for (std::size_t i = 0; i < na; ++i) {
                add[i] = net.relation_psqt.data() + (rng() % kRelationFeatures) * 16;
                for (int k = 0; k < 16; ++k) want[k] += std::uint32_t(add[i][k]);
            }
            for (std::size_t i = 0; i < ns; ++i) {
                sub[i] = net.position_psqt.data() + (rng() % kPositionFeatures) * 16;
                for (int k = 0; k < 16; ++k) want[k] -= std::uint32_t(sub[i][k]);
            }
            psqt_update(path, got, src, add, na, sub, ns);
            for (int k = 0; k < 16; ++k) ASSERT_EQ(got[k], std::int32_t(want[k])) << round;
        }
    }
}

TEST(NnueEval, FullEvaluationIsSymmetricInColour) {
    const NnueNetwork& net = *test_network();
    // The start position seen by either side is the same picture.
    auto red = evaluate_board_full(net, mailbox_from_fen(kStartFen), 0);
    auto black = evaluate_board_full(net, mailbox_from_fen(kStartFen), 1);
    ASSERT_TRUE(red && black);
    EXPECT_EQ(*red, *black);
    EXPECT_EQ(evaluate_board_full(net, mailbox_from_fen("9/9/9/9/9/9/9/9/9/4K4"), 0).error(),
              "invalid NNUE piece counts");
}

}  // namespace
}  // namespace modelrt

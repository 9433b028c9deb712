/*
 * Scores a position for the side to move, either through the quantised network or by plain
 * material counting. evaluate_board_full extracts both perspectives' features, picks one of 16
 * layer stacks from the piece counts and hands everything to forward_pass, which incremental
 * callers can also use with their own accumulators. The stack chosen selects both the layer
 * weights and the PSQT column, so the two must come from the same index.
 */
#include "model-runtime/evaluate.hpp"

#include <algorithm>
#include <cmath>

#include "model-runtime/features.hpp"
#include "model-runtime/nnue.hpp"

namespace modelrt {

// Equal rook counts use stacks 0 to 11, four for each count, which holds only while a side has at
// most two rooks. One rook each with minors 2 and 2 gives 4 + 2 + 1 = 7. Stack 15 takes what is
// left: no rook against at least one.
int choose_layer_stack(int a, int b, int minors_us, int minors_them) noexcept {
    if (a == b) return 4 * a + (minors_us + minors_them > 3 ? 2 : 0) + (minors_us == minors_them ? 1 : 0);
    if (a == 2 && b == 1) return 12;
    if (a == 1 && b == 2) return 13;
    if (a > 0 && b == 0) return 14;
    return 15;
}

void affine_forward(const FcLayer& layer, std::span<const std::uint8_t> input, std::int32_t* out) noexcept {
    const std::size_t n = std::min<std::size_t>(layer.inputs, input.size());
    for (std::size_t o = 0; o < layer.outputs; ++o) {
        // Summing in unsigned makes overflow wrap instead of being undefined.
        std::uint32_t s = std::uint32_t(layer.biases[o]);
        // Rows are layer.inputs apart even when a shorter input cuts the sum to n terms.
        const std::int8_t* w = layer.weights.data() + o * layer.inputs;
        for (std::size_t i = 0; i < n; ++i) s += std::uint32_t(std::int32_t(w[i]) * input[i]);
        out[o] = std::int32_t(s);
    }
}

std::array<std::uint8_t, 64> activate_layer(const std::int32_t* values, int shift) noexcept {
    std::array<std::uint8_t, 64> out{};
    for (int i = 0; i < 32; ++i) {
        // Squared in 64 bits, since the product can exceed 32. With shift 7, x = 8192 gives 2^26
        // >> 21 = 32 here and 8192 >> 7 = 64 below; x = -8192 gives 32 and 0.
        const std::int64_t x = values[i];
        out[i] = std::uint8_t(std::min<std::int64_t>((x * x) >> (2 * shift + 7), 127));
        out[32 + i] = std::uint8_t(std::clamp<std::int32_t>(values[i] >> shift, 0, 127));
    }
    return out;
}

std::int32_t forward_pass(const NnueNetwork& net, const std::int16_t* acc_us, const std::int16_t* acc_them,
                          const std::int32_t* psqt_us, const std::int32_t* psqt_them, int stack, FcMode mode,
                          SimdPath path) noexcept {
    const LayerStack& ls = net.layer_stacks[stack];
    alignas(32) std::uint8_t ft[kHalfDims];
    transform_features(path, acc_us, acc_them, ft, net.active_pairs);

    alignas(32) std::int32_t z0[kFc0Outputs];
    alignas(32) std::int32_t z1[kFc1Outputs];
    // Transformed features past the active pairs of each half are 0.
    if (mode == FcMode::Packed)
        affine_packed(path, ls.fc0, ft, z0, kHalfDims / 2, net.active_pairs);
    else
        affine_forward(ls.fc0, ft, z0);
    // fc2 reads a0 followed by a1.
    alignas(32) std::uint8_t in2[kFc2Inputs];
    std::int32_t z2 = 0;
    if (mode == FcMode::Packed) {
        activate(path, z0, 7, in2);
        affine_packed(path, ls.fc1, in2, z1);
        activate(path, z1, 6, in2 + 64);
        z2 = dot_row(path, ls.fc2.biases[0], ls.fc2.weights.data(), in2, kFc2Inputs);
    } else {
        const std::array<std::uint8_t, 64> a0 = activate_layer(z0, 7);
        affine_forward(ls.fc1, a0, z1);
        const std::array<std::uint8_t, 64> a1 = activate_layer(z1, 6);
        std::copy(a0.begin(), a0.end(), in2);
        std::copy(a1.begin(), a1.end(), in2 + 64);
        affine_forward(ls.fc2, in2, &z2);
    }

    // Outputs 30 and 31 of the first layer also bypass the later layers: their difference is added
    // straight to the result, wrapping like the layer sums.
    const std::int32_t v = std::int32_t(std::uint32_t(z2) + std::uint32_t(z0[30]) - std::uint32_t(z0[31]));
    // Both divisions truncate toward zero, so their order matters. v = 16384 gives 9600 / 16 =
    // 600; a PSQT difference of 3200 adds 100; 700 * 100 / 419 rounds to 167.
    const std::int64_t positional = (std::int64_t(v) * 9600 / 16384) / 16;
    const std::int64_t material = (std::int64_t(psqt_us[stack]) - std::int64_t(psqt_them[stack])) / 32;
    return std::int32_t(std::round(double(positional + material) * 100.0 / 419.0));
}

std::expected<std::int32_t, std::string> evaluate_board_full(const NnueNetwork& net,
                                                             std::span<const std::uint8_t, kSquares> board,
                                                             int side_to_move) noexcept {
    auto f = extract_features(net, board, side_to_move);
    if (!f) return std::unexpected(f.error());
    const auto& cu = f->counts[f->us.colour];
    const auto& ct = f->counts[f->them.colour];
    const int stack = choose_layer_stack(cu[kRook], ct[kRook], cu[kCannon] + cu[kHorse], ct[kCannon] + ct[kHorse]);
    return forward_pass(net, f->us.acc.data(), f->them.acc.data(), f->us.psqt.data(), f->them.psqt.data(), stack,
                        FcMode::Plain, SimdPath::Scalar);
}

// Works on raw engine codes, so kinds follow the case labels below and not the catalogue
// constants. Colour 0 advances toward row 0: its rook on row 4, file 4 scores 312 + 1 + 5 = 318.
std::int32_t material_evaluation(std::span<const std::uint8_t, kSquares> board, int side_to_move) noexcept {
    static constexpr std::int32_t kValue[7] = {0, 52, 45, 172, 312, 185, 34};
    static constexpr std::int32_t kFileBonus[9] = {-3, -1, 0, 1, 3, 1, 0, -1, -3};
    static constexpr std::int32_t kSoldierBonus[10] = {20, 27, 34, 34, 27, 7, 0, 0, 0, 0};
    std::int32_t score[2] = {0, 0};
    for (std::size_t s = 0; s < kSquares; ++s) {
        const std::uint8_t code = board[s];
        if (code >= kCodes) continue;
        const int colour = code / 7, kind = code % 7;
        const int row = int(s / 9), file = int(s % 9);
        std::int32_t v = kValue[kind];
        switch (kind) {
            case 3:  // horse
            case 5:  // cannon
                v += kFileBonus[file];
                break;
            case 4:  // rook
                v += kFileBonus[file] / 2;
                if (colour == 0 ? row <= 4 : row >= 5) v += 5;
                break;
            case 6:  // soldier
                v += kSoldierBonus[colour == 0 ? row : 9 - row];
                break;
            default: break;
        }
        score[colour] += v;
    }
    const int us = side_to_move == 1 ? 1 : 0;
    // The constant 3 goes to whoever is to move, so a balanced board scores 3 for either side and
    // swapping sides does not simply negate the score.
    return score[us] - score[1 - us] + 3;
}

}  // namespace modelrt

// The evaluation's inner loops, in a plain integer form and an AVX2 form chosen at run
// time. Both forms compute exactly the same integers (all sums wrap), so the choice never
// changes a score; tests run both and compare.
#pragma once

#include <cstddef>
#include <cstdint>

namespace modelrt {

struct FcLayer;

// AvxVnni is AVX2 with the 8-bit dot-product instruction for the dense layers.
enum class SimdPath : std::uint8_t { Scalar, Avx2, AvxVnni };

bool simd_supported(SimdPath path) noexcept;
// The fastest path this machine has.
SimdPath best_simd_path() noexcept;

// Accumulator lane pairs (i, i + 512) a network may leave constant at zero are skipped:
// `pairs` says that only pairs [0, pairs) can be non-zero. A multiple of kPairStep.
inline constexpr std::size_t kAllPairs = 512;
inline constexpr std::size_t kPairStep = 32;

// dst = src + sum of the add rows - sum of the sub rows over 1,024 wrapping i16 lanes;
// rows are i8 weight rows of 1,024. dst may be src. Only lanes [0, pairs) and
// [512, 512 + pairs) are read and written.
void acc_update(SimdPath path, std::int16_t* dst, const std::int16_t* src, const std::int8_t* const* add,
                std::size_t n_add, const std::int8_t* const* sub, std::size_t n_sub,
                std::size_t pairs = kAllPairs) noexcept;

// dst = src + sum of the add rows - sum of the sub rows over 16 wrapping i32 (PSQT rows).
// dst may be src.
void psqt_update(SimdPath path, std::int32_t* dst, const std::int32_t* src, const std::int32_t* const* add,
                 std::size_t n_add, const std::int32_t* const* sub, std::size_t n_sub) noexcept;

// The dense layers' activation of 32 values: out[i] = min(x * x >> (2 shift + 7), 127)
// with a 64-bit square, out[32 + i] = clamp(x >> shift, 0, 127); shift is 6 or 7.
void activate(SimdPath path, const std::int32_t* values, int shift, std::uint8_t* out) noexcept;

// bias + sum_i w[i] * in[i] over n inputs (wrapping i32), inputs 0..127, n a multiple of 32.
std::int32_t dot_row(SimdPath path, std::int32_t bias, const std::int8_t* w, const std::uint8_t* in,
                     std::size_t n) noexcept;

// out[512 h + i] = (clamp(a_h[i], 0, 255) * clamp(a_h[i + 512], 0, 255)) >> 9, h = us, them,
// for i < pairs; the other outputs are 0, which is what zero lanes give.
void transform_features(SimdPath path, const std::int16_t* us, const std::int16_t* them, std::uint8_t* out,
                        std::size_t pairs = kAllPairs) noexcept;

// out[o] = bias[o] + sum_i w[o][i] * in[i] (wrapping i32) over the packed weights; the
// layer must have a packed copy (inputs and outputs multiples of 4; AVX2 also needs
// outputs a multiple of 8, else it falls back to the plain loop). Inputs are 0..127.
// With block > 0, inputs i with i % block >= live are known to be 0 and are skipped
// (block and live multiples of 4).
void affine_packed(SimdPath path, const FcLayer& layer, const std::uint8_t* in, std::int32_t* out,
                   std::size_t block = 0, std::size_t live = 0) noexcept;

}  // namespace modelrt

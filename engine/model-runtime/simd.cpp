/*
 * Integer kernels for evaluating a quantised network, in portable and AVX2 forms, with an extra
 * AVX-VNNI form for the affine layers. The functions outside the unnamed namespace take a SimdPath
 * and pick a kernel without testing the CPU, so callers must first get a path that simd_supported
 * accepts. acc_update and psqt_update apply added and removed rows to running sums,
 * transform_features turns two accumulators into bytes of at most 127, and affine_packed, dot_row
 * and activate work on such bytes or on the 32-bit sums made from them. That 127 limit is what
 * keeps the AVX2 products exact. No state is kept between calls.
 */
#include "model-runtime/simd.hpp"

#include <algorithm>
#include <cstring>

#include <immintrin.h>

#include "model-runtime/nnue.hpp"

namespace modelrt {

namespace {

// Lanes in one accumulator, seen as two halves of 512: lane i and lane i + 512 form a pair that
// transform_features later multiplies together.
constexpr std::size_t kDims = 1024;

// Adds and subtracts the int8 rows modulo 2^16. Going through unsigned avoids signed overflow and
// matches the wrapping vector adds, so a temporary overflow is harmless when the final sum fits:
// -3 is held as 65533, and adding 5 gives 2. Only the first `pairs` lanes of each half are
// written.
void acc_update_scalar(std::int16_t* dst, const std::int16_t* src, const std::int8_t* const* add, std::size_t n_add,
                       const std::int8_t* const* sub, std::size_t n_sub, std::size_t pairs) noexcept {
    // All rows are applied to one chunk in a local buffer before dst is written, so dst may be the
    // same array as src.
    constexpr std::size_t kChunk = 128;
    for (std::size_t half = 0; half < kDims; half += kDims / 2)
        for (std::size_t c = half; c < half + pairs; c += kChunk) {
            // The last chunk may be short: 192 pairs give chunks of 128 and 64 in each half.
            const std::size_t len = std::min(kChunk, half + pairs - c);
            std::uint16_t v[kChunk];
            for (std::size_t i = 0; i < len; ++i) v[i] = std::uint16_t(src[c + i]);
            for (std::size_t r = 0; r < n_add; ++r)
                for (std::size_t i = 0; i < len; ++i) v[i] = std::uint16_t(v[i] + std::uint16_t(add[r][c + i]));
            for (std::size_t r = 0; r < n_sub; ++r)
                for (std::size_t i = 0; i < len; ++i) v[i] = std::uint16_t(v[i] - std::uint16_t(sub[r][c + i]));
            for (std::size_t i = 0; i < len; ++i) dst[c + i] = std::int16_t(v[i]);
        }
}

// 16 * Regs lanes from offset c and as many from c + 512, kept in registers over all rows:
// both lanes of a pair come from the same row, so one pass over the rows does both.
template <std::size_t Regs>
__attribute__((target("avx2"))) void acc_block_avx2(std::int16_t* dst, const std::int16_t* src,
                                                    const std::int8_t* const* add, std::size_t n_add,
                                                    const std::int8_t* const* sub, std::size_t n_sub,
                                                    std::size_t c) noexcept {
    constexpr std::size_t kHalf = kDims / 2;
    // The first Regs registers hold lanes of the lower half, the rest the matching lanes of the
    // upper half.
    __m256i v[2 * Regs];
    for (std::size_t k = 0; k < Regs; ++k) {
        v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c + 16 * k));
        v[Regs + k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + kHalf + c + 16 * k));
    }
    for (std::size_t r = 0; r < n_add; ++r)
        for (std::size_t k = 0; k < 2 * Regs; ++k) {
            // Maps a register to its lane offset in the row. With Regs = 4 and c = 64, k = 5 is
            // the second register of the upper half: 512 + 64 + 16 = 592.
            const std::size_t at = (k < Regs ? c : kHalf + c) + 16 * (k % Regs);
            v[k] = _mm256_add_epi16(
                v[k], _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(add[r] + at))));
        }
    for (std::size_t r = 0; r < n_sub; ++r)
        for (std::size_t k = 0; k < 2 * Regs; ++k) {
            const std::size_t at = (k < Regs ? c : kHalf + c) + 16 * (k % Regs);
            v[k] = _mm256_sub_epi16(
                v[k], _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sub[r] + at))));
        }
    // Stores come after all loads of this block, so updating in place works here too.
    for (std::size_t k = 0; k < Regs; ++k) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + c + 16 * k), v[k]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + kHalf + c + 16 * k), v[Regs + k]);
    }
}

using AccBlock = void (*)(std::int16_t*, const std::int16_t*, const std::int8_t* const*, std::size_t,
                          const std::int8_t* const*, std::size_t, std::size_t) noexcept;
// Indexed by the number of 16-lane registers per half. Entry 0 is null and must not be reached,
// which holds while the pair count is a multiple of 16.
constexpr AccBlock kAccBlocks[5] = {nullptr, acc_block_avx2<1>, acc_block_avx2<2>, acc_block_avx2<3>,
                                    acc_block_avx2<4>};

// Walks the pairs in blocks of 64 and finishes with a narrower block. `pairs` must be a multiple
// of 16: a smaller remainder would select the null table entry.
void acc_update_avx2(std::int16_t* dst, const std::int16_t* src, const std::int8_t* const* add, std::size_t n_add,
                     const std::int8_t* const* sub, std::size_t n_sub, std::size_t pairs) noexcept {
    constexpr std::size_t kMaxRegs = 4;  // 64 pairs per pass, in 8 registers
    for (std::size_t c = 0; c < pairs; c += kMaxRegs * 16) {
        // For 96 pairs, the first pass uses 4 registers per half at c = 0 and the second uses (96
        // - 64) / 16 = 2 at c = 64.
        const std::size_t regs = std::min(kMaxRegs, (pairs - c) / 16);
        kAccBlocks[regs](dst, src, add, n_add, sub, n_sub, c);
    }
}

// Multiplies the two clamped lanes of each pair, with the results of `us` at out[0] onwards and
// those of `them` at out[512] onwards. The shift by 9 brings the largest product, 65025, down to
// 127; lanes of 200 and 100 give 20000 >> 9 = 39.
void transform_scalar(const std::int16_t* us, const std::int16_t* them, std::uint8_t* out, std::size_t pairs) noexcept {
    const std::int16_t* halves[2] = {us, them};
    for (int h = 0; h < 2; ++h)
        for (std::size_t i = 0; i < pairs; ++i) {
            const int a = std::clamp<int>(halves[h][i], 0, 255);
            const int b = std::clamp<int>(halves[h][i + 512], 0, 255);
            out[512 * h + i] = std::uint8_t((a * b) >> 9);
        }
}

// Same result as transform_scalar, 32 pairs per step, so `pairs` must be a multiple of 32 or the
// last step runs past it. The shift must be the logical one: products above 32767 have the top bit
// set and an arithmetic shift would treat them as negative.
__attribute__((target("avx2"))) void transform_avx2(const std::int16_t* us, const std::int16_t* them, std::uint8_t* out,
                                                    std::size_t pairs) noexcept {
    const std::int16_t* halves[2] = {us, them};
    const __m256i zero = _mm256_setzero_si256();
    const __m256i top = _mm256_set1_epi16(255);
    for (int h = 0; h < 2; ++h) {
        const std::int16_t* a = halves[h];
        for (std::size_t i = 0; i < pairs; i += 32) {
            __m256i p[2];
            for (int k = 0; k < 2; ++k) {
                __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 16 * k));
                __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 512 + 16 * k));
                x = _mm256_min_epi16(_mm256_max_epi16(x, zero), top);
                y = _mm256_min_epi16(_mm256_max_epi16(y, zero), top);
                // At most 255 * 255, which fits the unsigned 16-bit low half.
                p[k] = _mm256_srli_epi16(_mm256_mullo_epi16(x, y), 9);
            }
            // The pack works within 128-bit lanes and leaves the quadwords as p0 low, p1 low, p0
            // high, p1 high. 0xD8 picks quadwords 0, 2, 1, 3, which restores pair order.
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(p[0], p[1]), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 512 * h + i), packed);
        }
    }
}

// Updates 16 32-bit sums with wrapping arithmetic, again through unsigned so that overflow is
// defined and equals the vector version.
void psqt_scalar(std::int32_t* dst, const std::int32_t* src, const std::int32_t* const* add, std::size_t n_add,
                 const std::int32_t* const* sub, std::size_t n_sub) noexcept {
    std::uint32_t v[16];
    for (std::size_t k = 0; k < 16; ++k) v[k] = std::uint32_t(src[k]);
    for (std::size_t r = 0; r < n_add; ++r)
        for (std::size_t k = 0; k < 16; ++k) v[k] += std::uint32_t(add[r][k]);
    for (std::size_t r = 0; r < n_sub; ++r)
        for (std::size_t k = 0; k < 16; ++k) v[k] -= std::uint32_t(sub[r][k]);
    for (std::size_t k = 0; k < 16; ++k) dst[k] = std::int32_t(v[k]);
}

// The 16 sums fit two registers, a for 0..7 and b for 8..15. They stay there over all rows and are
// stored last, so dst may equal src.
__attribute__((target("avx2"))) void psqt_avx2(std::int32_t* dst, const std::int32_t* src,
                                               const std::int32_t* const* add, std::size_t n_add,
                                               const std::int32_t* const* sub, std::size_t n_sub) noexcept {
    const __m256i* in = reinterpret_cast<const __m256i*>(src);
    __m256i a = _mm256_loadu_si256(in), b = _mm256_loadu_si256(in + 1);
    for (std::size_t r = 0; r < n_add; ++r) {
        const __m256i* row = reinterpret_cast<const __m256i*>(add[r]);
        a = _mm256_add_epi32(a, _mm256_loadu_si256(row));
        b = _mm256_add_epi32(b, _mm256_loadu_si256(row + 1));
    }
    for (std::size_t r = 0; r < n_sub; ++r) {
        const __m256i* row = reinterpret_cast<const __m256i*>(sub[r]);
        a = _mm256_sub_epi32(a, _mm256_loadu_si256(row));
        b = _mm256_sub_epi32(b, _mm256_loadu_si256(row + 1));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 8), b);
}

// Turns 32 sums into 64 bytes: squares first, then clipped values. With shift 6, a value of 4096
// gives 16777216 >> 19 = 32 and 4096 >> 6 = 64; -4096 gives 32 and 0, so the square keeps the size
// of negative values that clipping drops.
void activate_scalar(const std::int32_t* values, int shift, std::uint8_t* out) noexcept {
    for (int i = 0; i < 32; ++i) {
        // Widened before squaring, since the square of a 32-bit value can need up to 63 bits.
        const std::int64_t x = values[i];
        out[i] = std::uint8_t(std::min<std::int64_t>((x * x) >> (2 * shift + 7), 127));
        out[32 + i] = std::uint8_t(std::clamp<std::int32_t>(values[i] >> shift, 0, 127));
    }
}

// Matches activate_scalar for shifts from 0 to 8. At 9 the cap would be 65536, whose square wraps
// to 0 in 32 bits.
__attribute__((target("avx2"))) void activate_avx2(const std::int32_t* values, int shift, std::uint8_t* out) noexcept {
    // From |x| = 2^(shift + 7) on, the square's activation is 127 either way, so |x| is
    // capped there and the square fits in 32 bits. The unsigned cap also takes |INT_MIN|.
    const __m256i cap = _mm256_set1_epi32(1 << (shift + 7));
    const __m128i square_shift = _mm_cvtsi32_si128(2 * shift + 7);
    const __m128i clip_shift = _mm_cvtsi32_si128(shift);
    __m256i sq[4], cl[4];
    for (int k = 0; k < 4; ++k) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + 8 * k));
        const __m256i a = _mm256_min_epu32(_mm256_abs_epi32(x), cap);
        // A capped value gives exactly 2^(2 * shift + 14) >> (2 * shift + 7) = 128, which the
        // final minimum turns into 127.
        sq[k] = _mm256_srl_epi32(_mm256_mullo_epi32(a, a), square_shift);  // 0..128
        // The arithmetic shift keeps the sign, so the unsigned pack below can turn negative values
        // into 0.
        cl[k] = _mm256_sra_epi32(x, clip_shift);
    }
    // Saturating packs: i32 -> i16 -> u8 clamps the clipped values to 0..255 and the
    // squares stay as they are; then both are capped at 127. The packs work per 128-bit
    // lane, and the permute puts the dwords back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i top = _mm256_set1_epi8(127);
    const __m256i* parts[2] = {sq, cl};
    for (int h = 0; h < 2; ++h) {
        const __m256i* v = parts[h];
        const __m256i w = _mm256_packus_epi16(_mm256_packs_epi32(v[0], v[1]), _mm256_packs_epi32(v[2], v[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * h),
                            _mm256_min_epu8(_mm256_permutevar8x32_epi32(w, order), top));
    }
}

// Bias plus the sum of weight times input, wrapping modulo 2^32. With n = 0 it returns the bias.
std::int32_t dot_scalar(std::int32_t bias, const std::int8_t* w, const std::uint8_t* in, std::size_t n) noexcept {
    std::uint32_t s = std::uint32_t(bias);
    for (std::size_t i = 0; i < n; ++i) s += std::uint32_t(std::int32_t(w[i]) * in[i]);
    return std::int32_t(s);
}

// Reads 32 bytes per step, so n must be a multiple of 32. Two products of an input of 127 and a
// weight of -128 sum to -32512, which still fits i16; inputs up to 255 would saturate and no
// longer match dot_scalar.
__attribute__((target("avx2"))) std::int32_t dot_avx2(std::int32_t bias, const std::int8_t* w, const std::uint8_t* in,
                                                      std::size_t n) noexcept {
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i acc = _mm256_setzero_si256();
    for (std::size_t i = 0; i < n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
        // Inputs are at most 127, so the pairwise i16 sums cannot saturate.
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_maddubs_epi16(x, y), ones));
    }
    // Folds eight partial sums into one: upper half onto lower, then 0x4E swaps the 64-bit halves
    // and 0xB1 swaps neighbouring dwords, leaving the total in the lowest lane.
    __m128i v = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return std::int32_t(std::uint32_t(bias) + std::uint32_t(_mm_cvtsi128_si32(v)));
}

// Groups of 4 inputs that may be non-zero: in each block of `block` groups, the first
// `live` ones.
struct GroupRuns {
    // All three are counted in groups, not in single inputs.
    std::size_t groups, block, live;
};

// Converts input counts to groups. With 1024 inputs, block 512 and live 128 it returns {256, 128,
// 32}, so groups 0..31 and 128..159 are visited. Divisions round down, so block and live should be
// multiples of 4, or live inputs at the end of a run are skipped.
GroupRuns group_runs(const FcLayer& layer, std::size_t block, std::size_t live) noexcept {
    const std::size_t groups = layer.inputs / 4;
    // Without a usable block size, or with nothing to skip, one run covers every group. The block
    // is kept at 1 or more so that the callers' loops have a non-zero step.
    if (block < 4 || live >= block || groups == 0) return {groups, groups > 0 ? groups : 1, groups};
    return {groups, block / 4, live / 4};
}

// Starts from the biases and adds one group of 4 inputs at a time to every output. Skipped groups
// contribute nothing, so the result is exact only if their inputs are zero.
void affine_packed_scalar(const FcLayer& layer, const std::uint8_t* in, std::int32_t* out, GroupRuns runs) noexcept {
    const std::size_t outs = layer.outputs;
    const std::int8_t* w = layer.packed.data();
    for (std::size_t o = 0; o < outs; ++o) out[o] = layer.biases[o];
    for (std::size_t b = 0; b < runs.groups; b += runs.block)
        for (std::size_t g = b; g < std::min(runs.groups, b + runs.live); ++g)
            for (std::size_t o = 0; o < outs; ++o) {
                // Weights are packed by group, then output, then input within the group: with 16
                // outputs, group 2 and output 3 start at (2 * 16 + 3) * 4 = 140.
                const std::int8_t* q = w + (g * outs + o) * 4;
                std::int32_t s = 0;
                for (int k = 0; k < 4; ++k) s += std::int32_t(q[k]) * in[4 * g + k];
                out[o] = std::int32_t(std::uint32_t(out[o]) + std::uint32_t(s));
            }
}

// Handles whole registers of 8 outputs, at most 4 of them, so the output count must be a multiple
// of 8 and no more than 32; affine_packed checks this before calling.
__attribute__((target("avx2"))) void affine_packed_avx2(const FcLayer& layer, const std::uint8_t* in, std::int32_t* out,
                                                        GroupRuns runs) noexcept {
    constexpr std::size_t kMaxRegs = 4;  // up to 32 outputs
    const std::size_t outs = layer.outputs;
    const std::size_t regs = outs / 8;
    const std::int8_t* w = layer.packed.data();
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i acc[kMaxRegs];
    for (std::size_t r = 0; r < regs; ++r)
        acc[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layer.biases.data() + 8 * r));
    for (std::size_t b = 0; b < runs.groups; b += runs.block) {
        for (std::size_t g = b; g < std::min(runs.groups, b + runs.live); ++g) {
            // The four input bytes are copied to every dword of x, so each dword lines up with the
            // four weights of one output. memcpy keeps the read valid at an address not aligned
            // for int32.
            std::int32_t four;
            std::memcpy(&four, in + 4 * g, 4);
            const __m256i x = _mm256_set1_epi32(four);
            const std::int8_t* q = w + g * outs * 4;
            for (std::size_t r = 0; r < regs; ++r) {
                const __m256i wv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 * r));
                // Inputs are at most 127, so the pairwise i16 sums cannot saturate.
                const __m256i pairs = _mm256_maddubs_epi16(x, wv);
                acc[r] = _mm256_add_epi32(acc[r], _mm256_madd_epi16(pairs, ones));
            }
        }
    }
    for (std::size_t r = 0; r < regs; ++r) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * r), acc[r]);
}

// Same packing and output limits as the AVX2 form, but the instruction adds the four byte products
// straight to 32 bits, with no i16 step that could saturate.
__attribute__((target("avx2,avxvnni"))) void affine_packed_vnni(const FcLayer& layer, const std::uint8_t* in,
                                                                std::int32_t* out, GroupRuns runs) noexcept {
    constexpr std::size_t kMaxRegs = 4;
    const std::size_t outs = layer.outputs;
    const std::size_t regs = outs / 8;
    const std::int8_t* w = layer.packed.data();
    // Two accumulator sets (even and odd groups) halve the dependency chain of the
    // multi-cycle dot-product instruction.
    __m256i acc[2][kMaxRegs];
    for (std::size_t r = 0; r < regs; ++r) {
        // The biases go into the even set only; putting them in both would count them twice when
        // the sets are added at the end.
        acc[0][r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layer.biases.data() + 8 * r));
        acc[1][r] = _mm256_setzero_si256();
    }
    for (std::size_t b = 0; b < runs.groups; b += runs.block) {
        for (std::size_t g = b; g < std::min(runs.groups, b + runs.live); ++g) {
            std::int32_t four;
            std::memcpy(&four, in + 4 * g, 4);
            const __m256i x = _mm256_set1_epi32(four);
            const std::int8_t* q = w + g * outs * 4;
            __m256i* a = acc[g & 1];
            for (std::size_t r = 0; r < regs; ++r)
                a[r] = _mm256_dpbusd_avx_epi32(a[r], x,
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 * r)));
        }
    }
    for (std::size_t r = 0; r < regs; ++r)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * r), _mm256_add_epi32(acc[0][r], acc[1][r]));
}

// The vector loops step by kPairStep pairs; extra pairs only cost time.
std::size_t round_pairs(std::size_t pairs) noexcept {
    // Rounds up, then caps at the full half. A count of 0 stays 0.
    return std::min(kAllPairs, (pairs + kPairStep - 1) / kPairStep * kPairStep);
}

}  // namespace

bool simd_supported(SimdPath path) noexcept {
    switch (path) {
        case SimdPath::Scalar: return true;
        case SimdPath::Avx2: return __builtin_cpu_supports("avx2");
        // AVX2 is required as well because this path uses the AVX2 kernels for everything except
        // affine layers.
        case SimdPath::AvxVnni: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avxvnni");
    }
    // Reached only for a value outside the enumerators.
    return false;
}

SimdPath best_simd_path() noexcept {
    if (simd_supported(SimdPath::AvxVnni)) return SimdPath::AvxVnni;
    return simd_supported(SimdPath::Avx2) ? SimdPath::Avx2 : SimdPath::Scalar;
}

// Lanes past the rounded pair count keep their old contents in dst, so a later transform must not
// use more pairs than have been kept up to date. Rounding is done for the scalar path too, so
// every path writes the same lanes.
void acc_update(SimdPath path, std::int16_t* dst, const std::int16_t* src, const std::int8_t* const* add,
                std::size_t n_add, const std::int8_t* const* sub, std::size_t n_sub, std::size_t pairs) noexcept {
    pairs = round_pairs(pairs);
    if (path != SimdPath::Scalar)
        acc_update_avx2(dst, src, add, n_add, sub, n_sub, pairs);
    else
        acc_update_scalar(dst, src, add, n_add, sub, n_sub, pairs);
}

void transform_features(SimdPath path, const std::int16_t* us, const std::int16_t* them, std::uint8_t* out,
                        std::size_t pairs) noexcept {
    pairs = round_pairs(pairs);
    if (path != SimdPath::Scalar)
        transform_avx2(us, them, out, pairs);
    else
        transform_scalar(us, them, out, pairs);
    // Clears the rest of each half, so the whole output is defined and a following layer may skip
    // these groups. With 0 pairs this clears everything.
    if (pairs < kAllPairs)
        for (std::size_t h = 0; h < 2; ++h) std::memset(out + kAllPairs * h + pairs, 0, kAllPairs - pairs);
}

// `block` and `live` say which inputs may be non-zero: the first `live` of every `block`. After a
// shortened transform, `live` must cover the rounded pair count, since inputs beyond it are
// ignored.
void affine_packed(SimdPath path, const FcLayer& layer, const std::uint8_t* in, std::int32_t* out, std::size_t block,
                   std::size_t live) noexcept {
    const GroupRuns runs = group_runs(layer, block, live);
    // Layers whose outputs do not fill whole registers, or need more than four, go to the scalar
    // kernel on every path.
    const bool wide = layer.outputs % 8 == 0 && layer.outputs <= 32;
    if (path == SimdPath::AvxVnni && wide)
        affine_packed_vnni(layer, in, out, runs);
    else if (path == SimdPath::Avx2 && wide)
        affine_packed_avx2(layer, in, out, runs);
    else
        affine_packed_scalar(layer, in, out, runs);
}

void psqt_update(SimdPath path, std::int32_t* dst, const std::int32_t* src, const std::int32_t* const* add,
                 std::size_t n_add, const std::int32_t* const* sub, std::size_t n_sub) noexcept {
    if (path != SimdPath::Scalar)
        psqt_avx2(dst, src, add, n_add, sub, n_sub);
    else
        psqt_scalar(dst, src, add, n_add, sub, n_sub);
}

void activate(SimdPath path, const std::int32_t* values, int shift, std::uint8_t* out) noexcept {
    if (path != SimdPath::Scalar)
        activate_avx2(values, shift, out);
    else
        activate_scalar(values, shift, out);
}

// The scalar kernel takes any n, but the vector one needs a multiple of 32, so callers must keep
// to that for all paths.
std::int32_t dot_row(SimdPath path, std::int32_t bias, const std::int8_t* w, const std::uint8_t* in,
                     std::size_t n) noexcept {
    return path != SimdPath::Scalar ? dot_avx2(bias, w, in, n) : dot_scalar(bias, w, in, n);
}

}  // namespace modelrt

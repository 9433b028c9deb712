/*
 * Produces complete network files from a seed, as the counterpart of the loaders. There are two
 * routes to the same NNUE bytes: random_nnue_contents fills an editable record that encode_nnue
 * serialises, while write_random_nnue draws and serialises in one pass. They agree only while both
 * make the same draws in the same order from one generator, so a change to one route must be
 * repeated in the other. The policy file is built separately from a flat array of floats.
 */
#include "model-runtime/nnue_writer.hpp"

#include <cstring>

#include "model-runtime/policy_format.hpp"

namespace modelrt {

namespace {

// The whole state is one 64-bit counter, so a draw depends only on the seed and on how many draws
// came before it. An added or dropped draw changes everything after it.
struct SplitMix {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Both ends are included, and lo must not exceed hi: with hi one below lo the divisor would be
    // zero. For 40 to 200 the remainder is taken by 161.
    int range(int lo, int hi) { return lo + int(next() % std::uint64_t(hi - lo + 1)); }
};

// One draw serves eight weights, low byte first, and unused bytes are dropped at the end, so each
// call starts on a fresh draw. With r = 6 the span is 13: byte 0 gives -6, 128 gives 0, and 255
// gives (3315 >> 8) - 6 = 6. r must stay within 127 to fit an i8.
void fill_i8(SplitMix& rng, std::int8_t* v, std::size_t n, int r) {
    const unsigned span = unsigned(2 * r + 1);
    std::size_t i = 0;
    while (i < n) {
        std::uint64_t bits = rng.next();
        // Multiply-shift maps a byte onto 0..span-1 without a division per weight.
        for (int k = 0; k < 8 && i < n; ++k, bits >>= 8) v[i++] = std::int8_t(int(((bits & 0xFF) * span) >> 8) - r);
    }
}

void fill_i8(SplitMix& rng, std::vector<std::int8_t>& v, std::size_t n, int r) {
    v.resize(n);
    fill_i8(rng, v.data(), n, r);
}

// Raw i8 weights drawn straight into the output buffer.
void append_random_i8(SplitMix& rng, std::vector<std::uint8_t>& out, std::size_t n, int r) {
    // An offset is kept rather than a pointer, because resize may move the buffer.
    const std::size_t at = out.size();
    out.resize(at + n);
    fill_i8(rng, reinterpret_cast<std::int8_t*>(out.data() + at), n, r);
}

void fill_i32(SplitMix& rng, std::vector<std::int32_t>& v, std::size_t n, int lo, int hi) {
    v.resize(n);
    for (auto& x : v) x = rng.range(lo, hi);
}

void append_i8(std::vector<std::uint8_t>& out, const std::vector<std::int8_t>& v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
    out.insert(out.end(), p, p + v.size());
}

}  // namespace

void append_u32le(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

void append_sleb128(std::vector<std::uint8_t>& out, std::int32_t value) {
    // Widened to 64 bits and shifted arithmetically, so negative values run down to -1 rather than
    // 0. An i32 needs at most five bytes, the limit read_leb128_block accepts.
    std::int64_t v = value;
    for (;;) {
        const std::uint8_t byte = std::uint8_t(v & 0x7F);
        v >>= 7;
        // Stops once the rest is pure sign and bit 6 already shows that sign. -64 fits in the
        // single byte 40, but 64 needs C0 00, since 40 alone would be read as negative.
        const bool done = (v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40));
        out.push_back(done ? byte : std::uint8_t(byte | 0x80));
        if (done) return;
    }
}

void append_leb128_block(std::vector<std::uint8_t>& out, std::span<const std::int32_t> values) {
    // The length goes in front and is known only after encoding, hence the separate buffer. Two
    // bytes per value suffice for -8192 to 8191.
    std::vector<std::uint8_t> payload;
    payload.reserve(values.size() * 2);
    for (std::int32_t v : values) append_sleb128(payload, v);
    out.insert(out.end(), kLeb128Magic.begin(), kLeb128Magic.end());
    append_u32le(out, std::uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

NnueFileContents random_nnue_contents(const NnueWriterOptions& o) {
    SplitMix rng{o.seed};
    NnueFileContents c;
    c.description = o.description;
    fill_i32(rng, c.biases, kHalfDims, o.bias_min, o.bias_max);
    fill_i8(rng, c.relation_weights, kRelationFeatures * kHalfDims, o.ft_weight);
    fill_i32(rng, c.relation_psqt, kRelationFeatures * kPsqtBuckets, -o.psqt, o.psqt);
    fill_i8(rng, c.position_weights, kPositionFeatures * kHalfDims, o.ft_weight);
    fill_i32(rng, c.position_psqt, kPositionFeatures * kPsqtBuckets, -o.psqt, o.psqt);
    for (auto& s : c.stacks) {
        fill_i32(rng, s.fc0_biases, kFc0Outputs, -o.fc_bias, o.fc_bias);
        fill_i8(rng, s.fc0_weights, kFc0Inputs * kFc0Outputs, o.fc_weight);
        fill_i32(rng, s.fc1_biases, kFc1Outputs, -o.fc_bias, o.fc_bias);
        fill_i8(rng, s.fc1_weights, kFc1Inputs * kFc1Outputs, o.fc_weight);
        fill_i32(rng, s.fc2_biases, kFc2Outputs, -o.fc_bias, o.fc_bias);
        fill_i8(rng, s.fc2_weights, kFc2Inputs * kFc2Outputs, o.fc_weight);
    }
    return c;
}

std::vector<std::uint8_t> write_random_nnue(const NnueWriterOptions& o) {
    // The same draws in the same order as random_nnue_contents + encode_nnue, without the
    // intermediate copy of the weights.
    SplitMix rng{o.seed};
    std::vector<std::uint8_t> out;
    // The extra 4 MiB leaves room for the LEB128 blocks and layer stacks, about 2.6 MB with the
    // default ranges, so the large buffer need not be moved while it grows.
    out.reserve(12 + o.description.size() + (kRelationFeatures + kPositionFeatures) * kHalfDims + (4 << 20));
    append_u32le(out, kNnueVersion);
    append_u32le(out, kNnueNetworkHash);
    append_u32le(out, std::uint32_t(o.description.size()));
    out.insert(out.end(), o.description.begin(), o.description.end());
    append_u32le(out, kNnueTransformerHash);
    std::vector<std::int32_t> tmp;
    fill_i32(rng, tmp, kHalfDims, o.bias_min, o.bias_max);
    append_leb128_block(out, tmp);
    append_random_i8(rng, out, kRelationFeatures * kHalfDims, o.ft_weight);
    fill_i32(rng, tmp, kRelationFeatures * kPsqtBuckets, -o.psqt, o.psqt);
    append_leb128_block(out, tmp);
    append_random_i8(rng, out, kPositionFeatures * kHalfDims, o.ft_weight);
    fill_i32(rng, tmp, kPositionFeatures * kPsqtBuckets, -o.psqt, o.psqt);
    append_leb128_block(out, tmp);
    for (std::size_t s = 0; s < kLayerStacks; ++s) {
        append_u32le(out, kNnueLayerStackHash);
        // Outputs come first in each pair because they also give the bias count. Biases precede
        // weights, as read_fc_layer expects.
        const std::size_t sizes[3][2] = {
            {kFc0Outputs, kFc0Inputs}, {kFc1Outputs, kFc1Inputs}, {kFc2Outputs, kFc2Inputs}};
        for (const auto& sz : sizes) {
            fill_i32(rng, tmp, sz[0], -o.fc_bias, o.fc_bias);
            for (std::int32_t b : tmp) append_u32le(out, std::uint32_t(b));
            append_random_i8(rng, out, sz[0] * sz[1], o.fc_weight);
        }
    }
    return out;
}

std::vector<std::uint8_t> encode_nnue(const NnueFileContents& c) {
    std::vector<std::uint8_t> out;
    out.reserve(12 + c.description.size() + c.relation_weights.size() + c.position_weights.size() + (4 << 20));
    // Header values and arrays are written as the record holds them, without comparison to the
    // format constants, so altered fields reach the output. Only the lengths are derived here.
    append_u32le(out, c.version);
    append_u32le(out, c.network_hash);
    append_u32le(out, std::uint32_t(c.description.size()));
    out.insert(out.end(), c.description.begin(), c.description.end());
    append_u32le(out, c.transformer_hash);
    append_leb128_block(out, c.biases);
    append_i8(out, c.relation_weights);
    append_leb128_block(out, c.relation_psqt);
    append_i8(out, c.position_weights);
    append_leb128_block(out, c.position_psqt);
    for (const auto& s : c.stacks) {
        append_u32le(out, c.stack_hash);
        for (std::int32_t b : s.fc0_biases) append_u32le(out, std::uint32_t(b));
        append_i8(out, s.fc0_weights);
        for (std::int32_t b : s.fc1_biases) append_u32le(out, std::uint32_t(b));
        append_i8(out, s.fc1_weights);
        for (std::int32_t b : s.fc2_biases) append_u32le(out, std::uint32_t(b));
        append_i8(out, s.fc2_weights);
    }
    return out;
}

std::vector<float> random_policy_params(std::uint64_t seed, float scale) {
    SplitMix rng{seed};
    std::vector<float> p(kPolicyParams);
    // The top 24 bits convert to float exactly. A draw of 0 maps to -scale and 2^23 maps to 0.
    for (float& v : p) v = scale * (float(rng.next() >> 40) / float(1 << 24) * 2.0f - 1.0f);
    return p;
}

std::vector<std::uint8_t> encode_policy(std::span<const float> params) {
    std::vector<std::uint8_t> out(kPolicyTag.begin(), kPolicyTag.end());
    const std::size_t at = out.size();
    out.resize(at + 4 * params.size());
    // Copies the floats in host byte order, matching the memcpy in read_f32_block. The number of
    // parameters is not checked.
    if (!params.empty()) std::memcpy(out.data() + at, params.data(), 4 * params.size());
    return out;
}

}  // namespace modelrt

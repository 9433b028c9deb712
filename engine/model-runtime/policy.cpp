/*
 * Loads the policy network, runs it on one position, and uses its scores to order moves. Loading
 * reads float blocks in a fixed sequence through a Cursor and finishes with a digest of the whole
 * file. The forward pass goes through convolutions in channel-major layout, then attention and a
 * feed-forward step in square-major layout, then back to channel-major for the final projection.
 * build_policy_input prepares the planes that policy_forward takes, and order_moves_by_policy
 * looks moves up in a score array by their own value.
 */
#include "model-runtime/policy.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <openssl/evp.h>

namespace modelrt {

namespace {

constexpr std::size_t kSq = 90;
constexpr std::size_t kCh = kPolicyChannels;

// In IEEE 754 an exponent field of all ones means infinity or NaN. Testing the bits also works
// where the compiler is allowed to assume finite arithmetic.
bool finite_bits(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return ((bits >> 23) & 0xFF) != 0xFF;
}

std::expected<void, std::string> read_conv(Cursor& c, std::uint32_t in, std::uint32_t out, std::uint32_t k,
                                           PolicyConv& conv) {
    // Weights are ordered by output, input, kernel row and kernel column, and come before the
    // biases, the reverse of read_fc_layer.
    conv.in_channels = in;
    conv.out_channels = out;
    conv.kernel = k;
    if (auto r = read_f32_block(c, std::size_t(out) * in * k * k, conv.weights); !r) return r;
    return read_f32_block(c, out, conv.biases);
}

std::expected<void, std::string> read_norm(Cursor& c, PolicyNorm& n) {
    if (auto r = read_f32_block(c, kCh, n.gain); !r) return r;
    return read_f32_block(c, kCh, n.shift);
}

// Channel-major convolution over the 10 x 9 board; squares off the board count as 0.
// The input is copied into a zero border and the output computed on the bordered
// width, so that every kernel tap is one pass over a fixed, vectorisable run; each
// output still sums bias, then input channel, row and column of the kernel in that
// order.
void conv_board(const PolicyConv& c, const float* in, float* out) {
    const int k = int(c.kernel), half = k / 2;
    const int width = 9 + 2 * half;
    constexpr std::size_t kRun = 112;  // 10 bordered rows of at most 11, rounded up to 16 floats
    // With a 3 x 3 kernel the bordered board is 11 x 12 = 132 floats, but the last tap starts at
    // 24 and reads 112, up to 136. The extra run keeps such reads inside the allocation.
    const std::size_t plane = std::size_t(width) * (10 + 2 * half) + kRun;  // room for the run's overhang
    WipedVec<float> padded(c.in_channels * plane);                          // starts zeroed
    // Board square (r, col) lands at (r + half) * width + col + half, so with a 3 x 3 kernel
    // square 0 sits at index 12.
    for (std::uint32_t i = 0; i < c.in_channels; ++i)
        for (int r = 0; r < 10; ++r)
            std::copy_n(in + std::size_t(i) * kSq + r * 9, 9, padded.data() + i * plane + (r + half) * width + half);
    alignas(32) float acc[kRun];
    for (std::uint32_t o = 0; o < c.out_channels; ++o) {
        // The whole run starts from the bias, border columns included; their sums are meaningless
        // and are left behind by the copy at the end.
        std::fill(acc, acc + kRun, c.biases[o]);
        for (std::uint32_t i = 0; i < c.in_channels; ++i) {
            const float* w = c.weights.data() + (std::size_t(o) * c.in_channels + i) * k * k;
            for (int dy = 0; dy < k; ++dy)
                for (int dx = 0; dx < k; ++dx) {
                    const float wt = w[dy * k + dx];
                    // Shifting the source start by the tap's offset lines up all squares at once.
                    // For the centre tap of a 3 x 3 kernel the shift is 12, so acc[0] reads board
                    // square 0.
                    const float* src = padded.data() + i * plane + dy * width + dx;
                    for (std::size_t j = 0; j < kRun; ++j) acc[j] += wt * src[j];
                }
        }
        float* dst = out + std::size_t(o) * kSq;
        // Only 9 of each row's width values belong to the board; the remaining columns are
        // skipped.
        for (int r = 0; r < 10; ++r) std::copy_n(acc + r * width, 9, dst + r * 9);
    }
}

// Square-major 1 x 1 projection: out[s][o] = b[o] + sum_i w[o][i] in[s][i].
void project(const PolicyConv& c, const float* in, float* out) {
    // The kernel size is not consulted, so the layer must be 1 x 1. in and out must not overlap,
    // because a square's inputs are still being read while its outputs are written.
    for (std::size_t s = 0; s < kSq; ++s)
        for (std::uint32_t o = 0; o < c.out_channels; ++o) {
            float acc = c.biases[o];
            const float* w = c.weights.data() + std::size_t(o) * c.in_channels;
            const float* x = in + s * c.in_channels;
            for (std::uint32_t i = 0; i < c.in_channels; ++i) acc += w[i] * x[i];
            out[s * c.out_channels + o] = acc;
        }
}

void layer_norm(const PolicyNorm& n, const float* in, float* out) {
    // Mean and variance are taken over the 32 channels of one square, so squares do not influence
    // each other here. The small constant avoids division by zero: if all channels are equal, the
    // result is just the shift.
    for (std::size_t s = 0; s < kSq; ++s) {
        const float* x = in + s * kCh;
        float sum = 0.0f;
        for (std::size_t c = 0; c < kCh; ++c) sum += x[c];
        const float mean = sum / float(kCh);
        float var = 0.0f;
        for (std::size_t c = 0; c < kCh; ++c) var += (x[c] - mean) * (x[c] - mean);
        var /= float(kCh);
        const float inv = 1.0f / std::sqrt(var + 0.00001f);
        for (std::size_t c = 0; c < kCh; ++c) out[s * kCh + c] = (x[c] - mean) * inv * n.gain[c] + n.shift[c];
    }
}

void relu(float* v, std::size_t n) {
    // A NaN fails the comparison inside std::max and is returned unchanged, so it is not hidden as
    // 0 and can still reach the check on the output.
    for (std::size_t i = 0; i < n; ++i) v[i] = std::max(v[i], 0.0f);
}

}  // namespace

std::expected<void, std::string> read_f32_block(Cursor& c, std::size_t n, WipedVec<float>& out) noexcept {
    // The first test keeps 4 * n from wrapping, the second keeps the sum with the cursor position
    // from wrapping; only then is the comparison below meaningful.
    if (n > std::numeric_limits<std::size_t>::max() / 4 || 4 * n > std::numeric_limits<std::size_t>::max() - c.pos)
        return std::unexpected("policy size overflow");
    if (c.pos + 4 * n > c.data.size() || c.pos + 4 * n > kPolicyFileBytes) return std::unexpected("policy truncated");
    // Decoded into a local block, so the cursor and out change only after every value has proved
    // finite.
    WipedVec<float> block(n);
    std::memcpy(block.data(), c.data.data() + c.pos, 4 * n);  // little-endian target
    for (std::size_t i = 0; i < n; ++i)
        if (!finite_bits(block[i])) return std::unexpected("policy nonfinite weights");
    c.pos += 4 * n;
    out = std::move(block);
    return {};
}

std::expected<PolicyNetwork, std::string> load_policy_network(std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.size() < kPolicyTag.size() || std::memcmp(bytes.data(), kPolicyTag.data(), kPolicyTag.size()) != 0)
        return std::unexpected("policy schema rejected");
    if (bytes.size() != kPolicyFileBytes) return std::unexpected("policy schema/shape rejected");

    PolicyNetwork net;  // wiped by its destructor if reading stops half-way
    Cursor c{bytes, kPolicyTag.size()};
    // Index is not file order: 0 is the input layer, 1 to 4 are the residual layers, and 5 is the
    // final projection, read last. All blocks together take 56,954 floats, and since shapes are
    // not stored in the file, this sequence alone decides which numbers go where.
    net.convs.resize(6);
    if (auto r = read_conv(c, 19, 32, 3, net.convs[0]); !r) return std::unexpected(r.error());
    for (int i = 1; i <= 4; ++i)
        if (auto r = read_conv(c, 32, 32, 3, net.convs[i]); !r) return std::unexpected(r.error());
    if (auto r = read_f32_block(c, kSq * kCh, net.square_embedding); !r) return std::unexpected(r.error());
    if (auto r = read_norm(c, net.norm1); !r) return std::unexpected(r.error());
    if (auto r = read_conv(c, 32, 96, 1, net.attn_in); !r) return std::unexpected(r.error());
    if (auto r = read_conv(c, 32, 32, 1, net.attn_out); !r) return std::unexpected(r.error());
    if (auto r = read_norm(c, net.norm2); !r) return std::unexpected(r.error());
    if (auto r = read_conv(c, 32, 64, 1, net.ffn_up); !r) return std::unexpected(r.error());
    if (auto r = read_conv(c, 64, 32, 1, net.ffn_down); !r) return std::unexpected(r.error());
    if (auto r = read_norm(c, net.norm3); !r) return std::unexpected(r.error());
    if (auto r = read_conv(c, 32, 90, 1, net.convs[5]); !r) return std::unexpected(r.error());
    if (c.pos != bytes.size()) return std::unexpected("policy trailing data");

    unsigned int len = 0;
    // The digest covers the tag as well as the weights, and is taken only after the file has been
    // read successfully.
    if (EVP_Digest(bytes.data(), bytes.size(), net.sha256.data(), &len, EVP_sha256(), nullptr) != 1 || len != 32)
        return std::unexpected("policy digest failed");
    return net;
}

std::expected<void, std::string> policy_forward(const PolicyNetwork& net, std::span<const float> input,
                                                std::span<float> output) noexcept {
    constexpr const char* kBadInput = "policy input shape/numerics rejected";
    // The count of convs also turns away a default-constructed or moved-out network before its
    // layers are indexed. Output is left untouched on this path.
    if (input.size() != std::size_t(net.input_planes) * kSq || output.size() != kPolicyOutputLen ||
        net.convs.size() != 6)
        return std::unexpected(kBadInput);
    for (float v : input)
        if (!std::isfinite(v)) return std::unexpected(kBadInput);

    WipedVec<float> x(kCh * kSq), y(kCh * kSq), z(kCh * kSq);
    conv_board(net.convs[0], input.data(), x.data());
    relu(x.data(), x.size());
    // Two residual blocks: b = 0 uses convs 1 and 2, b = 1 uses 3 and 4. The second convolution is
    // added to the block's input before the ReLU, so x must stay unchanged until then.
    for (int b = 0; b < 2; ++b) {
        conv_board(net.convs[1 + 2 * b], x.data(), y.data());
        relu(y.data(), y.size());
        conv_board(net.convs[2 + 2 * b], y.data(), z.data());
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::max(x[i] + z[i], 0.0f);
    }

    // Square-major from here on.
    WipedVec<float> t(kSq * kCh), n(kSq * kCh), qkv(kSq * 96), cat(kSq * kCh), proj(kSq * kCh), up(kSq * 64),
        scores(kSq);
    // Transposes channel c of square s from c * 90 + s to s * 32 + c, adding the embedding that
    // tells squares apart.
    for (std::size_t s = 0; s < kSq; ++s)
        for (std::size_t c = 0; c < kCh; ++c) t[s * kCh + c] = x[c * kSq + s] + net.square_embedding[s * kCh + c];

    // Only the branch is normalised; t carries the unnormalised sum from one step to the next.
    layer_norm(net.norm1, t.data(), n.data());
    project(net.attn_in, n.data(), qkv.data());
    // The square root of 8, the width of one head. Each square has 96 floats in qkv: queries from
    // 0, keys from 32, values from 64, each split into four heads of 8.
    constexpr float kScale = 2.828427f;
    for (std::size_t h = 0; h < 4; ++h)
        for (std::size_t i = 0; i < kSq; ++i) {
            const float* q = qkv.data() + i * 96 + 8 * h;
            float best = -std::numeric_limits<float>::infinity();
            for (std::size_t j = 0; j < kSq; ++j) {
                const float* k = qkv.data() + j * 96 + 32 + 8 * h;
                float d = 0.0f;
                for (std::size_t e = 0; e < 8; ++e) d += q[e] * k[e];
                scores[j] = d / kScale;
                best = std::max(best, scores[j]);
            }
            float sum = 0.0f;
            for (std::size_t j = 0; j < kSq; ++j) {
                // Subtracting the largest score makes the greatest exponent 0, so exp cannot
                // overflow for finite scores and the sum is at least 1 for the division.
                scores[j] = std::exp(scores[j] - best);
                sum += scores[j];
            }
            for (std::size_t j = 0; j < kSq; ++j) scores[j] /= sum;
            // Head h fills slots 8h to 8h + 7, so the four heads together make up the 32 channels.
            float* o = cat.data() + i * kCh + 8 * h;
            for (std::size_t e = 0; e < 8; ++e) {
                float acc = 0.0f;
                for (std::size_t j = 0; j < kSq; ++j) acc += scores[j] * qkv[j * 96 + 64 + 8 * h + e];
                o[e] = acc;
            }
        }
    project(net.attn_out, cat.data(), proj.data());
    for (std::size_t i = 0; i < t.size(); ++i) t[i] += proj[i];

    layer_norm(net.norm2, t.data(), n.data());
    project(net.ffn_up, n.data(), up.data());
    relu(up.data(), up.size());
    project(net.ffn_down, up.data(), proj.data());
    for (std::size_t i = 0; i < t.size(); ++i) t[i] += proj[i];

    layer_norm(net.norm3, t.data(), n.data());
    // conv_board reads channel-major data, hence the transposition back.
    WipedVec<float> u(kCh * kSq), head(kSq * kSq);
    for (std::size_t s = 0; s < kSq; ++s)
        for (std::size_t c = 0; c < kCh; ++c) u[c * kSq + s] = n[s * kCh + c];
    conv_board(net.convs[5], u.data(), head.data());

    bool finite = true;
    for (std::size_t from = 0; from < kSq; ++from)
        for (std::size_t to = 0; to < kSq; ++to) {
            // The projection's channel is the destination and its board position the origin, while
            // the output is indexed the other way round. From 3 to 10, head[903] goes to
            // output[280].
            const float v = head[to * kSq + from];
            finite = finite && std::isfinite(v);
            output[from * kSq + to] = v;
        }
    // Zeroing the output keeps a caller that ignores the error from using partly invalid scores.
    if (!finite) {
        std::fill(output.begin(), output.end(), 0.0f);
        return std::unexpected("policy output nonfinite");
    }
    return {};
}

void build_policy_input(const PolicyPosition& p, std::size_t planes, std::span<float> out) noexcept {
    if (planes != kPolicyPlanes || out.size() < kPolicyInputLen) {
        std::fprintf(stderr, "[nnue] policy input needs %zu planes\n", kPolicyPlanes);
        std::abort();
    }
    std::fill(out.begin(), out.begin() + kPolicyInputLen, 0.0f);
    // Codes 0 to 13 select a plane, and anything higher leaves the square empty: code 3 on square
    // 40 sets out[310].
    for (std::size_t s = 0; s < kSq; ++s)
        if (p.mailbox[s] < 14) out[p.mailbox[s] * kSq + s] = 1.0f;
    const float side = p.side_to_move == 0 ? 1.0f : 0.0f;
    // Capped so that the plane stays within 0 to 1: a clock of 60 gives 0.5, and 120 or more gives
    // 1.
    const float clock = float(std::min<std::uint32_t>(p.halfmove_clock, 120)) / 120.0f;
    int reps = 0;
    const std::size_t n = p.key_history.size();
    // idx is one past the entry examined, so the unsigned counter can end at 0 without wrapping.
    // Starting from the newest entry it visits every second one, down to the barrier inclusive:
    // five entries with a barrier of 2 are checked at 4 and 2. Three matches are enough for the
    // full value.
    for (std::size_t idx = n; idx >= 1 && idx - 1 >= p.null_barrier && reps < 3; idx = idx >= 2 ? idx - 2 : 0)
        if (p.key_history[idx - 1] == p.key) ++reps;
    const float rep = float(reps) / 3.0f;
    const float check = p.in_check ? 1.0f : 0.0f;
    for (std::size_t s = 0; s < kSq; ++s) {
        out[14 * kSq + s] = side;
        out[15 * kSq + s] = clock;
        out[16 * kSq + s] = rep;
        out[17 * kSq + s] = check;
        out[18 * kSq + s] = 1.0f;
    }
}

void order_moves_by_policy(std::span<const float> scores, std::span<std::uint16_t> moves) noexcept {
    // A move beyond the score table ranks as minus infinity, and so behind the finite scores,
    // instead of reading out of range.
    auto score = [&](std::uint16_t m) {
        return m < scores.size() ? scores[m] : -std::numeric_limits<float>::infinity();
    };
    std::sort(moves.begin(), moves.end(), [&](std::uint16_t a, std::uint16_t b) {
        // strong_order is total even with NaN, where a plain comparison would break the ordering
        // std::sort relies on. Equal scores fall back to the smaller move, so the result does not
        // depend on input order: scores 0.5, 2, 0.5 put moves 2, 0, 1 in the order 1, 0, 2.
        const auto c = std::strong_order(score(a), score(b));
        return c != 0 ? c > 0 : a < b;
    });
}

}  // namespace modelrt

// Writers of network files of this architecture from seeded random weights, for tests,
// benchmarks and the nnue-writer tool. Deterministic: one seed, one file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model-runtime/nnue_format.hpp"

namespace modelrt {

struct NnueWriterOptions {
    std::uint64_t seed = 1;
    int bias_min = 40, bias_max = 200;  // transformer biases
    int ft_weight = 6;                  // transformer weights in [-ft_weight, ft_weight]
    int psqt = 2000;
    int fc_weight = 20;
    int fc_bias = 2000;
    std::string description = "random test network";
};

struct NnueStackContents {
    std::vector<std::int32_t> fc0_biases, fc1_biases, fc2_biases;
    std::vector<std::int8_t> fc0_weights, fc1_weights, fc2_weights;  // row-major by output
};

// Every field of a file before encoding; tests damage single fields.
struct NnueFileContents {
    std::uint32_t version = kNnueVersion;
    std::uint32_t network_hash = kNnueNetworkHash;
    std::uint32_t transformer_hash = kNnueTransformerHash;
    std::uint32_t stack_hash = kNnueLayerStackHash;
    std::string description;
    std::vector<std::int32_t> biases;
    std::vector<std::int8_t> relation_weights;
    std::vector<std::int32_t> relation_psqt;
    std::vector<std::int8_t> position_weights;
    std::vector<std::int32_t> position_psqt;
    std::array<NnueStackContents, kLayerStacks> stacks;
};

NnueFileContents random_nnue_contents(const NnueWriterOptions& options);
std::vector<std::uint8_t> encode_nnue(const NnueFileContents& contents);
// The same bytes as encode_nnue(random_nnue_contents(options)), written directly.
std::vector<std::uint8_t> write_random_nnue(const NnueWriterOptions& options);

void append_u32le(std::vector<std::uint8_t>& out, std::uint32_t v);
void append_sleb128(std::vector<std::uint8_t>& out, std::int32_t v);
void append_leb128_block(std::vector<std::uint8_t>& out, std::span<const std::int32_t> values);

// 56,954 parameters uniform in [-scale, scale], in file order.
std::vector<float> random_policy_params(std::uint64_t seed, float scale);
std::vector<std::uint8_t> encode_policy(std::span<const float> params);

}  // namespace modelrt

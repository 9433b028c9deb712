// The policy network: a small convolutional trunk and one global self-attention block that
// scores every (origin, destination) square pair of a position, used to order root moves.
// Single precision throughout. A loaded network is read-only and may be shared; its
// parameters and the forward pass's work buffers are wiped before they are freed.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "model-runtime/nnue.hpp"
#include "model-runtime/policy_format.hpp"
#include "model-runtime/wiped_vec.hpp"

namespace modelrt {

struct PolicyConv {
    WipedVec<float> weights;  // [out][in][k][k]
    WipedVec<float> biases;
    std::uint32_t in_channels = 0;
    std::uint32_t out_channels = 0;
    std::uint32_t kernel = 0;
};

struct PolicyNorm {
    WipedVec<float> gain;
    WipedVec<float> shift;
};

struct PolicyNetwork {
    std::vector<PolicyConv> convs;  // five trunk convolutions, then the policy head
    WipedVec<float> square_embedding;
    PolicyNorm norm1;
    PolicyConv attn_in;
    PolicyConv attn_out;
    PolicyNorm norm2;
    PolicyConv ffn_up;
    PolicyConv ffn_down;
    PolicyNorm norm3;
    std::string schema{kPolicySchema};
    std::string tag{kPolicyTag};
    std::uint32_t residual_blocks = kPolicyResidualBlocks;
    std::uint32_t parameter_count = kPolicyParams;
    std::array<std::uint8_t, 32> sha256{};
    std::uint32_t input_planes = kPolicyPlanes;
};

std::expected<PolicyNetwork, std::string> load_policy_network(std::span<const std::uint8_t> bytes) noexcept;

// Reads n f32 values at the cursor; refuses infinities and NaNs.
std::expected<void, std::string> read_f32_block(Cursor& c, std::size_t n, WipedVec<float>& out) noexcept;

// Fills the 8,100 scores (index from x 90 + to, engine squares) for one input of
// 19 x 90 planes. A bad input leaves the output untouched; non-finite scores zero it.
std::expected<void, std::string> policy_forward(const PolicyNetwork& net, std::span<const float> input,
                                                std::span<float> output) noexcept;

// Sorts root moves (engine move codes) by their scores, highest first; floats compare by
// their total order and ties go to the smaller move code.
void order_moves_by_policy(std::span<const float> scores, std::span<std::uint16_t> moves) noexcept;

// What the input planes need of an engine position.
struct PolicyPosition {
    std::span<const std::uint8_t, 90> mailbox;  // engine codes, 0xFF empty
    int side_to_move = 0;
    std::uint32_t halfmove_clock = 0;
    std::span<const std::uint64_t> key_history;  // oldest first, current position last
    std::size_t null_barrier = 0;
    std::uint64_t key = 0;
    bool in_check = false;  // the side to move's general is attacked
};

// Writes the 1,710 input values. Any plane count but 19, or a shorter output, is an
// internal error that ends the program.
void build_policy_input(const PolicyPosition& position, std::size_t planes, std::span<float> out) noexcept;

}  // namespace modelrt

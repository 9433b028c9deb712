// The NNUE network: its in-memory form, the file loader and the wiping of weight memory.
//
// load_nnue_network takes a whole file as bytes and returns either a complete network or
// one of the fixed English error texts below; it never returns a partly loaded network and
// wipes whatever it had read before failing. A loaded network is read-only and may be
// shared by any number of threads. All weight arrays are wiped before they are freed.
// The runtime's functions are noexcept: a failed allocation ends the process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "model-runtime/nnue_format.hpp"
#include "model-runtime/wiped_vec.hpp"

namespace modelrt {

// One fully connected layer. `packed` holds the weights again for 4-wide dot products
// (input i of output o at ((i / 4) * outputs + o) * 4 + i % 4) and is present only when
// both counts are multiples of 4.
struct FcLayer {
    std::uint32_t outputs = 0;
    WipedVec<std::int32_t> biases;
    WipedVec<std::int8_t> weights;  // row-major by output
    WipedVec<std::int8_t> packed;
    std::uint32_t inputs = 0;
};

struct LayerStack {
    FcLayer fc0;  // 1024 -> 32
    FcLayer fc1;  // 64 -> 32
    FcLayer fc2;  // 128 -> 1
};

struct NnueNetwork {
    WipedVec<std::int32_t> biases;               // 1,024, each within i16
    WipedVec<std::int8_t> relation_weights;      // 45,547 x 1,024
    WipedVec<std::int32_t> relation_psqt;        // 45,547 x 16
    WipedVec<std::int8_t> position_weights;      // 16,536 x 1,024
    WipedVec<std::int32_t> position_psqt;        // 16,536 x 16
    std::vector<LayerStack> layer_stacks;        // 16, file order
    WipedVec<std::uint16_t> relation_catalogue;  // 14 x 90 x 14 x 90, kNoFeature = none
    WipedVec<std::uint16_t> position_catalogue;  // 14 x 90
    // Accumulator pairs (i, i + 512) that can be non-zero are [0, active_pairs): past it
    // both lanes have zero bias and weights, so they stay 0 and are skipped. Set by the
    // loader; all pairs otherwise.
    std::uint32_t active_pairs = kHalfDims / 2;
    // False when every relation weight and PSQT entry is zero: relations then add nothing,
    // so they are not listed at all. Set by the loader.
    bool uses_relations = true;
    // False when every relation weight row is zero (the PSQT may not be): relations then
    // update only the PSQT sums.
    bool relation_rows_used = true;

    NnueNetwork() = default;
    NnueNetwork(NnueNetwork&&) noexcept = default;
    NnueNetwork& operator=(NnueNetwork&&) noexcept;
    NnueNetwork(const NnueNetwork&) = delete;
    NnueNetwork& operator=(const NnueNetwork&) = delete;
    ~NnueNetwork();
};

std::expected<NnueNetwork, std::string> load_nnue_network(std::span<const std::uint8_t> bytes) noexcept;

// The smallest multiple of 32 pairs past which every lane of the transformer has zero
// bias and zero relation and position weights.
std::uint32_t count_active_pairs(const NnueNetwork& network) noexcept;

// Zeroes every array of the network in place (used elements, then the whole allocation);
// lengths drop to 0, allocations are kept.
void wipe_nnue_network(NnueNetwork& network) noexcept;

// Reader steps of the loader, over a cursor on the whole input.
struct Cursor {
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;
};

std::expected<std::span<const std::uint8_t>, std::string> take_bytes(Cursor& c, std::size_t n) noexcept;
std::expected<void, std::string> expect_hash(Cursor& c, std::uint32_t expected) noexcept;
// Reads one COMPRESSED_LEB128 block of exactly out.size() values.
std::expected<void, std::string> read_leb128_block(Cursor& c, std::span<std::int32_t> out) noexcept;
std::expected<void, std::string> read_raw_weights(Cursor& c, std::span<std::int8_t> out) noexcept;
std::expected<void, std::string> read_fc_layer(Cursor& c, std::uint32_t inputs, std::uint32_t outputs,
                                               FcLayer& out) noexcept;

// Wiping routines for key material and buffers elsewhere in the program. Every store
// really happens (explicit_bzero or volatile stores), even right before a free.
void wipe_key32(std::array<std::uint8_t, 32>& key) noexcept;
void wipe_and_free_bytes(std::vector<std::uint8_t>& buf) noexcept;
void wipe_and_free_f32s(std::vector<float>& buf) noexcept;
void wipe_and_free_i32s(std::vector<std::int32_t>& buf) noexcept;
void wipe_fc_layer(FcLayer& layer) noexcept;

}  // namespace modelrt

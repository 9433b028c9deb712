// NNUE evaluation: the integer forward pass from two accumulators to a score, the full
// evaluation of a board without incremental state, and the material evaluation used when
// no network is loaded. Scores are from the side to move's point of view.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "model-runtime/nnue_format.hpp"
#include "model-runtime/simd.hpp"

namespace modelrt {

struct NnueNetwork;
struct FcLayer;

// Incremental scores are clamped to this by the search's static evaluation; the full
// evaluation returns its score unclamped.
inline constexpr std::int32_t kNnueScoreLimit = 28'999;

// Layer stack from the rook counts of the side to move and the other side and their
// cannon + horse counts.
int choose_layer_stack(int rooks_us, int rooks_them, int minors_us, int minors_them) noexcept;

// out[o] = bias[o] + sum over the first min(inputs, input.size()) inputs, wrapping i32.
void affine_forward(const FcLayer& layer, std::span<const std::uint8_t> input, std::int32_t* out) noexcept;

// 32 squared activations min(x * x >> (2 shift + 7), 127), then 32 clamp(x >> shift, 0, 127).
std::array<std::uint8_t, 64> activate_layer(const std::int32_t* values, int shift) noexcept;

enum class FcMode : std::uint8_t { Plain, Packed };

// The forward pass on accumulators of the side to move (us) and the other side, with the
// PSQT sums of all 16 stacks. Packed mode runs fc0 and fc1 over the packed weights, and
// the activations and fc2, with the given vector path; both modes give the same score.
std::int32_t forward_pass(const NnueNetwork& net, const std::int16_t* acc_us, const std::int16_t* acc_them,
                          const std::int32_t* psqt_us, const std::int32_t* psqt_them, int stack, FcMode mode,
                          SimdPath path) noexcept;

// Full evaluation of a 90-byte engine board (engine codes, 0xFF empty); errors are the
// feature set's texts.
std::expected<std::int32_t, std::string> evaluate_board_full(const NnueNetwork& net,
                                                             std::span<const std::uint8_t, kSquares> board,
                                                             int side_to_move) noexcept;

// Material and placement evaluation for when no network is loaded. Bytes that are not
// piece codes are ignored.
std::int32_t material_evaluation(std::span<const std::uint8_t, kSquares> board, int side_to_move) noexcept;

}  // namespace modelrt

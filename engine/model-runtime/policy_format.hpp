// Policy network file "TSPOL004": the tag, then 56,954 little-endian f32 parameters.
// Each layer stores weights, then biases; convolution weights are [out][in][row][col].
#pragma once

#include <cstddef>
#include <string_view>

namespace modelrt {

inline constexpr std::string_view kPolicyTag = "TSPOL004";
inline constexpr std::string_view kPolicySchema = "global-attention-v1";
inline constexpr std::size_t kPolicyParams = 56'954;
inline constexpr std::size_t kPolicyFileBytes = 8 + 4 * kPolicyParams;  // 227,824
inline constexpr std::size_t kPolicyPlanes = 19;
inline constexpr std::size_t kPolicyInputLen = kPolicyPlanes * 90;  // 1,710
inline constexpr std::size_t kPolicyOutputLen = 90 * 90;            // 8,100
inline constexpr std::size_t kPolicyChannels = 32;
inline constexpr std::size_t kPolicyResidualBlocks = 2;

// Offsets (in parameters) of each item, in file order.
namespace policy_layout {
inline constexpr std::size_t kConv0W = 0;                      // 32 x 19 x 3 x 3
inline constexpr std::size_t kConv0B = kConv0W + 32 * 19 * 9;  // 32
inline constexpr std::size_t kConv1W = kConv0B + 32;           // then 4 x (9,216 + 32)
inline constexpr std::size_t kTrunkConvStride = 32 * 32 * 9 + 32;
inline constexpr std::size_t kEmbedding = kConv1W + 4 * kTrunkConvStride;  // 90 x 32
inline constexpr std::size_t kNorm1 = kEmbedding + 90 * 32;                // gain 32, shift 32
inline constexpr std::size_t kAttnInW = kNorm1 + 64;                       // 96 x 32
inline constexpr std::size_t kAttnInB = kAttnInW + 96 * 32;
inline constexpr std::size_t kAttnOutW = kAttnInB + 96;  // 32 x 32
inline constexpr std::size_t kAttnOutB = kAttnOutW + 32 * 32;
inline constexpr std::size_t kNorm2 = kAttnOutB + 32;
inline constexpr std::size_t kFfnUpW = kNorm2 + 64;  // 64 x 32
inline constexpr std::size_t kFfnUpB = kFfnUpW + 64 * 32;
inline constexpr std::size_t kFfnDownW = kFfnUpB + 64;  // 32 x 64
inline constexpr std::size_t kFfnDownB = kFfnDownW + 32 * 64;
inline constexpr std::size_t kNorm3 = kFfnDownB + 32;
inline constexpr std::size_t kHeadW = kNorm3 + 64;  // 90 x 32
inline constexpr std::size_t kHeadB = kHeadW + 90 * 32;
inline constexpr std::size_t kEnd = kHeadB + 90;
static_assert(kEnd == kPolicyParams);
}  // namespace policy_layout

}  // namespace modelrt

// NNUE network file layout: constants only.
//
// version u32 | network hash u32 | description length u32 | description
// | transformer hash u32 | biases LEB | relation weights i8 | relation psqt LEB
// | position weights i8 | position psqt LEB | 16 x (stack hash u32 | fc0 | fc1 | fc2)
// LEB block: "COMPRESSED_LEB128" | payload length u32 | signed LEB128 values.
// All integers little-endian, no padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace modelrt {

inline constexpr std::uint32_t kNnueVersion = 0x6A448AFA;
inline constexpr std::uint32_t kNnueNetworkHash = 0x40C70FA6;
inline constexpr std::uint32_t kNnueTransformerHash = 0x23F47EB0;
inline constexpr std::uint32_t kNnueLayerStackHash = 0x63337116;
inline constexpr std::uint32_t kNnueMaxDescription = 4096;
inline constexpr std::size_t kNnueMaxFileBytes = 75'000'000;

inline constexpr std::size_t kHalfDims = 1024;
inline constexpr std::size_t kPsqtBuckets = 16;
inline constexpr std::size_t kLayerStacks = 16;
inline constexpr std::size_t kPositionPlacements = 689;
inline constexpr std::size_t kGeneralBuckets = 24;
inline constexpr std::size_t kPositionFeatures = kPositionPlacements * kGeneralBuckets;  // 16,536
inline constexpr std::size_t kRelationFeatures = 45'547;

inline constexpr std::size_t kFc0Inputs = 1024, kFc0Outputs = 32;
inline constexpr std::size_t kFc1Inputs = 64, kFc1Outputs = 32;
inline constexpr std::size_t kFc2Inputs = 128, kFc2Outputs = 1;

inline constexpr std::string_view kLeb128Magic = "COMPRESSED_LEB128";

// Catalogue tables: [code][square] and [code A][square A][code B][square B].
inline constexpr std::size_t kCodes = 14;
inline constexpr std::size_t kSquares = 90;
inline constexpr std::size_t kPositionCatalogueLen = kCodes * kSquares;
inline constexpr std::size_t kRelationCatalogueLen = kCodes * kSquares * kCodes * kSquares;  // 1,587,600
inline constexpr std::uint16_t kNoFeature = 0xFFFF;

}  // namespace modelrt

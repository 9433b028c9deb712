// The bytes of a scene document ("TSC2"), all integers big-endian:
//   signature "TSC2" 00 02 00*9 3F (16) | script_len u32 | value_len u32 | script | value
//   script: "TSC1" | reserved u32 = 0 | total_ticks u64 | renderer profile sha256 (32)
//           | script_id (16) | asset_rev u32 | tick_rate u32 | positions u32 | cues u32
//           | objects u32 | positions, objects, cues
//   value:  "TSV1" | one value (scene_value.hpp) using every byte left
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velqa::lesson::scene_format {

inline constexpr std::array<std::uint8_t, 16> kSignature = {'T', 'S', 'C', '2', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F};
inline constexpr std::size_t kPrefixSize = 24;
inline constexpr std::size_t kMaxDocument = 16'777'216;
inline constexpr std::size_t kScriptHeaderSize = 84;
inline constexpr std::uint32_t kTickRate = 48'000;
inline constexpr std::uint64_t kMaxTotalTicks = (std::uint64_t(1) << 53) - 1;

inline constexpr std::uint32_t kMaxPositions = 65'536;
inline constexpr std::uint32_t kMaxCues = 262'144;
inline constexpr std::uint32_t kMaxObjects = 32'768;
// Smallest record sizes, for the bound checked before any record is read.
inline constexpr std::size_t kMinPositionSize = 27;
inline constexpr std::size_t kMinCueSize = 33;
inline constexpr std::size_t kMinObjectSize = 50;

inline constexpr std::size_t kMaxFenBytes = 192;
inline constexpr std::size_t kMaxCueTextBytes = 256;
inline constexpr std::uint16_t kMaxConfigBytes = 4096;
inline constexpr std::uint32_t kNoParent = 0xFFFF'FFFF;

inline constexpr std::uint8_t kObjectAudio = 2;
inline constexpr std::uint8_t kObjectImage = 3;
inline constexpr std::uint32_t kMinStoredBytes = 141;
inline constexpr std::uint32_t kMaxAudioStoredBytes = 4'194'444;
inline constexpr std::uint32_t kMaxImageStoredBytes = 8'388'748;

inline constexpr std::size_t kMaxAacFrames = 2'000'000;

}  // namespace velqa::lesson::scene_format

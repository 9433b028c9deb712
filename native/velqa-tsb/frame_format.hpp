// A frame: everything stored after the prologue.
//   "TSEG" kind(u8) codec(u8) flags(u16) seg_id(u64) plain_len(u32) stored_len(u32) nonce(24)
//   payload(stored_len) crc32(u32 of all bytes before it)          frame_len = stored_len + 52
// codec 0 stored, 1 raw DEFLATE; flags bit 0 = sealed with XChaCha20-Poly1305 (tag at the
// payload's end), associated data = header_format::kFrameAdPrefix | file_id | header bytes 0..23.
#pragma once

#include <array>
#include <cstdint>

namespace velqa::tsb::frame_format {

inline constexpr std::array<std::uint8_t, 4> kMagic = {'T', 'S', 'E', 'G'};
inline constexpr std::size_t kHeaderLen = 48;
inline constexpr std::size_t kOverhead = 52;
inline constexpr std::size_t kAdHeaderBytes = 24;
inline constexpr std::size_t kAdLen = 44;
inline constexpr std::uint32_t kMaxPlainLen = 16'777'216;
inline constexpr std::uint32_t kMaxStoredLen = 16'777'232;
inline constexpr std::uint64_t kMinFrameLen = 52;
inline constexpr std::uint64_t kMaxFrameLen = 16'777'328;
inline constexpr int kDeflateLevel = 6;

inline constexpr std::uint8_t kCodecStored = 0;
inline constexpr std::uint8_t kCodecDeflate = 1;
inline constexpr std::uint16_t kFlagEncrypted = 1;

}  // namespace velqa::tsb::frame_format

namespace velqa::tsb {

enum class FrameKind : std::uint8_t {
    Manifest = 1,
    Games = 2,
    Meta = 3,
    Dict = 4,
    Folders = 5,
    LibInfo = 6,
    PosIdx = 7,
    Page = 10,
    ValueChunk = 11,
    Roots = 12,
    BookDir = 20,
    BookBlock = 21,
};

}  // namespace velqa::tsb

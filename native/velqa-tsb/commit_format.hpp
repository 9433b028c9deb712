// Commit records: what makes appended frames part of the stored state.
//   SegEntry (binary):  seg_id(varint) kind(u8) offset(varint) frame_len(varint) aux_a(varint) aux_b(varint)
//   MANIFEST payload:   generation(v) committed_at_ms(zigzag) format_tag(text "T3") next_seg_id(v)
//                       next_game_ord(v) next_dict_id(v) next_folder_id(v) features(count,text..)
//                       segments(count, SegEntry..) live_records(v) trashed_records(v) dead_bytes(v)
//                       properties(count, [text key, bytes value]..)
//   ROOTS payload (v3): 3 | count(v) | count x [name(v len + bytes) SegEntry], names strictly ascending
//   Trailer (64 bytes): "TSBTRAIL" generation(u64) manifest_off(u64) manifest_len(u32) 0(u32)
//                       prev_trailer(u64) file_id(16) 0(u32) crc32(u32 of bytes 0..59)
#pragma once

#include <array>
#include <cstdint>

namespace velqa::tsb::commit_format {

inline constexpr std::uint64_t kMinSegEntryBytes = 6;
inline constexpr std::uint64_t kMinFeatureBytes = 1;
inline constexpr std::uint64_t kMinPropertyBytes = 2;
inline constexpr const char* kFormatTag = "T3";
inline constexpr std::uint8_t kRootsVersion3 = 3;

inline constexpr std::array<std::uint8_t, 8> kTrailerMagic = {'T', 'S', 'B', 'T', 'R', 'A', 'I', 'L'};
inline constexpr std::size_t kTrailerLen = 64;
inline constexpr std::size_t kTrailerCrcAt = 60;
// A manifest frame named by a trailer is shorter than 16 MiB + 113 bytes.
inline constexpr std::uint64_t kMaxManifestFrameLen = 16'777'329;

inline constexpr const char* kFeatureBook = "book1";

}  // namespace velqa::tsb::commit_format

// Version-1 folder table: count varint (<= bytes/10) then per folder, in ascending id:
//   id varint | parent varint | flags u8 (bit 0 smart, bit 1 collection; 0..2) |
//   order zigzag varint | name | icon | colour u32 LE | note | query | count(2) x (key, value) |
//   collection (flags 2): author | count(1) x tag | cover u8 | count(16) x game id |
//                         count(2) x (title, start varint)
// Nothing after the last folder. Texts are length-prefixed NFC UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velqa::tsb::folders_format {

inline constexpr std::size_t kFolderMinBytes = 10;
inline constexpr std::uint64_t kMaxFolders = 100'000;
inline constexpr std::uint64_t kMaxItems = 100'000;
inline constexpr std::uint64_t kMaxSections = 10'000;
inline constexpr std::uint8_t kFlagSmart = 1;
inline constexpr std::uint8_t kFlagCollection = 2;
inline constexpr std::uint8_t kMaxCover = 3;
inline constexpr std::uint64_t kAllocatorEnd = 0xFFFF'FFFF;
inline constexpr int kMaxDepth = 64;

}  // namespace velqa::tsb::folders_format

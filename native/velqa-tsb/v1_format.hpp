// Version-1 library frame payloads (read only; the program no longer writes them).
// META:   count(80) x row | nothing           (row fields: V1MetaRow, in wire order)
// GAMES:  count(2) x (game_ord varint, len varint <= 8 MiB, GREC bytes) | nothing
// POSIDX: run_id varint | sign u8 | byte1 u8 | flag u8 | n1 varint | n2 varint |
//         count(14) x (key u64, tail u16, part3 u16, varint, varint) | count(1) x varint | nothing
// "posidx.pending": varint n | n x varint distance from the previous ordinal
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velqa::tsb::v1_format {

inline constexpr std::size_t kMetaRowMinBytes = 80;
inline constexpr std::size_t kGamesEntryMinBytes = 2;
inline constexpr std::size_t kPosidxBlockMinBytes = 14;
inline constexpr std::uint64_t kMaxGrecBytes = 8'388'608;
inline constexpr std::uint8_t kMaxRowFlags = 7;
inline constexpr std::uint8_t kMaxRunSign = 2;
inline constexpr std::size_t kGamesCacheFrames = 96;
inline constexpr std::string_view kPendingProperty = "posidx.pending";
inline constexpr std::string_view kBookFeature = "book1";

}  // namespace velqa::tsb::v1_format

// Private opening book (".tbk"): a container with the feature "book1" holding one BOOK_DIR
// frame (kind 20) and BOOK_BLOCK frames (kind 21).
// BOOK_DIR:   version varint (1) | count(2) x (key text, value text) |
//             count(10) x (first_key u64, block seg_id varint, third varint) | nothing
// BOOK_BLOCK: count(4) x (key delta varint | count(2) moves m > 0 | best zigzag |
//             first move u16 | (m - 1) x (move u16, drop varint))
// A stored move: bits 0..6 from square, 7..13 to square (rank * 9 + file), 14..15 flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velqa::tsb::book_format {

inline constexpr std::string_view kFeature = "book1";
inline constexpr std::string_view kPositionsKey = "positions";
inline constexpr std::uint64_t kDirVersion = 1;
inline constexpr std::size_t kMetaPairMinBytes = 2;
inline constexpr std::size_t kDirEntryMinBytes = 10;
inline constexpr std::size_t kRecordMinBytes = 4;
inline constexpr std::size_t kMoveMinBytes = 2;
inline constexpr std::int64_t kMaxScore = 32'000;
inline constexpr std::uint64_t kMaxDrop = 64'000;
inline constexpr std::size_t kCachedBlocks = 16;
inline constexpr std::uint16_t kMoveMask = 0x3FFF;
inline constexpr unsigned kFlagShift = 14;

}  // namespace velqa::tsb::book_format

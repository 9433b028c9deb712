// GREC: one game record of a version-1 library (inside a GAMES frame). Read only.
//
//   u8 version=1 | count fields (varint id, varint len, bytes) | count ext (text key, text value)
//   | 16-byte record id | u8 start_flag [text fen] | u8 root flags, payload
//   | pre-order (u16 move, u8 flags, payload)... | nothing after the last node
//
// Node payload, in flag order: comment_external, comment_mine, eval (zigzag cp, u8 depth,
// text engine), 8-byte id, u8 xflags, then per xflags: nags, marks (7 bytes each),
// varint clock_ms, ext entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velqa::tsb {

inline constexpr std::uint8_t kGrecVersion = 1;
inline constexpr std::size_t kGrecMaxRecordBytes = 8'388'608;  // 8 MiB
inline constexpr std::size_t kGrecMaxNodes = 100'000;          // non-root nodes
inline constexpr std::size_t kGrecMaxDepth = 512;              // the root is depth 0

inline constexpr std::uint8_t kGrecStartFen = 0;       // a start position text follows
inline constexpr std::uint8_t kGrecStartStandard = 1;  // the standard start
inline constexpr std::string_view kGrecStandardStartFen =
    "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";

// Node flags.
inline constexpr std::uint8_t kGrecHasChildren = 0x01;
inline constexpr std::uint8_t kGrecHasNextSibling = 0x02;
inline constexpr std::uint8_t kGrecHasCommentExternal = 0x04;
inline constexpr std::uint8_t kGrecHasCommentMine = 0x08;
inline constexpr std::uint8_t kGrecHasEval = 0x10;
inline constexpr std::uint8_t kGrecHasNodeId = 0x20;
inline constexpr std::uint8_t kGrecHasXflags = 0x40;
inline constexpr std::uint8_t kGrecNodeReserved = 0x80;

// Extension flags.
inline constexpr std::uint8_t kGrecXNags = 0x01;
inline constexpr std::uint8_t kGrecXMarks = 0x02;
inline constexpr std::uint8_t kGrecXClock = 0x04;
inline constexpr std::uint8_t kGrecXExt = 0x08;
inline constexpr std::uint8_t kGrecXflagsMax = 0x0F;

inline constexpr std::uint8_t kGrecMarkArrow = 1;
inline constexpr std::uint8_t kGrecMarkCircle = 2;
inline constexpr std::size_t kGrecMarkBytes = 7;  // kind, from, to, u32 colour

// Moves: from in bits 0..6, to in bits 7..13; a square is file + 9 * rank, rank 0 at Red.
inline constexpr std::uint16_t kGrecMoveReservedBits = 0xC000;
inline constexpr std::uint8_t kGrecSquareCount = 90;

// Header field ids with non-text values; every other id up to 55 in the table is text.
inline constexpr std::uint64_t kGrecFieldRecordType = 2;
inline constexpr std::uint64_t kGrecFieldResult = 14;
inline constexpr std::uint64_t kGrecFieldSourceFormat = 28;
inline constexpr std::uint64_t kGrecFieldSourceGuid = 30;
inline constexpr std::uint64_t kGrecFieldImportAt = 31;
inline constexpr std::uint64_t kGrecFieldTags = 32;
inline constexpr std::uint64_t kGrecFieldUserStars = 34;

// Key prefixes of extension entries.
inline constexpr std::string_view kGrecExtMetaSourceGuid = "json.meta.source_guid";
inline constexpr std::string_view kGrecExtMetaPrefix = "json.meta.";
inline constexpr std::string_view kGrecExtRootPrefix = "json.root.";
inline constexpr std::string_view kGrecNodeExtJsonPrefix = "json.";
inline constexpr std::string_view kGrecUnknownFieldPrefix = "tsb.field.";

inline constexpr std::string_view kGrecNodeIdLabel = "TSB-NID1";

}  // namespace velqa::tsb

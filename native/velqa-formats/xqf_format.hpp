// XQF, a single-game record: a 1024-byte header, then the move area from byte 1024.
//
//   header: "XQ" | version | key mask | .. | key-or[4] @8 | key sum, position, source,
//           destination keys @12 | 32 piece squares @16 | play step u16 @48 | who_play @50 |
//           result @51 | type @64 | length-prefixed text slots @80..511
//   move record: origin+24(+S) | destination+32(+D) | flags | annotation, then a comment:
//           i32 length (+R from version 11, present only with flag 0x20) and its bytes
// From version 11 the piece squares, the move area and the comment lengths are scrambled
// with keys derived from the header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velqa::formats::xqf {

inline constexpr std::size_t kHeaderSize = 1024;
inline constexpr std::size_t kVersion = 2, kKeyMask = 3, kKeyOr = 8, kKeySum = 12, kPositionKey = 13, kSourceKey = 14,
                             kDestinationKey = 15, kPieces = 16, kPlayStep = 48, kWhoPlay = 50, kResult = 51,
                             kType = 64;
inline constexpr std::uint8_t kMinVersion = 1, kMaxVersion = 18, kFirstScrambledVersion = 11, kFirstRotatedVersion = 12;

// Flags from version 11; earlier versions: any high-nibble bit is a child, any low-nibble
// bit a sibling, and every record has a comment length.
inline constexpr std::uint8_t kFlagChild = 0x80, kFlagSibling = 0x40, kFlagComment = 0x20;

inline constexpr std::string_view kPieceLetters = "RNBAKABNRCCPPPPP";

struct TextSlot {
    std::string_view name;
    std::size_t offset;
    std::size_t max_len;  // greatest length byte the slot takes
};

// In reading order; title's text may run into the secondary title's slot.
inline constexpr TextSlot kTitle{"title", 80, 127};
inline constexpr TextSlot kTitleB{"title_b", 144, 63};
inline constexpr std::array<TextSlot, 10> kOtherSlots = {{
    {"event", 208, 63},
    {"date", 272, 15},
    {"site", 288, 15},
    {"red", 304, 15},
    {"black", 320, 15},
    {"time_rule", 336, 63},
    {"red_time", 400, 15},
    {"black_time", 416, 47},
    {"annotator", 464, 15},
    {"author", 480, 31},
}};

// The 32 bytes the XQF format defines for scrambling the move area (from the format's
// published description).
inline constexpr std::string_view kNotice = "[(C) Copyright Mr. Dong Shiwei.]";
static_assert(kNotice.size() == 32);

}  // namespace velqa::formats::xqf

// CBL, a library of CBR records, and CBL 2.1, the older container.
//
//   CBL:  "CCBridgeLibrary\0" | version u32 @16 (0 or 3) | GUID[16] @20 | count u32 @60 |
//         UTF-16LE texts name @64 .. remark @1088 | directory @66624 (276 bytes per entry) |
//         slot areas, pages of 4096 bytes, in directory order
//         version 0: from @576, `count` CBR records back to back
//   entry: flags (1 in use, 2 active, 4 record) | .. | logical order u32 @4 | pages u32 @8 |
//         used length u64 @12 | identity @20 (80) | list title @100 (176)
//   CBL 2.1: "CCBridge" | 21 u32 | compression mode u32 (0 stored, 1-3 zlib) |
//         expanded size u32 | payload
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velqa::formats::cbl {

inline constexpr std::string_view kMagic{"CCBridgeLibrary\0", 16};
inline constexpr std::size_t kVersionAt = 16, kGuidAt = 20, kCountAt = 60;
inline constexpr std::size_t kPreDirectoryStart = 576;
inline constexpr std::size_t kDirectoryStart = 66'624;
inline constexpr std::size_t kEntrySize = 276;
inline constexpr std::uint64_t kPageSize = 4096;
inline constexpr std::size_t kEntryOrder = 4, kEntryPages = 8, kEntryUsed = 12, kEntryIdentity = 20,
                             kEntryListTitle = 100;
inline constexpr std::size_t kIdentityUnits = 128, kListTitleSize = 176;
inline constexpr std::uint8_t kInUse = 1, kActive = 2, kRecord = 4;
// With a range, slot records above this lose their per-node spans.
inline constexpr std::uint64_t kRangedSpanMaxBytes = 8u * 1024u * 1024u;

struct HeaderField {
    std::string_view name;
    std::size_t offset, size;
};
inline constexpr std::array<HeaderField, 7> kHeaderFields = {{
    {"name", 64, 512},
    {"from", 576, 256},
    {"creator", 832, 64},
    {"creator_email", 896, 64},
    {"created", 960, 64},
    {"modified", 1024, 64},
    {"remark", 1088, 65536},
}};

}  // namespace velqa::formats::cbl

namespace velqa::formats::cbl21 {

inline constexpr std::string_view kMagic = "CCBridge";
inline constexpr std::uint32_t kFormatNumber = 21;
inline constexpr std::size_t kHeaderSize = 20;
inline constexpr std::uint32_t kMaxExpandedSize = 268'435'456;
inline constexpr std::size_t kFixedSize = 19;
inline constexpr std::size_t kMoveEntrySize = 6;
inline constexpr std::size_t kMinRecordSize = 36;

}  // namespace velqa::formats::cbl21

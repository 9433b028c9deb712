// A page of a paged tree: the payload of one PAGE frame (kind 10). Binary form (written):
//   format(u8 = 3) type(u8: 0 leaf, 1 internal) count(varint <= 64) item*
//   item  = shared(varint) suffix_len(varint) suffix  then
//   leaf:     tag(u8: 0 inline, 1 inline with refs, 2|3 large) + (len bytes | len count SegEntry*)
//   internal: binary SegEntry of the child
// Version-2 containers hold JSON pages ({"version":2,"entries":[[hex,hex]],"children":[[hex,SegEntry]]}),
// which are only read.
#pragma once

#include <cstdint>

namespace velqa::tsb::page_format {

inline constexpr std::uint8_t kBinaryFormat = 3;
inline constexpr std::uint8_t kLeaf = 0;
inline constexpr std::uint8_t kInternal = 1;
inline constexpr std::uint8_t kTagInline = 0;
inline constexpr std::uint8_t kTagInlineRefs = 1;
inline constexpr std::uint8_t kTagLarge = 2;
inline constexpr std::uint8_t kTagLargeOld = 3;
inline constexpr std::size_t kMaxItems = 64;
inline constexpr std::uint64_t kMaxLargeValue = 268'435'456;

}  // namespace velqa::tsb::page_format

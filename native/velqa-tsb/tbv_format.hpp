// TBV: a tagged binary form of JSON values.
//   blob = C5 01 value          value = tag(u8) body
//   0 null  1 false  2 true  3 zigzag varint i64  4 varint u64  5 f64 LE (finite)
//   6 varint len + UTF-8    7 varint count + values    8 varint count + (key string, value)*
#pragma once

#include <array>
#include <cstdint>

namespace velqa::tsb::tbv_format {

inline constexpr std::array<std::uint8_t, 2> kPrefix = {0xC5, 0x01};
inline constexpr std::uint8_t kNull = 0, kFalse = 1, kTrue = 2, kInt = 3, kUint = 4, kFloat = 5, kString = 6,
                              kArray = 7, kObject = 8;
// Deepest level read or written: the top value is level 0.
inline constexpr std::size_t kMaxDepth = 128;
inline constexpr std::uint64_t kMaxStringBytes = 134'217'728;

}  // namespace velqa::tsb::tbv_format

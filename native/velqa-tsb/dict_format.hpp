// DICT frame payload (kind 4) of a version-1 library.
//   count (varint, entries of at least 3 bytes) | count x [dict_id varint | category u8 | text]
// Ids run 1 .. 2^32-2 (2^32-1 would leave no next id); ids and (category, text) pairs are unique.
#pragma once

#include <cstdint>

namespace velqa::tsb::dict_format {

inline constexpr std::uint64_t kMinEntryBytes = 3;
inline constexpr std::uint64_t kMaxId = 4'294'967'295u;

}  // namespace velqa::tsb::dict_format

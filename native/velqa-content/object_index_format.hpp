// "TOI1" object index files: the stored objects of one asset, ascending by id.
//   "TOI1" | asset_id 16 | asset_rev u32 | n u32 | n × (id 16 | size u32 | sha256 32)
// Integers big-endian; exactly 28 + 52·n bytes.
#pragma once

#include <cstddef>

namespace velqa::content {

inline constexpr char kObjectIndexMagic[4] = {'T', 'O', 'I', '1'};
inline constexpr std::size_t kObjectIndexHeader = 28;
inline constexpr std::size_t kObjectIndexEntry = 52;
inline constexpr std::size_t kObjectIndexAssetAt = 4;
inline constexpr std::size_t kObjectIndexRevAt = 20;
inline constexpr std::size_t kObjectIndexCountAt = 24;

}  // namespace velqa::content

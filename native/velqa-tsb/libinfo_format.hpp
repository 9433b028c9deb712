// LibraryInfo binary form (LIBINFO frame payload, and "settings"/"libinfo" of a paged library):
// name | extra1 | extra2 | extra3 | language (texts) | export_policy u8 | posidx_max_ply u8 |
// posidx_mirror u8 | format_tag text | count(2) x (key text, value bytes) — nothing after.
#pragma once

#include <cstdint>
#include <string_view>

namespace velqa::tsb {

inline constexpr std::uint8_t kLibinfoFrameKind = 6;
inline constexpr std::uint8_t kExportPolicyMax = 2;
inline constexpr std::uint8_t kPosidxMaxPlyDefault = 40;
inline constexpr std::uint8_t kPosidxNoLimit = 255;
inline constexpr std::string_view kLibinfoLanguageDefault = "vi";
inline constexpr std::string_view kLibinfoFormatTagDefault = "T3";
inline constexpr std::string_view kSettingsTree = "settings";
inline constexpr std::string_view kLibinfoKey = "libinfo";
inline constexpr std::string_view kQueryIndexKey = "query_index";

}  // namespace velqa::tsb

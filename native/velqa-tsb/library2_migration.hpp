// Upgrading older libraries by copying, never in place: a version-1 library into a new
// version-3 file (its rows, frames and manifest kept whole beside the records, then checked
// against the source), and a version-2 library compacted into version-3 value forms with
// its query index rebuilt. The source is only read; a refusal leaves it as it was.
#pragma once

#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/v1_library.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace velqa::tsb {

inline constexpr std::string_view kLegacyRowsTree = "legacy_v1_rows";
inline constexpr std::string_view kLegacyContextTree = "legacy_v1_context";
inline constexpr std::string_view kLegacyCopyChanged = "legacy copy changed data; original retained";

// The version-1 library copied into the empty `target`: committed twice and returned open
// read-write. On failure the target is released and what it holds is to be thrown away.
TsbResult<TsbLibrary> copy_legacy_library(V1Library& source, std::unique_ptr<ContainerStorage> target);
// Compares the copy, reopened from its file after the copy, with the source; BadSchema
// "legacy copy changed data; original retained" at the first difference.
TsbStatus verify_legacy_copy(V1Library& source, TsbLibrary& copy);

// Which game a legacy identifier (one line of a "legacy." value) belongs to: the last
// unpurged row, or record in ordinal order, holding it.
std::optional<Uuid> legacy_lookup_in_v1(const V1Library& source, std::string_view key, std::string_view line);
// Lenient: a failure is recorded as the library's last error.
std::optional<Uuid> legacy_lookup_in_library(TsbLibrary& lib, std::string_view key, std::string_view line);

// (key, line) to game id over a whole library or version-1 source, built once: the
// verification asks it for every legacy line.
using LegacyLookupMap = std::map<std::pair<std::string, std::string>, Uuid, std::less<>>;
TsbResult<LegacyLookupMap> legacy_lookup_map(TsbLibrary& lib);
LegacyLookupMap legacy_lookup_map(const V1Library& source);

// The version-2 library, opened read-only (with its older folder table when it has one),
// compacted into the empty `target` as version 3, its query index rebuilt; committed and open.
TsbResult<TsbLibrary> migrate_v2_library(TsbLibrary& source, std::unique_ptr<ContainerStorage> target);
// The conversion of one stored entry: the value to store, none to drop it, or an error.
TsbResult<std::optional<Bytes>> convert_v2_entry(bool legacy_folders_taken, TsbLibrary& source, std::string_view tree,
                                                 ByteView key, Bytes value);

}  // namespace velqa::tsb

// CBL library reader (layout in cbl_format.hpp): the records of a version-0 or version-3
// library as flat records, each carrying the library fields and its slot's place, spans
// rebased to offsets in the library file.
#pragma once

#include "velqa-base/json.hpp"
#include "velqa-formats/revision.hpp"
#include "velqa-record/flat.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::formats {

using FlatResult = std::expected<record::FlatRecord, std::string>;

inline constexpr std::uint64_t kNoRangeEnd = UINT64_MAX;

// Records `first` up to `end` (exclusive) in logical order; (0, UINT64_MAX) is no range.
// A whole-file error, or one result per record read.
std::expected<std::vector<FlatResult>, std::string> read_cbl_library(std::string_view bytes, std::uint64_t first,
                                                                     std::uint64_t end, bool include_inactive);

// The earlier revision: never inactive slots, records read by its CBR reader, spans left
// counting from each record's first byte, no "cbl.source_status" or "cbl.source_flags".
std::expected<std::vector<FlatResult>, std::string> read_cbl_library_revision(std::string_view bytes,
                                                                              std::uint64_t first, std::uint64_t end,
                                                                              bool include_inactive,
                                                                              ReaderRevision revision);

// A library's own entry rather than a game: a CCBridge library lists its collection and its
// sections as records of an empty board without moves, carrying their title and an
// introduction. Readers keep them (record indexes stay those of the file); the import leaves
// them out of the games.
bool is_cbl_library_entry(const record::FlatRecord& record);

// Adds `base` to every file-space offset of the record's provenance.
void rebase_source_spans(record::FlatRecord& record, std::uint64_t base);
void shift_file_span(base::Json& span, std::uint64_t base);

}  // namespace velqa::formats

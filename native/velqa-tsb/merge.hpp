// Merging a duplicate into the stored record: the stored game is filled from the incoming
// copy, never emptied and never reshaped. Empty header texts are filled, differing titles
// and losing header texts are kept in source_metadata ("alt.titles", "merged_from.<id>"),
// tags and "legacy." lines are joined, and node notes the stored tree lacks are copied.
// Works in memory only; the caller saves the record when something changed.
#pragma once

#include "velqa-tsb/error.hpp"

#include "velqa-record/record.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velqa::tsb {

inline constexpr std::string_view kCommentJoin = "\n\xE2\x80\x94\n";  // LF, EM DASH, LF

// The forty numbered header text fields in id order, with their text (empty when unset).
std::vector<std::pair<std::uint32_t, std::string>> header_text_fields(const record::RecordMeta& meta);

// Fills `existing` from `incoming`; bit 0 of `merge_headers` resolves conflicting header
// texts (the newer side wins). True when anything was written. On an error `existing` may
// be partly filled and must be dropped.
TsbResult<bool> merge_records(record::CanonicalRecord& existing, const record::CanonicalRecord& incoming,
                              std::uint8_t merge_headers, bool incoming_newer);

}  // namespace velqa::tsb

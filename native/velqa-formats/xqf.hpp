// XQF reader (layout in xqf_format.hpp): one file to one record in flat form, nodes in file
// order, every header text and move keeping the place of its bytes. The bounded cursor
// reads here are shared with the CBR reader.
#pragma once

#include "velqa-formats/provenance.hpp"
#include "velqa-formats/revision.hpp"
#include "velqa-record/flat.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velqa::formats {

// A read position over borrowed bytes; reads check bounds and never wrap.
struct ByteCursor {
    std::string_view data;
    std::uint64_t pos = 0;
};

// Offset overflow / Truncated at byte {pos} (need {n}); the position is unchanged.
std::expected<std::string_view, std::string> read_bytes(ByteCursor& c, std::uint64_t n);
// A non-negative i32; "Negative length" leaves the position advanced by 4.
std::expected<std::uint32_t, std::string> read_length_i32(ByteCursor& c);

// Flat readers build one node per 4 bytes of input and have no tree-builder limit (large
// records stay flat), so they stop here with "Node limit exceeded": a flat node holds
// about 0.9 KiB of heap, 1.7 KiB with a short comment (bench/velqa-formats), so one
// record stays under 2 GiB.
inline constexpr std::size_t kFlatRecordMaxNodes = 1'000'000;

std::expected<record::FlatRecord, std::string> parse_xqf(std::string_view bytes, SourceTextEncoding encoding);
// The same with another node ceiling (tests reach it with small files).
std::expected<record::FlatRecord, std::string> parse_xqf_bounded(std::string_view bytes, SourceTextEncoding encoding,
                                                                 std::size_t max_nodes);
// The same in either revision: the earlier one reads GB18030 whatever `encoding` says and
// has no slot length check, no text provenance or derived keys, and the side to move from
// the first move's piece (Red without one).
std::expected<record::FlatRecord, std::string> parse_xqf_revision(std::string_view bytes, SourceTextEncoding encoding,
                                                                  std::size_t max_nodes, ReaderRevision revision);
// GB18030 text, unflattened.
std::expected<record::CanonicalRecord, std::string> read_xqf_record(std::string_view bytes);

}  // namespace velqa::formats

// XQF reader (layout in xqf_format.hpp): one file to one record in flat form, nodes in file
// order, every header text and move keeping the place of its bytes. The bounded cursor
// reads here are shared with the CBR reader.
#pragma once

#include "velqa-formats/provenance.hpp"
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

// Flat readers build one node per few bytes of input, so they are bounded here instead of
// by the tree builder's limit: at about 1 KiB per flat node (measured) one record stays
// well under 2 GiB. Past it, "Node limit exceeded".
inline constexpr std::size_t kFlatRecordMaxNodes = 1'000'000;

std::expected<record::FlatRecord, std::string> parse_xqf(std::string_view bytes, SourceTextEncoding encoding);
// GB18030 text, unflattened.
std::expected<record::CanonicalRecord, std::string> read_xqf_record(std::string_view bytes);

}  // namespace velqa::formats

// CBF reader: one XML game record, a "ChineseChessRecord" root with a "Head" of metadata
// and a "MoveList" whose "Move" elements spell the tree with end and branch flags. Each
// node keeps the byte position of its start tag as "source.offset".
#pragma once

#include "velqa-formats/revision.hpp"
#include "velqa-record/record.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace velqa::formats {

std::expected<record::CanonicalRecord, std::string> parse_cbf_record(std::string_view bytes);
// The earlier revision reads only value, end and branch of a Move: no "cbf.sel",
// "cbf.attributes", "source.annotation_raw" or "source.offset".
std::expected<record::CanonicalRecord, std::string> parse_cbf_record(std::string_view bytes, ReaderRevision revision);

}  // namespace velqa::formats

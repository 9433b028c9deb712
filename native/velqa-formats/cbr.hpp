// CBR reader (layout in cbr_format.hpp): one record to flat form, nodes in file order.
// Also reads the records inside CBL library slots.
#pragma once

#include "velqa-formats/revision.hpp"
#include "velqa-record/flat.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velqa::formats {

inline constexpr std::string_view kCbrMagic{"CCBridge Record\0", 16};

// Without `keep_spans` the per-node "source.offset", "source.span" and
// "source.comment_span" are left out.
std::expected<record::FlatRecord, std::string> parse_cbr_record(std::string_view bytes, bool keep_spans);
// The same with another node ceiling than kFlatRecordMaxNodes (tests reach it cheaply).
std::expected<record::FlatRecord, std::string> parse_cbr_record_bounded(std::string_view bytes, bool keep_spans,
                                                                        std::size_t max_nodes);
// The earlier revision records no text provenance or spans, writes "source.offset" (from the
// record's first byte) on every node and no "source.flags" or "source.annotation_raw";
// `keep_spans` counts only for the current one.
std::expected<record::FlatRecord, std::string> parse_cbr_record_revision(std::string_view bytes, bool keep_spans,
                                                                         std::size_t max_nodes,
                                                                         ReaderRevision revision);
std::expected<record::CanonicalRecord, std::string> read_cbr_record(std::string_view bytes);

struct Utf16Text {
    std::string text;
    bool replaced = false;  // an unpaired surrogate became U+FFFD
};
// UTF-16LE units up to the first zero unit (at most size / 2 units).
Utf16Text decode_utf16le_units(std::string_view bytes);
// The field's text cleaned (cut at NUL, trimmed); empty when absent or out of bounds.
std::string read_utf16_field(std::string_view bytes, bool present, std::uint64_t offset, std::uint64_t size);

}  // namespace velqa::formats

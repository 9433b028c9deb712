// Where an imported value came from: a span of bytes in a named space ("file", or the
// "expanded-body" of a compressed container), the character set it was decoded with and
// whether decoding replaced malformed input. Records carry these as JSON under "source.*"
// keys so that repair can go back to the exact bytes.
//
// Offsets and lengths are decimal texts made from numbers (no sign, no leading zeros), so
// they travel unchanged through JSON and the text-valued metadata maps.
#pragma once

#include "velqa-base/json.hpp"
#include "velqa-record/record.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velqa::formats {

enum class SourceTextEncoding : std::uint8_t { Gb18030 = 0, Gbk = 1, Big5 = 2, Utf8 = 3, Utf16Le = 4, Utf16Be = 5 };

std::string_view encoding_name(SourceTextEncoding e);
// Exact lower-case names; otherwise "unknown variant `x`, expected one of `gb18030`, ...".
std::expected<SourceTextEncoding, std::string> encoding_from_name(std::string_view name);

struct SourceSpan {
    std::string space;
    std::string offset;
    std::string length;
    friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

struct SourceField {
    std::string name;
    SourceSpan span;
    SourceTextEncoding encoding = SourceTextEncoding::Gb18030;
    std::string text;
    bool replacement_used = false;
    friend bool operator==(const SourceField&, const SourceField&) = default;
};

inline constexpr std::string_view kSpaceFile = "file";
inline constexpr std::string_view kSpaceExpandedBody = "expanded-body";

SourceSpan make_source_span(std::string_view space, std::uint64_t offset, std::uint64_t length);

// Members in the order space, offset, length / name, span, encoding, text, replacement_used.
base::Json source_span_to_json(const SourceSpan& span);
base::Json source_field_to_json(const SourceField& field);
std::string source_span_json_text(const SourceSpan& span);

// An object (other members ignored, each declared one required) or an array in member
// order; errors in the JSON reader's words ("missing field `offset`", "invalid length 2,
// expected struct SourceSpan with 3 elements", "invalid type: ..."). From text the errors
// carry their position.
std::expected<SourceSpan, base::JsonError> source_span_from_json(const base::Json& value);
std::expected<SourceSpan, base::JsonError> source_span_from_json_text(std::string_view text);
std::expected<SourceField, base::JsonError> source_field_from_json(const base::Json& value);
std::expected<SourceField, base::JsonError> source_field_from_json_text(std::string_view text);

// Appends the field to the record's extra "source.fields" (made an array first when it is
// missing or not an array).
void add_source_field(record::CanonicalRecord& record, SourceField field);
void add_source_field(record::JsonMap& extra, SourceField field);

struct SourceText {
    std::string text;
    bool replacement_used = false;
};

// Decodes with the named set as given (a byte-order mark does not switch it), replacing
// malformed input by U+FFFD; every U+FEFF at the start of the result is dropped.
SourceText decode_source_text(SourceTextEncoding encoding, std::string_view bytes);

// Lower-case hexadecimal, two digits per byte.
std::string hex_text(std::string_view bytes);

}  // namespace velqa::formats

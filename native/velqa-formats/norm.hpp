// Shared text rules of the readers: cleaning padded fields, dates and results into the
// record's metadata (keeping the text as read where normalising changed it), line endings.
// Pure functions over UTF-8; none fails.
#pragma once

#include "velqa-record/record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velqa::formats {

// Unicode White_Space.
bool is_white_space(char32_t c);
// Next code point of UTF-8 text at i (a malformed byte reads as U+FFFD of length 1).
char32_t next_code_point(std::string_view text, std::size_t& i);

std::string_view trim_start_whitespace(std::string_view text);
std::string_view trim_whitespace(std::string_view text);
// Up to the first NUL, white space trimmed at both ends.
std::string clean_field_text(std::string_view text);
// CR LF and lone CR become LF.
std::string normalize_line_endings(std::string_view text);

// An empty value leaves an existing entry alone.
void set_source_metadata(record::RecordMeta& meta, std::string_view key, std::string_view value);

struct LeadingDigits {
    std::uint32_t value = 0;
    std::string_view rest;
};
// A run of least..greatest ASCII digits at the start (the whole run counts).
std::optional<LeadingDigits> parse_leading_digits(std::string_view text, std::size_t least, std::size_t greatest);
bool is_date_time_tail(std::string_view text);

// `prefix` is the reader's word ("pgn", "xqf", ...): keys prefix.date_raw, prefix.result_raw.
void normalize_record_date(record::RecordMeta& meta, std::string_view prefix, std::string_view raw);
void normalize_record_result(record::RecordMeta& meta, std::string_view prefix, std::string_view raw);
record::GameResult result_from_token(std::string_view token);
std::string string_from_chars(std::u32string_view chars);

}  // namespace velqa::formats

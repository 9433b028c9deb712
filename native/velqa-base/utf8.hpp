// UTF-8 without Unicode data: strict validation with the position and length
// of the first bad sequence, lossy decoding, encoding. One rule for all of
// them: a bad sequence is its maximal invalid subpart (the lead byte and the
// continuation bytes that could still have followed it), read as one U+FFFD.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velqa::base {

struct Utf8Error {
    std::size_t valid_up_to = 0;
    // Length of the invalid sequence (1 to 3 bytes); nullopt when the input ends inside a
    // sequence that could still have been valid.
    std::optional<std::size_t> error_len;

    // "invalid utf-8 sequence of N bytes from index I" or
    // "incomplete utf-8 byte sequence from index I".
    std::string message() const;
    friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// Checks well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
std::expected<void, Utf8Error> validate_utf8(std::string_view bytes);
inline bool is_valid_utf8(std::string_view bytes) { return validate_utf8(bytes).has_value(); }

// Decodes the character at s[i] and advances i past it; a bad sequence reads
// as U+FFFD, so every call makes progress. i < s.size().
char32_t next_char(std::string_view s, std::size_t& i);

// The text with every bad sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of a code point (the caller passes a scalar value).
void append_utf8(std::string& out, char32_t cp);

}  // namespace velqa::base

// Unicode text over ICU: normal forms, White_Space, Alphabetic, numeric and lower case. Input need
// not be valid UTF-8: bad sequences read as U+FFFD (see utf8.hpp), except
// where a function says it keeps the bytes. None of them fails.
#pragma once

#include <string>
#include <string_view>

namespace velqa::base {

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// NFC and NFD forms; ASCII text comes back as it is.
std::string nfc(std::string_view text);
std::string nfd(std::string_view text);

// The Unicode Alphabetic property; numeric is the general categories Nd, Nl and No.
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);

// Full lower case under the root locale.
std::string lower_case(std::string_view text);
// The full lower case of one character on its own (no context, so a capital sigma is always
// σ), appended as UTF-8; the caller passes a scalar value.
void append_lower_case(std::string& out, char32_t c);

// The text without White_Space at either end; the bytes kept are untouched
// (invalid sequences are not white space).
std::string_view trim_white_space(std::string_view text);

// Split at White_Space, empty pieces dropped, joined with single spaces.
std::string collapse_white_space(std::string_view text);

// The quoted form messages insert values in: between double quotes, with \\, \", \t, \r,
// \n and \0 escaped and other control characters (C0, DEL, C1) as \u{hex}; every
// other character, Vietnamese letters included, stands as it is. Bad UTF-8 reads as U+FFFD.
std::string quoted_form(std::string_view text);
// One character between single quotes, a single quote written \', otherwise as above.
std::string quoted_char_form(char32_t c);

}  // namespace velqa::base

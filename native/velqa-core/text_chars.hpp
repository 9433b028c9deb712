// Character-at-a-time UTF-8 for the game model's small text readers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "velqa-base/utf8.hpp"

namespace velqa::core {

// Decodes the character at s[i] and advances i; a malformed byte reads as
// U+FFFD and is consumed alone, so every input makes progress. i < s.size().
char32_t next_char(std::string_view s, std::size_t& i);

using base::append_utf8;

// Unicode White_Space.
bool is_unicode_space(char32_t c);

}  // namespace velqa::core

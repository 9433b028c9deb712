// The 8-character codes a new machine shows to join an account, and the one rule that
// reads what a user typed or pasted: Crockford base-32, spaces and '-' ignored, lower case
// accepted, "I" and "L" read as 1 and "O" as 0. Pure functions, any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace velqa::content {

inline constexpr std::size_t kLinkCodeLength = 8;
inline constexpr std::size_t kLinkCodeMaxInput = 32;  // bytes

// The canonical 8 characters, or none for an empty or too long text, a character outside
// the alphabet, or a text that does not give exactly 8 characters.
std::optional<std::string> normalize_link_user_code(std::string_view text);
// The normalised code written "ABCD-EFGH", or none.
std::optional<std::string> format_link_user_code(std::string_view text);

}  // namespace velqa::content

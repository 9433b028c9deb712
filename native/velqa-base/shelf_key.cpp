/*
 * Parses a shelf key by splitting it at the first colon, reading the rest as a decimal number and
 * matching the prefix last.
 */
#include "velqa-base/shelf_key.hpp"

namespace velqa::base {

std::optional<ShelfKey> parse_shelf_key(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view prefix = text.substr(0, colon);
    std::string_view digits = text.substr(colon + 1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so `n` fits 32 bits before the next step and the 64-bit
        // product cannot wrap: 4294967296 is refused at its last digit.
        if (n > UINT32_MAX) return std::nullopt;
    }
    const auto number = static_cast<std::uint32_t>(n);
    if (prefix == "loose") return ShelfKey{ShelfKeyKind::Loose, number};
    if (prefix == "f" && number != 0) return ShelfKey{ShelfKeyKind::Folder, number};
    return std::nullopt;
}

}  // namespace velqa::base

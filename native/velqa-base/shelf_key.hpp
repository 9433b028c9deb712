// The text keys by which the shelf screens name a shelf entry in reading
// positions, bookmarks and navigation requests: "f:<folder id>" for a library
// folder (never 0) and "loose:<n>" for a group of loose games. This is the
// reading side; the screens write the keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velqa::base {

enum class ShelfKeyKind : std::uint8_t { Folder, Loose };

struct ShelfKey {
    ShelfKeyKind kind = ShelfKeyKind::Folder;
    std::uint32_t number = 0;
    friend bool operator==(const ShelfKey&, const ShelfKey&) = default;
};

// Prefixes are exact and lower case; one leading "+" on the number is allowed.
std::optional<ShelfKey> parse_shelf_key(std::string_view text);

}  // namespace velqa::base

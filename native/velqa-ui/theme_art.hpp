// The theme artwork built into the program (made by tools/asset-gen-art and linked in at
// build time), looked up by file name ("icon-sheet.png", "nav-home.webp", "a-marble.webp"...).
// A file that is not built in gives no bytes, which the loaders treat like a failed decode.
// Main thread only: the override is a test seam, not a setting.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace velqa::ui {

std::span<const std::string_view> embedded_theme_art_names();
// The built-in bytes of `file`, empty when it is not built in.
std::span<const std::uint8_t> embedded_theme_art(std::string_view file);

// What the theme loaders read: the built-in bytes, or those of the installed source.
std::span<const std::uint8_t> theme_art(std::string_view file);
using ThemeArtSource = std::function<std::span<const std::uint8_t>(std::string_view file)>;
// Installs `source` (an empty one restores the built-in art); returns the previous one.
ThemeArtSource set_theme_art_source(ThemeArtSource source);

}  // namespace velqa::ui

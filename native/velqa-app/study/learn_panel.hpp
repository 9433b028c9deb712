// Shortening of one-line texts in learning panels and list rows. The measure is passed in,
// so the rule is the same for every font and can be checked without one.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace velqa::app {

// Width of a text on one line, in the caller's units.
using TextWidth = std::function<float(std::string_view)>;

// `text` unchanged when it fits `max_width`; otherwise its longest prefix that fits
// together with a trailing "…". Cuts fall only before characters that are not combining
// marks (U+0300..U+036F), so a letter never loses its accents; white space before the "…"
// is dropped. When nothing fits: "…" alone (after any marks the text starts with).
// Measures once when the text fits, else about log2(n) + 1 times.
std::string learn_sheet_text(const TextWidth& width, std::string_view text, float max_width);

}  // namespace velqa::app

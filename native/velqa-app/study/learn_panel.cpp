#include "velqa-app/study/learn_panel.hpp"

#include <cstdint>
#include <vector>

namespace velqa::app {
namespace {

// The code point at `i` and its length in bytes; a broken sequence reads as one byte.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 1;
    if (i + len > s.size()) return {b, 1};
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c >> 6) != 0x2) return {b, 1};
        cp = (cp << 6) | (c & 0x3f);
    }
    return {cp, len};
}

bool combining(char32_t c) { return c >= 0x300 && c <= 0x36f; }

bool white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The prefix before `cut` without its trailing white space, plus "…".
std::string candidate(std::string_view text, std::size_t cut) {
    std::string_view head = text.substr(0, cut);
    for (;;) {
        std::size_t start = head.size();
        if (start == 0) break;
        // Step back to the start of the last code point.
        do --start;
        while (start > 0 && (static_cast<unsigned char>(head[start]) & 0xc0) == 0x80);
        if (!white_space(decode(head, start).first)) break;
        head = head.substr(0, start);
    }
    std::string out(head);
    out += "…";
    return out;
}

}  // namespace

std::string learn_sheet_text(const TextWidth& width, std::string_view text, float max_width) {
    if (text.empty() || width(text) <= max_width) return std::string(text);
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < text.size();) {
        const auto [cp, len] = decode(text, i);
        if (!combining(cp)) cuts.push_back(i);
        i += len;
    }
    // A text of marks only has no place to cut: everything stays before the "…".
    if (cuts.empty()) return candidate(text, text.size());
    std::size_t lo = 0, hi = cuts.size() - 1, best = 0;
    while (lo <= hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (width(candidate(text, cuts[mid])) <= max_width) {
            best = mid;
            lo = mid + 1;
        } else {
            if (mid == 0) break;
            hi = mid - 1;
        }
    }
    return candidate(text, cuts[best]);
}

}  // namespace velqa::app

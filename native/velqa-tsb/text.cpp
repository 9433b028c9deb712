/*
 * Turns names into search keys, tidies display text, parses ids and reads multi-line values from a
 * name map. The Unicode work is left to velqa-base; the code here sets the order of the steps. The
 * functions share no state beyond a constant hex table used for ids, and malformed input gives an
 * empty result or replacement characters instead of an error.
 */
#include "velqa-tsb/text.hpp"

#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"

#include <array>
#include <cstdint>

namespace velqa::tsb {

// Splitting letters from their marks first lets the marks be dropped one by one: "Đỏ" ends as
// "do".
std::string fold_search_key(std::string_view text) {
    const std::string d = base::nfd(text);
    std::string kept;
    kept.reserve(d.size());
    for (std::size_t i = 0; i < d.size();) {
        char32_t c = base::next_char(d, i);
        if (c >= 0x0300 && c <= 0x036F) continue;
        // Đ and đ have no decomposition, so dropping marks would leave them as they are.
        if (c == 0x0110 || c == 0x0111) c = 'd';
        base::append_utf8(kept, c);
    }
    return base::collapse_white_space(base::lower_case(kept));
}

std::string normalize_text_nfc(std::string_view text) { return base::collapse_white_space(base::nfc(text)); }

namespace {

// Each byte's hex value; -1 for anything else.
constexpr std::array<std::int8_t, 256> kHexValue = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    for (int c = 0; c < 10; ++c) t[static_cast<std::size_t>('0' + c)] = static_cast<std::int8_t>(c);
    for (int c = 0; c < 6; ++c) {
        t[static_cast<std::size_t>('a' + c)] = static_cast<std::int8_t>(10 + c);
        t[static_cast<std::size_t>('A' + c)] = static_cast<std::int8_t>(10 + c);
    }
    return t;
}();

// The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
int hex_value(char c) { return kHexValue[static_cast<unsigned char>(c)]; }

}  // namespace

std::optional<Uuid> uuid_from_text(std::string_view text) {
    // 32 hex digits, dashes anywhere between. The usual 8-4-4-4-12 form is read straight (a
    // large listing parses one id per record); any other goes digit by digit.
    Uuid id{};
    if (text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-') {
        // Where each byte's first digit stands; the gaps, such as 6 to 9, step over the dashes.
        static constexpr std::uint8_t kPairAt[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
        int bad = 0;
        for (std::size_t i = 0; i < 16; ++i) {
            const int h = hex_value(text[kPairAt[i]]), l = hex_value(text[kPairAt[i] + 1u]);
            // An invalid digit is -1, and OR keeps its sign bit, so one test after the loop covers
            // all 32 digits.
            bad |= h | l;
            id[i] = static_cast<std::uint8_t>(((h & 0x0F) << 4) | (l & 0x0F));
        }
        if (bad < 0) return std::nullopt;
        return id;
    }
    std::size_t digits = 0;
    for (char c : text) {
        if (c == '-') continue;
        const int v = hex_value(c);
        // A 33rd digit is refused before it could be stored past the end of the id.
        if (v < 0 || digits == 32) return std::nullopt;
        id[digits / 2] = static_cast<std::uint8_t>(digits % 2 ? id[digits / 2] | v : v << 4);
        ++digits;
    }
    if (digits != 32) return std::nullopt;
    return id;
}

std::vector<std::string> lookup_by_name_key(const NameKeyMap& map, std::string_view key) {
    std::vector<std::string> lines;
    auto it = map.find(key);
    if (it == map.end()) return lines;
    const std::string text = base::utf8_lossy(it->second);
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            // The piece after the last newline is kept even when empty: "a\n" gives "a" and "",
            // and an empty value gives one empty line.
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

}  // namespace velqa::tsb

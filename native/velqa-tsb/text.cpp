#include "velqa-tsb/text.hpp"

#include <array>

#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"

namespace velqa::tsb {

std::string fold_search_key(std::string_view text) {
    const std::string d = base::nfd(text);
    std::string kept;
    kept.reserve(d.size());
    for (std::size_t i = 0; i < d.size();) {
        char32_t c = base::next_char(d, i);
        if (c >= 0x0300 && c <= 0x036F) continue;
        if (c == 0x0110 || c == 0x0111) c = 'd';
        base::append_utf8(kept, c);
    }
    return base::collapse_white_space(base::lower_case(kept));
}

std::string normalize_text_nfc(std::string_view text) { return base::collapse_white_space(base::nfc(text)); }

std::optional<Uuid> uuid_from_text(std::string_view text) {
    // On the stack: a library's first look parses every record's id.
    std::array<char, 32> digits;
    std::size_t count = 0;
    for (char c : text) {
        if (c == '-') continue;
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        if (count < digits.size()) digits[count] = c;
        ++count;
    }
    if (count != digits.size()) return std::nullopt;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Uuid id{};
    for (std::size_t i = 0; i < 16; ++i) {
        const int h = hex(digits[2 * i]), l = hex(digits[2 * i + 1]);
        if (h < 0 || l < 0) return std::nullopt;
        id[i] = static_cast<std::uint8_t>((h << 4) | l);
    }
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
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

}  // namespace velqa::tsb

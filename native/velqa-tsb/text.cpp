#include "velqa-tsb/text.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

namespace velqa::tsb {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 with `consumed` set to the length of
// its maximal invalid subpart (at least 1).
std::size_t utf8_step(std::string_view s, std::size_t i, std::size_t& consumed) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return 1;
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        consumed = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            consumed = k;
            return 0;
        }
        const auto c = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (c < l || c > h) {
            consumed = k;
            return 0;
        }
    }
    return need + 1;
}

bool all_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

icu::UnicodeString to_ustr(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string to_utf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

icu::UnicodeString normalize(const icu::UnicodeString& u, bool compose) {
    UErrorCode st = U_ZERO_ERROR;
    const icu::Normalizer2* n = compose ? icu::Normalizer2::getNFCInstance(st) : icu::Normalizer2::getNFDInstance(st);
    if (U_FAILURE(st) || n == nullptr) return u;
    icu::UnicodeString out = n->normalize(u, st);
    if (U_FAILURE(st)) return u;
    return out;
}

// Splits at White_Space, drops empty pieces, joins with single spaces.
icu::UnicodeString collapse_white_space(const icu::UnicodeString& u) {
    icu::UnicodeString out;
    bool pending_space = false;
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            pending_space = !out.isEmpty();
            continue;
        }
        if (pending_space) out.append(static_cast<UChar>(0x20));
        pending_space = false;
        out.append(c);
    }
    return out;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t bad = 0;
        const std::size_t n = utf8_step(text, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad = 0;
        const std::size_t n = utf8_step(bytes, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string nfc(std::string_view text) {
    if (all_ascii(text)) return std::string(text);
    return to_utf8(normalize(to_ustr(text), true));
}

std::string fold_search_key(std::string_view text) {
    const icu::UnicodeString d = normalize(to_ustr(text), false);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < d.length();) {
        UChar32 c = d.char32At(i);
        i += U16_LENGTH(c);
        if (c >= 0x0300 && c <= 0x036F) continue;
        if (c == 0x0110 || c == 0x0111) c = 'd';
        kept.append(c);
    }
    kept.toLower(icu::Locale::getRoot());
    return to_utf8(collapse_white_space(kept));
}

std::string normalize_text_nfc(std::string_view text) {
    return to_utf8(collapse_white_space(normalize(to_ustr(text), true)));
}

std::optional<Uuid> uuid_from_text(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text) {
        if (c == '-') continue;
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        digits.push_back(c);
    }
    if (digits.size() % 2 != 0 || digits.size() != 32) return std::nullopt;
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
    const std::string text = utf8_lossy(it->second);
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

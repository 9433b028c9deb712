/*
 * Decodes, validates, repairs and encodes UTF-8. Validation, decoding and repair all go through
 * step, which classifies the sequence at one index, so they agree on where a bad sequence ends.
 * They differ in what they do with it: validate_utf8 stops and reports it, next_char and
 * utf8_lossy put U+FFFD in its place and go on.
 */
#include "velqa-base/utf8.hpp"

#include <fmt/format.h>

namespace velqa::base {

std::string Utf8Error::message() const {
    if (error_len) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len, valid_up_to);
    return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
}

namespace {

// The sequence at s[i]: its length when valid (size > 0), otherwise the length
// of its maximal invalid subpart in `bad` and whether the input ended inside it.
struct Step {
    std::size_t size = 0;
    std::size_t bad = 0;
    bool incomplete = false;
};

// i must be less than bytes.size(), as the lead byte is read unchecked. A bad result has a length
// of at least 1, which keeps the callers' loops moving.
Step step(std::string_view bytes, std::size_t i) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const unsigned char b = s[i];
    if (b < 0x80) return {1};
    std::size_t width = 0;
    // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 only values past
    // U+10FFFF, so they are bad on their own.
    if (b >= 0xC2 && b <= 0xDF)
        width = 2;
    else if (b >= 0xE0 && b <= 0xEF)
        width = 3;
    else if (b >= 0xF0 && b <= 0xF4)
        width = 4;
    else
        return {0, 1};
    // Second byte: its range depends on the lead (no overlongs, surrogates or > U+10FFFF).
    unsigned char lo = 0x80, hi = 0xBF;
    if (b == 0xE0)
        lo = 0xA0;
    else if (b == 0xED)
        hi = 0x9F;
    else if (b == 0xF0)
        lo = 0x90;
    else if (b == 0xF4)
        hi = 0x8F;
    for (std::size_t k = 1; k < width; ++k) {
        // "\xE2\x82" at the end of the input passes k = 1 and runs out at k = 2, giving a bad
        // length of 2 marked incomplete.
        if (i + k >= n) return {0, k, true};
        const unsigned char c = s[i + k];
        // The k bytes before the offending one form the bad part, and that byte is read again as a
        // possible lead. In ED A0 80, A0 is above 9F, so only ED is consumed.
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return {0, k};
    }
    return {width};
}

}  // namespace

std::expected<void, Utf8Error> validate_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Step st = step(bytes, i);
        if (st.size == 0) return std::unexpected(Utf8Error{i, st.incomplete ? std::nullopt : std::optional{st.bad}});
        i += st.size;
    }
    return {};
}

char32_t next_char(std::string_view s, std::size_t& i) {
    const Step st = step(s, i);
    if (st.size == 0) {
        i += st.bad;
        return 0xFFFD;
    }
    const auto b0 = static_cast<unsigned char>(s[i]);
    // The shifted mask drops the length bits of the lead: 0x1F, 0x0F and 0x07 for 2, 3 and 4
    // bytes. E1 BB 87 starts as 1, becomes 0x7B and ends as 0x1EC7.
    char32_t cp = st.size == 1 ? b0 : b0 & (0x7F >> st.size);
    for (std::size_t k = 1; k < st.size; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += st.size;
    return cp;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // Only a first estimate: one bad byte grows into the three bytes of U+FFFD.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Step st = step(bytes, i);
        if (st.size == 0) {
            out += "\xEF\xBF\xBD";
            i += st.bad;
        } else {
            out.append(bytes.substr(i, st.size));
            i += st.size;
        }
    }
    return out;
}

// The range of cp picks the length, so the shortest form is written: 0x307 is below 0x800 and
// becomes CC 87. Surrogates are not checked for here.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace velqa::base

/*
 * Implements the text functions in two ways: normalization and whole-text lower case convert to
 * ICU's UTF-16 strings and back, while trimming, collapsing and quoting walk the UTF-8 bytes with
 * next_char. That call moves the index itself, so these loops have no increment of their own.
 * Character properties come straight from ICU's tables, and nothing is kept between calls.
 */
#include "velqa-base/text.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "velqa-base/utf8.hpp"

namespace velqa::base {

namespace {

// ASCII text is its own NFC and NFD form, which lets normalize skip ICU altogether.
bool all_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// fromUTF8 turns bad sequences into U+FFFD. The length has to fit in int32_t, the type ICU takes.
icu::UnicodeString to_ustr(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string to_utf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string normalize(std::string_view text, bool compose) {
    if (all_ascii(text)) return std::string(text);
    const icu::UnicodeString u = to_ustr(text);
    UErrorCode st = U_ZERO_ERROR;
    const icu::Normalizer2* n = compose ? icu::Normalizer2::getNFCInstance(st) : icu::Normalizer2::getNFDInstance(st);
    // With no normalizer to use, the text comes back not normalized, though its bad sequences are
    // already replaced.
    if (U_FAILURE(st) || n == nullptr) return to_utf8(u);
    icu::UnicodeString out = n->normalize(u, st);
    return to_utf8(U_FAILURE(st) ? u : out);
}

// Length of the White_Space character at s[i], or 0.
std::size_t white_space_at(std::string_view s, std::size_t i) {
    // Decodes through a copy of the index, so the distance moved is the character's byte length, 3
    // for U+3000.
    std::size_t j = i;
    const char32_t c = next_char(s, j);
    return c != 0xFFFD && is_white_space(c) ? j - i : 0;
}

}  // namespace

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_numeric(char32_t c) {
    const auto t = u_charType(static_cast<UChar32>(c));
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

std::string nfc(std::string_view text) { return normalize(text, true); }
std::string nfd(std::string_view text) { return normalize(text, false); }

std::string lower_case(std::string_view text) {
    icu::UnicodeString u = to_ustr(text);
    u.toLower(icu::Locale::getRoot());
    return to_utf8(u);
}

void append_lower_case(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return;
    }
    // The one unconditional full mapping of more than one character: capital I with dot above.
    if (c == 0x130) {
        out += 'i';
        append_utf8(out, 0x307);
        return;
    }
    // u_tolower maps one code point to one code point, which is why U+0130 is handled before it.
    append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
}

// Returns a view into the caller's bytes, so it is valid only as long as they are. Text that is
// all white space gives an empty view.
std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t n = white_space_at(text, begin);
        if (n == 0) break;
        begin += n;
    }
    // The end: the last character that is not white space, found going forwards.
    std::size_t end = begin;
    // Each character that is not white space moves end just past itself, so inner gaps are taken
    // in and a trailing run is left out. For "  a  b " begin is 2, end goes to 3 and then 6, and
    // the result is "a  b".
    for (std::size_t i = begin; i < text.size();) {
        const std::size_t n = white_space_at(text, i);
        if (n != 0) {
            i += n;
            continue;
        }
        std::size_t j = i;
        (void)next_char(text, j);
        i = end = j;
    }
    return text.substr(begin, end - begin);
}

std::string collapse_white_space(std::string_view text) {
    // Repaired first, so the byte ranges copied below are valid UTF-8.
    const std::string valid = utf8_lossy(text);
    std::string out;
    bool pending_space = false;
    for (std::size_t i = 0; i < valid.size();) {
        const std::size_t start = i;
        const char32_t c = next_char(valid, i);
        if (is_white_space(c)) {
            // A space is only noted here and written before the next kept character. A leading run
            // is dropped because out is still empty, a trailing one because nothing follows it.
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        out.append(valid, start, i - start);
    }
    return out;
}

namespace {

// Appends c escaped as the quoted forms write it; `quote` is the delimiter that needs a backslash.
void append_quoted_char(std::string& out, char32_t c, char quote) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
        case U'\\': out += "\\\\"; return;
        case U'\t': out += "\\t"; return;
        case U'\r': out += "\\r"; return;
        case U'\n': out += "\\n"; return;
        case U'\0': out += "\\0"; return;
        default: break;
    }
    // The other kind of quote does not match and is written as it is.
    if (c == char32_t(quote)) {
        out += '\\';
        out += quote;
        return;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
        out += "\\u{";
        bool started = false;
        for (int shift = 20; shift >= 0; shift -= 4) {
            const unsigned nib = (c >> shift) & 0xF;
            if (nib != 0 || started || shift == 0) {
                out += kHex[nib];
                started = true;
            }
        }
        out += '}';
        return;
    }
    append_utf8(out, c);
}

}  // namespace

std::string quoted_form(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) append_quoted_char(out, next_char(text, i), '"');
    out += '"';
    return out;
}

std::string quoted_char_form(char32_t c) {
    std::string out = "'";
    append_quoted_char(out, c, '\'');
    out += '\'';
    return out;
}

}  // namespace velqa::base

/*
 * Cleans field text and turns dates and results into normalised metadata. Trimming works byte by
 * byte on ASCII and decodes through next_code_point once bytes of 0x80 or above are involved. The
 * date and result functions first pass their raw text through clean_field_text, then try to parse
 * it; text they cannot parse is stored as cleaned, not dropped. No state is shared between calls,
 * and the views returned by the trimming and digit functions point into the caller's text, which
 * has to outlive them.
 */
#include "velqa-formats/norm.hpp"

#include "velqa-base/utf8.hpp"

namespace velqa::formats {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Needs i < s.size(), because s[i] is read at once. Every path moves i forward, so a loop over the
// text comes to an end.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // Length 0 marks a continuation byte (0x80 to 0xBF) found where a character should start.
    std::size_t len = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // Skips just the lead byte, so a valid character that cut the sequence short is still read
        // on a later call.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Bytes E5 B9 B4 give 0x5, then 0x179, then 0x5E74.
        c = (c << 6) | (b & 0x3F);
    }
    i += len;
    return c;
}

namespace {

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string_view trim_start_whitespace(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && ascii_space(text[i])) ++i;
    // Stopping at an ASCII character means the trim is finished; a byte of 0x80 or above may begin
    // wider white space and has to be decoded.
    if (i == text.size() || static_cast<unsigned char>(text[i]) < 0x80) return text.substr(i);
    while (i < text.size()) {
        std::size_t next = i;
        if (!is_white_space(next_code_point(text, next))) break;
        i = next;
    }
    return text.substr(i);
}

std::string_view trim_whitespace(std::string_view text) {
    text = trim_start_whitespace(text);
    // ASCII text (the common case) needs no decoding.
    std::size_t end = text.size();
    while (end > 0 && ascii_space(text[end - 1])) --end;
    // The backward loop above stops at a non-ASCII byte, which could end a wide space, so its
    // result counts only if the whole text is ASCII.
    bool ascii = true;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return text.substr(0, end);
    // Walk forward remembering where the latest run of white space began.
    std::size_t i = 0, tail = text.size();
    // If the text ends inside a white run, tail is that run's start. For "a", U+3000, "b", U+3000
    // tail is first 1, then 5, and five bytes are kept.
    bool in_white = false;
    while (i < text.size()) {
        const std::size_t at = i;
        const bool white = is_white_space(next_code_point(text, i));
        if (white && !in_white) tail = at;
        in_white = white;
    }
    return in_white ? text.substr(0, tail) : text;
}

std::string clean_field_text(std::string_view text) {
    // Cutting at the NUL comes before trimming, so spaces that stood in front of it are trimmed as
    // well.
    const auto nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    return std::string(trim_whitespace(text));
}

std::string normalize_line_endings(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            // Skips the LF of a pair so it yields one line break; CR CR LF becomes two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void set_source_metadata(record::RecordMeta& meta, std::string_view key, std::string_view value) {
    if (value.empty()) return;
    meta.source_metadata.insert_or_assign(std::string(key), std::string(value));
}

std::optional<LeadingDigits> parse_leading_digits(std::string_view text, std::size_t least, std::size_t greatest) {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    // A run that is too long is refused, not split: with limits 4 and 4, "20240102" gives nothing
    // instead of 2024 and a rest.
    if (n < least || n > greatest) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Checking after each digit also keeps the 64-bit sum from wrapping on very long runs.
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return LeadingDigits{static_cast<std::uint32_t>(v), text.substr(n)};
}

// Checks which characters occur, not whether they form a real time: " 10:30" and "T10:30:00Z" both
// pass.
bool is_date_time_tail(std::string_view text) {
    if (text.empty() || (text[0] != 'T' && text[0] != ' ')) return false;
    const std::string_view rest = trim_start_whitespace(text.substr(1));
    if (rest.empty() || rest[0] < '0' || rest[0] > '9') return false;
    for (char c : rest) {
        const bool ok = (c >= '0' && c <= '9') || c == ':' || c == '.' || c == '+' || c == '-' || c == 'Z' || c == ' ';
        if (!ok) return false;
    }
    return true;
}

namespace {

constexpr std::string_view kNian = "\u5e74";  // 年
constexpr std::string_view kYue = "\u6708";   // 月
constexpr std::string_view kRi = "\u65e5";    // 日

std::string two(std::uint32_t v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }

// The normalised form, or nullopt when the text is not a date.
std::optional<std::string> parse_date(std::string_view t) {
    const auto year = parse_leading_digits(t, 4, 4);
    if (!year || year->value < 1000 || year->value > 2999) return std::nullopt;
    const std::string yyyy = std::to_string(year->value);
    std::string_view r = year->rest;
    if (r.empty() || r == kNian) return yyyy;
    std::string_view s1, s2;
    // The separator met first is required again before the day, so "2024-1/5" is refused.
    if (r[0] == '-' || r[0] == '.' || r[0] == '/')
        s1 = s2 = r.substr(0, 1);
    else if (r.starts_with(kNian)) {
        s1 = kNian;
        s2 = kYue;
    } else {
        return std::nullopt;
    }
    const auto month = parse_leading_digits(r.substr(s1.size()), 1, 2);
    if (!month || month->value < 1 || month->value > 12) return std::nullopt;
    r = month->rest;
    // A date may stop at the month: "2024-3" becomes "2024.03".
    if (r.empty() || (s1 == kNian && r == kYue)) return yyyy + "." + two(month->value);
    if (!r.starts_with(s2)) return std::nullopt;
    const auto day = parse_leading_digits(r.substr(s2.size()), 1, 2);
    if (!day || day->value < 1 || day->value > 31) return std::nullopt;
    r = day->rest;
    // The closing day character is optional, and a time after the day is accepted but left out of
    // the result.
    if (s1 == kNian && r.starts_with(kRi)) r.remove_prefix(kRi.size());
    if (!r.empty() && !is_date_time_tail(r)) return std::nullopt;
    return yyyy + "." + two(month->value) + "." + two(day->value);
}

// A decimal u32 with an optional single leading "+".
std::optional<std::uint32_t> parse_u32(std::string_view t) {
    if (t.starts_with('+')) t.remove_prefix(1);
    // Also catches a lone "+", which is empty once the sign is removed.
    if (t.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

}  // namespace

void normalize_record_date(record::RecordMeta& meta, std::string_view prefix, std::string_view raw) {
    std::string t = clean_field_text(raw);
    if (auto norm = parse_date(t)) {
        // Keeps the cleaned text, not the raw bytes, and writes nothing when the date was already
        // in normal form.
        if (*norm != t) set_source_metadata(meta, std::string(prefix) + ".date_raw", t);
        meta.date = std::move(*norm);
        return;
    }
    meta.date = std::move(t);
}

void normalize_record_result(record::RecordMeta& meta, std::string_view prefix, std::string_view raw) {
    using record::GameResult;
    std::string t = clean_field_text(raw);
    if (t.empty()) {
        meta.result = GameResult::Unknown;
        return;
    }
    const std::string raw_key = std::string(prefix) + ".result_raw";
    // Numeric codes go first. "1-0" is no number because of its "-", so it falls through to the
    // score texts below.
    if (const auto n = parse_u32(t)) {
        switch (*n) {
            case 0: meta.result = GameResult::Unknown; return;
            case 1: meta.result = GameResult::Red; return;
            case 2: meta.result = GameResult::Black; return;
            case 3: meta.result = GameResult::Draw; return;
            // Code 4 maps to the same result as 3, so the raw code is stored to keep the two
            // apart.
            case 4:
                set_source_metadata(meta, raw_key, t);
                meta.result = GameResult::Draw;
                return;
            default:
                set_source_metadata(meta, raw_key, t);
                meta.result_text = t;
                meta.result = GameResult::Unknown;
                return;
        }
    }
    if (t == "1-0")
        meta.result = GameResult::Red;
    else if (t == "0-1")
        meta.result = GameResult::Black;
    else if (t == "1/2-1/2")
        meta.result = GameResult::Draw;
    else if (t == "*")
        meta.result = GameResult::Unknown;
    else {
        // Unrecognised words go into result_text alone; an unknown number is stored under the raw
        // key too.
        meta.result_text = std::move(t);
        meta.result = GameResult::Unknown;
    }
}

// Matches exactly, without trimming, so " 1-0" gives Unknown just as "*" does.
record::GameResult result_from_token(std::string_view token) {
    if (token == "1-0") return record::GameResult::Red;
    if (token == "0-1") return record::GameResult::Black;
    if (token == "1/2-1/2") return record::GameResult::Draw;
    return record::GameResult::Unknown;
}

std::string string_from_chars(std::u32string_view chars) {
    std::string out;
    for (char32_t c : chars) base::append_utf8(out, c);
    return out;
}

}  // namespace velqa::formats

/*
 * Converts ids, digests and keys between raw bytes and their text forms: base-32, hex, standard
 * base64 and unpadded base64url. Two of the strict readers are built on lenient ones:
 * parse_canonical_ulid and decode_b64url_into decode first, encode the result again and refuse a
 * text that differs. The base64url functions go through the standard base64 pair and only swap two
 * characters and the padding. Refused input comes back as an empty, false or error result, and no
 * state is kept between calls.
 */
#include "velqa-content/id.hpp"

#include <algorithm>

#include "velqa-base/wipe.hpp"

namespace velqa::content {

namespace {

constexpr std::string_view kUlidLength = "ULID phải dài 26 ký tự";
constexpr std::string_view kUlidOverflow = "ULID tràn 128 bit";
constexpr std::string_view kUlidBadChar = "ký tự ngoài Crockford base32";

// Digit value of an upper-cased Crockford character with its aliases, or -1.
int crockford_value(unsigned char c) {
    // Folding to upper case first lets the alias tests and the alphabet lookup handle one case
    // only.
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c == 'I' || c == 'L') return 1;
    if (c == 'O') return 0;
    // The position in the alphabet is the digit value: 'A' is at 10 and 'Z' at 31. 'U' is not in
    // the alphabet and gives -1.
    const std::size_t at = kCrockfordAlphabet.find(char(c));
    return at == std::string_view::npos || c == 0 ? -1 : int(at);
}

// Upper-case digits give -1, which is what makes parse_sha256_hex accept a single spelling per
// digest.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_b64url_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// '=' gives -1 too, so base64_decode_std has to count the padding before it looks up digits.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

Ulid ulid_from_halves(std::uint64_t high, std::uint64_t low) {
    Ulid id;
    for (int i = 0; i < 8; ++i) {
        // i = 0 shifts by 56 and takes the top byte, i = 7 shifts by 0. Halves 1 and 1 set bytes 7
        // and 15 to 1.
        id.bytes[std::size_t(i)] = std::uint8_t(high >> (56 - 8 * i));
        id.bytes[std::size_t(8 + i)] = std::uint8_t(low >> (56 - 8 * i));
    }
    return id;
}

std::string format_ulid(const Ulid& id, bool lower) {
    // 130 bits of room: character 0 carries the top 3 bits of the 128, each other 5.
    std::string out(26, '0');
    unsigned __int128 v = 0;
    for (const std::uint8_t b : id.bytes) v = (v << 8) | b;
    // Digits come out lowest first, so the text is filled from the right. After 25 digits 125 bits
    // are gone and 3 remain, so the first character is never above '7'.
    for (int i = 25; i >= 0; --i) {
        char c = kCrockfordAlphabet[std::size_t(v & 31u)];
        // Digits sort below 'A' in ASCII, so only letters get the lower-case bit.
        if (lower && c >= 'A') c = char(c | 0x20);
        out[std::size_t(i)] = c;
        v >>= 5;
    }
    return out;
}

bool id_text_differs(std::string_view text, const Ulid& id) { return text != format_ulid(id); }

bool same_lesson_key(const LessonKeyRef& a, const LessonKeyRef& b) {
    return a.revision == b.revision && a.key == b.key;
}

std::expected<Ulid, std::string> parse_ulid(std::string_view text) {
    if (text.size() != 26) return std::unexpected(std::string(kUlidLength));
    unsigned __int128 v = 0;
    for (std::size_t i = 0; i < 26; ++i) {
        const int d = crockford_value(static_cast<unsigned char>(text[i]));
        if (d < 0) return std::unexpected(std::string(kUlidBadChar));
        // 26 digits hold 130 bits. A first digit above 7 would set bits that the shifts below push
        // out of the 128-bit value unnoticed, so "8" followed by 25 zeros is refused here.
        if (i == 0 && d > 7) return std::unexpected(std::string(kUlidOverflow));
        v = (v << 5) | unsigned(d);
    }
    Ulid id;
    for (int i = 15; i >= 0; --i) {
        id.bytes[std::size_t(i)] = std::uint8_t(v & 0xFF);
        v >>= 8;
    }
    return id;
}

std::optional<Ulid> parse_canonical_ulid(std::string_view text) {
    const auto id = parse_ulid(text);
    if (!id || *id == Ulid{}) return std::nullopt;
    // parse_ulid also takes lower case and the aliases I, L and O. Comparing with the formatted
    // text refuses those, so two different texts cannot pass as the same id.
    if (format_ulid(*id) != text) return std::nullopt;
    return *id;
}

std::optional<CanonicalLessonIds> is_canonical_ulid(std::string_view product_id, std::string_view item_id,
                                                    std::string_view asset_id, std::uint32_t number) {
    const auto p = parse_canonical_ulid(product_id), i = parse_canonical_ulid(item_id), a = parse_canonical_ulid(asset_id);
    if (!p || !i || !a || number == 0) return std::nullopt;
    return CanonicalLessonIds{*p, *i, *a, number};
}

std::string ulid_object_path(std::string_view text) {
    // "01ABC" gives "01/01ABC" and an empty text gives "/". The text is used as it stands, without
    // checking that it is an id.
    std::string out(text.substr(0, std::min<std::size_t>(2, text.size())));
    out += '/';
    out += text;
    return out;
}

std::optional<Sha256Digest> parse_sha256_hex(std::string_view text) {
    if (text.size() != 64) return std::nullopt;
    Sha256Digest d;
    for (std::size_t i = 0; i < 32; ++i) {
        const int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The first character is the high half: "a3" gives 10 << 4 | 3 = 163.
        d.bytes[i] = std::uint8_t(hi << 4 | lo);
    }
    if (d == Sha256Digest{}) return std::nullopt;
    return d;
}

Sha256Digest sha256_digest(std::span<const std::uint8_t> bytes) {
    base::Sha256 h;
    h.update(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const auto raw = h.digest();
    Sha256Digest d;
    std::copy(raw.begin(), raw.end(), d.bytes.begin());
    return d;
}

std::string format_sha256_hex(const Sha256Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (const std::uint8_t b : digest.bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// An empty text has no groups and decodes to an empty vector, not an error.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode_std(std::string_view text) {
    if (text.size() % 4 != 0) return std::unexpected(std::string("base64 phải bội số 4 ký tự"));
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t g = 0; g < text.size(); g += 4) {
        const std::string_view group = text.substr(g, 4);
        std::size_t pad = 0;
        while (pad < 4 && group[3 - pad] == '=') ++pad;
        // Padding is counted from the end of the group and may stand only in the last one. An '='
        // in front of a data character, as in "A=BC", is not counted and fails the digit lookup
        // below.
        if (pad > 2 || (pad > 0 && g + 4 != text.size())) return std::unexpected(std::string("padding base64 sai"));
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            int d = 0;
            // Padded positions add six zero bits, so v holds 24 bits for every group. "QQ==" gives
            // 0x410000 and yields the one byte 0x41.
            if (i < 4 - pad) {
                d = base64_value(group[i]);
                if (d < 0) return std::unexpected(std::string("ký tự base64 lạ"));
            }
            v = (v << 6) | std::uint32_t(d);
        }
        out.push_back(std::uint8_t(v >> 16));
        if (pad < 2) out.push_back(std::uint8_t(v >> 8));
        if (pad == 0) out.push_back(std::uint8_t(v));
    }
    return out;
}

std::string base64_encode_std(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The last group may have 1 or 2 bytes. The missing ones stay zero in v and their
        // characters become '=': the single byte 0x41 gives "QQ==".
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        if (n > 1) v |= std::uint32_t(bytes[i + 1]) << 8;
        if (n > 2) v |= bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        out += n > 2 ? kAlphabet[v & 63] : '=';
    }
    return out;
}

std::string encode_b64url(std::span<const std::uint8_t> bytes) {
    std::string out = base64_encode_std(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return out;
}

bool decode_b64url_into(std::string_view text, std::span<std::uint8_t> out) {
    const std::size_t n = out.size();
    const std::size_t length = b64url_length(n);
    // Clearing first means that each early return below leaves zeros in the output. The text must
    // therefore not lie in the same memory as the output.
    base::secure_wipe(out.data(), n);
    // The alphabet check has to come before the mapping below, which would pass a '+' or '/' of
    // the input on to the standard decoder unchanged.
    if (text.size() != length || !std::all_of(text.begin(), text.end(), is_b64url_char)) return false;
    // The standard alphabet, padded to whole groups.
    std::string padded;
    // With room for the padding the string does not reallocate, so no unwiped copy of the text is
    // left in freed memory.
    padded.reserve(length + 3);
    for (const char c : text) padded += c == '-' ? '+' : c == '_' ? '/' : c;
    while (padded.size() % 4 != 0) padded += '=';
    auto decoded = base64_decode_std(padded);
    base::secure_wipe(padded);
    if (!decoded) return false;
    bool ok = decoded->size() == n;
    if (ok) {
        // Re-encoding must give the text back: stray low bits in the last character are refused.
        std::string again = base64_encode_std(*decoded);
        while (!again.empty() && again.back() == '=') again.pop_back();
        for (char& c : again) c = c == '+' ? '-' : c == '/' ? '_' : c;
        // For 16 bytes, 22 characters carry 132 bits, so the last 4 must be zero: such a text can
        // end only in "A", "Q", "g" or "w".
        ok = again == text;
        base::secure_wipe(again);
    }
    if (ok) std::copy(decoded->begin(), decoded->end(), out.begin());
    base::secure_wipe(*decoded);
    return ok;
}

}  // namespace velqa::content

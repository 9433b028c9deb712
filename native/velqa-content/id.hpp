// Content identifiers and encodings: the 128-bit `Ulid` as 26 Crockford base-32
// characters, the `Sha256Digest` as 64 lower-case hex characters, and strict standard
// base64 (RFC 4648 section 4, "=" padding, no whitespace, no URL-safe alphabet), and
// fixed-length unpadded base64url (section 5) for ids, keys and transcripts.
// Pure, stateless functions; any thread. The error messages are fixed texts.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-base/sha256.hpp"

namespace velqa::content {

// One unsigned 128-bit number, most significant byte first; ordered as its bytes.
struct Ulid {
    std::array<std::uint8_t, 16> bytes{};
    friend auto operator<=>(const Ulid&, const Ulid&) = default;
};

// The 128-bit number from its two 64-bit halves, high half first.
Ulid ulid_from_halves(std::uint64_t high, std::uint64_t low);

// 32 bytes of a SHA-256; all zero stands for none and is never accepted from outside.
struct Sha256Digest {
    std::array<std::uint8_t, 32> bytes{};
    friend auto operator<=>(const Sha256Digest&, const Sha256Digest&) = default;
};

inline constexpr std::string_view kCrockfordAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// 26 characters, upper case; with `lower`, letters lowered and digits unchanged.
std::string format_ulid(const Ulid& id, bool lower = false);
// True when `text` is not the id's ULID text byte for byte (so a lower-case text differs).
bool id_text_differs(std::string_view text, const Ulid& id);

// A lesson reference: the lesson's key text and its revision number.
struct LessonKeyRef {
    std::string_view key;
    std::uint32_t revision = 0;
};
// Equal revision numbers and byte-equal key texts.
bool same_lesson_key(const LessonKeyRef& a, const LessonKeyRef& b);

// Lenient reading: any case, I and L read as 1, O as 0. Errors "ULID phải dài 26 ký tự",
// "ULID tràn 128 bit" and "ký tự ngoài Crockford base32"; the first offending byte decides.
std::expected<Ulid, std::string> parse_ulid(std::string_view text);

// Strict reading for signed and digest-pinned documents: exactly the canonical upper-case
// text of a non-zero value.
std::optional<Ulid> parse_canonical_ulid(std::string_view text);

// The ids of a lesson to open: three canonical id texts and a number that is not 0, or none.
struct CanonicalLessonIds {
    Ulid product_id, item_id, asset_id;
    std::uint32_t number = 0;
};
std::optional<CanonicalLessonIds> is_canonical_ulid(std::string_view product_id, std::string_view item_id,
                                                    std::string_view asset_id, std::uint32_t number);

// The first two bytes of the text, "/", then the whole text (the media server's fan-out).
std::string ulid_object_path(std::string_view text);

using base::sha256_hex;

// Exactly 64 lower-case hex digits of a non-zero digest.
std::optional<Sha256Digest> parse_sha256_hex(std::string_view text);
std::string format_sha256_hex(const Sha256Digest& digest);
// The SHA-256 of the bytes.
Sha256Digest sha256_digest(std::span<const std::uint8_t> bytes);

// Errors "base64 phải bội số 4 ký tự", "padding base64 sai" and "ký tự base64 lạ".
// Unused low bits of a padded final group are not checked.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode_std(std::string_view text);
std::string base64_encode_std(std::span<const std::uint8_t> bytes);
inline std::string base64_encode_std(std::string_view bytes) {
    return base64_encode_std(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Unpadded base64url of fixed-size values: the one canonical text of each value, nothing
// else (no "=", no "+" or "/", no whitespace, no stray low bits in the last character).
// Key material passes through here: every intermediate buffer is wiped, and a failed
// decode leaves the output all zero.
enum class B64urlError : std::uint8_t { Refused = 15 };  // callers map it to their own kind

// The text length of n bytes: 22 for 16, 43 for 32, 87 for 65, 278 for 208.
constexpr std::size_t b64url_length(std::size_t n) { return (4 * n + 2) / 3; }

// Decodes into `out` exactly the canonical text of out.size() bytes; false (and `out`
// zeroed) for anything else.
bool decode_b64url_into(std::string_view text, std::span<std::uint8_t> out);

template <std::size_t N>
std::expected<std::array<std::uint8_t, N>, B64urlError> decode_b64url_fixed(std::string_view text) {
    std::array<std::uint8_t, N> out{};
    if (!decode_b64url_into(text, out)) return std::unexpected(B64urlError::Refused);
    return out;
}

// 16-byte ids (22 characters), 32-byte keys and digests (43), uncompressed P-256 public keys
// as sent (65 bytes, 87 characters; the first byte is the caller's to check) and proof
// transcripts (208 bytes, 278 characters).
inline auto decode_b64url_id16(std::string_view text) { return decode_b64url_fixed<16>(text); }
inline auto decode_b64url_key32(std::string_view text) { return decode_b64url_fixed<32>(text); }
inline auto decode_p256_public_b64url(std::string_view text) { return decode_b64url_fixed<65>(text); }
inline auto decode_transcript_b64url(std::string_view text) { return decode_b64url_fixed<208>(text); }

// The unpadded base64url text of any bytes.
std::string encode_b64url(std::span<const std::uint8_t> bytes);

}  // namespace velqa::content

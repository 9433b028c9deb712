// The narrow JSON call to the content service and the capped readers beside it. None keeps
// state; each runs on its caller's thread, never retries, and reports failure only through
// its result (nothing is logged). Bodies read on a failure path are wiped before release.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-store-net/service/endpoint.hpp"

namespace velqa::storenet {

// Calls with a token or a body read at most this much.
inline constexpr std::uint64_t kMaxAuthorizedReply = 1'250'000;
inline constexpr std::size_t kMaxBearerToken = 8192;
inline constexpr std::uint64_t kCappedTextLimit = 2 * 1024 * 1024;

// The bearer token rule: 1-8,192 bytes of ASCII letters, digits, "-", "." and "_". Tokens
// from replies are taken only when they keep it.
bool bearer_token_ok(std::string_view token);

// A path of the versioned API ("/v1/" and then letters, digits, "-" and "/", no "//"), a
// plain bearer token, the fixed headers, only 200 (or 201 to a POST), at most `limit` reply
// bytes. RequestRefused before sending, Transport without a reply or when the body breaks
// off, HttpStatus for any other status (body unread), BadResponse past the limit.
std::expected<std::vector<std::uint8_t>, ServiceCallError> service_json_call(
    const ServiceEndpoint& endpoint, std::string_view method, std::string_view path,
    std::optional<std::string_view> bearer_token, std::optional<std::span<const std::uint8_t>> body,
    std::uint64_t limit);

// An object download: status 200, a Content-Length (when present) of 1..limit, and exactly
// that many bytes (1..limit when absent); none otherwise.
std::optional<std::vector<std::uint8_t>> check_ok_content_length(const HttpAgent& agent, const HttpRequest& request,
                                                                 std::uint64_t limit);

// A reply body as text, success or error: at most 2 MiB (longer bodies are cut), empty when
// not UTF-8 or when no reply came. A body that breaks off gives what was read.
struct CappedText {
    std::uint16_t status = 0;  // 0: no reply
    HttpHead head;
    std::string text;
    bool cut = false;     // more than 2 MiB came: `text` holds the first 2 MiB
    bool broken = false;  // the body broke off after the head (early close, time-out)
};
CappedText read_capped_body_text(const HttpAgent& agent, const HttpRequest& request);

// An unsigned decimal with at most one leading "+", fitting 64 bits.
std::optional<std::uint64_t> parse_decimal_length(std::string_view text);

}  // namespace velqa::storenet

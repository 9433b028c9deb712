/*
 * Decides whether a text is an acceptable media address, without opening it. A first pass lets
 * libcurl split the text and checks the parts; a second walks the raw text from prefix to port,
 * token and file name. Both must agree, and any failure gives false.
 */
#include "velqa-player/media_url.hpp"

#include <curl/curl.h>

#include <optional>
#include <string>

namespace velqa::player {
namespace {

constexpr std::string_view kTokenAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool curl_parts_acceptable(const std::string& text) {
    CURLU* url = curl_url();
    if (url == nullptr) return false;
    // Copies the part and frees libcurl's string. A missing part becomes nullopt, which never
    // equals a literal, so a missing scheme or host is refused.
    auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* out = nullptr;
        if (curl_url_get(url, which, &out, 0) != CURLUE_OK || out == nullptr) return std::nullopt;
        std::string s(out);
        curl_free(out);
        return s;
    };
    bool ok = curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
    if (ok) ok = part(CURLUPART_SCHEME) == "http" && part(CURLUPART_HOST) == "127.0.0.1";
    if (ok) ok = !part(CURLUPART_USER) && !part(CURLUPART_PASSWORD) && !part(CURLUPART_OPTIONS);
    if (ok) ok = !part(CURLUPART_QUERY) && !part(CURLUPART_FRAGMENT);
    if (ok) {
        const auto port = part(CURLUPART_PORT);  // only an explicit one is reported
        ok = port.has_value();
    }
    curl_url_cleanup(url);
    return ok;
}

}  // namespace

bool validate_loopback_media_url(std::string_view url) {
    // The NUL check must come before the parser, which gets c_str() and would see only the text
    // before the NUL.
    if (url.size() > 512 || url.find('\0') != std::string_view::npos) return false;
    if (!curl_parts_acceptable(std::string(url))) return false;
    // The raw text, exactly: "http://127.0.0.1:" port "/" token "/media.m3u8".
    constexpr std::string_view prefix = "http://127.0.0.1:";
    if (!url.starts_with(prefix)) return false;
    std::string_view rest = url.substr(prefix.size());
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    // At most five digits keep the sum below at 99999 or less, so it cannot overflow.
    if (digits == 0 || digits > 5 || rest[0] == '0') return false;
    unsigned port = 0;
    for (std::size_t i = 0; i < digits; ++i) port = port * 10 + unsigned(rest[i] - '0');
    if (port < 1 || port > 65535) return false;
    rest.remove_prefix(digits);
    if (!rest.starts_with('/')) return false;
    rest.remove_prefix(1);
    const std::size_t slash = rest.find('/');
    if (slash != 43) return false;
    for (char c : rest.substr(0, 43))
        if (kTokenAlphabet.find(c) == std::string_view::npos) return false;
    // The slash was found at 43, so substr(44) is in range.
    return rest.substr(44) == "media.m3u8";
}

}  // namespace velqa::player

/*
 * Holds the address rules for fetches, built on libcurl's URL parser. parse_address splits an
 * address into owned strings and frees the curl handle before returning; the yes/no checks judge
 * those parts and treat a failed parse as a refusal. resolve_address uses a curl handle of its own
 * to turn a redirect target into an absolute address. Nothing is kept between calls.
 */
#include "velqa-store-net/service/address_rule.hpp"

#include <curl/curl.h>

#include <optional>
#include <string>

namespace velqa::storenet {

namespace {

struct ParsedAddress {
    std::optional<std::string> scheme, host, port;
    bool user_info = false;
};

std::optional<ParsedAddress> parse_address(std::string_view address) {
    // c_str() ends at the first zero byte, so curl would judge a shorter address than the caller
    // holds.
    if (address.find('\0') != std::string_view::npos) return std::nullopt;
    CURLU* url = curl_url();
    if (url == nullptr) return std::nullopt;
    const std::string text(address);
    std::optional<ParsedAddress> out;
    if (curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        auto part = [&](CURLUPart which) -> std::optional<std::string> {
            char* got = nullptr;
            if (curl_url_get(url, which, &got, 0) != CURLUE_OK || got == nullptr) return std::nullopt;
            std::string s(got);
            curl_free(got);
            return s;
        };
        out.emplace();
        out->scheme = part(CURLUPART_SCHEME);
        out->host = part(CURLUPART_HOST);
        out->port = part(CURLUPART_PORT);
        // Presence counts, not content: a part that comes back as an empty string still sets the
        // flag.
        out->user_info = part(CURLUPART_USER) || part(CURLUPART_PASSWORD) || part(CURLUPART_OPTIONS);
    }
    curl_url_cleanup(url);
    return out;
}

bool loopback_host(const std::optional<std::string>& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace

bool address_acceptable(std::string_view address, PlainHttp plain) {
    const auto a = parse_address(address);
    if (!a || a->user_info) return false;
    if (a->scheme == "https") return a->host && !a->host->empty();
    if (a->scheme == "http") return plain == PlainHttp::Loopback && loopback_host(a->host) && a->port.has_value();
    return false;
}

bool service_address_acceptable(std::string_view address) { return address_acceptable(address, PlainHttp::Loopback); }

bool service_on_loopback(std::string_view service_address) {
    const auto a = parse_address(service_address);
    return a && !a->user_info && (a->scheme == "http" || a->scheme == "https") && loopback_host(a->host);
}

std::optional<std::string> resolve_address(std::string_view base, std::string_view reference) {
    if (base.find('\0') != std::string_view::npos || reference.find('\0') != std::string_view::npos)
        return std::nullopt;
    CURLU* url = curl_url();
    if (url == nullptr) return std::nullopt;
    std::optional<std::string> out;
    const std::string b(base), r(reference);
    if (curl_url_set(url, CURLUPART_URL, b.c_str(), 0) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_URL, r.c_str(), 0) == CURLUE_OK) {
        char* got = nullptr;
        if (curl_url_get(url, CURLUPART_URL, &got, 0) == CURLUE_OK && got != nullptr) out = std::string(got);
        curl_free(got);
    }
    curl_url_cleanup(url);
    return out;
}

}  // namespace velqa::storenet

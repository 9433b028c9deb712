/*
 * Decides by syntax alone, with no name lookup, whether a string may serve as a download base URL
 * and whether it points into a dataset repository on the configured host. The base check does the
 * main work: characters, scheme, host, then path. The list check and the dataset check build on it
 * and add their own rules, so loosening it loosens them too.
 */
#include "velqa-content/download_location.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <vector>

#ifndef VELQA_DATASET_HOST
#error "VELQA_DATASET_HOST is set by the build"
#endif

namespace velqa::content {
namespace {

// Returns at least one piece and keeps empty ones: "a//b" gives "a", "" and "b". Callers rely on
// the empty pieces to refuse doubled slashes and dots. The views point into s.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0;;) {
        const std::size_t next = s.find(sep, at);
        out.push_back(s.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos) return out;
        at = next + 1;
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

bool reads_as_address(std::string_view host) {
    // inet_pton needs a NUL-terminated string, which a view does not promise; 16 bytes hold the
    // larger IPv6 result.
    const std::string h(host);
    unsigned char buf[16];
    return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

// Applied to the last host label, this catches numeric hosts that inet_pton does not accept, such
// as "127.1" or "10.0x1f".
bool numeric_label(std::string_view label) {
    if (std::all_of(label.begin(), label.end(), is_digit)) return true;  // the empty label too
    return label.size() > 2 && label.starts_with("0x") && std::all_of(label.begin() + 2, label.end(), is_hex);
}

bool host_label_ok(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    return std::all_of(label.begin(), label.end(), [](char c) { return is_lower(c) || is_digit(c) || c == '-'; });
}

bool dataset_segment_ok(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return is_lower(c) || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '.' || c == '_' || c == '-';
    });
}

}  // namespace

std::string_view dataset_host() { return VELQA_DATASET_HOST; }

bool is_valid_download_base_url(std::string_view url) {
    if (url.empty() || url.size() > 2048 || url.back() != '/') return false;
    for (const char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x21 || c > 0x7E || ch == '#' || ch == '%' || ch == '?' || ch == '@' || ch == '\\') return false;
    }
    constexpr std::string_view scheme = "https://";
    if (!url.starts_with(scheme)) return false;
    const std::string_view rest = url.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view host = rest.substr(0, slash);
    if (host.empty() || host.size() > 253 || host.find('.') == std::string_view::npos) return false;
    if (reads_as_address(host)) return false;
    if (numeric_label(host.substr(host.rfind('.') + 1))) return false;
    // The leading dots keep a name like "x.mylan" from matching; a bare "localhost" has already
    // failed for want of a dot.
    for (const std::string_view local : {".localhost", ".local", ".internal", ".lan"})
        if (host.ends_with(local)) return false;
    // Also refuses upper case and a port, since ':' is not allowed in a label.
    for (const std::string_view label : split(host, '.'))
        if (!host_label_ok(label)) return false;
    const std::string_view path = rest.substr(slash + 1);
    if (path.empty()) return true;
    // The final slash is cut off first, or split would add an empty last segment and every path
    // would fail. '%' is refused above, so an encoded dot segment cannot get here.
    for (const std::string_view segment : split(path.substr(0, path.size() - 1), '/'))
        if (segment.empty() || segment == "." || segment == "..") return false;
    return true;
}

bool validate_download_base_urls(std::span<const std::string> urls) {
    if (urls.empty() || urls.size() > 4) return false;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (!is_valid_download_base_url(urls[i])) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (urls[i] == urls[j]) return false;
    }
    return true;
}

bool is_dataset_mirror_url(std::string_view url) {
    if (!is_valid_download_base_url(url)) return false;
    const std::string prefix = "https://" + std::string(dataset_host()) + "/datasets/";
    if (!url.starts_with(prefix)) return false;
    std::string_view rest = url.substr(prefix.size());
    while (rest.ends_with('/')) rest.remove_suffix(1);
    const auto parts = split(rest, '/');
    // owner, name, "resolve", revision, then any further segments
    if (parts.size() < 4 || parts[2] != "resolve") return false;
    // dataset_segment_ok alone would accept "." and ".."; the base check has already refused them.
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (i != 2 && !dataset_segment_ok(parts[i])) return false;
    return true;
}

}  // namespace velqa::content

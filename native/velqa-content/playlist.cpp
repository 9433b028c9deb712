/*
 * Walks a playlist's lines with one shared callback loop, in which a callback that returns false
 * ends the walk. One path stops at the first variant tag line and takes four attributes from it;
 * if one is missing, or a bandwidth is no 32-bit number, there is no result. The other path turns
 * a PlaylistSource into URIs, and it filters lines only when it is given text.
 */
#include "velqa-content/playlist.hpp"

#include "velqa-base/text.hpp"

namespace velqa::content {
namespace {

// Lines at "\n", with a "\r" right before it removed; a last line without "\n" counts.
template <class F>
void for_each_line(std::string_view text, F&& f) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // A last line without "\n" keeps its "\r". For "a\r\nb\r" the callback gets "a" and then
        // "b\r"; playlist_uris trims each line itself.
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        if (!f(line)) return;
        at = end + 1;
    }
}

// Decimal digits after at most one "+"; "+" alone, "++5" and empty text give nothing. The limit is
// tested after each digit, so n is at most UINT32_MAX before the next step and n * 10 + 9 cannot
// overflow 64 bits: "4294967295" passes, "4294967296" does not.
std::optional<std::uint32_t> read_u32(std::string_view v) {
    if (v.starts_with('+')) v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

bool steers_fetch(std::string_view uri) {
    if (uri.starts_with('/')) return true;
    for (const char ch : uri) {
        // Without the cast, a platform with signed char would see UTF-8 bytes from 0x80 up as
        // negative and refuse them as control bytes.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || ch == '\\' || ch == '%' || ch == '?' || ch == '#') return true;
    }
    for (std::size_t at = 0;;) {
        const std::size_t next = uri.find('/', at);
        const std::string_view seg = uri.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        // Whole segments are compared, so "a..b/c" passes while "a/../c", "a//c" and "a/" do not;
        // the last has an empty final segment.
        if (seg.empty() || seg == "." || seg == "..") return true;
        if (next == std::string_view::npos) return false;
        at = next + 1;
    }
}

}  // namespace

std::optional<std::string> variant_attribute(std::string_view text, std::string_view name) {
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t eq = text.find('=', at);
        if (eq == std::string_view::npos) return std::nullopt;
        const std::string_view key = text.substr(at, eq - at);
        std::size_t v = eq + 1;
        std::string_view value;
        std::size_t after;
        if (v < text.size() && text[v] == '"') {
            const std::size_t close = text.find('"', v + 1);
            if (close == std::string_view::npos) return std::nullopt;
            value = text.substr(v + 1, close - v - 1);
            // The search for the next comma starts behind the closing quote. In
            // CODECS="a,b",BANDWIDTH=5 the comma between a and b is skipped, and the next key
            // starts at BANDWIDTH.
            after = text.find(',', close + 1);
        } else {
            after = text.find(',', v);
            value = text.substr(v, after == std::string_view::npos ? std::string_view::npos : after - v);
        }
        // The key must match in full and is not trimmed, so BANDWIDTH does not match
        // AVERAGE-BANDWIDTH.
        if (key == name) return std::string(value);
        if (after == std::string_view::npos) return std::nullopt;
        at = after + 1;
    }
    return std::nullopt;
}

std::optional<VariantTag> parse_variant_tag(std::string_view playlist) {
    std::optional<std::string_view> line;
    for_each_line(playlist, [&](std::string_view l) {
        if (l.size() >= kVariantTag.size() && l.starts_with(kVariantTag)) {
            line = l;
            return false;
        }
        return true;
    });
    if (!line) return std::nullopt;
    const std::string_view attrs = line->substr(kVariantTag.size());
    const auto bandwidth = variant_attribute(attrs, "BANDWIDTH");
    const auto bw = bandwidth ? read_u32(*bandwidth) : std::nullopt;
    if (!bw) return std::nullopt;
    const auto average = variant_attribute(attrs, "AVERAGE-BANDWIDTH");
    const auto avg = average ? read_u32(*average) : std::nullopt;
    if (!avg) return std::nullopt;
    auto resolution = variant_attribute(attrs, "RESOLUTION");
    if (!resolution) return std::nullopt;
    auto codecs = variant_attribute(attrs, "CODECS");
    if (!codecs) return std::nullopt;
    return VariantTag{*bw, *avg, std::move(*resolution), std::move(*codecs)};
}

bool has_url_scheme(std::string_view text) {
    const std::size_t at = text.find("://");
    if (at == std::string_view::npos || at == 0) return false;
    for (const char c : text.substr(0, at)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::vector<std::string> playlist_uris(const PlaylistSource& source) {
    if (const auto* list = std::get_if<PlaylistUris>(&source)) return list->uris;
    std::vector<std::string> out;
    for_each_line(std::get<PlaylistText>(source).text, [&](std::string_view l) {
        const std::string_view line = base::trim_white_space(l);
        if (!line.empty() && !line.starts_with('#') && !has_url_scheme(line) && !steers_fetch(line))
            out.emplace_back(line);
        return true;
    });
    return out;
}

}  // namespace velqa::content

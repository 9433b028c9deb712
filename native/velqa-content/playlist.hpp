// HLS playlists of lesson videos: the program's own variant tag "#EXT-X-TARSU-VARIANT:"
// (what a master playlist's variant line needs), and the relative URI lines that must be
// fetched. The text has been checked as UTF-8 by the caller. Nothing here fetches.
// Pure, any thread; a text that does not fit gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velqa::content {

inline constexpr std::string_view kVariantTag = "#EXT-X-TARSU-VARIANT:";

struct VariantTag {
    std::uint32_t bandwidth = 0;
    std::uint32_t average_bandwidth = 0;
    std::string resolution;
    std::string codecs;
    friend bool operator==(const VariantTag&, const VariantTag&) = default;
};

struct PlaylistUris {
    std::vector<std::string> uris;
};
struct PlaylistText {
    std::string text;
};
// `Uris`, a list already known, or `Text`, a whole playlist.
using PlaylistSource = std::variant<PlaylistUris, PlaylistText>;

// Only the first line that begins with the tag is read, even when it is unusable.
std::optional<VariantTag> parse_variant_tag(std::string_view playlist);
// The value of the first attribute named exactly `name` in "NAME=VALUE,..." text; quoted
// values lose their quotes and may hold commas.
std::optional<std::string> variant_attribute(std::string_view attributes, std::string_view name);
// A scheme of letters, digits, "+", "-" and "." before the first "://".
bool has_url_scheme(std::string_view text);
// The list as given, or the playlist's trimmed lines that are neither empty, comments,
// tags nor absolute URLs. Lines that could steer a fetch out of the stream's folder (an
// empty, "." or ".." segment, a leading "/", a backslash, "%", "?", "#" or a control
// byte) are left out too.
std::vector<std::string> playlist_uris(const PlaylistSource& source);

}  // namespace velqa::content

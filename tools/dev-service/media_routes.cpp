/*
 * Answers requests for media metadata and media objects from the release folders on disk, which
 * are scanned afresh on each request. answer_media picks the route by path prefix and checks the
 * shape of the rest before a helper searches the releases. An empty optional means the path
 * belongs to neither route, while a default RouteAnswer means the route matched but there is
 * nothing to give.
 */
#include "media_routes.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "velqa-base/json.hpp"
#include "velqa-base/json_writer.hpp"

namespace velqa::devservice {
namespace {

namespace fs = std::filesystem;

// symlink_status does not follow links, so a symbolic link is refused even if it points at a
// regular file. An empty file yields an empty string, not nullopt.
std::optional<std::string> media_route_read(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(p, ec))) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The buffer iterators set no stream flags at the end of the file, so a failed open is what
    // shows up here.
    if (!in.eof() && !in) return std::nullopt;
    return bytes;
}

// Admits neither dots nor slashes, so an id that passes can't lead out of the folder it is joined
// to.
bool media_route_id(std::string_view s) {
    return s.size() == 26 && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); });
}

std::string media_route_b64(const std::string& bytes) {
    // Four characters for each started group of three bytes, plus one for the zero that
    // EVP_EncodeBlock appends. Four input bytes need 8 + 1, and the resize then trims the zero.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(std::size_t(std::max(n, 0)));
    return out;
}

// The result points into o, so the document must outlive it.
const base::Json* media_member(const base::Json& o, std::string_view key) {
    const auto* obj = o.if_object();
    if (!obj) return nullptr;
    const auto it = obj->find(key);
    return it == obj->end() ? nullptr : &it->second;
}

// Releases with an unreadable or malformed media.json are skipped. The first one whose video_id
// matches decides the answer.
std::optional<RouteAnswer> media_metadata(const fs::path& dir, std::string_view video, std::string_view rev) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "releases", ec)) {
        const auto text = media_route_read(e.path() / "media.json");
        if (!text) continue;
        const auto doc = base::parse_json(*text);
        if (!doc) continue;
        const auto* vid = media_member(*doc, "video_id");
        if (!vid || !vid->if_string() || *vid->if_string() != video) continue;
        bool rev_ok = false;
        if (const auto* assets = media_member(*doc, "assets"); assets && assets->if_array())
            for (const auto& a : *assets->if_array()) {
                const auto* id = media_member(a, "asset_id");
                const auto* r = media_member(a, "asset_rev");
                // The revision is compared as decimal text, so "7" matches 7 and "07" does not.
                if (id && id->if_string() && *id->if_string() == video && r && r->if_uint() &&
                    std::to_string(*r->if_uint()) == rev)
                    rev_ok = true;
            }
        const auto release = media_route_read(e.path() / "release.tsr1");
        const auto* item = media_member(*doc, "item_id");
        const auto* indexes = media_member(*doc, "indexes");
        if (!rev_ok || !release || !item || !indexes) return RouteAnswer{};
        base::JsonWriter w;
        w.begin_object();
        w.key("version"), w.uint64(1);
        w.key("item_id"), w.value(*item);
        w.key("video_id"), w.value(*vid);
        w.key("release_b64"), w.string(media_route_b64(*release));
        w.key("indexes"), w.value(*indexes);
        w.end_object();
        return RouteAnswer{200, w.take(), "application/json"};
    }
    return RouteAnswer{};
}

std::optional<RouteAnswer> media_object(const fs::path& dir, std::string_view name) {
    // "ab/" and the 26 lower-case characters of the id, which begin with "ab".
    if (name.size() != 29 || name[2] != '/' || name.substr(0, 2) != name.substr(3, 2)) return RouteAnswer{};
    std::string id(name.substr(3));
    // Object files are looked up under upper-case names. The cast is needed because toupper is
    // undefined for negative char values.
    for (char& c : id) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (!media_route_id(id)) return RouteAnswer{};
    // With an error code, a releases folder that can't be opened gives an empty loop instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "releases", ec))
        if (auto bytes = media_route_read(e.path() / "objects" / id))
            return RouteAnswer{200, std::move(*bytes), "application/octet-stream"};
    return RouteAnswer{};
}

}  // namespace

std::optional<RouteAnswer> answer_media(const fs::path& content_dir, std::string_view path) {
    if (path.starts_with(kMediaObjectsRoute)) return media_object(content_dir, path.substr(kMediaObjectsRoute.size()));
    if (!path.starts_with(kMediaMetadataRoute)) return std::nullopt;
    const std::string_view rest = path.substr(kMediaMetadataRoute.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return RouteAnswer{};
    const std::string_view video = rest.substr(0, slash), rev = rest.substr(slash + 1);
    // A second slash ends up in rev and fails the digit test.
    if (!media_route_id(video) || rev.empty() || rev.size() > 10 ||
        !std::all_of(rev.begin(), rev.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return RouteAnswer{};
    return media_metadata(content_dir, video, rev);
}

}  // namespace velqa::devservice

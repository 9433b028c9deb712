/*
 * Maps a release path to one file of the content folder and returns its bytes. The item and digest
 * texts are checked for form before a file path is built, and only the item becomes part of that
 * path.
 */
#include "scene_routes.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>


namespace velqa::devservice {
namespace {

RouteAnswer scene_not_found() { return RouteAnswer{}; }

bool scene_item_text(std::string_view s) {
    return s.size() == 26 && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); });
}
bool scene_digest_text(std::string_view s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// The split is at the first slash, so a further slash lands in the digest and fails its check.
std::optional<RouteAnswer> answer_scene_release(const std::filesystem::path& content_dir, std::string_view path) {
    if (!path.starts_with(kSceneReleaseRoute)) return std::nullopt;
    const std::string_view rest = path.substr(kSceneReleaseRoute.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return scene_not_found();
    const std::string_view item = rest.substr(0, slash), digest = rest.substr(slash + 1);
    // Only plain ids and digests reach the folder: nothing else names a file.
    if (!scene_item_text(item) || !scene_digest_text(digest)) return scene_not_found();
    const auto file = content_dir / "releases" / std::string(item) / std::string(kSceneEnvelopeName);
    std::error_code ec;
    // symlink_status doesn't follow a link, so a release file that is itself a symlink counts as
    // not found, like a missing one.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) return scene_not_found();
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that can't be opened has failbit without eofbit and gives 500, not an empty 200.
    if (!in.eof() && !in) return RouteAnswer{500, R"({"error":"unreadable"})"};
    return RouteAnswer{200, std::move(bytes), "application/octet-stream"};
}

}  // namespace velqa::devservice

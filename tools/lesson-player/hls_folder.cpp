/*
 * Turns a folder holding one .m3u8 playlist into a media session served from memory. The playlist
 * is read line by line: each segment file it names is loaded, given a made-up id and indexed by
 * digest and size, and its line is replaced by the object name for that id. The session gets the
 * rewritten text, the index and a reader over the loaded bytes, so segments are not read from disk
 * again.
 */
#include "hls_folder.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "velqa-content/id.hpp"

namespace lessonplayer {
namespace {

namespace fs = std::filesystem;
using velqa::storenet::kMaxMediaSegment;

std::optional<std::string> read_whole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return std::move(s).str();
}

// A segment line that names a file directly inside the folder.
bool plain_file_name(std::string_view name) {
    // The name is used as a literal file name with no URL decoding, so "seg%201.ts" is refused, as
    // is "a/b.ts".
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\?#%") == std::string_view::npos;
}

}  // namespace

std::expected<std::shared_ptr<velqa::storenet::MediaSession>, std::string> index_hls_folder(const fs::path& folder) {
    namespace content = velqa::content;
    std::vector<fs::path> playlists;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".m3u8") playlists.push_back(e.path());
    // A folder that cannot be opened sets ec and leaves the list empty; both end here.
    if (ec || playlists.size() != 1) return std::unexpected("cần đúng một tệp .m3u8 trong " + folder.string());
    const auto text = read_whole(playlists[0]);
    if (!text) return std::unexpected("không đọc được " + playlists[0].string());

    auto shared_bytes = std::make_shared<std::map<content::Ulid, std::vector<std::uint8_t>>>();
    velqa::storenet::ReleaseIndex index;
    std::string rewritten;
    std::uint64_t n = 0;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        const auto names = velqa::storenet::media_segment_lines(line);
        if (names.empty()) {
            // getline drops the newline, so it is put back.
            rewritten += line + "\n";
            continue;
        }
        if (!plain_file_name(names[0])) return std::unexpected("đoạn video nằm ngoài thư mục: " + names[0]);
        const auto bytes = read_whole(folder / names[0]);
        if (!bytes || bytes->empty() || bytes->size() > kMaxMediaSegment)
            return std::unexpected("không đọc được đoạn video " + names[0]);
        // Ids count from 1 in playlist order, so a file listed twice gets two ids and two copies.
        const content::Ulid id = content::ulid_from_halves(0x0190'0000'0000'0000ull, ++n);
        std::vector<std::uint8_t> data(bytes->begin(), bytes->end());
        // Digest and size must be taken before data is moved into the map.
        index.push_back({content::sha256_digest(data), id, std::uint32_t(data.size())});
        (*shared_bytes)[id] = std::move(data);
        rewritten += velqa::storenet::object_name_of(id) + "\n";
    }
    std::sort(index.begin(), index.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    velqa::storenet::MediaSources sources;
    sources.release = std::move(index);
    // Capturing the shared_ptr keeps the bytes alive after this function returns; each read hands
    // out a copy.
    sources.object_reader = [shared_bytes](const content::IndexedObject& e) -> std::optional<std::vector<std::uint8_t>> {
        const auto it = shared_bytes->find(e.id);
        if (it == shared_bytes->end()) return std::nullopt;
        return it->second;
    };
    return velqa::storenet::MediaSession::make(std::move(rewritten), std::move(sources));
}

}  // namespace lessonplayer

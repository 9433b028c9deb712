/*
 * Turns a media release folder into a media session and serves it through the local media server
 * until a stop signal arrives. The folder is checked in steps that each depend on the one before:
 * media.json, the release, the video's index, then the playlist found through that index. The
 * folder's files then move into a shared map that the session's object reader holds on to. Serving
 * is a separate step that takes any session.
 */
#include "serve_hls.hpp"

#include <signal.h>

#include <cstdio>

#include "release_folder.hpp"
#include "release_json.hpp"
#include "velqa-content/id.hpp"
#include "velqa-content/media_metadata.hpp"
#include "velqa-store-net/media/loopback.hpp"

namespace velqa::storeprobe {

std::expected<std::shared_ptr<storenet::MediaSession>, std::string> release_folder_session(
    const std::filesystem::path& dir, std::vector<std::string> mirrors) {
    namespace content = velqa::content;
    auto files = lesson_release::read_release_folder(dir);
    if (!files) return std::unexpected(files.error());
    const auto media_json = files->find("media.json");
    if (media_json == files->end()) return std::unexpected("thiếu media.json");
    auto media_read = lesson_release::read_media_release_json(
        std::string_view(reinterpret_cast<const char*>(media_json->second.data()), media_json->second.size()));
    if (!media_read) return std::unexpected("media.json: " + media_read.error());
    const content::MediaRelease& media = *media_read;
    if (!content::verify_media_release(media)) return std::unexpected("media.json: bản phát hành không hợp lệ");
    // Class 1 marks the video. If several assets have it, the last one listed is used. The pointer
    // refers into media_read, which stays in place until the function returns.
    const content::ReleaseAsset* video = nullptr;
    for (const auto& a : media.assets)
        if (a.asset_class == 1) video = &a;
    if (!video) return std::unexpected("bản phát hành không có video");
    const auto video_id = content::parse_canonical_ulid(video->asset_id);
    // An id that does not parse and an index that is not there both end as nullopt and share one
    // message.
    const auto index_bytes = video_id ? content::media_index_bytes(media.indexes, *video_id) : std::nullopt;
    if (!index_bytes) return std::unexpected("thiếu chỉ mục của video");
    auto index = content::verify_object_index(*video, *index_bytes);
    if (!index) return std::unexpected("chỉ mục của video không hợp lệ");

    // Shared ownership lets the reader lambda below outlive this function without copying the
    // folder's bytes.
    auto objects = std::make_shared<const lesson_release::Files>(std::move(*files));
    std::optional<std::string> playlist;
    // The playlist is recognised by digest, not by name: it is the indexed object whose sha256
    // equals the video's payload digest. The lookup result is tested first because the later
    // conditions use its bytes.
    for (const auto& o : *index) {
        const auto it = objects->find("objects/" + content::format_ulid(o.id));
        if (it != objects->end() && content::format_sha256_hex(o.sha256) == video->payload_sha256 &&
            content::verify_indexed_object(*index, o.id, it->second))
            playlist.emplace(it->second.begin(), it->second.end());
    }
    if (!playlist) return std::unexpected("không tìm thấy danh sách phát của video");

    storenet::MediaSources sources;
    sources.release = std::move(*index);
    // An object absent from the folder gives nullopt, which is what leaves room for the mirrors to
    // supply it.
    sources.object_reader = [objects](const content::IndexedObject& e) -> std::optional<std::vector<std::uint8_t>> {
        const auto it = objects->find("objects/" + content::format_ulid(e.id));
        if (it == objects->end()) return std::nullopt;
        return it->second;
    };
    sources.mirrors = std::move(mirrors);
    // Without mirrors there is nothing to download, so no HTTP agent is created.
    if (!sources.mirrors.empty())
        sources.agent = std::make_shared<storenet::HttpAgent>(storenet::kMediaDownloadLimits);
    storenet::MediaIdentity identity;
    identity.item_id = *content::parse_canonical_ulid(media.item_id);
    identity.holds_release = true;
    return storenet::MediaSession::make(std::move(*playlist), std::move(sources), std::move(identity));
}

int probe_serve_hls(int argc, char** argv) {
    if (argc < 3) return 2;
    std::vector<std::string> mirrors;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        // A "--mirror" with no address after it fails the second test and ends as wrong usage.
        if (a == "--mirror" && i + 1 < argc) {
            mirrors.push_back(argv[++i]);
        } else {
            return 2;
        }
    }
    auto session = release_folder_session(argv[2], mirrors);
    if (!session) {
        std::fprintf(stderr, "store-probe: %s\n", session.error().c_str());
        return 1;
    }
    return serve_session_until_stopped(std::move(*session));
}

int serve_session_until_stopped(std::shared_ptr<storenet::MediaSession> session) {
    // Block the stop signals before any thread starts, so only sigwait sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    auto server = storenet::start_media_loopback_server(std::move(session));
    if (!server) {
        std::fprintf(stderr, "store-probe: %s\n", server.error().c_str());
        return 1;
    }
    std::printf("%s\n", (*server)->url().c_str());
    // The process blocks next, and stdout into a pipe is buffered, so without the flush a reader
    // would not get the address.
    std::fflush(stdout);
    int sig = 0;
    // The server object is a local, so it stays alive during this wait and is released when the
    // function returns.
    sigwait(&stop, &sig);
    return 0;
}

}  // namespace velqa::storeprobe

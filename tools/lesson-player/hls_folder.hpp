// A plain HLS folder (one .m3u8 and the segment files it names) as a media session of the
// local media server: every segment is read once, given an object id in playlist order and
// listed in a release index, and the playlist is written with object names; the session's
// object reader hands out the bytes read. For `lesson-player` and the lesson player's tests,
// which play such folders through the real server.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "velqa-store-net/media/session.hpp"

namespace lessonplayer {

// A Vietnamese line when the folder has no single playlist, names a segment outside itself,
// or a segment cannot be read or is empty or over 32 MiB.
std::expected<std::shared_ptr<velqa::storenet::MediaSession>, std::string> index_hls_folder(
    const std::filesystem::path& folder);

}  // namespace lessonplayer

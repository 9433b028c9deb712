// A stand-in for the local media server of video lessons, with its address form: it serves
// the files of one HLS folder on 127.0.0.1 under a fresh 43-character token, as
// http://127.0.0.1:<port>/<token>/media.m3u8 and its segments beside it. Only plain file names
// inside the folder are served. Dropping the handle (or `stop`) closes the listener and every
// connection. For the lesson player's tests and `lesson-player` until the real server lands.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace lessonplayer {

class MediaServerDouble {
public:
    virtual ~MediaServerDouble() = default;
    virtual const std::string& url() const = 0;
    virtual void stop() = 0;
};

std::expected<std::unique_ptr<MediaServerDouble>, std::string> start_media_loopback_server(
    const std::filesystem::path& folder);

}  // namespace lessonplayer

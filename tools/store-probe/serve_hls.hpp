#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "velqa-store-net/media/session.hpp"

namespace velqa::storeprobe {

// The video of a media release folder (as `lesson-gen release` writes it) as a media session:
// media.json verified, the video's index verified into the release index, the playlist (the
// object whose digest is the video's payload digest, which must be in the folder) and the
// folder's objects as the object reader; segments missing from the folder, or not matching,
// come from the mirrors as given (each a base address of object names).
std::expected<std::shared_ptr<storenet::MediaSession>, std::string> release_folder_session(
    const std::filesystem::path& dir, std::vector<std::string> mirrors);

// Serves the session through the local media server, prints its playlist address and waits
// for SIGINT or SIGTERM (blocked before the server's threads start, so only the wait sees
// them); 1 when the server cannot start.
int serve_session_until_stopped(std::shared_ptr<storenet::MediaSession> session);
// serve-hls DIR [--mirror URL]...: prints the playlist address and serves until stopped.
int probe_serve_hls(int argc, char** argv);

}  // namespace velqa::storeprobe

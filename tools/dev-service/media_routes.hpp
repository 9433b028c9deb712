// The media routes of the development service, over the release folders of the content:
//   GET /v1/media/metadata/VIDEO/REV  the signed document of the lesson whose video that is:
//       the folder's release.tsr1 (signed by sample-content) as release_b64 and the indexes
//       of its media.json, 404 for an unknown video or revision;
//   GET /v1/media/objects/NAME         an object by its object name ("ab/ab…", the lower-case
//       id): the download mirror of every release, read from the folders' objects/<ID>.
// Faults on a mirror (a cut body, other bytes, 503, a stall) are scripted per object path with
// --script as for any route. Reads the folder only; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "content_routes.hpp"

namespace velqa::devservice {

inline constexpr std::string_view kMediaMetadataRoute = "/v1/media/metadata/";
inline constexpr std::string_view kMediaObjectsRoute = "/v1/media/objects/";

// None for a path outside the routes.
std::optional<RouteAnswer> answer_media(const std::filesystem::path& content_dir, std::string_view path);

}  // namespace velqa::devservice

// The scene releases the development service hands out: "GET /v1/scene/releases/ITEM/DIGEST"
// answers the signed envelope "releases/ITEM/release.tsr2" of the content folder as it is
// (DIGEST must have the digest's form; matching it is the client's check, so a changed file
// shows what the client refuses), and 404 without one. Reads the folder only; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "content_routes.hpp"

namespace velqa::devservice {

inline constexpr std::string_view kSceneReleaseRoute = "/v1/scene/releases/";
inline constexpr std::string_view kSceneEnvelopeName = "release.tsr2";

// None for a path outside the route.
std::optional<RouteAnswer> answer_scene_release(const std::filesystem::path& content_dir, std::string_view path);

}  // namespace velqa::devservice

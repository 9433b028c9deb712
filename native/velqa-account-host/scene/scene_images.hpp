// The scene's pictures, decoded off the main thread: the thread "tarsu-scene-images" takes one
// request at a time from the session, decodes each named picture to RGBA8 under the limits of
// the scene's own object table, and answers the whole request or one error byte.
//
// The worker shares nothing with the session but the two channels and the source; it ends
// when either channel closes.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <thread>
#include <vector>

#include "velqa-account-host/scene/scene_source.hpp"
#include "velqa-base/channel.hpp"

namespace velqa::accounthost {

inline constexpr std::uint64_t kSceneImagesBytes = 100'663'296;     // one request's RGBA
inline constexpr std::uint64_t kSceneImageHeaderBytes = 536'870'912;
inline constexpr std::uint64_t kSceneImageBytes = 134'217'728;      // one picture decoded

struct SceneImageRequest {
    std::uint64_t id = 0;
    std::vector<std::uint32_t> objects;  // ascending, no duplicates
};

struct SceneImage {
    std::uint32_t object = 0, width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

struct SceneImageResult {
    std::uint64_t id = 0;
    std::expected<std::vector<SceneImage>, ScenePlaybackError> images;
};

// One request, as the worker answers it.
SceneImageResult decode_scene_images(SceneSource& source, const SceneImageRequest& request);
// The decoding of one picture's bytes against its entry (Decode on any refusal).
std::expected<SceneImage, ScenePlaybackError> decode_scene_image(const SceneImageEntry& entry,
                                                                  std::span<const std::uint8_t> bytes);

void scene_image_worker(std::shared_ptr<SceneSource> source, std::shared_ptr<base::Channel<SceneImageRequest>> requests,
                        std::shared_ptr<base::Channel<SceneImageResult>> results);
std::jthread start_scene_image_worker(std::shared_ptr<SceneSource> source,
                                      std::shared_ptr<base::Channel<SceneImageRequest>> requests,
                                      std::shared_ptr<base::Channel<SceneImageResult>> results);

}  // namespace velqa::accounthost

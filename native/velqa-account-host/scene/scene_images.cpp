/*
 * Decodes the pictures a scene asks for on a worker thread, so the thread that sends the requests
 * does not wait for them. Each request yields one result under the same id, holding either the
 * whole set of images in request order or a single error.
 */
#include "velqa-account-host/scene/scene_images.hpp"

#include "velqa-base/thread_name.hpp"
#include "velqa-image/bounded_decode.hpp"

namespace velqa::accounthost {

std::expected<SceneImage, ScenePlaybackError> decode_scene_image(const SceneImageEntry& entry,
                                                                  std::span<const std::uint8_t> bytes) {
    const auto bad = std::unexpected(ScenePlaybackError::Decode);
    static constexpr image::ImageCodec kCodecs[] = {image::ImageCodec::Png, image::ImageCodec::Jpeg,
                                                    image::ImageCodec::Webp};
    // Formats count from 1 and the codec table from 0, so format 2 picks Jpeg. Anything outside 1
    // to 3 would index past the table.
    if (entry.format < 1 || entry.format > 3) return bad;
    const image::ImageCodec codec = kCodecs[entry.format - 1];
    // The header's size must be the table's exactly, before anything is decoded.
    const auto header = image::read_image_header(codec, bytes);
    if (!header || header->width != entry.width || header->height != entry.height) return bad;
    auto rgba = image::decode_rgba8_within(codec, bytes, {entry.width, entry.height, kSceneImageBytes});
    if (!rgba || rgba->width != entry.width || rgba->height != entry.height) return bad;
    return SceneImage{entry.object, rgba->width, rgba->height, std::move(rgba->pixels)};
}

// The first fault ends the request, and images already decoded for it are discarded.
SceneImageResult decode_scene_images(SceneSource& source, const SceneImageRequest& request) {
    SceneImageResult result{request.id, std::vector<SceneImage>{}};
    std::uint64_t total = 0;
    for (const std::uint32_t index : request.objects) {
        const SceneObjectEntry* entry = find_scene_object(source, index);
        if (!entry) return {request.id, std::unexpected(ScenePlaybackError::Access)};
        const auto* im = std::get_if<SceneImageEntry>(entry);
        if (!im) return {request.id, std::unexpected(ScenePlaybackError::Decode)};
        // Adds four bytes per pixel across the whole request, widened to 64 bits before
        // multiplying: 1920 by 1080 adds 8,294,400. The limit is tested before the object's bytes
        // are requested.
        total += std::uint64_t(im->width) * im->height * 4;
        if (total > kSceneImagesBytes || im->format < 1 || im->format > 3)
            return {request.id, std::unexpected(ScenePlaybackError::Decode)};
        const auto bytes = request_scene_object_bytes(source, index);
        if (!bytes) return {request.id, std::unexpected(ScenePlaybackError::Access)};
        auto decoded = decode_scene_image(*im, bytes->content);
        if (!decoded) return {request.id, std::unexpected(decoded.error())};
        result.images->push_back(std::move(*decoded));
    }
    return result;
}

void scene_image_worker(std::shared_ptr<SceneSource> source, std::shared_ptr<base::Channel<SceneImageRequest>> requests,
                        std::shared_ptr<base::Channel<SceneImageResult>> results) {
    // Ends when no further request can be received or the result cannot be sent.
    while (auto request = requests->receive()) {
        if (!results->send(decode_scene_images(*source, *request))) return;
    }
}

std::jthread start_scene_image_worker(std::shared_ptr<SceneSource> source,
                                      std::shared_ptr<base::Channel<SceneImageRequest>> requests,
                                      std::shared_ptr<base::Channel<SceneImageResult>> results) {
    // The lambda owns its shares of the source and both channels, so they last as long as the
    // thread. It takes no stop token, so the join when the jthread is destroyed returns only after
    // a channel has ended the loop.
    return std::jthread([source = std::move(source), requests = std::move(requests), results = std::move(results)] {
        base::name_this_thread("tarsu-scene-images");
        scene_image_worker(source, requests, results);
    });
}

}  // namespace velqa::accounthost

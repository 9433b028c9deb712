/*
 * Encodes small PNGs in memory, files them in a test scene under chosen numbers, formats and
 * sizes, and checks what the scene's picture decoder makes of them. The tests call
 * decode_scene_images directly for the size limit and for each kind of refusal, then go through
 * the worker thread and its two channels. A request is answered as a whole: one bad object in the
 * list leaves an error and no pictures.
 */
#include "velqa-account-host/scene/scene_images.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include "scene_fixtures.hpp"

namespace {

using namespace scene_fixtures;

// Makes an opaque picture of one colour. libpng is called twice: with a null buffer it only
// reports the size needed, then it writes into a buffer of that size, and the last resize trims
// the vector to the bytes written.
std::vector<std::uint8_t> png_of(std::uint32_t w, std::uint32_t h, std::uint8_t red = 200) {
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4, 0);
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = red, rgba[i + 3] = 255;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::vector<std::uint8_t> out(size);
    png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr);
    out.resize(size);
    return out;
}

TEST(SceneImages, TheRequestTotalMayReachItsLimitAndNoMore) {
    // Three pictures of 2,048 × 4,096: 100,663,296 bytes of RGBA together.
    const auto big = png_of(2048, 4096);
    TestScene scene;
    for (std::uint32_t n = 1; n <= 3; ++n) scene.add_image(n, 1, 2048, 4096, big);
    // This picture adds 1 × 1 × 4 = 4 bytes, so the second request comes to 100,663,300 and is
    // refused, although the first three alone are accepted.
    scene.add_image(4, 1, 1, 1, png_of(1, 1));
    auto source = scene.source();
    const auto ok = decode_scene_images(*source, {7, {1, 2, 3}});
    EXPECT_EQ(ok.id, 7u);
    ASSERT_TRUE(ok.images);
    ASSERT_EQ(ok.images->size(), 3u);
    EXPECT_EQ((*ok.images)[2].object, 3u);
    EXPECT_EQ((*ok.images)[2].rgba.size(), 2048u * 4096 * 4);
    EXPECT_EQ((*ok.images)[2].rgba[0], 200);
    const auto more = decode_scene_images(*source, {8, {1, 2, 3, 4}});
    ASSERT_FALSE(more.images);
    EXPECT_EQ(more.images.error(), ScenePlaybackError::Decode);
}

TEST(SceneImages, EachRefusalHasItsByte) {
    lesson_gen::SceneGenOptions o;
    o.seed = 9;
    o.images = 3;  // PNG, JPEG, WebP of 64 × 48
    auto g = lesson_gen::generate_scene(o);
    ASSERT_TRUE(g) << g.error();
    TestScene scene = test_scene_of(*g);
    std::vector<std::uint32_t> pictures;
    for (const auto& ob : g->document.objects)
        if (ob.image()) pictures.push_back(ob.number);
    ASSERT_EQ(pictures.size(), 3u);
    // The last case below needs an object that is not a picture, so the generated scene has to
    // begin with one.
    const std::uint32_t audio = g->document.objects.front().number;
    scene.add_image(100, 1, 640, 480, png_of(641, 480));
    scene.add_image(101, 4, 1, 1, png_of(1, 1));
    scene.add_image(102, 2, 1, 1, png_of(1, 1));  // a PNG filed as a JPEG
    // The picture itself is well formed and matches its entry, so its refusal below comes from
    // naming 103 in the call to source().
    scene.add_image(103, 1, 1, 1, png_of(1, 1, 50));
    auto source = scene.source({103});

    const auto all = decode_scene_images(*source, {1, pictures});
    ASSERT_TRUE(all.images);
    for (const auto& im : *all.images) {
        EXPECT_EQ(im.width, 64u);
        EXPECT_EQ(im.height, 48u);
        EXPECT_EQ(im.rgba.size(), 64u * 48 * 4);
    }
    // Asking for nothing succeeds with an empty list; it is not an error.
    const auto empty = decode_scene_images(*source, {2, {}});
    ASSERT_TRUE(empty.images);
    EXPECT_TRUE(empty.images->empty());

    const std::vector<std::pair<std::vector<std::uint32_t>, ScenePlaybackError>> cases = {
        {{pictures[0], 999}, ScenePlaybackError::Access},  // not in the table
        {{103}, ScenePlaybackError::Access},               // the object cannot be had
        {{100}, ScenePlaybackError::Decode},               // 641 × 480 filed as 640 × 480
        {{101}, ScenePlaybackError::Decode},               // format 4
        {{102}, ScenePlaybackError::Decode},               // the codec refuses it
        {{audio}, ScenePlaybackError::Decode},             // not a picture
    };
    // The offending object is last in each list, so back() names it in a failure message.
    for (const auto& [objects, error] : cases) {
        const auto r = decode_scene_images(*source, {3, objects});
        ASSERT_FALSE(r.images) << objects.back();
        EXPECT_EQ(r.images.error(), error) << objects.back();
    }
}

TEST(SceneImages, TheWorkerAnswersInOrderAndEndsWithItsChannel) {
    TestScene scene;
    scene.add_image(1, 1, 3, 2, png_of(3, 2));
    auto requests = std::make_shared<base::Channel<SceneImageRequest>>();
    auto results = std::make_shared<base::Channel<SceneImageResult>>();
    auto worker = start_scene_image_worker(scene.source(), requests, results);
    requests->send({1, {1}});
    // Object 5 is not in the scene. The worker must send this failure as a result of its own,
    // after the answer to request 1.
    requests->send({2, {5}});
    const auto a = results->receive();
    const auto b = results->receive();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->id, 1u);
    ASSERT_TRUE(a->images);
    EXPECT_EQ(a->images->at(0).rgba.size(), 24u);
    EXPECT_EQ(b->id, 2u);
    EXPECT_FALSE(b->images);
    // Closing the request channel is what lets the worker finish; without it the join would wait
    // forever.
    requests->close();
    worker.join();
}

}  // namespace

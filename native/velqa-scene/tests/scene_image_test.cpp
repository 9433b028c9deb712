/*
 * Feeds small images, encoded in memory, to decode_glb_image and checks the three possible
 * outcomes: RGBA8 pixels, an error message, or a URI passed back. OneImage builds the views,
 * buffers and image reference that one call needs, and the tests vary the bytes, the MIME type,
 * the use of grey and the view length.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "scene_glb_fixtures.hpp"
#include "velqa-scene/model_image.hpp"

using namespace velqa::scene;
using namespace scene_fixtures;

namespace {

// One image in buffer 0 from offset 0; the view may be made longer than the bytes.
struct OneImage {
    std::vector<GlbBufferView> views;
    std::vector<std::vector<uint8_t>> buffers;
    GlbImageRef ref;
    OneImage(std::vector<uint8_t> bytes, std::string mime, velqa::image::GreyUse grey = velqa::image::GreyUse::Colour, uint64_t extra = 0) {
        // The length has to be read before bytes is moved from on the next line. A non-zero extra
        // makes the view run past the end of its buffer.
        views.push_back({0, 0, bytes.size() + extra});
        buffers.push_back(std::move(bytes));
        ref.mime_type = std::move(mime);
        ref.grey = grey;
    }
    std::expected<GlbImageResult, std::string> decode() const { return decode_glb_image(views, buffers, ref); }
};

std::vector<uint8_t> first_pixel(const std::expected<GlbImageResult, std::string>& r) {
    // A failed decode gives an empty vector, which matches no expected pixel, so a comparison
    // fails instead of reading a missing value.
    if (!r) return {};
    const auto& im = std::get<velqa::image::RgbaImage>(*r);
    return {im.pixels.begin(), im.pixels.begin() + 4};
}

TEST(SceneImage, GreyLayoutsSpreadByUse) {
    uint8_t grey = 200;
    uint8_t grey_alpha[2] = {10, 20};
    struct Case {
        const char* name;
        std::vector<uint8_t> png;
        velqa::image::GreyUse use;
        std::vector<uint8_t> want;
    } cases[] = {
        {"L8 as metallic-roughness",
         png_bytes(&grey, 1, 1, PNG_FORMAT_GRAY),
         velqa::image::GreyUse::MetallicRoughness,
         {0, 200, 0, 255}},
        {"L8 as colour stays grey", png_bytes(&grey, 1, 1, PNG_FORMAT_GRAY), velqa::image::GreyUse::Colour, {200, 200, 200, 255}},
        {"La8 as metallic-roughness",
         png_bytes(grey_alpha, 1, 1, PNG_FORMAT_GA),
         velqa::image::GreyUse::MetallicRoughness,
         {0, 10, 20, 255}},
        {"La8 as colour keeps alpha", png_bytes(grey_alpha, 1, 1, PNG_FORMAT_GA), velqa::image::GreyUse::Colour, {10, 10, 10, 20}},
    };
    // For metallic-roughness, grey goes to green (roughness in glTF) and alpha to blue (metallic),
    // with the output opaque: {10, 20} becomes {0, 10, 20, 255}. Without alpha, blue is 0. As
    // colour, grey fills all three channels and alpha stays: {10, 10, 10, 20}.
    for (const auto& c : cases) {
        OneImage im(c.png, "image/png", c.use);
        auto r = im.decode();
        ASSERT_TRUE(r) << c.name << ": " << r.error();
        EXPECT_EQ(first_pixel(r), c.want) << c.name;
    }
}

TEST(SceneImage, RgbJpegGetsOpaqueAlpha) {
    std::vector<uint8_t> rgb(3 * 2 * 3, 128);
    OneImage im(jpeg_bytes(rgb, 3, 2), "image/jpeg");
    auto r = im.decode();
    ASSERT_TRUE(r) << r.error();
    const auto& out = std::get<velqa::image::RgbaImage>(*r);
    EXPECT_EQ(out.width, 3u);
    EXPECT_EQ(out.height, 2u);
    // 3 x 2 pixels at 4 bytes each. Only size and alpha are compared, because JPEG is lossy and
    // colours may shift.
    ASSERT_EQ(out.pixels.size(), 24u);
    for (size_t i = 3; i < 24; i += 4) EXPECT_EQ(out.pixels[i], 255);
}

TEST(SceneImage, WebpWithAlphaIsKept) {
    std::vector<uint8_t> rgba{1, 2, 3, 4, 5, 6, 7, 8};
    OneImage im(webp_rgba_bytes(rgba, 2, 1), "image/webp");
    auto r = im.decode();
    ASSERT_TRUE(r) << r.error();
    // Exact equality needs a lossless encoding in the fixture, and colours that are not multiplied
    // by their low alpha values.
    EXPECT_EQ(std::get<velqa::image::RgbaImage>(*r).pixels, rgba);
}

TEST(SceneImage, RefusalsCarryTheirMessages) {
    uint16_t wide = 40000;
    uint8_t px = 7;
    // A PNG header claiming 20000 x 20000 RGBA (1.6 GB), then a token IDAT.
    std::vector<uint8_t> huge = png_bytes(&px, 1, 1, PNG_FORMAT_GRAY);
    {
        // Rewrite IHDR: width, height, colour type 6, and its CRC.
        auto be = [&](size_t at, uint32_t v) {
            // PNG stores integers with the most significant byte first: 20000 is written as 00 00
            // 4E 20.
            for (int i = 0; i < 4; ++i) huge[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
        };
        be(16, 20000);
        be(20, 20000);
        huge[25] = 6;
        // The CRC covers the 4-byte chunk type and the 13 bytes of IHDR data, 17 bytes from offset
        // 12, so it must be computed after the edits above. A stale CRC could get the file refused
        // before the size limit is tested.
        uint32_t crc = png_crc(huge.data() + 12, 17);
        be(29, crc);
    }
    struct Case {
        const char* name;
        OneImage image;
        std::string want;  // expected message start
    } cases[] = {
        {"mime differs in case only", OneImage(png_bytes(&px, 1, 1, PNG_FORMAT_GRAY), "image/PNG"),
         "mimeType image/PNG chua ho tro"},
        {"unknown mime", OneImage(png_bytes(&px, 1, 1, PNG_FORMAT_GRAY), "image/gif"),
         "mimeType image/gif chua ho tro"},
        {"view one byte past its buffer",
         OneImage(png_bytes(&px, 1, 1, PNG_FORMAT_GRAY), "image/png", velqa::image::GreyUse::Colour, 1), "image 0 vuot buffer"},
        {"16-bit grey", OneImage(png_bytes(&wide, 1, 1, PNG_FORMAT_LINEAR_Y), "image/png"),
         "L16 -> RGBA8 chua ho tro (asset repo chi dung anh 8-bit)"},
        {"header over the memory limit", OneImage(huge, "image/png"),
         "image 0 (image/png): decoded image needs 1600000000 bytes"},
        {"not an image at all", OneImage({1, 2, 3, 4}, "image/jpeg"), "image 0 (image/jpeg): "},
    };
    // The MIME cases hold a valid PNG, so it is the exact type string that decides, not the
    // content.
    for (const auto& c : cases) {
        auto r = c.image.decode();
        ASSERT_FALSE(r) << c.name;
        // rfind with position 0 tests for a prefix, which leaves the rest of the message free to
        // differ.
        EXPECT_EQ(r.error().rfind(c.want, 0), 0u) << c.name << ": " << r.error();
    }
}

TEST(SceneImage, UriImagesAreHandedBack) {
    // There are no bytes to decode here, so success shows that a set URI is returned without the
    // buffer being decoded.
    OneImage im({}, "image/png");
    im.ref.uri = "textures/stone.png";
    auto r = im.decode();
    ASSERT_TRUE(r);
    EXPECT_EQ(std::get<GlbImageUri>(*r).uri, "textures/stone.png");
}

}  // namespace

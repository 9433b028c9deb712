/*
 * Checks how backdrop pictures are found on disk, decoded and turned into scene materials. The
 * disk tests write small files into a folder of their own and open them through the public
 * functions, looking at pixels or at error text. The material tests need no graphics driver: a
 * recording device keeps texture writes and descriptions, which the assertions look up by label or
 * id. SceneTables holds plain pointers to the device, layouts and sampler, so those locals are
 * declared first and outlive it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "velqa-gpu/recording_device.hpp"
#include "velqa-scene/backdrops.hpp"

using namespace velqa::scene;
namespace gpu = velqa::gpu;
namespace fs = std::filesystem;

namespace {

// A 2 x 1 RGBA PNG: (10, 20, 30, 255), (40, 50, 60, 255).
const uint8_t kPng[] = {0x89, 0x50, 0x4e, 0x47, 0xd,  0xa,  0x1a, 0xa,  0x0,  0x0,  0x0,  0xd,  0x49, 0x48, 0x44,
                        0x52, 0x0,  0x0,  0x0,  0x2,  0x0,  0x0,  0x0,  0x1,  0x8,  0x6,  0x0,  0x0,  0x0,  0xf4,
                        0x22, 0x7f, 0x8a, 0x0,  0x0,  0x0,  0x11, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xe0,
                        0x12, 0x91, 0xfb, 0xaf, 0x61, 0x64, 0xf3, 0x1f, 0x0,  0x9,  0x41, 0x2,  0xd1, 0x14, 0x88,
                        0xff, 0x4a, 0x0,  0x0,  0x0,  0x0,  0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

struct SceneBackdrops : ::testing::Test {
    // One folder per test: ctest runs them in parallel processes.
    fs::path dir = fs::path(VELQA_BINARY_DIR) /
                   ("scene_backdrops_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Removing the folder first clears what an aborted run left behind. The approved subfolder has
    // to be made here because an ofstream creates files but not their parent folders.
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir / "approved");
    }
    void TearDown() override { fs::remove_all(dir); }
    void put(const fs::path& rel, const void* data, size_t n) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the test opens the picture.
        std::ofstream(dir / rel, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(n));
    }
};

TEST_F(SceneBackdrops, FallbackPngServesWhenTheWideImageIsMissing) {
    put(kFallbackBackdrop, kPng, sizeof kPng);
    auto img = open_approved_backdrop(dir);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, 2u);
    EXPECT_EQ(img->pixels, (std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));
}

TEST_F(SceneBackdrops, WithNeitherFileTheMessageNamesTheFallback) {
    put(kApprovedBackdrop, "not webp", 8);  // present but broken: its error is never shown
    auto img = open_approved_backdrop(dir);
    ASSERT_FALSE(img);
    // rfind with position 0 can match only at the start, so a result of 0 means the message begins
    // with this prefix.
    EXPECT_EQ(img.error().rfind("approved backdrop: ", 0), 0u) << img.error();
    EXPECT_NE(img.error().find("mountain-backdrop.png"), std::string::npos) << img.error();
    EXPECT_EQ(img.error().find("tarsu-scene-wide"), std::string::npos) << img.error();
}

TEST_F(SceneBackdrops, FormatFollowsTheExtension) {
    // The bytes would decode as PNG, so a failure here shows that the extension picks the decoder
    // and the content is not sniffed.
    put("approved/picture.webp", kPng, sizeof kPng);  // PNG bytes under a WebP name
    EXPECT_FALSE(open_backdrop_image(dir / "approved/picture.webp"));
    put("approved/picture.bmp", kPng, sizeof kPng);
    auto r = open_backdrop_image(dir / "approved/picture.bmp");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("không được hỗ trợ"), std::string::npos);
}

// Theme backdrops register under their own keys, unflipped, once per key.
TEST(SceneBackdropMaterials, ThemeImagesGetTheirKeysAndKeepTheirTextures) {
    gpu::RecordingDevice dev;
    auto g1 = dev.create_bind_group_layout(scene_draw_item_layout_desc());
    auto g2 = dev.create_bind_group_layout(scene_material_layout_desc());
    gpu::Sampler samp = dev.create_sampler({"scene3d_samp"});
    SceneTables t;
    t.device = &dev;
    t.g1 = &g1;
    t.g2 = &g2;
    t.sampler = &samp;
    uint8_t white[4] = {255, 255, 255, 255};
    t.default_view = std::make_shared<SceneTexture>(upload_scene_texture(dev, 1, 1, white, true, true));
    for (auto& a : t.atlases) a = std::make_shared<SceneTexture>(upload_scene_texture(dev, 4, 4, {}, false, false));
    std::vector<TextureRef> textures;
    // Row 0 starts with 10 and row 1 with 40, so the first byte of an upload tells whether the
    // rows were swapped.
    velqa::image::RgbaImage img{1, 2, {10, 20, 30, 255, 40, 50, 60, 255}};  // two rows
    auto wide = theme_backdrop_wide(t, textures, img);
    auto tall = theme_backdrop_tall(t, textures, img);
    ASSERT_TRUE(wide && tall);
    EXPECT_NE(*wide, *tall);
    EXPECT_EQ(textures.size(), 2u);
    EXPECT_EQ(t.material_cache.at(MaterialKey::single(6001)), *wide);
    EXPECT_EQ(t.material_cache.at(MaterialKey::single(6002)), *tall);
    EXPECT_EQ(t.materials[*wide].base, textures[0]);
    // Unflipped: level 0 starts with the image's first row, never its last.
    bool first = false, last = false;
    for (const auto& w : dev.texture_writes()) {
        // The label is shared by other scene textures. The white default starts with 255 and sets
        // neither flag, and an average of the two rows would fall between 10 and 40.
        if (w.label == "scene3d_tex" && !w.bytes.empty()) first |= w.bytes[0] == 10, last |= w.bytes[0] == 40;
    }
    EXPECT_TRUE(first);
    EXPECT_FALSE(last);
}

// One picture holds a texture at a time: the one drawn is opened and uploaded once, the one
// drawn before goes back to the default view, and a picture that no longer opens says why.
TEST(SceneBackdropMaterials, OnlyTheDrawnPictureHoldsATexture) {
    gpu::RecordingDevice dev;
    auto g1 = dev.create_bind_group_layout(scene_draw_item_layout_desc());
    auto g2 = dev.create_bind_group_layout(scene_material_layout_desc());
    gpu::Sampler samp = dev.create_sampler({"scene3d_samp"});
    SceneTables t;
    t.device = &dev;
    t.g1 = &g1;
    t.g2 = &g2;
    t.sampler = &samp;
    uint8_t white[4] = {255, 255, 255, 255};
    t.default_view = std::make_shared<SceneTexture>(upload_scene_texture(dev, 1, 1, white, true, true));
    std::vector<BackdropPicture> pictures;
    int opened[3] = {0, 0, 0};
    auto opener = [&](int i, uint32_t width) {
        // The returned lambda runs after opener has returned, so i and width are captured by
        // value, while the counters stay shared by reference. Width 0 plays a picture that cannot
        // be opened.
        return [&, i, width]() -> std::expected<velqa::image::RgbaImage, std::string> {
            ++opened[i];
            if (width == 0) return std::unexpected(std::string("gone"));
            return velqa::image::RgbaImage{width, 1, std::vector<uint8_t>(size_t(width) * 4, 200)};
        };
    };
    const auto wide = lazy_backdrop_material(t, pictures, kThemeWideBackdropKey, opener(0, 8));
    const auto approved = lazy_backdrop_material(t, pictures, kApprovedBackdropKey, opener(1, 4));
    const auto tall = lazy_backdrop_material(t, pictures, kThemeTallBackdropKey, opener(2, 0));
    ASSERT_TRUE(wide && approved && tall);
    auto width_of = [&](uint32_t m) { return dev.texture_desc(t.materials[m].base->texture.id())->width; };
    // Registering calls no opener: until a picture is shown, its material points at the shared
    // default view.
    for (uint32_t m : {*wide, *approved, *tall}) EXPECT_EQ(t.materials[m].base, t.default_view);

    ASSERT_TRUE(show_backdrop(t, pictures, *wide));
    ASSERT_TRUE(show_backdrop(t, pictures, *wide));
    EXPECT_EQ(width_of(*wide), 8u);
    EXPECT_EQ(opened[0], 1);
    EXPECT_EQ(t.materials[*approved].base, t.default_view);

    // The theme switch: the dark picture comes, the light one goes, and back again.
    const std::weak_ptr<const SceneTexture> light = t.materials[*wide].base;
    ASSERT_TRUE(show_backdrop(t, pictures, *approved));
    EXPECT_EQ(width_of(*approved), 4u);
    EXPECT_EQ(t.materials[*wide].base, t.default_view);
    EXPECT_TRUE(light.expired());
    ASSERT_TRUE(show_backdrop(t, pictures, *wide));
    EXPECT_EQ(width_of(*wide), 8u);
    // The pixels are not kept after the switch, so coming back opens the picture a second time.
    EXPECT_EQ(opened[0], 2);
    EXPECT_EQ(t.materials[*approved].base, t.default_view);

    auto failed = show_backdrop(t, pictures, *tall);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "gone");
    EXPECT_EQ(t.materials[*tall].base, t.default_view);
    // The picture shown before is released even though the new one failed, so at this point no
    // material holds a picture texture.
    EXPECT_EQ(t.materials[*wide].base, t.default_view);
    EXPECT_TRUE(show_backdrop(t, pictures, *tall));  // tried once, not every frame
    EXPECT_EQ(opened[2], 1);
}

}  // namespace

/*
 * Checks the CPU mip chain, the chunked texture upload, quad building and the two image loaders.
 * The upload tests run against a RecordingDevice, so they can inspect the shape of each write as
 * well as the texels that ended up in the texture. The chain read back from the device is compared
 * with next_mip_level itself; the averaging is proved separately, against literal bytes and
 * against a plain recomputation. The debris test works on real files in a temporary directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "scene_glb_fixtures.hpp"
#include "velqa-gpu/recording_device.hpp"
#include "velqa-scene/baked_images.hpp"
#include "velqa-scene/textures.hpp"

using namespace velqa::scene;
namespace gpu = velqa::gpu;
namespace fs = std::filesystem;

namespace {

// Each level halves the longer side, rounding down: 300 goes 150, 75, 37, 18, 9, 4, 2, 1, which
// makes 9 levels with the first.
TEST(SceneTexture, MipCountsAndRowPitches) {
    struct {
        uint32_t w, h, levels;
    } mips[] = {{1, 1, 1}, {2, 1, 2}, {3, 1, 2}, {1024, 576, 11}, {1024, 1024, 11}, {1, 300, 9}};
    for (const auto& c : mips) EXPECT_EQ(mip_level_count(c.w, c.h), c.levels) << c.w << "x" << c.h;
    // A row takes four bytes per texel, rounded up to a multiple of 256: 64 texels fill 256 bytes
    // exactly, while 65 need 260 and so take 512.
    struct {
        uint32_t w, pitch;
    } pitches[] = {{1, 256}, {64, 256}, {65, 512}, {128, 512}, {1024, 4096}};
    for (const auto& c : pitches) EXPECT_EQ(upload_row_pitch(c.w), c.pitch) << c.w;
}

TEST(SceneTexture, OddEdgesAverageOnlyTexelsInside) {
    // 3 x 1: the texel at x = 2 belongs to no output texel.
    velqa::image::RgbaImage im{3, 1, {10, 20, 30, 40, 21, 31, 41, 51, 255, 255, 255, 255}};
    // Channel 0 averages 10 and 21 to 31 / 2 = 15. If the white texel were counted, the mean would
    // be 286 / 3 = 95.
    velqa::image::RgbaImage next = next_mip_level(im);
    EXPECT_EQ(next.width, 1u);
    EXPECT_EQ(next.height, 1u);
    EXPECT_EQ(next.pixels, (std::vector<uint8_t>{15, 25, 35, 45}));  // truncated means
    // 1 x 3 column: same rule vertically.
    velqa::image::RgbaImage col{1, 3, {0, 0, 0, 1, 3, 3, 3, 2, 9, 9, 9, 9}};
    EXPECT_EQ(next_mip_level(col).pixels, (std::vector<uint8_t>{1, 1, 1, 1}));
}

TEST(SceneTexture, EveryTexelIsTheTruncatedMeanOfItsSourcesInside) {
    // Whole 2 x 2 blocks and the odd last column and row, at sizes of each parity.
    const std::pair<uint32_t, uint32_t> sizes[] = {{2, 2}, {6, 4}, {7, 5}, {5, 8}, {8, 3}, {1, 6}, {9, 1}, {33, 17}};
    for (const auto& [w, h] : sizes) {
        velqa::image::RgbaImage im{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
        // Multiplying the index by a large odd number and keeping bits 13 to 20 gives varied but
        // repeatable bytes, so a mixed-up channel or source texel is likely to show.
        for (size_t i = 0; i < im.pixels.size(); ++i) im.pixels[i] = uint8_t((i * 2654435761u) >> 13);
        const velqa::image::RgbaImage next = next_mip_level(im);
        ASSERT_EQ(next.width, std::max(w / 2, 1u));
        ASSERT_EQ(next.height, std::max(h / 2, 1u));
        for (uint32_t y = 0; y < next.height; ++y)
            for (uint32_t x = 0; x < next.width; ++x)
                for (uint32_t c = 0; c < 4; ++c) {
                    uint32_t sum = 0, n = 0;
                    // The min with h and w cuts the window only when a side is 1, as in 1 x 6,
                    // where two texels are averaged. For width 7 the last output column is 2 and
                    // reads columns 4 and 5, so column 6 is never used. Since 2 * y and 2 * x
                    // always start inside the image, n is at least 1.
                    for (uint32_t sy = 2 * y; sy < std::min(2 * y + 2, h); ++sy)
                        for (uint32_t sx = 2 * x; sx < std::min(2 * x + 2, w); ++sx, ++n)
                            sum += im.pixels[(size_t(sy) * w + sx) * 4 + c];
                    ASSERT_EQ(next.pixels[(size_t(y) * next.width + x) * 4 + c], sum / n)
                        << w << "x" << h << " at " << x << "," << y << " channel " << c;
                }
    }
}

// Encodes each texel's own position in its colour. The row number is split over green and blue
// because one byte stops at 255: row 256 has green 0 and blue 1, so it still differs from row 0.
std::vector<uint8_t> gradient(uint32_t w, uint32_t h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(y >> 8), p[3] = 255;
        }
    return px;
}

TEST(SceneTexture, UploadWritesEveryLevelInChunksOfAtMost256Rows) {
    gpu::RecordingDevice dev;
    dev.clear_log();
    auto px = gradient(5, 300);
    SceneTexture t = upload_scene_texture(dev, 5, 300, px, true, false);
    const gpu::TextureDesc* d = dev.texture_desc(t.texture.id());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->label, "scene3d_tex");
    EXPECT_EQ(d->mip_levels, 9u);
    EXPECT_EQ(d->format, gpu::TextureFormat::Rgba8UnormSrgb);
    const auto& w = dev.texture_writes();
    ASSERT_GE(w.size(), 3u);
    EXPECT_EQ(w[0].region.mip, 0u);
    EXPECT_EQ(w[0].region.y, 0u);
    EXPECT_EQ(w[0].region.height, 256u);
    EXPECT_EQ(w[0].region.bytes_per_row, 256u);
    // Five texels are 20 bytes, padded to 256 a row, times 256 rows.
    EXPECT_EQ(w[0].bytes.size(), 256u * 256u);
    EXPECT_EQ(w[1].region.mip, 0u);
    EXPECT_EQ(w[1].region.y, 256u);
    EXPECT_EQ(w[1].region.height, 44u);
    EXPECT_EQ(w[1].region.rows_per_image, 44u);
    EXPECT_EQ(w[2].region.mip, 1u);  // 2 x 150: one chunk
    EXPECT_EQ(w.size(), 10u);        // two chunks at level 0, one at each of the 8 others
    EXPECT_TRUE(dev.errors().empty());
    // What arrived is the CPU chain, level by level.
    velqa::image::RgbaImage level{5, 300, px};
    // level starts as the full image and is halved after each comparison, so it stays in step with
    // mip. The last pass halves 1 x 1 once more, which gives 1 x 1 again, and the check after the
    // loop relies on that.
    for (uint32_t mip = 0; mip < d->mip_levels; ++mip) {
        auto got = dev.read_texture(t.texture, mip, {0, 0, level.width, level.height});
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, level.pixels) << "mip " << mip;
        level = next_mip_level(level);
    }
    EXPECT_EQ(level.width * level.height, 1u);
}

TEST(SceneTexture, FlipPutsTheLastRowFirstAndLinearIsUnorm) {
    gpu::RecordingDevice dev;
    dev.clear_log();
    auto px = gradient(2, 3);
    SceneTexture t = upload_scene_texture(dev, 2, 3, px, false, true);
    EXPECT_EQ(dev.texture_desc(t.texture.id())->format, gpu::TextureFormat::Rgba8Unorm);
    const auto& first = dev.texture_writes().at(0).bytes;
    // Byte 1 is the green of a row's first texel, which gradient sets to the row number. Rows lie
    // 256 bytes apart in the write because the 8 bytes of two texels are padded.
    EXPECT_EQ(first[1], 2);            // row 2 (y = 2) first
    EXPECT_EQ(first[256 * 2 + 1], 0);  // row 0 last
}

TEST(SceneTexture, ShortPixelsArePaddedNotOverread) {
    gpu::RecordingDevice dev;
    // The upload reports short input through the device and then carries on; this callback takes
    // that report.
    dev.set_error_callback([](const std::string&) {});
    std::vector<uint8_t> px(4 * 3, 200);  // 3 of 4 pixels
    SceneTexture t = upload_scene_texture(dev, 2, 2, px, true, false);
    auto got = dev.read_texture(t.texture, 0, {0, 0, 2, 2});
    ASSERT_TRUE(got);
    // Byte 8 starts the third texel, the last one supplied. Byte 12 starts the fourth, which the
    // input lacks, so it keeps the zero fill.
    EXPECT_EQ((*got)[8], 200);
    EXPECT_EQ((*got)[12], 0);
}

TEST(SceneTexture, QuadTriangleOrder) {
    std::vector<CineVertex> v;
    push_textured_quad(v, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}}, {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
                       {1, 0.5f, 0.25f, 1});
    ASSERT_EQ(v.size(), 6u);
    // (c0, c2, c1), (c2, c3, c1)
    const float want_x[] = {0, 0, 1, 0, 1, 1};
    const float want_y[] = {0, 1, 0, 1, 1, 0};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].pos[0], want_x[i]) << i;
        EXPECT_EQ(v[i].pos[1], want_y[i]) << i;
        EXPECT_EQ(v[i].color[1], 0.5f);
    }
}

TEST(SceneTexture, BakedImagesByExactName) {
    auto missing = baked_texture("card-defeat");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "baked texture card-defeat missing");
    // Walks the whole table, so an entry whose bytes do not decode, or whose listed size differs
    // from the decoded one, fails here under its name.
    for (const auto& info : baked_image_table()) {
        auto im = baked_texture(info.name);
        ASSERT_TRUE(im) << im.error();
        EXPECT_EQ(im->width, info.width) << info.name;
        EXPECT_EQ(im->height, info.height) << info.name;
    }
}

TEST(SceneTexture, DebrisImagesNeedAllFifteenFiles) {
    // The process id keeps test processes running at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("debris-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto webp = scene_fixtures::webp_rgba_bytes(std::vector<uint8_t>(16, 128), 2, 2);
    auto put = [&](const std::string& name) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(webp.data()), std::streamsize(webp.size()));
    };
    put("zi3z-moss-interior.webp");
    // Writes every face except r with p. That is the last file the loader reads, so an error
    // naming it shows that the fourteen before it were loaded.
    for (char s : {'b', 'r'})
        for (char k : std::string("kaehrcp"))
            if (!(s == 'r' && k == 'p')) put(std::string("zi3z-moss-face-") + s + k + ".webp");
    auto partial = load_debris_images(dir.string(), "moss");
    ASSERT_FALSE(partial);
    EXPECT_NE(partial.error().find("zi3z-moss-face-rp.webp"), std::string::npos) << partial.error();
    put("zi3z-moss-face-rp.webp");
    auto full = load_debris_images(dir.string(), "moss");
    ASSERT_TRUE(full) << full.error();
    ASSERT_EQ(full->faces.size(), 14u);
    // Faces come out side by side: the seven of b at 0 to 6, then the seven of r at 7 to 13, each
    // in the order of the kind letters.
    EXPECT_EQ(full->faces[0].side, 'b');
    EXPECT_EQ(full->faces[0].kind, 'k');
    EXPECT_EQ(full->faces[13].side, 'r');
    EXPECT_EQ(full->faces[13].kind, 'p');
    EXPECT_EQ(full->interior.width, 2u);
    fs::remove_all(dir);
}

}  // namespace

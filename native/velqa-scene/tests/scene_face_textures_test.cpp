/*
 * Checks how the pictures on the piece faces are made: a generated wood texture, glyphs stamped on
 * wood or cloth, the resizer that fits them, and the loading of glyph files. Most inputs are flat
 * colours built in memory, so an expected pixel can be written down directly. The size sweep sends
 * grey pictures through PNG encoding, decoding, RGBA conversion and resizing in turn. The final
 * test reads real glyphs from the build tree, so the assets must have been generated before it
 * runs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scene_glb_fixtures.hpp"
#include "velqa-scene/face_textures.hpp"
#include "velqa-image/image_codecs.hpp"

using namespace velqa::scene;
using velqa::image::decode_image;
using velqa::image::ImageCodec;
using velqa::image::RgbaImage;
using velqa::image::to_rgba8;

namespace {

// The colour is appended once per pixel, so a zero width or height gives an empty pixel list.
velqa::image::RgbaImage filled(uint32_t w, uint32_t h, std::array<uint8_t, 4> px) {
    velqa::image::RgbaImage img{w, h, {}};
    for (size_t i = 0; i < size_t(w) * h; ++i) img.pixels.insert(img.pixels.end(), px.begin(), px.end());
    return img;
}

// Rows are stored top to bottom without padding. There is no bounds check, and the pointer is
// valid only as long as the image's pixels stay in place.
const uint8_t* at(const velqa::image::RgbaImage& img, uint32_t x, uint32_t y) { return &img.pixels[(size_t(y) * img.width + x) * 4]; }

TEST(SceneFaceTextures, WoodIsDeterministicOpaqueAndVaried) {
    auto a = procedural_wood_texture(), b = procedural_wood_texture();
    ASSERT_EQ(a.pixels.size(), 256u * 256u * 4u);
    EXPECT_EQ(a.pixels, b.pixels);
    // Starting from the opposite ends lets the first pixel set both bounds.
    uint8_t lo = 255, hi = 0;
    for (size_t i = 0; i < a.pixels.size(); i += 4) {
        ASSERT_EQ(a.pixels[i + 3], 255);
        lo = std::min(lo, a.pixels[i]);
        hi = std::max(hi, a.pixels[i]);
    }
    EXPECT_GT(hi - lo, 20) << "grain shows";
    // First pixel: c = 23819 * 1664525 + 1013904223 (mod 2^32), x = y = 0, angle 0, g = n.
    uint32_t c = 23819u * 1664525u + 1013904223u;
    // The unsigned product wraps modulo 2^32 and leaves c = 2006519534. That is 0.4672 of the
    // range, so n is about -0.23 and the first red byte is round(137.77) = 138.
    double n = (double(c) / 4294967296.0 - 0.5) * 7.0;
    EXPECT_EQ(a.pixels[0], uint8_t(std::round(n + 138)));
}

TEST(SceneFaceTextures, WoodFaceStampsOnlyTheGlyphArea) {
    const auto wood = procedural_wood_texture();
    EXPECT_EQ(compose_wood_face(filled(64, 64, {9, 9, 9, 0})).pixels, wood.pixels) << "transparent glyph";
    // The glyph's own colour, 9, must not show up: its alpha acts as a mask for a fixed ink
    // colour, checked below.
    auto face = compose_wood_face(filled(64, 64, {9, 9, 9, 255}));
    // The points straddle the edges of the stamped square, which runs from 22 to 232 inclusive,
    // 211 pixels a side.
    for (auto [x, y, inside] :
         {std::tuple{22u, 22u, true}, std::tuple{232u, 232u, true}, std::tuple{21u, 100u, false},
          std::tuple{233u, 100u, false}, std::tuple{100u, 233u, false}, std::tuple{100u, 21u, false}}) {
        const uint8_t* p = at(face, x, y);
        if (inside) {
            EXPECT_EQ(p[0], 245);
            EXPECT_EQ(p[1], 218);
            EXPECT_EQ(p[2], 160);
        } else {
            // Outside the square all four bytes must equal the bare wood.
            EXPECT_EQ(std::vector<uint8_t>(p, p + 4), std::vector<uint8_t>(at(wood, x, y), at(wood, x, y) + 4))
                << x << "," << y;
        }
    }
}

TEST(SceneFaceTextures, FaceRingsAndOpaqueGlyph) {
    const auto cloth = filled(512, 512, {20, 80, 40, 255});
    auto ringed = compose_face(filled(8, 8, {0, 0, 0, 0}), cloth);
    for (uint32_t l = 0; l < 512; l += 3)
        for (uint32_t m = 0; m < 512; m += 3) {
            // Distance is measured from the pixel's centre to the middle of the face. At (24, 255)
            // r is about 231.5, on the inner ring; at (21, 255) it is 234.5, in the gap, where the
            // cloth shows; at (15, 255) it is 240.5, on the outer ring.
            float dx = float(m) + 0.5f - 256, dy = float(l) + 0.5f - 256, r = std::sqrt(dx * dx + dy * dy);
            bool ring = (r >= 229 && r <= 233) || (r >= 240 && r <= 244);
            ASSERT_EQ(at(ringed, m, l)[0], ring ? 186 : 20) << m << "," << l;
        }
    auto stamped = compose_face(filled(8, 8, {200, 10, 30, 255}), cloth);
    EXPECT_EQ(std::vector<uint8_t>(at(stamped, 256, 256), at(stamped, 256, 256) + 4),
              (std::vector<uint8_t>{200, 10, 30, 255}));
}

TEST(SceneFaceTextures, ResizeCopiesZeroesAndKeepsFlatImagesFlat) {
    auto src = filled(100, 60, {10, 20, 30, 40});
    EXPECT_EQ(resize_rgba(src, 100, 60).pixels, src.pixels);
    // An empty source is allowed and gives a transparent black image of the requested size: 4 * 4
    // * 4 = 64 zero bytes.
    EXPECT_EQ(resize_rgba(velqa::image::RgbaImage{}, 4, 4).pixels, std::vector<uint8_t>(64, 0));
    auto down = resize_rgba(src, 21, 13);
    ASSERT_EQ(down.pixels.size(), 21u * 13u * 4u);
    for (size_t i = 0; i < down.pixels.size(); i += 4) ASSERT_EQ(down.pixels[i + 3], 40);
    // A one-pixel bright column spreads with the reduction (support widens to 4 source pixels).
    auto line = filled(40, 4, {0, 0, 0, 0});
    for (uint32_t y = 0; y < 4; ++y) line.pixels[(y * 40 + 20) * 4 + 3] = 255;
    // Four source pixels become one. The lit column has its centre at 20.5, and outputs 4 and 5
    // have theirs at 18 and 22, both within 4 source pixels, so both receive some of it. Picking
    // the nearest pixel would light one at most.
    auto small = resize_rgba(line, 10, 4);
    int lit = 0;
    for (uint32_t x = 0; x < 10; ++x) lit += at(small, x, 1)[3] > 0;
    EXPECT_GE(lit, 2);
}

// Pictures from outside (covers, lesson images) of any size up to the 4096 px limit decode and
// fit the 384 px cover square, and the face sizes, without the resizer stopping the program: the
// triangle filter's weights sum past the library's check at reductions near 0.7 (500 to 384).
TEST(SceneFaceTextures, PicturesOfEverySizeDecodeAndFitWithoutStopping) {
    struct Size {
        uint32_t w, h;
    };
    std::vector<Size> sizes = {{500, 1},  {500, 500},   {552, 552},   {552, 30},   {400, 400},  {450, 450},
                               {480, 480}, {512, 512},  {600, 600},   {720, 720},  {1024, 1024}, {1280, 720},
                               {384, 384}, {383, 385},  {4096, 4096}, {4096, 1},   {1, 4096},   {4096, 3}};
    // Remembers where the hand-picked sizes end, because the generated ones are appended behind
    // them.
    const size_t named = sizes.size();
    // Steps are 7 below 300, then 1 up to 800, then 31. The dense part covers the critical
    // reductions, as 384 / 0.7 is about 549. Strips one pixel thick keep so many cases cheap.
    for (uint32_t n = 1; n <= 4096; n += n < 300 ? 7 : n < 800 ? 1 : 31) sizes.insert(sizes.end(), {{n, 1}, {1, n}});
    // Adds two-dimensional shapes, such as 25x17; the + 1 keeps the integer division from giving a
    // height of zero.
    for (uint32_t n = 2; n <= 1100; n += 23) sizes.push_back({n, n * 2 / 3 + 1});
    // The smaller factor keeps the whole picture inside the square: 552x30 becomes 384x21. A side
    // that would round to zero is kept at 1, as with 4096x1, and small pictures are enlarged.
    const auto fit = [](uint32_t w, uint32_t h) {
        const double f = std::min(384.0 / w, 384.0 / h);
        auto side = [f](uint32_t v) { return std::max<uint32_t>(1, uint32_t(std::lround(v * f))); };
        return Size{side(w), side(h)};
    };
    for (size_t k = 0; k < sizes.size(); ++k) {
        const Size s = sizes[k];
        const std::vector<uint8_t> grey(size_t(s.w) * s.h, 137);
        const auto png = scene_fixtures::png_bytes(grey.data(), s.w, s.h, PNG_FORMAT_GRAY);
        const auto decoded = decode_image(ImageCodec::Png, png);
        ASSERT_TRUE(decoded) << s.w << "x" << s.h << ": " << decoded.error();
        const auto rgba = to_rgba8(*decoded);
        ASSERT_TRUE(rgba) << rgba.error();
        std::vector<Size> targets = {fit(s.w, s.h)};
        // The face sizes are tried only on hand-picked pictures of up to 921600 pixels, which
        // limits the running time.
        if (k < named && size_t(s.w) * s.h <= 1280 * 720) targets.insert(targets.end(), {{211, 211}, {512, 512}});
        for (const Size t : targets) {
            const RgbaImage out = resize_rgba(*rgba, t.w, t.h);
            ASSERT_EQ(out.pixels.size(), size_t(t.w) * t.h * 4);
            // A flat picture stays flat: the weights were brought back to a sum of one.
            size_t off = 0;
            while (off < out.pixels.size() && out.pixels[off] == (off % 4 == 3 ? 255 : 137)) ++off;
            // The loop stopped at the first wrong byte, so one assertion covers the picture. Alpha
            // is expected at 255 because a grey PNG carries none.
            ASSERT_EQ(off, out.pixels.size()) << s.w << "x" << s.h << " to " << t.w << "x" << t.h;
        }
    }
}

TEST(SceneFaceTextures, MissingGlyphNamesItsLoopSideKindAndPath) {
    const std::filesystem::path dir = "/nonexistent-assets";
    auto g = load_glyph_image(dir, 'b', 'k');
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().kind, GlbError::Kind::FileRead);
    const std::string wood = wood_face_error('b', 'k', g.error());
    // Searching backwards from position 0 tests for a prefix. The end of the message, after the
    // path, is left open.
    EXPECT_EQ(wood.rfind("wood face bk: loi doc file: /nonexistent-assets/zi3z-glyph-bk.webp: ", 0), 0u) << wood;
    EXPECT_EQ(face_error('r', 'p', g.error()).rfind("face rp: loi doc file: ", 0), 0u);
    EXPECT_EQ(wood_face_key('b', 'k'), 8775u);
}

}  // namespace

namespace {

// The generated glyphs of the build tree's assets directory all load and carry ink.
TEST(SceneFaceTextures, GeneratedGlyphsLoad) {
    const std::filesystem::path assets = std::filesystem::path(VELQA_BINARY_DIR) / "assets";
    for (char side : std::string_view(kFaceSides))
        for (char kind : std::string_view(kFaceKinds)) {
            auto g = load_glyph_image(assets, side, kind);
            ASSERT_TRUE(g) << g.error().display();
            EXPECT_EQ(g->width, 512u);
            size_t ink = 0;
            // Counts pixels more than half opaque, reading the alpha byte of each one.
            for (size_t i = 3; i < g->pixels.size(); i += 4) ink += g->pixels[i] > 128;
            EXPECT_GT(ink, 2000u) << side << kind;
        }
}

}  // namespace

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string_view>

#include "velqa-scene/river_text.hpp"

using namespace velqa::scene;

namespace {

struct Extent {
    int min = 1 << 30, max = -1;
    double weighted = 0, total = 0;
};

// Horizontal ink extent and alpha-weighted centre of the columns [from, to).
Extent ink(const RiverImage& img, int from, int to) {
    Extent e;
    for (uint32_t y = 0; y < img.height; ++y)
        for (int x = from; x < to; ++x) {
            uint8_t a = img.pixels[(y * img.width + uint32_t(x)) * 4 + 3];
            if (a == 0) continue;
            e.min = std::min(e.min, x);
            e.max = std::max(e.max, x);
            e.weighted += double(a) * x;
            e.total += a;
        }
    return e;
}

TEST(SceneRiverText, NoReadableFontGivesNothing) {
    const std::array<std::string_view, 2> paths{"/nonexistent/a.ttf", "/etc/hostname"};
    EXPECT_FALSE(render_river_inscription_with(paths).has_value());
}

TEST(SceneRiverText, LinesCentredOnTheirHalvesWithIvoryColourOnly) {
    auto img = render_river_inscription();
    ASSERT_TRUE(img.has_value()) << "DejaVuSans from fonts-dejavu-core is expected";
    ASSERT_EQ(img->pixels.size(), 1024u * 128u * 4u);
    for (size_t i = 0; i < img->pixels.size(); i += 4) {
        const uint8_t* p = &img->pixels[i];
        if (p[3] == 0) {
            ASSERT_EQ(p[0] | p[1] | p[2], 0) << "untouched pixels stay (0, 0, 0, 0)";
        } else {
            ASSERT_EQ(p[0], 187);
            ASSERT_EQ(p[1], 170);
            ASSERT_EQ(p[2], 124);
        }
    }
    // Ink spans of each line are symmetric about its centre (260 and 764, 512 -+ 252), to
    // within the side bearings of the first and last letters.
    for (auto [from, to, centre] : {std::array<int, 3>{0, 512, 260}, std::array<int, 3>{512, 1024, 764}}) {
        Extent e = ink(*img, from, to);
        ASSERT_GT(e.total, 0) << centre;
        EXPECT_NEAR((e.min + e.max) / 2.0, centre, 3.0) << centre;
        EXPECT_NEAR(e.weighted / e.total, centre, 12.0) << centre;
        // Thirteen characters with their spaces at 27 px span well over 150 px.
        EXPECT_GT(e.max - e.min, 150) << centre;
    }
    // Everything lies on the band around the baseline at 73.45 (accents rise above the caps).
    for (uint32_t y = 0; y < 128; ++y) {
        bool row_ink = false;
        for (uint32_t x = 0; x < 1024; ++x) row_ink |= img->pixels[(y * 1024 + x) * 4 + 3] != 0;
        if (row_ink) {
            EXPECT_GE(y, 73u - 32u);
            EXPECT_LE(y, 74u);
        }
    }
}

TEST(SceneRiverText, ThreeSpacesBetweenTheWordsLeaveTheWidestGap) {
    auto img = render_river_inscription();
    ASSERT_TRUE(img.has_value());
    // Longest run of empty columns inside each line's ink span: the three-space gap, wider
    // than two single-space gaps plus a letter would be if spaces took no advance.
    for (auto [from, to] : {std::array<int, 2>{0, 512}, std::array<int, 2>{512, 1024}}) {
        Extent e = ink(*img, from, to);
        int run = 0, best = 0;
        for (int x = e.min; x <= e.max; ++x) {
            bool empty = true;
            for (uint32_t y = 0; y < 128 && empty; ++y) empty = img->pixels[(y * 1024 + uint32_t(x)) * 4 + 3] == 0;
            run = empty ? run + 1 : 0;
            best = std::max(best, run);
        }
        EXPECT_GT(best, 20) << from;  // three DejaVu spaces at 27 px are about 26 px
    }
}

}  // namespace

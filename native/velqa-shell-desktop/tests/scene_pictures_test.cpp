// Where a scene's picture lands in the workspace: the canvas's board rectangle on the board
// area, the layer's fit, crop, rotation and offset, and its tint at its opacity.
#include <gtest/gtest.h>

#include "velqa-shell-desktop/lesson/scene_pictures.hpp"

namespace velqa::shell {
namespace {

using lesson::ImageFit;

// The board covers the canvas's middle half; on screen it is 400 x 400 at (100, 50): one
// canvas unit is 0.08 points across and down.
constexpr lesson::Rect kBoard{2500, 2500, 5000, 5000};
constexpr ui::Rect kArea{{100.0f, 50.0f}, {500.0f, 450.0f}};

ScenePictureLayer layer(lesson::Rect rect, ImageFit fit, lesson::Rect crop = {0, 0, 10000, 10000}) {
    ScenePictureLayer l;
    l.object = 4;
    l.rect = rect;
    l.crop = crop;
    l.fit = fit;
    return l;
}

TEST(ScenePictures, FitCropRotationAndOffsetPlaceThePicture) {
    struct Case {
        const char* name;
        ScenePictureLayer l;
        std::uint32_t w, h;
        std::array<ui::Vec2, 4> pos, uv;
    };
    const auto rot = [](ScenePictureLayer l, std::int16_t r) {
        l.rotation = r;
        return l;
    };
    const auto moved = [](ScenePictureLayer l, double dx, double dy) {
        l.dx = dx;
        l.dy = dy;
        return l;
    };
    // The board's own rectangle: the board area exactly.
    const ScenePictureLayer on_board = layer(kBoard, ImageFit::Stretch);
    const std::vector<Case> cases = {
        {"stretch over the board", on_board, 64, 48,
         {{{100, 50}, {500, 50}, {500, 450}, {100, 450}}}, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
        {"stretch, the crop's part only", layer(kBoard, ImageFit::Stretch, {5000, 0, 5000, 2500}), 64, 48,
         {{{100, 50}, {500, 50}, {500, 450}, {100, 450}}}, {{{0.5f, 0}, {1, 0}, {1, 0.25f}, {0.5f, 0.25f}}}},
        {"contain: a wide picture across the middle", layer(kBoard, ImageFit::Contain), 80, 40, {{{100, 150}, {500, 150}, {500, 350}, {100, 350}}}, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
        {"cover: the middle half of a wide picture", layer(kBoard, ImageFit::Cover), 80, 40,
         {{{100, 50}, {500, 50}, {500, 450}, {100, 450}}}, {{{0.25f, 0}, {0.75f, 0}, {0.75f, 1}, {0.25f, 1}}}},
        {"a quarter turn clockwise about its centre", rot(layer({2500, 2500, 5000, 2500}, ImageFit::Stretch), 900), 64, 48,
         {{{400, -50}, {400, 350}, {200, 350}, {200, -50}}}, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
        {"off the canvas by half its width to the left", moved(on_board, -0.5, 0.25), 64, 48,
         {{{-300, 250}, {100, 250}, {100, 650}, {-300, 650}}}, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto q = scene_picture_quad(c.l, kBoard, kArea, c.w, c.h);
        ASSERT_TRUE(q);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(q->pos[i].x, c.pos[i].x, 1e-3f) << i;
            EXPECT_NEAR(q->pos[i].y, c.pos[i].y, 1e-3f) << i;
            EXPECT_NEAR(q->uv[i].x, c.uv[i].x, 1e-5f) << i;
            EXPECT_NEAR(q->uv[i].y, c.uv[i].y, 1e-5f) << i;
        }
    }
    EXPECT_FALSE(scene_picture_quad(on_board, kBoard, kArea, 0, 48)) << "no picture";
    EXPECT_FALSE(scene_picture_quad(layer({0, 0, 0, 100}, ImageFit::Stretch), kBoard, kArea, 64, 48));
}

TEST(ScenePictures, TheTintAtTheLayersOpacityIsTheColour) {
    ScenePictureLayer l = layer(kBoard, ImageFit::Stretch);
    EXPECT_EQ(scene_picture_colour(l), ui::opaque(255, 255, 255));
    l.tint = 0xFF8000FFu;
    l.alpha = 0.5;
    EXPECT_EQ(scene_picture_colour(l), ui::premultiplied(255, 128, 0, 128));
    l.tint = 0xFFFFFF00u;  // a transparent tint hides the picture
    l.alpha = 1;
    EXPECT_TRUE(scene_picture_colour(l).is_transparent());
}

}  // namespace
}  // namespace velqa::shell

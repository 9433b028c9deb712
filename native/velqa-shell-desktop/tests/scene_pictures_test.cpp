// Where a scene's picture lands in the workspace: the canvas's board rectangle on the board
// area, the layer's fit, crop, rotation and offset, and its tint at its opacity; and what a
// scene's layers of every kind paint, in which order, at the evaluated ticks.
#include <gtest/gtest.h>

#include "scene_gen.hpp"
#include "velqa-lesson/scene2/evaluate.hpp"
#include "velqa-shell-desktop/lesson/scene_pictures.hpp"
#include "velqa-ui/tests/ui_test_support.hpp"

namespace velqa::shell {
namespace {

using lesson::ImageFit;

// The board covers the canvas's middle half; on screen it is 400 x 400 at (100, 50): one
// canvas unit is 0.08 points across and down.
constexpr lesson::Rect kBoard{2500, 2500, 5000, 5000};
constexpr ui::Rect kArea{{100.0f, 50.0f}, {500.0f, 450.0f}};

// The object number is arbitrary here, because the picture's size is passed to scene_picture_quad
// directly.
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
    // Rotation is in tenths of a degree, so 900 is a quarter turn.
    const auto rot = [](ScenePictureLayer l, std::int16_t r) {
        l.rotation = r;
        return l;
    };
    // Offsets are fractions of the whole canvas, not of the layer. A dx of -0.5 is 5000 units, or
    // 400 points to the left, and a dy of 0.25 is 200 points down.
    const auto moved = [](ScenePictureLayer l, double dx, double dy) {
        l.dx = dx;
        l.dy = dy;
        return l;
    };
    // The board's own rectangle: the board area exactly.
    const ScenePictureLayer on_board = layer(kBoard, ImageFit::Stretch);
    // Corners run from the top left clockwise. Contain fits 80 x 40 to the 400-point width, giving
    // 200 points of height centred at 150 to 350. Cover fits the height instead, making the
    // picture 800 wide, so u runs from 0.25 to 0.75. In the quarter turn the centre is (300, 150),
    // and the top left corner at (100, 50) swings to (400, -50) with its uv still (0, 0).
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
    // A rectangle without width has nothing to draw, just like a picture without width above.
    EXPECT_FALSE(scene_picture_quad(layer({0, 0, 0, 100}, ImageFit::Stretch), kBoard, kArea, 64, 48));
}

TEST(ScenePictures, TheTintAtTheLayersOpacityIsTheColour) {
    ScenePictureLayer l = layer(kBoard, ImageFit::Stretch);
    EXPECT_EQ(scene_picture_colour(l), ui::opaque(255, 255, 255));
    l.tint = 0xFF8000FFu;
    l.alpha = 0.5;
    // Tints are packed as red, green, blue, alpha from the high byte down. Full alpha times 0.5
    // rounds to 128, and the colour must come out premultiplied by it.
    EXPECT_EQ(scene_picture_colour(l), ui::premultiplied(255, 128, 0, 128));
    l.tint = 0xFFFFFF00u;  // a transparent tint hides the picture
    l.alpha = 1;
    EXPECT_TRUE(scene_picture_colour(l).is_transparent());
}

// Over a colour drawn by others, the washes stand for the adjustment exactly where they can
// (brightness either way, contrast down to grey, tint), each at its layer's opacity.
TEST(ScenePictures, WashesOverTheBoardMatchTheAdjustmentTheyStandFor) {
    struct Case {
        const char* name;
        std::vector<SceneColourAdjust> adjust;
    };
    // The fields are brightness, contrast, saturation, tint and opacity. A brightness of 0 and a
    // contrast or saturation of 10000 change nothing. Saturation stays at 10000 in these cases
    // because a wash can't mix one channel into another.
    const std::vector<Case> cases = {
        {"darker by 40%", {{-4000, 10000, 10000, 0, 1}}},
        {"brighter by 30% at half opacity", {{3000, 10000, 10000, 0, 0.5}}},
        {"contrast to a quarter", {{0, 2500, 10000, 0, 1}}},
        {"a blue tint at half its alpha", {{0, 10000, 10000, 0x2040FF80u, 1}}},
        {"all three, then a second layer", {{-2000, 6000, 10000, 0xFF000040u, 0.75}, {1000, 10000, 10000, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::uint32_t below : {0x000000FFu, 0xFFFFFFFFu, 0x3C8C14FFu, 0xC06020FFu}) {
            std::array<double, 3> d = {(below >> 24) / 255.0, ((below >> 16) & 0xFF) / 255.0, ((below >> 8) & 0xFF) / 255.0};
            for (const ui::Color32 w : scene_colour_washes(c.adjust)) {
                const std::array<double, 3> over = {w.r / 255.0, w.g / 255.0, w.b / 255.0};
                // Washes are premultiplied and laid on in the order returned, so the wash colour
                // is added as it is and only the colour below is scaled. A black wash with alpha
                // 102 turns white into 0 + 0.6 x 1, which is 153.
                for (std::size_t i = 0; i < 3; ++i) d[i] = over[i] + (1 - w.a / 255.0) * d[i];
            }
            const std::uint32_t want = adjust_scene_colour(below, c.adjust);
            // Two steps of tolerance leave room for each wash being rounded to whole bytes.
            EXPECT_NEAR(d[0] * 255, double(want >> 24), 2.0) << std::hex << below;
            EXPECT_NEAR(d[1] * 255, double((want >> 16) & 0xFF), 2.0) << std::hex << below;
            EXPECT_NEAR(d[2] * 255, double((want >> 8) & 0xFF), 2.0) << std::hex << below;
        }
    }
    // Saturation recolours a panel's own colours, about the luma: none leaves grey.
    const std::uint32_t grey = adjust_scene_colour(0xC06020FFu, std::vector<SceneColourAdjust>{{0, 10000, 0, 0, 1}});
    // With no saturation the three channels meet at one value, so comparing red with green and
    // with blue is enough.
    EXPECT_EQ(grey >> 24, (grey >> 16) & 0xFF);
    EXPECT_EQ(grey >> 24, (grey >> 8) & 0xFF);
    EXPECT_EQ(grey & 0xFF, 0xFFu) << "alpha is kept";
}

// A scene whose layers of every kind are shown at once, evaluated and painted: the fills and
// pictures in drawing order, where and in what colour each lands.
class SceneLayerDrawing : public ::testing::Test {
protected:
    ui::testing::Frames f;
    lesson::Scene scene;
    std::uint64_t total = 0;
    std::uint32_t object = 0;
    // Kept from frame to frame within a test: the uploaded textures, shared pictures and adjusted
    // copies live here, and paint_at looks its meshes up in them.
    ScenePictures p;
    // The board (2200, 500, 5600, 9000) of the generated canvas on 560 x 900 points: a tenth
    // of a point a canvas unit.
    const ui::Rect area{{100.0f, 50.0f}, {660.0f, 950.0f}};
    const ui::Rect clip{{0.0f, 0.0f}, {1200.0f, 1000.0f}};

    // Leaves the start and end at their defaults; SetUp fills in the times.
    static lesson::Layer layer(std::uint32_t id, std::int16_t z, lesson::LayerKind content) {
        lesson::Layer l;
        l.id = id;
        l.z = z;
        l.content = std::move(content);
        return l;
    }

    void SetUp() override {
        f.screen = clip.max;
        // The generator supplies a valid document with one stored picture. Its own layers are
        // replaced below, so only the rest of the document matters.
        lesson_gen::SceneGenOptions o;
        o.seed = 5;
        o.moves = {"h2e2"};
        o.images = 1;
        o.layer_kinds = {"panel"};
        auto generated = lesson_gen::generate_scene(o);
        ASSERT_TRUE(generated) << generated.error();
        lesson::SceneDocument d = generated->document;
        // The settled case paints at a quarter of the total, so more than 100,000 ticks puts it
        // well past the 4800-tick entrances.
        total = d.total_ticks;
        ASSERT_GT(total, 100'000u);
        object = d.objects.back().number;
        const lesson::Rect full{0, 0, 10000, 10000};
        using lesson::ImageFit;
        // The list is deliberately not sorted by z, so the expected order can't come from list
        // order alone. The second test also replaces an entry by its index here.
        std::vector<lesson::Layer> layers;
        layers.push_back(layer(2, 1, lesson::Card{{2200, 500, 2000, 1000}, "plain", "Thẻ", "", 0x406080FFu, 0xFFFFFFFFu}));
        // Linear over 4800 ticks, so at tick 2400 the card is at exactly half opacity.
        layers.back().enter = {lesson::TransitionEffect::Fade, 4800, lesson::TransitionEase::Linear};
        layers.push_back(layer(3, -1, lesson::Panel{{4000, 2000, 2000, 2000}, "Phần 2", "Mã bình phong", 3, "h2e2", 1, "",
                                                    0x204020FFu, 0xFFFFFFFFu}));
        layers.back().enter = {lesson::TransitionEffect::SlideLeft, 4800, lesson::TransitionEase::Linear};
        layers.push_back(layer(4, 0, lesson::Image{object, {2200, 500, 5600, 9000}, full, ImageFit::Stretch, 0, 0xFFFFFFFFu}));
        layers.push_back(layer(5, 2, lesson::SharedImage{"tarsu-seal-v1", {3000, 3000, 1000, 1000}, full, ImageFit::Stretch, 0,
                                                         0xFFFFFFFFu}));
        layers.push_back(layer(6, 3, lesson::SharedImage{"no-such-picture", full, full, ImageFit::Stretch, 0, 0xFFFFFFFFu}));
        layers.push_back(layer(7, 9, lesson::Color{2, -5000, 10000, 10000, 0}));          // the card, darker by half
        // The first field is the target: 0 for the canvas, 1 for the board, otherwise the id of a
        // layer.
        layers.push_back(layer(8, -9, lesson::Color{1, 0, 10000, 10000, 0x0000FF80u}));  // the board, washed blue
        layers.push_back(layer(9, 0, lesson::Color{0, 3000, 10000, 10000, 0}));          // the canvas, brighter
        layers.push_back(layer(10, 0, lesson::Geometry{full, full}));                  // from the middle on
        layers.back().start = total / 2;
        // Layers with an end of 1 are stretched to the whole timeline, so just the geometry layer,
        // which starts half way, is absent at first.
        for (lesson::Layer& l : layers)
            if (l.end == 1) l.end = total;
        d.presentation.layers = std::move(layers);
        auto built = lesson::build_scene(std::move(d));
        ASSERT_TRUE(built);
        scene = std::move(*built);
        p.assets_dir = std::filesystem::path(VELQA_BINARY_DIR) / "assets";
        // Four by two pixels at four bytes each, 32 bytes in all.
        accounthost::SceneImage image{object, 4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 200)};
        p.incoming = std::vector<accounthost::SceneImage>{image};
    }

    struct Fill {
        std::string what;  // "wash", "box" or a picture's "picture" / "seal" / "copy"
        ui::Rect rect;
        ui::Color32 colour;
    };

    // The fills and pictures one frame at `tick` paints, in order.
    std::vector<Fill> paint_at(std::uint64_t tick) {
        // The order matters: the evaluated layers are noted first, then inside the frame the
        // textures are uploaded before anything is painted with them.
        note_scene_picture_layers(p, lesson::evaluate_scene_timeline(scene, tick));
        f.frame([&](ui::Ui& ui) {
            upload_scene_pictures(ui.ctx(), p);
            paint_scene_pictures(ui, p, area, clip);
        });
        std::vector<Fill> out;
        for (const auto& [id, shape] : f.ctx.recorded_shapes()) {
            if (const auto* r = std::get_if<ui::RectShape>(&shape)) {
                // Both kinds arrive as filled rectangles. Washes have square corners and a card's
                // or panel's box has rounded ones, so the radius tells them apart.
                const bool wash = r->radius == ui::CornerRadius{};
                out.push_back({wash ? "wash" : "box", r->rect, r->fill});
            } else if (const auto* m = std::get_if<ui::MeshShape>(&shape)) {
                // Grows from the first vertex to the mesh's bounding box.
                ui::Rect b{m->vertices[0].pos, m->vertices[0].pos};
                for (const ui::MeshVertex& v : m->vertices)
                    b = {{std::min(b.min.x, v.pos.x), std::min(b.min.y, v.pos.y)}, {std::max(b.max.x, v.pos.x), std::max(b.max.y, v.pos.y)}};
                std::string what = "other";
                // Each lookup is guarded by contains, since at() throws for a missing key. A mesh
                // matching no known texture stays "other" and fails the comparison.
                if (p.textures.contains(object) && m->texture == p.textures.at(object).id()) what = "picture";
                if (p.shared.contains("tarsu-seal-v1") && m->texture == p.shared.at("tarsu-seal-v1").id()) what = "seal";
                for (const auto& [key, t] : p.adjusted)
                    if (m->texture == t.id()) what = "copy";
                out.push_back({what, b, m->vertices[0].color});
            }
        }
        return out;
    }
    bool painted_text(std::string_view text) const {
        // A row must equal the text in full, so a title wrapped over two rows would not be found.
        for (const auto& [id, shape] : f.ctx.recorded_shapes())
            if (const auto* t = std::get_if<ui::TextShape>(&shape))
                for (const ui::GalleyRow& row : t->galley.rows)
                    if (row.text == text) return true;
        return false;
    }
};

TEST_F(SceneLayerDrawing, EveryKindPaintsInDrawingOrderWithItsOpacityOffsetTargetAndBoard) {
    const auto R = [](float x0, float y0, float x1, float y1) { return ui::Rect{{x0, y0}, {x1, y1}}; };
    const ui::Color32 blue = ui::premultiplied(0, 0, 255, 128), white = ui::opaque(255, 255, 255);
    // A brightness of 3000 is 30%, and 0.3 x 255 rounds to an alpha of 77.
    const ui::Color32 brighter = ui::premultiplied(255, 255, 255, 77), panel = ui::opaque(32, 64, 32);
    const ui::Color32 card = ui::opaque(32, 48, 64);  // 0x406080 darker by half
    struct Case {
        const char* name;
        std::uint64_t tick;
        std::vector<Fill> want;
    };
    // At 0.1 points a unit the panel's x is 100 + (4000 - 2200) x 0.1 = 280. The canvas spans -120
    // to 880 across, and its wash is cut to the clip at 0. Half way in, the panel is still 500
    // points to the left, half the canvas's 1000. Once the geometry makes the whole canvas the
    // board, a unit is 0.056 points across and 0.09 down, so the same panel starts at 100 + 4000 x
    // 0.056 = 324.
    const std::vector<Case> cases = {
        {"settled: board wash, then by z panel, picture, card, seal, then the canvas's wash", total / 4,
         {{"wash", R(100, 50, 660, 950), blue},
          {"box", R(280, 200, 480, 400), panel},
          {"picture", R(100, 50, 660, 950), white},
          {"box", R(100, 50, 300, 150), card},
          {"seal", R(180, 300, 280, 400), white},
          {"wash", R(0, 0, 880, 1000), brighter}}},
        {"half way in: the card at half opacity, the panel half a canvas to the left", 2400,
         {{"wash", R(100, 50, 660, 950), blue},
          {"box", R(-220, 200, -20, 400), panel},
          {"picture", R(100, 50, 660, 950), white},
          {"box", R(100, 50, 300, 150), ui::premultiplied(32, 48, 64, 128)},
          {"seal", R(180, 300, 280, 400), white},
          {"wash", R(0, 0, 880, 1000), brighter}}},
        {"the geometry layer makes the whole canvas the board: the layers shrink toward it", total / 2 + 10,
         {{"wash", R(100, 50, 660, 950), blue},
          {"box", R(324, 230, 436, 410), panel},
          {"picture", R(223.2f, 95, 536.8f, 905), white},
          {"box", R(223.2f, 95, 335.2f, 185), card},
          {"seal", R(268, 320, 324, 410), white},
          {"wash", R(100, 50, 660, 950), brighter}}},
    };
    ::testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Fill> got = paint_at(c.tick);
        // Must stop the test on a mismatch, because the loop indexes both lists. Six entries also
        // prove that the unknown picture left no shape.
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].what, c.want[i].what);
            EXPECT_NEAR(got[i].rect.min.x, c.want[i].rect.min.x, 1e-3f);
            EXPECT_NEAR(got[i].rect.min.y, c.want[i].rect.min.y, 1e-3f);
            EXPECT_NEAR(got[i].rect.max.x, c.want[i].rect.max.x, 1e-3f);
            EXPECT_NEAR(got[i].rect.max.y, c.want[i].rect.max.y, 1e-3f);
            EXPECT_EQ(got[i].colour, c.want[i].colour);
        }
    }
    // Looks at the shapes of the last frame painted, the one with the geometry layer.
    EXPECT_TRUE(painted_text("Phần 2"));
    EXPECT_TRUE(painted_text("3. h2e2"));
    // The unknown shared image drew nothing, and was told once in three frames.
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string line = "[scene] no shared image no-such-picture\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // The first and last finds agree only if the line occurs once.
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
    EXPECT_FALSE(p.shared.contains("no-such-picture"));
}

// A colour layer on a picture draws the adjusted copy in its place; a colour layer whose
// target is not shown changes nothing.
TEST_F(SceneLayerDrawing, AColourLayerOnAPictureDrawsItsAdjustedCopy) {
    lesson::SceneDocument d = scene.document;
    // Index 5 held the layer that darkened the card. Reusing it for the picture, with a saturation
    // of 0, also takes the adjustment off the card.
    d.presentation.layers[5].content = lesson::Color{4, 0, 10000, 0, 0};  // the picture, grey
    // The changed document goes through build_scene again, so the timeline is evaluated from a
    // scene built with the new target.
    auto built = lesson::build_scene(std::move(d));
    ASSERT_TRUE(built);
    scene = std::move(*built);
    ::testing::internal::CaptureStderr();
    std::vector<Fill> got = paint_at(total / 4);
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_EQ(got.size(), 6u);
    // The copy keeps the picture's place in the drawing order, third after the board's wash and
    // the panel.
    EXPECT_EQ(got[2].what, "copy");
    EXPECT_EQ(got[3].colour, ui::opaque(64, 96, 128)) << "the card, no longer a target, keeps its colour";
}

}  // namespace
}  // namespace velqa::shell

// The scene drawn on a real (software) GPU: the start position seen from above inside a
// letterboxed viewport, read back where the scene's rules make the colour certain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gl_test_support.hpp"
#include "velqa-scene/asset_sets.hpp"
#include "velqa-ui/capture.hpp"
#include "velqa-ui/layout_rules.hpp"
#include "velqa-world/world.hpp"

namespace velqa::ui {

using scene::BoardViewport;
using scene::build_scenic_backdrop;
using scene::Global;
using scene::load_scene_asset_set;
using scene::Mat4;
using scene::mat4_mul;
using scene::Scene3d;
using scene::scene_current_camera;
using scene::scene_view_uniforms;
using scene::SceneCamera;
using scene::SceneFrameInput;
using scene::scenic_frame_placement;
using scene::ScenicBackdrop;
using scene::ScenicFrameUniform;
using scene::Vec3;
using scene::VfxVertex;
using scene::ViewPreset;

namespace {

constexpr uint32_t kW = 480, kH = 480;
const BoardViewport kViewport{0, 0.125f, 1, 0.75f};  // bars above and below

struct Rgba {
    int r, g, b, a;
    int luma() const { return (r * 3 + g * 6 + b) / 10; }
};

class SceneRenderGui : public scene::gl_test::OffscreenSceneTest {
protected:
    void SetUp() override {
        open_scene("scene-test", kW, kH);
        if (IsSkipped() || HasFatalFailure()) return;
        Scene3d& s = *scene_->surface.scene;
        s.transparent = true;
        s.camera.fit_style = 2;
        s.camera.board_viewport = kViewport;
        s.camera.view_preset = uint8_t(ViewPreset::Topview);
        world_ = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    }
    void TearDown() override { close_scene(); }

    std::vector<uint8_t> frame(const world::PieceScene& ps) { return render_and_read(ps); }
    static Rgba at(const std::vector<uint8_t>& px, int x, int y) {
        const uint8_t* p = &px[(size_t(y) * kW + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // Pixel of a world point, by the frame's own camera and projection.
    std::array<int, 2> project(float x, float y, float z) {
        const Scene3d& s = *scene_->surface.scene;
        const SceneCamera cam = scene_current_camera(s.camera);
        Global g;
        scene_view_uniforms(g, s.camera, cam.eye, cam.target, true);
        const Mat4 m = mat4_mul(g.proj, g.view);
        const float cx = m[0] * x + m[4] * y + m[8] * z + m[12], cy = m[1] * x + m[5] * y + m[9] * z + m[13];
        const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
        const float px = (cx / cw * 0.5f + 0.5f) * kViewport.width * kW;
        const float py = kViewport.y * kH + (0.5f - cy / cw * 0.5f) * kViewport.height * kH;
        return {int(std::lround(px)), int(std::lround(py))};
    }

    world::BoardWorld world_;
};

// "Đá sáng" shows the stone top as modelled, "Đá tối" the top rebuilt from the dark stone
// image: over the squares' insides (off the grid lines) the dark board is much darker.
TEST_F(SceneRenderGui, DarkStoneBoardIsDrawnDarkerThanTheLight) {
    const world::BoardWorld empty = world::board_world_new({}, core::Side::Red, false);
    const world::PieceScene ps = world::build_piece_scene_at_rest(empty);
    auto mean_luma = [&](const std::vector<uint8_t>& px) {
        int sum = 0, n = 0;
        for (int file = 0; file < 8; ++file)
            for (int rank : {1, 2, 6, 7}) {
                const auto p = project((file - 3.5f) * 0.06f, 0, (rank - 4.0f) * 0.06f);
                sum += at(px, p[0], p[1]).luma(), ++n;
            }
        return sum / n;
    };
    Scene3d& s = *scene_->surface.scene;
    load_scene_asset_set(s, false, false, false, false);
    const int light = mean_luma(frame(ps));
    load_scene_asset_set(s, true, false, false, false);
    const auto dark_px = frame(ps);
    ASSERT_TRUE(write_image_file(std::string(VELQA_BINARY_DIR) + "/scene-dark-board.png", kW, kH, dark_px));
    const int dark = mean_luma(dark_px);
    EXPECT_LT(dark * 2, light) << dark << " " << light;
    EXPECT_GT(dark, 5);
    load_scene_asset_set(s, false, false, false, false);
    EXPECT_EQ(mean_luma(frame(ps)), light);
}

TEST_F(SceneRenderGui, StartPositionBoardBarsAndGlyphs) {
    const world::PieceScene ps = world::build_piece_scene_at_rest(world_);
    const auto px = frame(ps);

    // Letterbox bars: the transparent clear, untouched by the scissored board.
    for (int x : {0, int(kW) / 2, int(kW) - 1})
        for (int y : {0, 30, int(kH) - 31, int(kH) - 1}) {
            const Rgba c = at(px, x, y);
            EXPECT_EQ(c.r + c.g + c.b + c.a, 0) << x << "," << y;
        }
    // The board centre (the river, dark stone) is lit and opaque.
    const auto centre = project(0, 0, 0.03f);
    const Rgba c = at(px, centre[0], centre[1]);
    EXPECT_GT(c.luma(), 15) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(c.a, 255);

    // Each general's face shows its glyph: dark strokes on a lighter face, unlike the
    // same spot of an empty board.
    world::BoardWorld empty = world::board_world_new({}, core::Side::Red, false);
    const auto bare = frame(world::build_piece_scene_at_rest(empty));
    for (const auto& b : ps.pieces) {
        if (b.mesh != 'k') continue;
        const auto p = project(b.x, b.y + 0.017f, b.z);
        int lo = 255, hi = 0;
        long diff = 0;
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx) {
                const Rgba q = at(px, p[0] + dx, p[1] + dy), e = at(bare, p[0] + dx, p[1] + dy);
                lo = std::min(lo, q.luma()), hi = std::max(hi, q.luma());
                diff += std::abs(q.luma() - e.luma());
            }
        EXPECT_GT(hi - lo, 60) << "side " << int(b.side);
        EXPECT_GT(diff / 169, 10) << "side " << int(b.side);
    }
}

TEST_F(SceneRenderGui, EventVeilIsClearAtTheFlashStartAndTintsLater) {
    Scene3d& s = *scene_->surface.scene;
    // A degenerate effect triangle: the glow passes run but add nothing.
    s.hooks.board_effects = [](Scene3d& sc, const SceneFrameInput&, const Vec3&, const Vec3&) {
        sc.gpu->vfx.additive_vertices.assign(3, VfxVertex{});
    };
    world::PieceScene ps = world::build_piece_scene_at_rest(world_);
    const auto plain = frame(ps);
    ps.new_game_flash = 0.0f;
    const auto start = frame(ps);
    const auto centre = project(0, 0, 0.03f);
    const Rgba a = at(plain, centre[0], centre[1]), b = at(start, centre[0], centre[1]);
    EXPECT_EQ(a.luma(), b.luma());
    // Later the warm veil (and the event light) shows over the dark board.
    ps.new_game_flash = 1.0f;
    const auto mid = frame(ps);
    const Rgba m = at(mid, centre[0], centre[1]);
    EXPECT_GT(m.r - m.b, a.r - a.b + 5) << m.r << " " << m.g << " " << m.b;
    EXPECT_EQ(at(mid, 5, 5).a, 0);  // the veil stays inside the viewport
}

}  // namespace
}  // namespace velqa::ui

namespace velqa::ui {
namespace {

// Draws the scenic picture 0 placed on `vp` into a fresh W x H target and reads it back.
std::vector<uint8_t> draw_scenic(gpu::Device& dev, gpu::TextureFormat format, const BoardViewport& vp, uint32_t W,
                                 uint32_t H) {
    ScenicBackdrop b = build_scenic_backdrop(dev, format, 1);
    const ScenicFrameUniform u = scenic_frame_placement(0, vp, 1.0f);
    dev.write_buffer(b.uniform, 0, {reinterpret_cast<const uint8_t*>(&u), sizeof u});
    gpu::Texture t =
        dev.create_texture({"scenic", W, H, 1, 1, format, gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    gpu::TextureView v = dev.create_view(t);
    gpu::RenderPassDesc rp;
    rp.label = "mobile-scenic-background";
    rp.colors.push_back({&v, nullptr, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 1}});
    auto pass = dev.begin_render_pass(rp);
    EXPECT_TRUE(pass);
    pass->set_pipeline(b.pipeline);
    pass->set_bind_group(0, b.groups[0]);
    pass->draw(3);
    pass->end();
    auto px = dev.read_texture(t, 0, {0, 0, W, H});
    EXPECT_TRUE(px);
    return px ? *px : std::vector<uint8_t>(size_t(W) * H * 4);
}

// The scenic picture on both kinds of target: the same colours on screen, and the flat
// border colour where the target lies outside the picture.
TEST(SceneScenicGui, SameColoursOnSrgbAndLinearTargetsAndBorderOutside) {
    auto gl = gpu::create_gl_context({"scenic-test", 64, 64});
    if (!gl) GTEST_SKIP() << "no OpenGL 4.5 display: " << gl.error();
    auto dev = gpu::create_gl_device({gpu::TextureFormat::Rgba8UnormSrgb, 16, 16});
    ASSERT_TRUE(dev) << dev.error().message;
    std::vector<std::string> errors;
    (*dev)->set_error_callback([&](const std::string& m) { errors.push_back(m); });
    constexpr uint32_t W = 120, H = 200;
    // A small window in the middle: the picture then covers only part of the target.
    const BoardViewport vp{0.4f, 0.45f, 0.2f, 0.1f};
    auto draw = [&](gpu::TextureFormat format) { return draw_scenic(**dev, format, vp, W, H); };
    const auto srgb = draw(gpu::TextureFormat::Rgba8UnormSrgb);
    const auto linear = draw(gpu::TextureFormat::Rgba8Unorm);
    auto at = [&](const std::vector<uint8_t>& px, uint32_t x, uint32_t y, int c) {
        return int(px[(y * W + x) * 4 + c]);
    };
    for (auto [x, y] : {std::pair{60u, 100u}, std::pair{60u, 70u}, std::pair{5u, 5u}, std::pair{60u, 195u}})
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(srgb, x, y, c), at(linear, x, y, c), 2) << x << "," << y;
    // The picture spans 20 % of the target's width / (809 / 853) around the window; the
    // corner lies outside it and shows the border colour sRGB (14, 25, 22).
    EXPECT_NEAR(at(srgb, 0, 0, 0), 14, 2);
    EXPECT_NEAR(at(srgb, 0, 0, 1), 25, 2);
    EXPECT_NEAR(at(srgb, 0, 0, 2), 22, 2);
    // Inside the window: the picture's dark window colour sRGB (18, 30, 26).
    EXPECT_NEAR(at(srgb, 60, 100, 1), 30, 3);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// The dark play screen of a 1280 x 800 window: what shows of the picture above its frame
// (the band under the screen's title row) is the dark theme's stone, not a light sky.
TEST(SceneScenicGui, PlayScreenShowsNoLightStripAboveTheFrame) {
    auto gl = gpu::create_gl_context({"scenic-play", 64, 64});
    if (!gl) GTEST_SKIP() << "no OpenGL 4.5 display: " << gl.error();
    auto dev = gpu::create_gl_device({gpu::TextureFormat::Rgba8UnormSrgb, 16, 16});
    ASSERT_TRUE(dev) << dev.error().message;
    constexpr uint32_t W = 1280, H = 800;
    const auto vp = play_board_viewport(2, float(W), float(H));
    ASSERT_TRUE(vp);
    const auto px = draw_scenic(**dev, gpu::TextureFormat::Rgba8UnormSrgb, *vp, W, H);
    auto at = [&](uint32_t x, uint32_t y, int c) { return int(px[(size_t(y) * W + x) * 4 + c]); };
    // The window starts 58 px down; the frame above it is 18 of the picture's 440 window
    // rows tall, stretched to the viewport: about 30 px, so rows 0..24 lie above it.
    int brightest = 0;
    for (uint32_t y = 0; y < 25; ++y)
        for (uint32_t x = 20; x < 920; x += 7)
            for (int c = 0; c < 3; ++c) brightest = std::max(brightest, at(x, y, c));
    EXPECT_LE(brightest, 48);
    // The wooden frame itself stays: left of the window, and just above it.
    EXPECT_GT(at(8, 400, 0), at(8, 400, 1) + 15);
    EXPECT_GT(at(400, 50, 0), at(400, 50, 1) + 15);
}

}  // namespace
}  // namespace velqa::ui

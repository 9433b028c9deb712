#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>

#include "scene_frame_fixture.hpp"

using namespace velqa::scene;
namespace gpu = velqa::gpu;
using scene_test::TestSurface;

namespace {

TEST(Scene3d, RenderSizeAndScaleFollowTheTier) {
    struct Case {
        uint32_t w, h;
        uint8_t tier;
        uint32_t rw, rh;
    };
    // The tier's factor, but the shorter side kept at 720 (or the window's own) so glyphs read.
    for (const auto& c : {Case{1, 1, 3, 1, 1}, Case{1001, 10, 1, 1001, 10}, Case{1280, 800, 0, 1280, 800},
                          Case{1280, 800, 2, 1152, 720}, Case{1280, 800, 7, 1152, 720}, Case{0, 0, 0, 1, 1},
                          Case{2560, 1600, 2, 1792, 1120}, Case{2560, 1600, 3, 1536, 960},
                          Case{800, 1280, 3, 720, 1152}, Case{1920, 1080, 3, 1280, 720}})
        EXPECT_EQ(scene_render_size(c.w, c.h, c.tier), (std::array<uint32_t, 2>{c.rw, c.rh}))
            << c.w << " tier " << int(c.tier);
    // Without the floor, the factors alone.
    EXPECT_EQ(scene_render_size(1280, 800, 3, 0), (std::array<uint32_t, 2>{768, 480}));
    EXPECT_EQ(scene_render_size(1001, 10, 1, 0), (std::array<uint32_t, 2>{851, 9}));
    EXPECT_FLOAT_EQ(scene_render_scale(0, 1), 1.0f);
    EXPECT_FLOAT_EQ(scene_render_scale(2, 1), 0.62f);
    EXPECT_FLOAT_EQ(scene_render_scale(9, 0.1f), 0.2f);
    EXPECT_FLOAT_EQ(scene_render_scale(0, 3), 1.0f);
}

TEST(Scene3d, RayHitsTheBoardPlaneOrNothing) {
    const Vec3 up{0, 1, 0};
    // Straight down from above the centre (up along -z so the view is well defined).
    auto hit = ray_hit_board_plane(0, 0, {0, 1, 0}, {0, 0, 0}, {0, 0, -1}, 1, 0);
    ASSERT_TRUE(hit);
    EXPECT_NEAR((*hit)[0], 0, 1e-6);
    EXPECT_NEAR((*hit)[1], 0, 1e-6);
    // Parallel to the plane, and pointing away from it.
    EXPECT_FALSE(ray_hit_board_plane(0, 0, {0, 0.5f, 1}, {0, 0.5f, 0}, up, 1, 0));
    EXPECT_FALSE(ray_hit_board_plane(0, 0, {0, 0.5f, 1}, {0, 1, 0}, up, 1, 0));
    // A shift moves the hit sideways like a point further right.
    auto shifted = ray_hit_board_plane(0, 0, {0, 1, 0}, {0, 0, 0}, {0, 0, -1}, 1, 0.5f);
    auto right = ray_hit_board_plane(0.5f, 0, {0, 1, 0}, {0, 0, 0}, {0, 0, -1}, 1, 0);
    EXPECT_NEAR((*shifted)[0], (*right)[0], 1e-6);
    EXPECT_GT((*right)[0], 0);
}

// A click where a square's centre is drawn picks that square, whatever camera draws it: the
// pick's ray is the drawing's, its up vector included (a tilted override camera left on the top
// view's preset, as the dark theme's play screen has it, is drawn upright, not from overhead).
TEST(Scene3d, ThePickFindsTheSquareWhereItIsDrawn) {
    struct Case {
        const char* name;
        uint8_t preset;
        std::optional<SceneCamera> override_camera;
        std::optional<BoardViewport> viewport;
    };
    const SceneCamera tilted{{0.19f, 0.62f, 0.74f}, {0, 0, 0.02f}};
    const Case cases[] = {
        {"top view", uint8_t(ViewPreset::Topview), std::nullopt, std::nullopt},
        {"overview", uint8_t(ViewPreset::Overview), std::nullopt, std::nullopt},
        {"override on the top view", uint8_t(ViewPreset::Topview), tilted, std::nullopt},
        {"override in a viewport", uint8_t(ViewPreset::Topview), tilted, BoardViewport{0.1f, 0.05f, 0.6f, 0.9f}},
    };
    for (const Case& c : cases) {
        TestSurface t(1280, 800);
        Scene3d& s = t.scene();
        s.camera.view_preset = c.preset;
        s.camera.override_camera = c.override_camera;
        s.camera.board_viewport = c.viewport;
        for (const auto& [file, rank] : {std::array{6, 6}, {1, 2}, {4, 5}, {7, 8}}) {
            const Vec3 centre{(float(file) - 4.0f) * 0.06f, 0.0f, (float(rank) - 4.5f) * 0.06f};
            const auto ndc = scene_point_ndc(s.camera, centre);
            EXPECT_EQ(screen_to_board_square(t.surface, ndc[0], ndc[1]), (std::array<int, 2>{file, rank}))
                << c.name << " at " << file << "," << rank;
        }
    }
}

TEST(Scene3d, PickingRespectsTheViewportAndRoundsToSquares) {
    TestSurface t(400, 400);
    Scene3d& s = t.scene();
    // A straight-down override camera 1 unit above the board centre.
    s.camera.override_camera = SceneCamera{{0, 1.001f, 0.000001f}, {0, 0.001f, 0}};
    EXPECT_EQ(screen_to_board_square(t.surface, 0, 0), (std::array<int, 2>{4, 5}));  // z = 0 rounds to rank 5

    s.camera.board_viewport = BoardViewport{0.25f, 0.25f, 0.5f, 0.5f};
    // Edges belong to the viewport; a hair outside does not; NaN is outside.
    EXPECT_TRUE(screen_to_board_view(t.surface, -0.5f, 0.5f));
    EXPECT_TRUE(screen_to_board_view(t.surface, 0.5f, -0.5f));
    EXPECT_FALSE(screen_to_board_view(t.surface, -0.5001f, 0));
    EXPECT_FALSE(screen_to_board_view(t.surface, std::nanf(""), 0));
    auto v = screen_to_board_view(t.surface, 0.5f, 0.5f);
    ASSERT_TRUE(v);
    EXPECT_FLOAT_EQ(v->x, 1.0f);
    EXPECT_FLOAT_EQ(v->y, 1.0f);
    EXPECT_FLOAT_EQ(v->aspect, 1.0f);

    // The overview looks down with its up vector along z, by the side at the bottom.
    s.camera.override_camera.reset();
    s.camera.view_preset = uint8_t(ViewPreset::Topview);
    EXPECT_EQ(screen_to_board_view(t.surface, 0, 0)->up, (Vec3{0, 0, -1}));
    s.camera.flip_view = true;
    EXPECT_EQ(screen_to_board_view(t.surface, 0, 0)->up, (Vec3{0, 0, 1}));

    // Files from the hit's x: 0.24 is file 8; 0.27 rounds to 9 and is off the board.
    s.camera.board_viewport.reset();
    s.camera.view_preset = 0;
    auto square_at = [&](float x) {
        s.camera.override_camera = SceneCamera{{x, 1.001f, 0.000001f}, {x, 0.001f, 0}};
        return screen_to_board_square(t.surface, 0, 0);
    };
    EXPECT_EQ(square_at(0.24f), (std::array<int, 2>{8, 5}));
    EXPECT_FALSE(square_at(0.27f));
    EXPECT_FALSE(square_at(-0.3f));
    EXPECT_EQ(square_at(0), (std::array<int, 2>{4, 5}));

    SceneSurface empty;
    EXPECT_FALSE(screen_to_board_square(empty, 0, 0));
}

TEST(Scene3d, TransitionsAndEaseCancelEachOther) {
    TestSurface t;
    Scene3d& s = t.scene();
    const auto t0 = CameraClock::now();
    s.camera.override_camera = SceneCamera{{1, 1, 1}, {0, 0, 0}};
    scene_set_camera_ease(t.surface, true, t0);
    ASSERT_TRUE(s.camera.fit_view);
    EXPECT_EQ(s.camera.fit_view->from.eye, (Vec3{1, 1, 1}));

    scene_begin_camera_tween(t.surface, t0);  // keeps the ease
    EXPECT_TRUE(s.camera.fit_view);
    EXPECT_FALSE(s.camera.override_camera);
    EXPECT_EQ(s.camera.camera_transition->duration_ms, 1400);

    scene_begin_camera_transition_slow(t.surface, t0);  // cancels it
    EXPECT_FALSE(s.camera.fit_view);
    EXPECT_EQ(s.camera.camera_transition->duration_ms, 14000);
    EXPECT_EQ(s.camera.camera_transition->to.eye, scene_camera_preset(s.camera, uint8_t(ViewPreset::Topview)).eye);

    scene_set_camera_ease(t.surface, true, t0);  // an ease cancels the transition
    EXPECT_FALSE(s.camera.camera_transition);
    scene_set_camera_ease(t.surface, false, t0);
    EXPECT_FALSE(s.camera.fit_view);

    // A zero-length transition is at its end at once.
    scene_begin_camera_transition(t.surface, t0);
    s.camera.camera_transition->duration_ms = 0;
    EXPECT_EQ(scene_current_camera(s.camera, t0).eye, s.camera.camera_transition->to.eye);

    SceneSurface empty;
    scene_begin_camera_transition(empty);  // no scene: nothing happens
}

TEST(Scene3d, GovernedShadowMapIsMadeOncePerSize) {
    TestSurface t;
    auto shadow_maps = [&] {
        size_t n = 0;
        for (const auto& o : t.dev.objects()) n += o.kind == gpu::ResourceKind::Texture && o.label == "governed_shadow";
        return n;
    };
    resize_governed_shadow_map(t.surface, 0);  // already 2048
    EXPECT_EQ(shadow_maps(), 0u);
    resize_governed_shadow_map(t.surface, 1);
    resize_governed_shadow_map(t.surface, 1);
    EXPECT_EQ(shadow_maps(), 1u);
    EXPECT_TRUE(t.scene().camera.shadows_on);
    EXPECT_EQ(t.scene().gpu->shadow_map_size, 1024u);
    EXPECT_EQ(t.dev.texture_desc(t.scene().gpu->shadow_map.id())->width, 1024u);
    resize_governed_shadow_map(t.surface, 2);
    EXPECT_EQ(shadow_maps(), 1u);
    EXPECT_FALSE(t.scene().camera.shadows_on);

    // With shadows off no shadow pass is recorded, however stale the map.
    t.dev.clear_log();
    SceneFrameInput in;
    scene3d_render_frame(t.scene(), t.dev, t.dev.surface_view(), nullptr, in);
    for (const auto& p : t.dev.passes()) EXPECT_NE(p.label, "scene3d_shadow");
}

TEST(Scene3d, StickyFlagsKeepTheFirstFlagAndForgetOnAClockReset) {
    StickyBodyFlags m;
    const std::vector<uint32_t> a{1, 2}, b{7};
    update_sticky_body_flags(m, a, b, 1, 1.0f);
    update_sticky_body_flags(m, std::vector<uint32_t>{1, 3}, {}, 0, 2.0f);
    EXPECT_EQ(m.flags.size(), 2u);
    EXPECT_EQ(m.flags.at(1), 1);  // kept its first flag
    EXPECT_EQ(m.flags.at(3), 0);
    update_sticky_body_flags(m, std::vector<uint32_t>{1}, {}, 0, 0.5f);  // a new world
    EXPECT_EQ(m.flags.at(1), 0);
    EXPECT_EQ(m.time, 0.5f);
}

TEST(Scene3d, ScenicWindowLandsOnTheViewport) {
    // Without a viewport the window spans the whole target.
    for (uint8_t style : {0, 1}) {
        const auto u = scenic_frame_placement(style, std::nullopt, 1);
        const auto& w = kScenicWindows[style];
        EXPECT_NEAR(u.frame[0] + u.frame[2] * w[0] / kScenicRefWidth, 0, 1e-6);
        EXPECT_NEAR(u.frame[1] + u.frame[3] * w[1] / kScenicRefHeight, 0, 1e-6);
        EXPECT_NEAR(u.frame[0] + u.frame[2] * (w[0] + w[2]) / kScenicRefWidth, 1, 1e-5);
        EXPECT_NEAR(u.frame[1] + u.frame[3] * (w[1] + w[3]) / kScenicRefHeight, 1, 1e-5);
    }
    const BoardViewport vp{0.1f, 0.2f, 0.5f, 0.4f};
    const auto u = scenic_frame_placement(1, vp, 0.5f);
    const auto& w = kScenicWindows[1];
    EXPECT_NEAR(u.frame[0] + u.frame[2] * w[0] / kScenicRefWidth, 0.1f, 1e-6);
    EXPECT_NEAR(u.frame[1] + u.frame[3] * (w[1] + w[3]) / kScenicRefHeight, 0.6f, 1e-6);
    EXPECT_EQ(u.brightness[0], 0.5f);
    // The painted picture is dark inside its window, framed in wood, and the scenery
    // around stays as dark as the dark theme it is drawn in.
    const velqa::image::RgbaImage pic = scenic_picture(0);
    ASSERT_EQ(pic.width, kScenicWidth);
    ASSERT_EQ(pic.height, kScenicHeight);
    auto px = [&](uint32_t x, uint32_t y, int c = 1) { return pic.pixels[(size_t(y) * pic.width + x) * 4 + c]; };
    EXPECT_LT(px(400, 500), 40);
    EXPECT_GT(px(400, 345, 0), px(400, 345, 1) + 15);
    for (uint32_t y : {10u, 100u, 300u, 340u, 900u, 1800u}) EXPECT_LT(px(400, y), 48) << y;
    // Both shader forms compile to one text each; only the linear target encodes.
    EXPECT_NE(scenic_backdrop_glsl(true, true).find("srgb_encode(clamp"), std::string::npos);
    EXPECT_EQ(scenic_backdrop_glsl(true, false).find("srgb_encode(clamp"), std::string::npos);
}

TEST(Scene3d, PassTargetsByFormatAndSamples) {
    TestSurface t;
    Scene3d& s = t.scene();
    gpu::Texture tex = t.dev.create_texture({"dest",
                                             4,
                                             4,
                                             1,
                                             1,
                                             gpu::TextureFormat::Rgba8UnormSrgb,
                                             gpu::TextureUsage::RenderAttachment,
                                             {gpu::TextureFormat::Rgba8Unorm}});
    gpu::TextureView dest = t.dev.create_view(tex),
                     linear = t.dev.create_view(tex, {"lin", gpu::TextureFormat::Rgba8Unorm});
    auto single = select_scene_pass_targets(s, dest, nullptr);
    EXPECT_EQ(single.attachment, &dest);
    EXPECT_EQ(single.resolve, nullptr);
    EXPECT_FALSE(single.output_encoded);
    auto lin = select_scene_pass_targets(s, dest, &linear);
    EXPECT_EQ(lin.attachment, &linear);
    EXPECT_TRUE(lin.output_encoded);
    s.gpu->sample_count = 4;
    auto ms = select_scene_pass_targets(s, dest, &linear);  // no linear coverage view: sRGB views
    EXPECT_EQ(ms.attachment, &s.gpu->coverage.view);
    EXPECT_EQ(ms.resolve, &dest);
    EXPECT_FALSE(ms.output_encoded);
}

}  // namespace

namespace {

size_t objects_labelled(const gpu::RecordingDevice& d, gpu::ResourceKind kind, const std::string& label) {
    size_t n = 0;
    for (const auto& o : d.objects()) n += o.kind == kind && o.label == label;
    return n;
}

TEST(Scene3d, ScaledTargetAndSizeDependentTargetsFollowTheTier) {
    TestSurface t(1000, 600);
    SceneSurface& s = t.surface;
    s.legible_short_side = 0;  // the reduction itself, at a small size
    using gpu::ResourceKind;
    resize_scaled_scene_target(s);  // tier 0: drawn at full size, no scaled target
    EXPECT_FALSE(s.scaled_scene);
    EXPECT_EQ(objects_labelled(t.dev, ResourceKind::Texture, "scene3d_depth"), 1u);  // the build's only
    EXPECT_FALSE(s.scene->camera.override_camera);

    s.quality_tier = 2;
    resize_scaled_scene_target(s);
    ASSERT_TRUE(s.scaled_scene);
    EXPECT_EQ(s.scaled_scene->width, 700u);
    EXPECT_EQ(s.scaled_scene->height, 420u);
    EXPECT_EQ(s.scene->camera.render_width, 700u);
    EXPECT_EQ(objects_labelled(t.dev, ResourceKind::Texture, "scene3d_depth"), 2u);
    EXPECT_EQ(objects_labelled(t.dev, ResourceKind::Texture, "scene_coverage_msaa"), 1u);
    ASSERT_TRUE(s.scene->camera.override_camera);  // refitted for the new aspect
    EXPECT_EQ(s.scene->camera.override_camera->eye, scene_camera_fit(true, 700.0f / 420.0f).eye);

    // Same size again (a tier change that keeps it, or a repeat): the targets stay.
    resize_scaled_scene_target(s);
    EXPECT_EQ(objects_labelled(t.dev, ResourceKind::Texture, "scene3d_depth"), 2u);
    EXPECT_EQ(objects_labelled(t.dev, ResourceKind::Texture, "scaled_scene"), 2u);

    // A locked camera is not refitted.
    s.scene->camera.override_camera.reset();
    s.scene->camera_lock = 1;
    s.quality_tier = 3;
    resize_scaled_scene_target(s);
    EXPECT_FALSE(s.scene->camera.override_camera);
    EXPECT_EQ(s.scene->camera.render_height, 360u);
}

TEST(Scene3d, SampledTargetCarriesTheLinearViewWhenTheSurfaceHasOne) {
    TestSurface t;
    gpu::Sampler sampler = t.dev.create_sampler({"surface"});
    gpu::BindGroupLayout layout = t.dev.create_bind_group_layout(
        {"tex_sampler", {{0, gpu::BindingKind::Texture, gpu::Stage::Fragment, 1}, {1, gpu::BindingKind::Sampler}}});
    t.surface.sampler = &sampler;
    t.surface.texture_sampler_layout = &layout;
    auto plain = create_sampled_render_target(t.surface, 8, 4, "offscreen");
    EXPECT_FALSE(plain.linear_view);
    EXPECT_TRUE(plain.bind_group);
    t.surface.linear_view_format = gpu::TextureFormat::Rgba8Unorm;
    auto lin = create_sampled_render_target(t.surface, 8, 4, "offscreen");
    ASSERT_TRUE(lin.linear_view);
    EXPECT_EQ(t.dev.texture_desc(lin.texture.id())->view_formats, (std::vector{gpu::TextureFormat::Rgba8Unorm}));
}

TEST(Scene3d, FailedBuildLeavesNoSceneAndASuccessClearsTheError) {
    gpu::RecordingDevice dev;
    SceneSurface s;
    s.device = &dev;
    s.width = 64, s.height = 48;
    s.legible_short_side = 0;
    const std::filesystem::path assets = std::filesystem::path(VELQA_BINARY_DIR) / "assets";
    scene3d_new(s, assets, {});
    ASSERT_TRUE(s.scene) << s.last_scene_error.value_or("");
    EXPECT_FALSE(s.last_scene_error);
    EXPECT_FLOAT_EQ(s.scene->render_scale, 1.0f);
    scene3d_new(s, "/nonexistent-assets", {});
    EXPECT_FALSE(s.scene);
    ASSERT_TRUE(s.last_scene_error);
    EXPECT_FALSE(s.last_scene_error->empty());
    s.quality_tier = 1;
    scene3d_new(s, assets, {});
    ASSERT_TRUE(s.scene);
    EXPECT_FALSE(s.last_scene_error);
    EXPECT_EQ(s.scene->camera.render_width, 54u);  // 64 x 0.85 = 54.4
    EXPECT_FLOAT_EQ(s.scene->render_scale, 0.8f);
}

}  // namespace

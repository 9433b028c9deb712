#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "scene_frame_fixture.hpp"
#include "velqa-scene/camera.hpp"

using namespace velqa::scene;
using namespace std::chrono_literals;

namespace {

CameraState wide() {
    CameraState s;
    s.render_width = 1600;
    s.render_height = 900;
    return s;
}

void expect_camera(const SceneCamera& got, const SceneCamera& want, const char* what) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(got.eye[size_t(i)], want.eye[size_t(i)]) << what << " eye " << i;
        EXPECT_FLOAT_EQ(got.target[size_t(i)], want.target[size_t(i)]) << what << " target " << i;
    }
}

float fit_scale(const SceneCamera& c) {
    Vec3 d{c.eye[0] - c.target[0], c.eye[1] - c.target[1], c.eye[2] - c.target[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) /
           std::sqrt(0.3001f * 0.3001f + 0.2522f * 0.2522f + 0.4803f * 0.4803f);
}

TEST(SceneCamera, PresetsTable) {
    const float m03 = 0.95f / (0.3f * 0.6691906f * 1.3895682f);
    struct Case {
        const char* name;
        uint32_t w, h;
        uint8_t preset;
        bool flip;
        SceneCamera want;
    } cases[] = {
        {"overview 16:9 is wide enough", 1600, 900, 0, false, {{0.43f, 0.84f, 1.02f}, {0, 0, 0}}},
        {"overview narrow moves out along its line",
         300,
         1000,
         0,
         false,
         {{0.43f * m03, 0.84f * m03, 1.02f * m03}, {0, 0, 0}}},
        {"overview ignores flip", 1600, 900, 0, true, {{0.43f, 0.84f, 1.02f}, {0, 0, 0}}},
        {"topview 16:9", 1600, 900, 1, false, {{0, 1.3f, 0.025f}, {0, 0, 0}}},
        {"topview flipped looks from black's side", 1600, 900, 1, true, {{0, 1.3f, -0.025f}, {0, 0, 0}}},
        {"topview narrow", 500, 1000, 1, false, {{0, 0.74f / (0.5f * 0.6691906f), 0.025f}, {0, 0, 0}}},
        {"closeup", 1600, 900, 2, false, {{0.19f, 0.2f, 0.43f}, {0, 0.009f, 0.13f}}},
        {"closeup ignores flip", 300, 900, 2, true, {{0.19f, 0.2f, 0.43f}, {0, 0.009f, 0.13f}}},
        {"values above 2 are closeup", 1600, 900, 7, false, {{0.19f, 0.2f, 0.43f}, {0, 0.009f, 0.13f}}},
    };
    for (const auto& c : cases) {
        CameraState s;
        s.render_width = c.w;
        s.render_height = c.h;
        s.flip_view = c.flip;
        expect_camera(scene_camera_preset(s, c.preset), c.want, c.name);
    }
}

TEST(SceneCamera, TopviewFramings) {
    CameraState s = wide();
    const float aspect = 1600.0f / 900.0f;
    s.topview_framed = true;
    s.layout_bounds = std::array<float, 2>{0.3f, 0.4f};
    float hw = float(0.3f + 0.004 + 0.006 + 0.031 + 0.031 + 0.006 + 0.004);
    float h = 1.015f * std::max(0.458f / 0.3345953f, hw / (aspect * 0.3345953f));
    EXPECT_FLOAT_EQ(scene_camera_preset(s, 1).eye[1], h + 0.017f);
    s.layout_bounds.reset();
    EXPECT_FLOAT_EQ(scene_camera_preset(s, 1).eye[1],
                    1.06f * std::max(0.36f / 0.3345953f, 0.547f / (aspect * 0.3345953f)) + 0.017f);
    s.topview_framed = false;
    s.board_viewport = BoardViewport{0, 0, 0.5f, 1};
    EXPECT_FLOAT_EQ(scene_camera_preset(s, 1).eye[1],
                    1.06f * std::max(0.305f / (aspect * 0.5f * 0.3345953f), 1.0281078f));
    s.saved_view.preset = 0;
    s.board_half_extents = {0.3f, 0.33f};
    SceneCamera c = scene_camera_preset(s, 1);
    EXPECT_FLOAT_EQ(c.eye[1], 1.035f * std::max(0.33f / 0.3345953f, 0.3f / (aspect * 0.5f * 0.3345953f)) + 0.017f);
    EXPECT_FLOAT_EQ(c.eye[2], 0.004f);
}

TEST(SceneCamera, CurrentCameraRules) {
    const auto t0 = CameraInstant{} + 100s;
    SceneCamera a{{1, 1, 1}, {0, 0, 0}}, b{{3, 5, 7}, {1, 1, 1}};
    struct Case {
        const char* name;
        std::function<void(CameraState&)> setup;
        CameraInstant now;
        std::function<SceneCamera(const CameraState&)> want;
    } cases[] = {
        {"transition of duration 0 ends at once",
         [&](CameraState& s) {
             s.camera_transition = CameraTransition{t0, a, b, 0};
         },
         t0, [&](auto&) { return b; }},
        {"transition of NaN duration ends at once",
         [&](CameraState& s) {
             s.camera_transition = CameraTransition{t0, a, b, std::nan("")};
         },
         t0, [&](auto&) { return b; }},
        {"transition at its end is exactly the to-camera",
         [&](CameraState& s) {
             s.camera_transition = CameraTransition{t0, a, b, 1400};
         },
         t0 + 1400ms, [&](auto&) { return b; }},
        {"transition halfway is the smooth blend",
         [&](CameraState& s) {
             s.camera_transition = CameraTransition{t0, a, b, 1000};
         },
         t0 + 500ms,
         [&](auto&) {
             return SceneCamera{{2, 3, 4}, {0.5f, 0.5f, 0.5f}};
         }},
        {"clock before the start counts as 0 ms",
         [&](CameraState& s) {
             s.camera_transition = CameraTransition{t0, a, b, 1000};
         },
         t0 - 5s, [&](auto&) { return a; }},
        {"fit view entered 900 ms ago is the fit camera",
         [&](CameraState& s) {
             s.fit_view = FitView{t0, a};
         },
         t0 + 900ms, [&](auto& s) { return scene_fit_camera(s); }},
        {"fit view entered long ago is the fit camera",
         [&](CameraState& s) {
             s.fit_view = FitView{t0, a};
         },
         t0 + 60s, [&](auto& s) { return scene_fit_camera(s); }},
        {"override camera", [&](CameraState& s) { s.override_camera = b; }, t0, [&](auto&) { return b; }},
        {"fit style 1 without force uses the preset",
         [&](CameraState& s) { s.fit_enabled = true, s.fit_style = 1, s.view_preset = 2; }, t0,
         [&](auto& s) { return scene_camera_preset(s, 2); }},
        {"fit style 1 forced fits", [&](CameraState& s) { s.fit_enabled = true, s.fit_style = 1, s.fit_forced = true; },
         t0, [&](auto& s) { return scene_fit_camera(s); }},
        {"fit style 0 fits", [&](CameraState& s) { s.fit_enabled = true, s.fit_style = 0, s.override_camera = b; }, t0,
         [&](auto& s) { return scene_fit_camera(s); }},
        {"fit style 4 fits", [&](CameraState& s) { s.fit_enabled = true, s.fit_style = 4; }, t0,
         [&](auto& s) { return scene_fit_camera(s); }},
        {"nothing else: the preset", [&](CameraState& s) { s.view_preset = 1; }, t0,
         [&](auto& s) { return scene_camera_preset(s, 1); }},
    };
    for (const auto& c : cases) {
        CameraState s = wide();
        c.setup(s);
        expect_camera(scene_current_camera(s, c.now), c.want(s), c.name);
    }
}

TEST(SceneCamera, FitSearch) {
    // Side fit below aspect 0.1 starts at sqrt(10) clamped to 1.0; NaN counts as 0.1.
    EXPECT_FLOAT_EQ(camera_fit_start(false, 0.05f), 1.0f);
    EXPECT_FLOAT_EQ(camera_fit_start(false, std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_FLOAT_EQ(camera_fit_start(false, 4.0f), 0.72f);
    EXPECT_FLOAT_EQ(camera_fit_start(true, 0.05f), 0.3f);
    // When nothing fits the upper bound never moves.
    EXPECT_EQ(camera_fit_bisect(0.3f, [](float) { return false; }), 8.0f);
    EXPECT_EQ(camera_fit_bisect(0.3f, [](float) { return true; }), 0.3f);
    // The found scale fits and a slightly closer one does not.
    for (float aspect : {0.5f, 1.0f, 16.0f / 9.0f, 3.0f}) {
        SceneCamera c = scene_camera_fit(true, aspect);
        float s = fit_scale(c);
        CameraFitContext ctx{aspect, {0, -0.01f, 0}, {0.3001f, 0.2522f, 0.4803f}, 0.9f, true};
        EXPECT_TRUE(camera_fit_test(ctx, s * 1.0001f)) << aspect;
        EXPECT_FALSE(camera_fit_test(ctx, s * 0.999f)) << aspect;
        EXPECT_FLOAT_EQ(c.target[1], -0.01f);
    }
    // Whole-board fit: the fitted distance whether fit is enabled or not (never pulled in, which
    // cut the far corners), narrowed to the view a side panel leaves free on either side.
    CameraState s = wide();
    SceneCamera plain = scene_fit_camera(s);
    s.fit_enabled = true;
    expect_camera(scene_fit_camera(s), plain, "fit enabled");
    expect_camera(plain, scene_camera_fit(true, scene_aspect(s)), "whole board");
    for (float inset : {0.4f, -0.4f}) {
        s.left_inset = inset;
        expect_camera(scene_fit_camera(s), scene_camera_fit(true, scene_aspect(s) * 0.6f), "inset");
        EXPECT_GT(fit_scale(scene_fit_camera(s)), fit_scale(plain));
    }
}

TEST(SceneCamera, TheSetUpFitKeepsBothTraysInsideTheBoardViewport) {
    // The record screen's board rectangle beside the set-up panel, at two window sizes.
    struct Case {
        std::uint32_t w, h;
        BoardViewport vp;
    };
    const Case cases[] = {{1280, 800, {14.0f / 1280, 152.0f / 800, 924.0f / 1280, 570.0f / 800}},
                          {900, 900, {14.0f / 900, 152.0f / 900, 554.0f / 900, 670.0f / 900}}};
    // How far the farthest tray rim corner lies outside the viewport (0 when all are inside).
    auto overhang = [](const CameraState& s, float half_width) {
        const BoardViewport& v = *s.board_viewport;
        float worst = 0;
        for (float x : {-half_width, half_width})
            for (float y : {-0.021f, 0.024f})
                for (float z : {-0.36f, 0.36f}) {
                    const auto ndc = scene_point_ndc(s, {x, y, z});
                    const float u = (ndc[0] + 1) / 2, t = (1 - ndc[1]) / 2;
                    worst = std::max({worst, v.x - u, u - (v.x + v.width), v.y - t, t - (v.y + v.height)});
                }
        return worst;
    };
    constexpr float kTrayRim = 0.432f + 0.095f;
    for (const Case& c : cases) {
        CameraState s;
        s.render_width = c.w, s.render_height = c.h;
        s.board_viewport = c.vp;
        s.override_camera = scene_override_fit(s), s.override_fitted = true;
        // The board-only fit leaves the trays' outer rims outside (under the side panel).
        EXPECT_GT(overhang(s, kTrayRim), 0.005f) << c.w;
        s.fit_setup_trays = true;
        s.override_camera = scene_override_fit(s);
        EXPECT_EQ(overhang(s, kTrayRim), 0.0f) << c.w;
        EXPECT_EQ(overhang(s, 0.322f), 0.0f) << c.w;
    }
}

TEST(SceneCamera, LeftInsetShiftsAndNarrowsTheSideFit) {
    CameraState s = wide();
    s.left_inset = 0.25f;
    s.fit_style = 2;
    Global g;
    scene_view_uniforms(g, s, {0, 1, 1}, {0, 0, 0}, false);
    EXPECT_FLOAT_EQ(g.proj[8], -0.25f);
    expect_camera(scene_fit_camera(s), scene_camera_fit(false, scene_aspect(s) * 0.75f), "side fit");
    s.left_inset.reset();
    s.fit_view = FitView{};
    s.logical_width = 800;
    scene_view_uniforms(g, s, {0, 1, 1}, {0, 0, 0}, false);
    EXPECT_FLOAT_EQ(g.proj[8], -0.21f);
    s.logical_width = 760;
    scene_view_uniforms(g, s, {0, 1, 1}, {0, 0, 0}, false);
    EXPECT_FLOAT_EQ(g.proj[8], 0.0f);
}

// Leftmost and rightmost x (device units) of the board's box as the frame projects it.
std::array<float, 2> board_x_span(const CameraState& s, const SceneCamera& cam) {
    Global g;
    scene_view_uniforms(g, s, cam.eye, cam.target, false);
    const Mat4 m = mat4_mul(g.proj, g.view);
    float lo = 9, hi = -9;
    for (float x : {-0.322f, 0.322f})
        for (float y : {-0.062f, 0.04f})
            for (float z : {-0.355f, 0.355f}) {
                const float cx = m[0] * x + m[4] * y + m[8] * z + m[12], cw = m[3] * x + m[7] * y + m[11] * z + m[15];
                lo = std::min(lo, cx / cw), hi = std::max(hi, cx / cw);
            }
    return {lo, hi};
}

// A board window (the opening trees page's information column, the manager's preview) is
// framed on its own: the eased fit keeps the whole board inside it, with no shift away from
// the whole window's menu. Windows as the trees page lays them out at 1280 x 800 and 1000 x 700.
TEST(SceneCamera, AnEasedFitKeepsTheBoardInsideItsWindow) {
    const BoardViewport windows[] = {{0.758f, 0.633f, 0.170f, 0.298f}, {0.686f, 0.620f, 0.212f, 0.333f}};
    for (const BoardViewport& v : windows) {
        CameraState s;
        s.render_width = 1280, s.render_height = 800, s.logical_width = 1280;
        s.board_viewport = v;
        s.fit_enabled = true;
        s.fit_view = FitView{};  // eased in long ago: the fitted camera itself
        const auto [lo, hi] = board_x_span(s, scene_current_camera(s));
        EXPECT_GE(lo, -1.0f) << v.width;
        EXPECT_LE(hi, 1.0f) << v.width;
    }
}

// The override camera that a new render size fits (the dark theme's camera) keeps the whole
// board in the part of the view the side panel leaves free, as the light theme's fit does,
// and follows the panel when it eases in.
TEST(SceneCamera, FittedOverrideLeavesTheSidePanelFree) {
    struct Case {
        uint32_t w, h;
        std::optional<float> inset;  // the menu's panel: 0.36 of 1280 points, 0.27 of 1920
    };
    const Case cases[] = {{1280, 800, std::nullopt}, {1280, 800, 0.36f}, {1920, 1080, 0.27f},
                          {2560, 1080, 0.2f},        {1000, 800, 0.45f}, {1280, 800, -0.3f}};
    for (const auto& c : cases) {
        scene_test::TestSurface t(64, 64);
        CameraState& s = t.scene().camera;
        s.left_inset = c.inset;
        t.surface.width = c.w, t.surface.height = c.h;
        resize_scaled_scene_target(t.surface);
        ASSERT_TRUE(s.override_camera);
        const SceneCamera cam = scene_current_camera(s);
        const float p = c.inset.value_or(0.0f);
        const auto [lo, hi] = board_x_span(s, cam);
        // The free part is [2p - 1, 1] for a panel on the left, [-1, 1 + 2p] for one on the right.
        EXPECT_GE(lo, std::max(2 * p - 1, -1.0f)) << c.w << "x" << c.h << " " << p;
        EXPECT_LE(hi, std::min(1 + 2 * p, 1.0f)) << c.w << "x" << c.h << " " << p;
        CameraState light = s;
        light.fit_enabled = true;
        expect_camera(cam, scene_current_camera(light), "the light theme's fit");
    }
    // The panel easing in moves the fitted override with it; a restored view stays.
    scene_test::TestSurface t(64, 64);
    CameraState& s = t.scene().camera;
    t.surface.width = 1600, t.surface.height = 900;
    resize_scaled_scene_target(t.surface);
    const SceneCamera before = scene_current_camera(s);
    s.left_inset = 0.3f;
    EXPECT_GT(fit_scale(scene_current_camera(s)), fit_scale(before));
    s.override_camera = SceneCamera{{0.1f, 0.5f, 0.6f}, {0, 0, 0}}, s.override_fitted = false;
    expect_camera(scene_current_camera(s), *s.override_camera, "restored view");
}

TEST(SceneCamera, ViewUniforms) {
    CameraState s = wide();
    s.shadow_map_size = 2048;
    for (bool flip : {false, true}) {
        s.flip_view = flip;
        SceneCamera top = scene_camera_preset(s, 1);
        Global g;
        scene_view_uniforms(g, s, top.eye, top.target, true);
        // Row 1 of the view matrix is the camera's up axis: towards -z, or +z when flipped.
        EXPECT_NEAR(g.view[9], flip ? 1.0f : -1.0f, 1e-3f) << flip;
        EXPECT_EQ(g.fog_color[3], 2048.0f);
        EXPECT_EQ(g.rim_dir[3], 1.0f);
        EXPECT_EQ(g.key_dir[3], 3.0f);
        EXPECT_EQ(g.cine_misc[0], 2.0f);
        EXPECT_EQ(g.screen_size[0], 1600.0f);
        EXPECT_EQ(g.cam[3], 0.0f);
    }
    s.shadows_on = false;
    Global g;
    scene_view_uniforms(g, s, {0, 1, 1}, {0, 0, 0}, false);
    EXPECT_EQ(g.rim_dir[3], 0.0f);
    // Projection constants.
    Mat4 p = scene_projection(2.0f, 0.0f);
    EXPECT_FLOAT_EQ(p[0], 2.9886851f / 2.0f);
    EXPECT_FLOAT_EQ(p[10], -1.0003002f);
    EXPECT_FLOAT_EQ(p[14], -0.0030009004f);
    EXPECT_EQ(p[11], -1.0f);
}

TEST(SceneCamera, MatrixProductsAreColumnMajor) {
    Mat4 t = kIdentity;
    t[12] = 1;  // translate x by 1
    Mat4 sc = kIdentity;
    sc[0] = 2;                  // scale x by 2
    Mat4 ts = mat4_mul(t, sc);  // scale, then translate
    EXPECT_EQ(ts[0], 2.0f);
    EXPECT_EQ(ts[12], 1.0f);
    Mat4 st = mat4_mul(sc, t);
    EXPECT_EQ(st[12], 2.0f);
    DMat4 a{}, b{};
    for (int i = 0; i < 16; ++i) a[size_t(i)] = i, b[size_t(i)] = (i % 5 == 0) ? 1 : 0;  // b = identity
    EXPECT_EQ(dmat4_mul(a, b), a);
}

}  // namespace

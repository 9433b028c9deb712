// The render surface and its frame on the recording back end: creation, the operations
// on size, tier, viewport and camera, the passes of each kind of frame, the glass chain,
// the timing slots and the readback.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "scene_frame_fixture.hpp"
#include "ui_surface_test_support.hpp"
#include "ui_test_support.hpp"
#include "velqa-ui/frame_present.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-world/piece_scene.hpp"
#include "velqa-world/world.hpp"

using namespace velqa::scene;
using namespace velqa::ui;
namespace gpu = velqa::gpu;
using surface_test::make_surface;

namespace {

// Declare it before the surface is made or a frame is drawn. The destructor restores the theme
// even when a failed ASSERT leaves the test early, so the tests that follow are not affected.
struct SurfaceThemeScope {
    std::uint8_t saved = ui_theme();
    explicit SurfaceThemeScope(ThemeKind k) { set_ui_theme(k); }
    ~SurfaceThemeScope() { set_ui_theme(saved); }
};

// Copies the names in the order the passes were recorded, so the result stays usable after the log
// is cleared.
std::vector<std::string> labels(const gpu::RecordingDevice& dev) {
    std::vector<std::string> out;
    for (const auto& p : dev.passes()) out.push_back(p.label);
    return out;
}

// Returns the first pass with that label, or null. The pointer leads into the device's own record,
// so use it before the next clear_log or frame.
const gpu::RecordedPass* find(const gpu::RecordingDevice& dev, const std::string& label) {
    for (const auto& p : dev.passes())
        if (p.label == label) return &p;
    return nullptr;
}

long count(const std::vector<std::string>& v, const std::string& s) { return std::count(v.begin(), v.end(), s); }

// rfind with position 0 can match at the start of the line only, so a prefix that turns up later
// in a line does not count.
long log_lines_starting(const gpu::RecordingDevice& dev, const std::string& prefix) {
    return std::count_if(dev.log().begin(), dev.log().end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Takes the size from the surface as it is now, so it has to follow make_surface. It also creates
// the camera and tier state that many tests reach through scene_surface.scene, which is empty
// until then.
void install_scene(RenderSurface& rs) {
    scene3d_install(rs.scene_surface,
                    scene_test::fake_scene_gpu(*rs.device, rs.scene_surface.width, rs.scene_surface.height));
}

// An empty interface output at scale 1. The interface pass is recorded all the same, which is why
// tests can rely on finding "egui" in a presented frame.
FrameStatus frame(RenderSurface& rs, const SceneFrameInput& in = {}) {
    return render_surface_frame(rs, FullOutput{}, in, 1.0f);
}

TEST(RenderSurface, CreationSetsFormatsSamplesAndTheFirstState) {
    auto m = make_surface(320, 200);
    ASSERT_TRUE(m.rs);
    RenderSurface& rs = *m.rs;
    EXPECT_EQ(rs.config.format, gpu::TextureFormat::Rgba8UnormSrgb);
    EXPECT_EQ(rs.scene_surface.linear_view_format, gpu::TextureFormat::Rgba8Unorm);
    EXPECT_EQ(rs.config.width, 320u);
    EXPECT_EQ(rs.config.height, 200u);
    EXPECT_TRUE(rs.can_copy_frame);
    EXPECT_TRUE(rs.config.usage & gpu::TextureUsage::CopySrc);
    EXPECT_EQ(rs.msaa_samples, 4u);  // hardware, both formats allow four
    EXPECT_EQ(rs.scene_surface.scene_sample_count, 4u);
    EXPECT_EQ(rs.timing_slots.size(), 3u);
    EXPECT_EQ(rs.scene_surface.quality_tier, 0);
    EXPECT_FALSE(rs.scene_surface.scene);
    EXPECT_FALSE(rs.glass_texture);

    // A software renderer draws single-sampled; a format without a linear twin has none.
    gpu::RecordingDevice soft;
    soft.set_software_renderer(true);
    EXPECT_EQ(scene_sample_count_for(soft, gpu::TextureFormat::Rgba8UnormSrgb), 1u);
    // The float format is offered first and is the one taken: had the sRGB format been chosen
    // there would be a linear view. The final false takes away copying from the surface, so
    // can_copy_frame is off as well.
    auto linear = make_surface(64, 64, {gpu::TextureFormat::Rgba16Float, gpu::TextureFormat::Rgba8UnormSrgb}, false);
    ASSERT_TRUE(linear.rs);
    EXPECT_FALSE(linear.rs->scene_surface.linear_view_format);
    EXPECT_FALSE(linear.rs->can_copy_frame);
}

TEST(RenderSurface, NoFormatFailsCreationWithTheMessage) {
    auto win = std::make_unique<surface_test::FakeWindowSurface>();
    win->formats.clear();
    auto rs = create_render_surface(std::move(win));
    // Failure comes back as a value holding the message, not as an exception. The text is compared
    // exactly, so rewording it means changing this test.
    ASSERT_FALSE(rs);
    EXPECT_EQ(rs.error(), "surface: adapter không present được lên surface này");
}

TEST(RenderSurface, ResizeIgnoresZeroAndRebuildsTheReducedTarget) {
    auto m = make_surface(320, 200);
    RenderSurface& rs = *m.rs;
    install_scene(rs);
    // With this at 0 the reduced target below is the plain tier 1 share of the window, with no
    // further allowance for a small one.
    rs.scene_surface.legible_short_side = 0;
    set_quality_tier(rs, 1);
    // Creation has configured the window already, so the checks compare against this count and not
    // against zero.
    const int configured = m.window->configures;
    // One zero side is enough to ignore the call: the window is not configured and the old size
    // stays in the configuration.
    resize_surface(rs, 0, 600);
    EXPECT_EQ(m.window->configures, configured);
    EXPECT_EQ(rs.config.width, 320u);
    resize_surface(rs, 800, 600);
    EXPECT_EQ(m.window->configures, configured + 1);
    EXPECT_EQ(m.window->last_config.width, 800u);
    EXPECT_EQ(m.window->last_config.height, 600u);
    ASSERT_TRUE(rs.scene_surface.scaled_scene);
    // Tier 1 draws the scene at 0.85 of the window: 800 * 0.85 = 680 and 600 * 0.85 = 510. The
    // target follows the new size without another call to set_quality_tier.
    EXPECT_EQ(rs.scene_surface.scaled_scene->width, 680u);
    EXPECT_EQ(rs.scene_surface.scaled_scene->height, 510u);
}

TEST(RenderSurface, TierIsClampedAndTheSameTierRebuildsNothing) {
    auto m = make_surface(320, 200);
    RenderSurface& rs = *m.rs;
    install_scene(rs);
    // Drops what creation and installation recorded, so the count below covers the tier changes
    // alone.
    m.dev->clear_log();
    set_quality_tier(rs, 7);
    EXPECT_EQ(rs.scene_surface.quality_tier, 3);
    EXPECT_EQ(log_lines_starting(*m.dev, "texture scaled_scene"), 1);
    // Asks for 3 while 7 has already been held to 3. The count stays at one, so the comparison is
    // made with the clamped tier and not with the requested one.
    set_quality_tier(rs, 3);
    EXPECT_EQ(log_lines_starting(*m.dev, "texture scaled_scene"), 1);
    // Tier 0 draws at full size and gives the reduced target back.
    set_quality_tier(rs, 0);
    EXPECT_FALSE(rs.scene_surface.scaled_scene);

    struct Case {
        float base;
        std::uint8_t tier;
        float scale;
    };
    for (const Case c : {Case{0.3f, 3, 0.2f}, Case{1.5f, 0, 1.0f}, Case{1.0f, 2, 0.62f}}) {
        rs.scene_surface.base_render_scale = c.base;
        // Moves to a different tier first. Setting the tier that is already active does nothing,
        // so the new base scale would otherwise never be applied and the case would test the old
        // one.
        set_quality_tier(rs, c.tier == 0 ? 1 : 0);
        set_quality_tier(rs, c.tier);
        // A base of 1.0 at tier 2 gives 0.62, while a base of 1.5 at tier 0 comes out as 1.0, so
        // the scale never exceeds the full size here.
        EXPECT_FLOAT_EQ(rs.scene_surface.scene->render_scale, c.scale) << c.base << " tier " << int(c.tier);
    }
}

TEST(RenderSurface, ViewportChangesTheCameraOnceAndNoneFramesTheWindow) {
    auto m = make_surface(400, 300);
    RenderSurface& rs = *m.rs;
    set_board_viewport(rs, BoardViewport{0.1f, 0.1f, 0.5f, 0.8f});  // no scene: only the flag
    EXPECT_TRUE(rs.board_visible);
    install_scene(rs);
    CameraState& c = rs.scene_surface.scene->camera;
    const BoardViewport vp{0.1f, 0.2f, 0.5f, 0.6f};
    set_board_viewport(rs, vp);
    ASSERT_TRUE(c.override_camera);
    EXPECT_EQ(c.board_viewport, vp);
    // The aspect of the rectangle in pixels, not of its fractions. For a 400 x 300 target it is
    // (0.5 * 400) / (0.6 * 300) = 200 / 180 = 1.11.
    const float aspect = (0.5f * float(c.render_width)) / (0.6f * float(c.render_height));
    EXPECT_EQ(c.override_camera->eye, scene_camera_fit(true, aspect).eye);
    const SceneCamera marked{{1, 2, 3}, {0, 0, 0}};
    // A camera no fitting would produce. If the same rectangle were fitted again, this mark would
    // be overwritten.
    c.override_camera = marked;
    set_board_viewport(rs, vp);
    EXPECT_EQ(c.override_camera->eye, marked.eye);  // same rectangle: untouched

    // No viewport hides the board and fits the camera to the aspect of the whole target, so it is
    // not the same as leaving the camera alone.
    set_board_viewport(rs, std::nullopt);
    EXPECT_FALSE(rs.board_visible);
    EXPECT_FALSE(c.board_viewport);
    EXPECT_EQ(c.override_camera->eye, scene_camera_fit(true, float(c.render_width) / float(c.render_height)).eye);

    // A locked camera keeps its override; a running transition ends in the new framing.
    rs.scene_surface.scene->camera_lock = 1;
    c.override_camera = marked;
    // Both ends start as the marked camera, so a different end afterwards can only come from the
    // viewport change.
    c.camera_transition = CameraTransition{CameraClock::now(), marked, marked, 1400};
    set_board_viewport(rs, vp);
    EXPECT_EQ(c.override_camera->eye, marked.eye);
    // The transition's end is computed again for the new rectangle. Otherwise the movement would
    // finish in the framing of the old one.
    EXPECT_EQ(c.camera_transition->to.eye, scene_camera_preset(c, 1).eye);
}

TEST(RenderSurface, OverviewOnOnOffReturnsToTheFirstView) {
    auto m = make_surface(400, 300);
    RenderSurface& rs = *m.rs;
    set_overview_camera(rs, true);  // no scene: nothing
    install_scene(rs);
    CameraState& c = rs.scene_surface.scene->camera;
    // One instant is handed to each call, so the camera is compared at a single moment and exact
    // equality holds.
    const auto now = CameraClock::now();
    c.view_preset = 0;
    c.override_camera = SceneCamera{{0.1f, 0.9f, 0.8f}, {0, 0, 0}};
    const SceneCamera before = scene_current_camera(c, now);
    set_overview_camera(rs, true, now);
    EXPECT_EQ(c.view_preset, 1);
    EXPECT_FALSE(c.override_camera);
    c.view_preset = 2;  // a change in between is forgotten at the end
    // A second "on" must keep the view saved by the first. If it saved again, the "off" below
    // would return to preset 2 and not to the original camera.
    set_overview_camera(rs, true, now);
    EXPECT_EQ(c.saved_view.camera.eye, before.eye);
    set_overview_camera(rs, false, now);
    EXPECT_EQ(c.view_preset, 0);
    ASSERT_TRUE(c.override_camera);
    EXPECT_EQ(c.override_camera->eye, before.eye);
    // 255 marks that no view is saved. It is set again on the way out, so a further "off" finds
    // nothing to restore.
    EXPECT_EQ(c.saved_view.preset, 255);
    set_overview_camera(rs, false, now);  // nothing saved: nothing happens
    EXPECT_EQ(c.override_camera->eye, before.eye);
}

TEST(RenderSurface, SlowTweenRunsFourteenSecondsToTheOverview) {
    auto m = make_surface(400, 300);
    RenderSurface& rs = *m.rs;
    // Called before a scene exists, where it has to return without touching any camera.
    begin_slow_camera_tween(rs);
    install_scene(rs);
    CameraState& c = rs.scene_surface.scene->camera;
    c.override_camera = SceneCamera{{1, 1, 1}, {0, 0, 0}};
    begin_slow_camera_tween(rs);
    ASSERT_TRUE(c.camera_transition);
    EXPECT_DOUBLE_EQ(c.camera_transition->duration_ms, 14000.0);
    EXPECT_EQ(c.camera_transition->to.eye, scene_camera_preset(c, 1).eye);
    // The hand-set camera is cleared as the transition takes over, so the two are not both in
    // force.
    EXPECT_FALSE(c.override_camera);
}

// The passes of each kind of frame, in jade-dark so that no glass passes interleave.
TEST(RenderSurfaceFrame, PassOrderFollowsBoardTierAndCinematic) {
    SurfaceThemeScope theme(ThemeKind::JadeDark);
    const velqa::world::ResultCinematic cine;
    // Each row names the target the scene is drawn into and whether a second pass must bring it to
    // the window. A reduced tier takes precedence over the cinematic's own target, as the tier 1
    // row shows.
    struct Case {
        const char* name;
        bool board;
        std::uint8_t tier;
        bool cinematic;
        std::string scene_target;  // "" no scene pass
        bool upscale;
        gpu::TextureFormat format = gpu::TextureFormat::Rgba8UnormSrgb;
    };
    const Case cases[] = {
        {"no board", false, 0, false, "", false},
        {"tier 0", true, 0, false, "surface", false},
        {"tier 2", true, 2, false, "scaled_scene", true},
        {"tier 0 with a cinematic", true, 0, true, "cine_scene", true},
        {"tier 1 with a cinematic", true, 1, true, "scaled_scene", true},
        // Without a linear twin the cinematic target is not used.
        {"tier 0 with a cinematic, no linear view", true, 0, true, "surface", false, gpu::TextureFormat::Rgba16Float},
    };
    for (const Case& c : cases) {
        // A new surface for each row, so no target or tier is carried over from the one before.
        auto m = make_surface(320, 200, {c.format});
        ASSERT_TRUE(m.rs) << c.name;
        RenderSurface& rs = *m.rs;
        rs.clear_rgb = {10, 20, 30};
        install_scene(rs);
        set_quality_tier(rs, c.tier);
        set_board_viewport(rs, c.board ? std::optional<BoardViewport>(BoardViewport{0, 0, 1, 1}) : std::nullopt);
        SceneFrameInput in;
        if (c.cinematic) in.result = &cine;
        // Installation, tier and viewport have recorded their own work by now. Clearing here
        // leaves one frame in the log.
        m.dev->clear_log();
        ASSERT_EQ(frame(rs, in), FrameStatus::Presented) << c.name;
        const auto ls = labels(*m.dev);
        ASSERT_FALSE(ls.empty()) << c.name;
        EXPECT_EQ(ls.back(), "egui") << c.name;
        const auto* main = find(*m.dev, "scene3d_main");
        const auto* egui = find(*m.dev, "egui");
        if (c.scene_target.empty()) {
            EXPECT_EQ(ls, std::vector<std::string>{"egui"}) << c.name;
            // With no scene beneath it, the interface pass itself has to clear the window, using
            // clear_rgb divided by 255. In the other rows it must load instead, or it would wipe
            // out the scene.
            EXPECT_EQ(egui->colors[0].load, gpu::LoadOp::Clear);
            EXPECT_EQ(egui->colors[0].clear, (std::array<double, 4>{10 / 255.0, 20 / 255.0, 30 / 255.0, 1.0}));
        } else {
            ASSERT_NE(main, nullptr) << c.name;
            EXPECT_EQ(main->colors[0].view, c.scene_target) << c.name;
            EXPECT_EQ(egui->colors[0].load, gpu::LoadOp::Load) << c.name;
        }
        EXPECT_EQ(count(ls, "upscale_scene_keep_ui_native"), c.upscale ? 1 : 0) << c.name;
        if (c.upscale) {
            const auto* up = find(*m.dev, "upscale_scene_keep_ui_native");
            EXPECT_EQ(up->colors[0].view, "surface");
            EXPECT_EQ(up->colors[0].load, gpu::LoadOp::Clear);
            ASSERT_EQ(up->draws.size(), 1u);
            // Three vertices make a single triangle that covers the whole target. Its texture,
            // group 0, has to be the one the scene pass wrote, and so that pass must come first.
            EXPECT_EQ(up->draws[0].count, 3u);
            EXPECT_EQ(up->draws[0].groups.at(0), c.scene_target);
            EXPECT_LT(std::find(ls.begin(), ls.end(), "scene3d_main") - ls.begin(),
                      std::find(ls.begin(), ls.end(), "upscale_scene_keep_ui_native") - ls.begin());
        }
        // The interface's bytes as they are: through the linear twin when there is one.
        EXPECT_EQ(egui->colors[0].view, linear_twin(c.format) ? "surface_linear" : "surface") << c.name;
        EXPECT_EQ(m.window->presents, 1) << c.name;
    }
}

// A surface with the scene installed and its still picture kept.
surface_test::Made kept_scene_surface() {
    // A failed creation is returned as it is. ASSERT macros work only in functions returning void,
    // so the calling test has to check m.rs before using it.
    auto m = make_surface(320, 200);
    if (m.rs) {
        install_scene(*m.rs);
        m.rs->keep_still_scene = true;
    }
    return m;
}

// The start position's scene at rest, and the same with one piece a square along its rank.
struct StartAndMoved {
    velqa::world::PieceScene before, after;
};
StartAndMoved start_and_one_moved() {
    using namespace velqa::world;
    const BoardWorld board = board_world_new(velqa::core::initial_position_pieces(), velqa::core::Side::Red, false);
    StartAndMoved s{build_piece_scene_at_rest(board), {}};
    s.after = s.before;
    // The two scenes differ in this one coordinate, so a redraw between them shows that a single
    // piece's position is compared. at() throws if the list of pieces is empty.
    s.after.pieces.at(0).x += 0.06f;
    return s;
}

// A still scene is drawn once into its own target, then only copied to the window; whatever
// changes what it shows draws it again, and the frame after that copies again.
TEST(RenderSurfaceFrame, StillSceneIsDrawnOnceAndAnyChangeDrawsItAgain) {
    SurfaceThemeScope theme(ThemeKind::JadeDark);
    auto m = kept_scene_surface();
    ASSERT_TRUE(m.rs);
    RenderSurface& rs = *m.rs;
    set_board_viewport(rs, BoardViewport{0, 0, 1, 1});
    using namespace velqa::world;
    auto [before, after] = start_and_one_moved();
    const ResultCinematic cine;
    SceneFrameInput in = borrow_scene_frame_input(before);
    // Draws: 1 when the frame drew the scene, 0 when it showed the kept image.
    auto draws = [&] {
        // Clears the log before the frame, so after each call the record holds exactly that frame,
        // and checks outside the lambda may go on reading it.
        m.dev->clear_log();
        EXPECT_EQ(frame(rs, in), FrameStatus::Presented);
        const auto ls = labels(*m.dev);
        // The scene reaches the window: copied at tier 0, stretched above it or from a cinematic's target.
        const auto* up = find(*m.dev, "upscale_scene_keep_ui_native");
        const long copies = log_lines_starting(*m.dev, "copy_texture still_scene->");
        // The scene must reach the window by exactly one route in every frame, freshly drawn or
        // kept. None would leave the window without it; both would do the work twice.
        EXPECT_EQ(copies + (up && up->draws.size() == 1 ? 1 : 0), 1);
        EXPECT_EQ(copies, rs.scene_surface.quality_tier == 0 && !in.result ? 1 : 0);
        EXPECT_EQ(find(*m.dev, "egui")->colors[0].load, gpu::LoadOp::Load);
        // The flag has to agree with the recorded passes, since callers have only the flag to go
        // by.
        EXPECT_EQ(rs.scene_reused, count(ls, "scene3d_main") == 0);
        return count(ls, "scene3d_main");
    };
    EXPECT_EQ(draws(), 1);
    EXPECT_EQ(find(*m.dev, "scene3d_main")->colors[0].view, "still_scene");
    EXPECT_EQ(draws(), 0);
    // A texture copy is not a render pass, so a reused scene leaves the interface pass alone in
    // the list.
    EXPECT_EQ(labels(*m.dev), std::vector<std::string>{"egui"});
    EXPECT_EQ(draws(), 0);

    // Lives for the whole test, because the span put into the input points at it and does not copy
    // it.
    const SceneArrow arrow{SceneArrowKind::FlatArrow, {4, 0}, {4, 4}, {1, 0, 0}, 0};
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    // The changes build on one another in this order: "back to tier 0" needs the tier 2 before it,
    // and removing the arrow needs it to have been laid. The viewport set here is also the one the
    // test returns to after hiding the board.
    const Change changes[] = {
        {"a piece moves", [&] { in = borrow_scene_frame_input(after); }},
        {"an arrow is laid", [&] { in.arrows = std::span(&arrow, 1); }},
        {"the arrow goes", [&] { in.arrows = {}; }},
        {"the board turns", [&] { in.view_side = 1; }},
        {"the camera moves", [&] {
             CameraState& c = rs.scene_surface.scene->camera;
             c.override_fitted = false;
             c.override_camera->eye[0] += 0.05f;
         }},
        {"the viewport", [&] { set_board_viewport(rs, BoardViewport{0.5f, 0, 0.5f, 1}); }},
        {"the window's size", [&] { resize_surface(rs, 400, 240); }},
        {"the quality tier", [&] { set_quality_tier(rs, 2); }},
        {"back to tier 0", [&] { set_quality_tier(rs, 0); }},
        {"the light theme", [&] { rs.scene_surface.scene->light_theme = !rs.scene_surface.scene->light_theme; }},
        {"the river inscription", [&] { rs.scene_surface.scene->river_inscription = false; }},
        {"the backdrop colour", [&] { rs.scene_surface.scene->background = {0.2f, 0.1f, 0.0f}; }},
        {"a draw item's values", [&] {
             auto& items = rs.scene_surface.scene->gpu->tables;
             // Works on a copy of the material and hands it back through update_scene_draw_item.
             // The pieces and the input stay the same, so this checks that the scene's draw tables
             // count as well.
             Mat mat = items.draw_items[rs.scene_surface.scene->gpu->slots.grid].mat;
             mat.base_color[0] *= 0.5f;
             update_scene_draw_item(items, rs.scene_surface.scene->gpu->slots.grid, mat);
         }},
        {"the shadows", [&] { rs.scene_surface.scene->camera.shadows_on = false; }},
    };
    for (const Change& c : changes) {
        c.apply();
        EXPECT_EQ(draws(), 1) << c.name;
        // The second frame matters as much as the first. A change that was noticed but not
        // recorded as seen would draw the scene again forever.
        EXPECT_EQ(draws(), 0) << c.name << ", the frame after";
    }
    // What runs on its own clock is drawn every frame, and the first still frame after it too.
    struct Moving {
        const char* name;
        std::function<void(SceneFrameInput&)> apply;
    };
    const Moving moving[] = {
        {"a cinematic", [&](SceneFrameInput& i) { i.result = &cine; }},
        {"a new-game flash", [](SceneFrameInput& i) { i.new_game_flash = 0.5f; }},
        {"a check flash", [](SceneFrameInput& i) { i.check_flash = 0.5f; }},
        {"a shake", [](SceneFrameInput& i) { i.shake = 0.01f; }},
    };
    for (const Moving& mv : moving) {
        // A copy of the input at rest, put back after the two moving frames so that the effects do
        // not add up.
        const SceneFrameInput still = in;
        mv.apply(in);
        EXPECT_EQ(draws(), 1) << mv.name;
        EXPECT_EQ(draws(), 1) << mv.name << ", the next frame";
        in = still;
        // The input is the same as before the movement, yet the scene is drawn: the moving frames
        // have left no still image that could be shown.
        EXPECT_EQ(draws(), 1) << mv.name << " ended";
        EXPECT_EQ(draws(), 0) << mv.name << " ended, the frame after";
    }
    // A scene hidden and shown again unchanged still has its image.
    set_board_viewport(rs, std::nullopt);
    m.dev->clear_log();
    frame(rs, in);
    EXPECT_EQ(count(labels(*m.dev), "scene3d_main"), 0);
    // The same rectangle as before hiding. Any other would count as a changed viewport and draw
    // the scene again.
    set_board_viewport(rs, BoardViewport{0.5f, 0, 0.5f, 1});
    EXPECT_EQ(draws(), 0);
    // Off, the scene goes straight into the window each frame as before.
    rs.keep_still_scene = false;
    m.dev->clear_log();
    frame(rs, in);
    frame(rs, in);
    const auto ls = labels(*m.dev);
    // Both frames are in the log, since it was cleared once before the pair, so two scene passes
    // mean one for each.
    EXPECT_EQ(count(ls, "scene3d_main"), 2);
    EXPECT_EQ(count(ls, "upscale_scene_keep_ui_native"), 0);
    EXPECT_FALSE(rs.scene_reused);
}

// The interface's Background lists are drawn once over the scene's image and that picture is
// kept; whatever changes what they show, or what lies under them, draws them again, and the
// frame after that copies again. What lies above them is drawn every frame.
TEST(RenderSurfaceFrame, KeptBackgroundIsDrawnOnceAndAnyChangeDrawsItAgain) {
    SurfaceThemeScope theme(ThemeKind::JadeDark);
    auto m = kept_scene_surface();
    ASSERT_TRUE(m.rs);
    RenderSurface& rs = *m.rs;
    rs.keep_still_background = true;
    set_board_viewport(rs, BoardViewport{0.5f, 0, 0.5f, 1});
    auto [before, after] = start_and_one_moved();
    SceneFrameInput in = borrow_scene_frame_input(before);

    velqa::ui::testing::Frames f;
    // Two by two pixels of four bytes, so 16 bytes. The id goes into the draw lists, which lets a
    // later case replace the pixels while the lists stay identical.
    TextureHandle picture = f.ctx.load_texture("backdrop", ImageRgba{2, 2, std::vector<std::uint8_t>(16, 200)});
    // Everything the interface below draws from. The cases edit a field between frames, so the
    // output differs in that one respect.
    struct Look {
        Vec2 screen{320.0f, 200.0f};
        Color32 fill = opaque(40, 90, 70);  // a hover, a press or the theme
        float top = 20.0f;                  // a scroll
        std::string text = "Quản lý kho";
        Color32 above = opaque(200, 0, 0);
        bool under = true;
    } look;
    auto output = [&] {
        RawInput raw;
        raw.screen_size = look.screen;
        // Time advances by 0.1 in each frame, so a reused picture also shows that elapsed time
        // alone does not count as a change.
        raw.time = (f.time += 0.1);
        return f.ctx.run(std::move(raw), [&](Context& c) {
            // Returns before the Foreground layer as well, so this frame carries no shapes from
            // either one.
            if (!look.under) return;
            Painter under = c.layer_painter({Order::Background, 1});
            under.image(picture.id(), {{0, 0}, look.screen}, {{0, 0}, {1, 1}}, opaque(255, 255, 255));
            under.rect_filled({{10, look.top}, {150, look.top + 80}}, CornerRadius::same(8), look.fill);
            under.text({20, 30}, Align2::left_top(), look.text, FontId{14.0f}, opaque(255, 255, 255));
            c.layer_painter({Order::Foreground, 2}).rect_filled({{50, 50}, {60, 60}}, {}, look.above);
        });
    };
    // Draws: 1 when the frame drew the Background lists (and kept what it drew), 0 when it
    // copied the kept picture in instead of the scene's image.
    auto draws = [&] {
        // The interface is built before the log is cleared, so the log holds the work of rendering
        // and nothing from building the lists.
        const FullOutput out = output();
        m.dev->clear_log();
        EXPECT_EQ(render_surface_frame(rs, out, in, 1.0f), FrameStatus::Presented);
        const auto ls = labels(*m.dev);
        const long drawn = count(ls, "egui_background");
        const long copied = log_lines_starting(*m.dev, "copy_texture kept_background->surface");
        // Each frame that draws the Background lists must also copy the result away, straight
        // after drawing and from the surface itself. Without that copy the next frame would have
        // nothing current to reuse.
        EXPECT_EQ(log_lines_starting(*m.dev, "copy_texture surface->kept_background"), drawn);
        EXPECT_EQ(drawn + copied, 1);
        EXPECT_EQ(rs.background_reused, copied == 1);
        if (copied) {
            EXPECT_EQ(count(ls, "scene3d_main"), 0);
            EXPECT_EQ(log_lines_starting(*m.dev, "copy_texture still_scene->"), 0) << "the kept picture holds it";
        }
        const auto* top = find(*m.dev, "egui");
        // Whichever way the background arrived, the top pass loads it and still has something to
        // draw: the Foreground rectangle is never part of the kept picture.
        EXPECT_TRUE(top && top->colors[0].load == gpu::LoadOp::Load && !top->draws.empty());
        return drawn;
    };
    EXPECT_EQ(draws(), 1);
    EXPECT_EQ(draws(), 0);
    EXPECT_EQ(draws(), 0);
    look.above = opaque(0, 0, 200);
    EXPECT_EQ(draws(), 0) << "only what lies above changed";

    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    // Order matters here too. The clear colour can be seen only while no scene covers the window,
    // so its case stands between hiding the board and showing it again. The replaced image keeps
    // its id and the changed text differs by one accent, so neither the ids nor the length of the
    // text would reveal the change.
    const Change changes[] = {
        {"a colour", [&] { look.fill = opaque(41, 90, 70); }},
        {"a shape moved", [&] { look.top += 1.0f; }},
        {"a text", [&] { look.text = "Quản lý khó"; }},
        {"an image replaced under its id", [&] { picture.set(ImageRgba{2, 2, std::vector<std::uint8_t>(16, 90)}); }},
        {"the window's size", [&] {
             // The surface and the interface change size together, so the lists still cover the
             // whole window afterwards.
             resize_surface(rs, 400, 240);
             look.screen = {400.0f, 240.0f};
         }},
        {"the scene under it", [&] { in = borrow_scene_frame_input(after); }},
        {"the viewport", [&] { set_board_viewport(rs, BoardViewport{0, 0, 0.5f, 1}); }},
        {"the quality tier", [&] { set_quality_tier(rs, 2); }},
        {"the board hidden", [&] { set_board_viewport(rs, std::nullopt); }},
        {"the clear colour", [&] { rs.clear_rgb = {10, 20, 30}; }},
        {"the board shown again", [&] { set_board_viewport(rs, BoardViewport{0, 0, 0.5f, 1}); }},
    };
    for (const Change& c : changes) {
        c.apply();
        EXPECT_EQ(draws(), 1) << c.name;
        EXPECT_EQ(draws(), 0) << c.name << ", the frame after";
    }
    // Under a scene that moves on its own clock the lists are drawn every frame.
    in.shake = 0.01f;
    EXPECT_EQ(draws(), 1);
    EXPECT_EQ(draws(), 1);
    in.shake = 0.0f;
    // The input is back to what it was, but the last picture had a shaken scene beneath it, so the
    // first frame at rest draws the lists again.
    EXPECT_EQ(draws(), 1);
    EXPECT_EQ(draws(), 0);

    // The scene drawn again in a frame without Background lists: the kept picture holds the old one.
    look.under = false;
    in = borrow_scene_frame_input(before);
    m.dev->clear_log();
    EXPECT_EQ(render_surface_frame(rs, output(), in, 1.0f), FrameStatus::Presented);
    // The scene is drawn and kept in this frame although no list lies over it. When the lists
    // return unchanged, comparing them alone would wrongly bring back the picture with the old
    // scene.
    EXPECT_EQ(count(labels(*m.dev), "scene3d_main"), 1);
    look.under = true;
    EXPECT_EQ(draws(), 1) << "the scene redrawn under no Background list";
    EXPECT_EQ(draws(), 0);

    // The glass chain would blur them in with the scene; off, nothing is kept: all in one pass.
    for (const bool glass : {true, false}) {
        // Light with the glass chain on, then dark with keeping turned off: each is a separate
        // reason for not keeping the background.
        SurfaceThemeScope light(glass ? ThemeKind::LiquidLight : ThemeKind::JadeDark);
        rs.glass_chain = glass;
        rs.keep_still_background = glass;
        // Two frames, because reuse could not show before the second one.
        for (int i = 0; i < 2; ++i) {
            const FullOutput out = output();
            m.dev->clear_log();
            EXPECT_EQ(render_surface_frame(rs, out, in, 1.0f), FrameStatus::Presented);
            EXPECT_EQ(count(labels(*m.dev), "egui_background"), 0) << glass;
            EXPECT_EQ(log_lines_starting(*m.dev, "copy_texture kept_background"), 0) << glass;
            EXPECT_FALSE(rs.background_reused);
        }
    }
}

// A frame that would paint what the window shows is neither drawn nor presented; whatever
// changes a pixel of it (its lists, a texture, the scene, the window) draws it again.
TEST(RenderSurfaceFrame, ARepeatedFrameIsNotDrawnAgainUntilSomethingInItChanges) {
    SurfaceThemeScope theme(ThemeKind::JadeDark);
    auto m = kept_scene_surface();
    ASSERT_TRUE(m.rs);
    RenderSurface& rs = *m.rs;
    rs.keep_still_background = true;
    // Comes on top of keeping the scene and the background. Those two save passes within a frame,
    // while this one leaves out the whole frame, its presentation included.
    rs.repeat_unchanged = true;
    set_board_viewport(rs, BoardViewport{0, 0, 1, 1});
    auto [before, after] = start_and_one_moved();
    SceneFrameInput in = borrow_scene_frame_input(before);

    velqa::ui::testing::Frames f;
    TextureHandle picture = f.ctx.load_texture("cover", ImageRgba{2, 2, std::vector<std::uint8_t>(16, 200)});
    Color32 fill = opaque(40, 90, 70);
    auto output = [&] {
        RawInput raw;
        raw.screen_size = {320.0f, 200.0f};
        raw.time = (f.time += 0.1);
        return f.ctx.run(std::move(raw), [&](Context& c) {
            Painter p = c.layer_painter({Order::Foreground, 1});
            p.image(picture.id(), {{0, 0}, {64, 64}}, {{0, 0}, {1, 1}}, opaque(255, 255, 255));
            p.rect_filled({{10, 80}, {150, 160}}, CornerRadius::same(8), fill);
        });
    };
    // 1 when the frame was drawn and presented, 0 when it repeated the last one and did nothing.
    auto drawn = [&] {
        const FullOutput out = output();
        m.dev->clear_log();
        // The window's counter runs on through the whole test, so one frame is judged by the
        // difference.
        const int presents = m.window->presents;
        // A repeated frame reports Presented too, as the window already shows the right picture.
        // Only frame_repeated tells the two apart.
        EXPECT_EQ(render_surface_frame(rs, out, in, 1.0f), FrameStatus::Presented);
        const int shown = m.window->presents - presents;
        EXPECT_EQ(rs.frame_repeated, shown == 0);
        if (shown == 0) {
            EXPECT_TRUE(m.dev->passes().empty());
        }
        return shown;
    };
    EXPECT_EQ(drawn(), 1) << "a new window";
    EXPECT_EQ(drawn(), 0);
    EXPECT_EQ(drawn(), 0);

    // Not every case alters what the interface lists say. Exposing the window changes no content
    // at all, so present_again has to force the frame, and one such frame is enough.
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"a colour", [&] { fill = opaque(41, 90, 70); }},
        {"an image replaced under its id", [&] { picture.set(ImageRgba{2, 2, std::vector<std::uint8_t>(16, 90)}); }},
        {"a texture drawn into between frames",
         [&] {
             // No draw list names this texture. Writing to the device between frames is enough to
             // count as a change, so contents altered outside the interface are not missed. The
             // data is 4 rows of 16 bytes, 64 in all.
             const gpu::Texture t = m.dev->create_texture(
                 {"video", 4, 4, 1, 1, gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::CopyDst});
             m.dev->write_texture(t, {0, 0, 0, 4, 4, 16, 0}, std::vector<std::uint8_t>(64, 7));
         }},
        {"the scene", [&] { in = borrow_scene_frame_input(after); }},
        {"the window exposed", [&] { rs.present_again = true; }},
        {"the window's size", [&] { resize_surface(rs, 400, 240); }},
    };
    for (const Change& c : changes) {
        c.apply();
        EXPECT_EQ(drawn(), 1) << c.name;
        EXPECT_EQ(drawn(), 0) << c.name << ", the frame after";
    }
    // Frames that are read back, and a scene moving on its own clock, are drawn every time.
    rs.grab_frames = true;
    EXPECT_EQ(drawn(), 1);
    EXPECT_EQ(drawn(), 1);
    // No extra frame is expected from turning this off: the next check already has a moving scene,
    // which is drawn in any case.
    rs.grab_frames = false;
    in.shake = 0.01f;
    EXPECT_EQ(drawn(), 1);
    EXPECT_EQ(drawn(), 1);
    in.shake = 0.0f;
    // The window still shows the shaken scene, so the first frame at rest has to be drawn even
    // though this input has been seen before.
    EXPECT_EQ(drawn(), 1);
    EXPECT_EQ(drawn(), 0);
    // Off, every frame is drawn.
    rs.repeat_unchanged = false;
    EXPECT_EQ(drawn(), 1);
    EXPECT_EQ(drawn(), 1);
}

TEST(RenderSurfaceFrame, OutdatedReconfiguresAndOtherFailuresSkip) {
    auto m = make_surface(320, 200);
    RenderSurface& rs = *m.rs;
    const int configured = m.window->configures;
    // One status is used up per frame, in this order, so each line below belongs to one entry.
    m.window->acquires = {AcquireStatus::Outdated, AcquireStatus::Lost, AcquireStatus::Timeout, AcquireStatus::Occluded,
                          AcquireStatus::Suboptimal};
    EXPECT_EQ(frame(rs), FrameStatus::Reconfigured);
    EXPECT_EQ(frame(rs), FrameStatus::Reconfigured);
    // Outdated and Lost each configure the window again and give up the frame. Timeout and
    // Occluded leave the configuration alone, so the count must not rise beyond these two.
    EXPECT_EQ(m.window->configures, configured + 2);
    EXPECT_EQ(frame(rs), FrameStatus::Skipped);
    EXPECT_EQ(frame(rs), FrameStatus::Skipped);
    EXPECT_EQ(m.window->presents, 0);
    // Suboptimal still delivers an image that can be drawn to, so this frame is presented like any
    // other.
    EXPECT_EQ(frame(rs), FrameStatus::Presented);
    // Without a window surface a frame is skipped instead of reaching for one that is gone.
    rs.surface.reset();
    EXPECT_EQ(frame(rs), FrameStatus::Skipped);
}

TEST(GlassChain, PassCountsFollowThemeAndTier) {
    struct Case {
        ThemeKind theme;
        std::uint8_t tier;
        // Going down through n levels and back up to level 0 takes n + (n - 1) passes: three
        // levels at tier 0 make 5, two levels at tier 1 make 3.
        long passes;
        bool texture;
        bool chain = true;  // someone samples the blurred backdrop
    };
    for (const Case c : {Case{ThemeKind::LiquidLight, 0, 5, true}, Case{ThemeKind::LiquidLight, 1, 3, true},
                         Case{ThemeKind::LiquidLight, 2, 0, false}, Case{ThemeKind::LiquidLight, 3, 0, false},
                         Case{ThemeKind::JadeDark, 0, 0, false}, Case{ThemeKind::LiquidLight, 0, 0, false, false},
                         Case{ThemeKind::LiquidLight, 1, 0, false, false}}) {
        SurfaceThemeScope theme(c.theme);
        auto m = make_surface(320, 200);
        RenderSurface& rs = *m.rs;
        rs.glass_chain = c.chain;
        install_scene(rs);
        set_quality_tier(rs, c.tier);
        set_board_viewport(rs, BoardViewport{0, 0, 1, 1});
        m.dev->clear_log();
        frame(rs);
        const auto ls = labels(*m.dev);
        EXPECT_EQ(count(ls, "glass_blur"), c.passes) << int(c.tier) << c.chain;
        EXPECT_EQ(rs.glass_texture.has_value(), c.texture) << int(c.tier) << c.chain;
        if (!c.chain) {
            EXPECT_EQ(log_lines_starting(*m.dev, "copy_texture surface->glass_copy"), 0);
        }
        // The rows without blur stop here, because the lookups below would index a pass that does
        // not exist.
        if (c.passes == 0) continue;
        // After the scene (and upscale), before the interface; level 0 is the result.
        const auto first = std::find(ls.begin(), ls.end(), "glass_blur") - ls.begin();
        EXPECT_LT(std::find(ls.begin(), ls.end(), "scene3d_main") - ls.begin(), first);
        EXPECT_EQ(m.dev->passes().back().label, "egui");
        // The pass just before the interface. It has to be the last step up into level 0, since
        // that is the level the interface samples.
        const auto& last_blur = m.dev->passes()[m.dev->passes().size() - 2];
        EXPECT_EQ(last_blur.colors[0].view, "glass_chain_0");
        EXPECT_EQ(last_blur.draws[0].pipeline, "up");
        // Tier 0 copies the surface; tier 1 reads the reduced target.
        EXPECT_EQ(log_lines_starting(*m.dev, "copy_texture surface->glass_copy"), c.tier == 0 ? 1 : 0);
        EXPECT_EQ(m.dev->passes()[first].draws[0].groups.at(0), c.tier == 0 ? "glass_copy" : "scaled_scene");
    }
}

TEST(GlassChain, LevelSizesHalveDownToOne) {
    using Sizes = std::vector<std::array<std::uint32_t, 2>>;
    EXPECT_EQ(glass_level_sizes(1, 1, 3), (Sizes{{1, 1}, {1, 1}, {1, 1}}));
    // Each level is half the one before, rounded down but never below 1: 5 x 3 gives 2 x 1, then 1
    // x 1, and then 1 x 1 again. The list always has the requested length, and no texture gets a
    // side of zero.
    EXPECT_EQ(glass_level_sizes(5, 3, 3), (Sizes{{2, 1}, {1, 1}, {1, 1}}));
    EXPECT_EQ(glass_level_sizes(5, 3, 2), (Sizes{{2, 1}, {1, 1}}));
    EXPECT_EQ(glass_level_sizes(1280, 800, 3), (Sizes{{640, 400}, {320, 200}, {160, 100}}));

    // The built chain on a 5 x 3 window.
    SurfaceThemeScope theme(ThemeKind::LiquidLight);
    auto m = make_surface(5, 3);
    frame(*m.rs);
    const auto& lv = m.rs->glass.levels;
    ASSERT_EQ(lv.size(), 3u);
    EXPECT_EQ(m.dev->texture_desc(lv[0].texture.id())->label, "glass_chain_0");
    EXPECT_EQ((std::array{lv[0].width, lv[0].height}), (std::array<std::uint32_t, 2>{2, 1}));
    EXPECT_EQ((std::array{lv[2].width, lv[2].height}), (std::array<std::uint32_t, 2>{1, 1}));
}

TEST(GlassChain, JadeDarkReleasesAndTheIdComesBack) {
    auto m = make_surface(320, 200);
    RenderSurface& rs = *m.rs;
    // Kept outside the blocks, so the id from the first light frame can be compared after the dark
    // one.
    std::optional<TextureId> id;
    {
        SurfaceThemeScope theme(ThemeKind::LiquidLight);
        frame(rs);
        id = rs.glass_texture;
        ASSERT_TRUE(id);
        EXPECT_TRUE(rs.ui_renderer->has_texture(*id));
    }
    {
        SurfaceThemeScope theme(ThemeKind::JadeDark);
        frame(rs);
        EXPECT_FALSE(rs.glass_texture);
        EXPECT_TRUE(rs.glass.levels.empty());
        EXPECT_FALSE(rs.glass.copy_target);
        EXPECT_EQ(rs.glass.source_size, (std::array<std::uint32_t, 2>{0, 0}));
        EXPECT_EQ(rs.glass.texture_id, id);              // still registered ...
        EXPECT_FALSE(rs.ui_renderer->has_texture(*id));  // ... naming nothing
    }
    SurfaceThemeScope theme(ThemeKind::LiquidLight);
    frame(rs);
    // The id is the same as before the dark frame, so an interface that remembered it draws the
    // new texture and needs no update.
    EXPECT_EQ(rs.glass_texture, id);
    EXPECT_TRUE(rs.ui_renderer->has_texture(*id));

    // Tier 1 -> 0 at the same source size rebuilds 2 levels into 3.
    install_scene(rs);
    set_board_viewport(rs, BoardViewport{0, 0, 1, 1});
    set_quality_tier(rs, 1);
    frame(rs);
    EXPECT_EQ(rs.glass.levels.size(), 2u);
    set_quality_tier(rs, 0);
    frame(rs);
    EXPECT_EQ(rs.glass.levels.size(), 3u);
    EXPECT_EQ(rs.glass_texture, id);
}

TEST(GlassChain, NoCopySourceMeansNoGlassAtTierZero) {
    SurfaceThemeScope theme(ThemeKind::LiquidLight);
    // The final false denies copying from the surface. At tier 0 the chain starts from such a
    // copy, so it has nothing to read and the frame goes on without glass.
    auto m = make_surface(64, 64, {gpu::TextureFormat::Rgba8UnormSrgb}, false);
    m.dev->clear_log();
    frame(*m.rs);
    EXPECT_FALSE(m.rs->glass_texture);
    EXPECT_EQ(count(labels(*m.dev), "glass_blur"), 0);
}

TEST(GpuTiming, DurationsFromTheTwoTimestamps) {
    // Equal or reversed timestamps, or an infinite period, give no value instead of a zero,
    // negative or infinite time. A good pair gives (2,000,000 - 1000) ns = 1.999 ms.
    EXPECT_FALSE(gpu_timestamp_ms(1000, 1000, 1.0f));
    EXPECT_FALSE(gpu_timestamp_ms(2000, 1000, 1.0f));
    EXPECT_FALSE(gpu_timestamp_ms(0, 1000, std::numeric_limits<float>::infinity()));
    EXPECT_FLOAT_EQ(*gpu_timestamp_ms(1000, 2'000'000, 1.0f), 1.999f);
}

TEST(GpuTiming, SlotsTimeFramesWithoutWaiting) {
    SurfaceThemeScope theme(ThemeKind::JadeDark);
    auto m = make_surface(64, 64);
    RenderSurface& rs = *m.rs;
    gpu::RecordingDevice& dev = *m.dev;

    // The result of a frame arrives at the start of the next one.
    dev.queue_timestamps({1000, 2'000'000});
    frame(rs);
    EXPECT_EQ(rs.gpu_samples, 0u);
    EXPECT_TRUE(find(dev, "egui")->timestamps);
    dev.queue_timestamps({1000, 1000});
    frame(rs);
    // gpu_samples counts what the latest frame collected, so it falls back to 0 when a frame
    // brings nothing. gpu_ms keeps the last good duration.
    EXPECT_EQ(rs.gpu_samples, 1u);
    EXPECT_FLOAT_EQ(rs.gpu_ms, 1.999f);
    frame(rs);
    EXPECT_EQ(rs.gpu_samples, 0u);  // equal timestamps: no sample
    EXPECT_FLOAT_EQ(rs.gpu_ms, 1.999f);

    // Three slots in flight: the fourth frame is untimed and writes no timestamps.
    frame(rs);  // collects the frame before
    // Held mappings never complete, so each of the next three frames takes a slot that is not
    // given back.
    dev.hold_maps(true);
    dev.clear_log();
    for (int i = 0; i < 3; ++i) frame(rs);
    EXPECT_TRUE(
        std::none_of(rs.timing_slots.begin(), rs.timing_slots.end(), [](const GpuTimingSlot& s) { return s.free(); }));
    dev.clear_log();
    frame(rs);
    // With no free slot the frame goes untimed instead of waiting for the GPU. Both the timestamps
    // and the resolve must be left out, or a slot still in flight would be written to.
    EXPECT_FALSE(find(dev, "egui")->timestamps);
    EXPECT_EQ(log_lines_starting(dev, "resolve_query_set"), 0);

    // A failed mapping frees its slot without a sample.
    dev.hold_maps(false);
    dev.set_map_result(false);
    // This frame first collects the three mappings, now released and all failed, and then takes a
    // slot for itself.
    frame(rs);
    EXPECT_EQ(rs.gpu_samples, 0u);
    // All three completed as failures and were freed; this frame took the first again.
    EXPECT_EQ(
        std::count_if(rs.timing_slots.begin(), rs.timing_slots.end(), [](const GpuTimingSlot& s) { return !s.free(); }),
        1);
}

TEST(GpuTiming, SceneFrameTakesTheBeginTimestamp) {
    SurfaceThemeScope theme(ThemeKind::JadeDark);
    auto m = make_surface(64, 64);
    install_scene(*m.rs);
    set_board_viewport(*m.rs, BoardViewport{0, 0, 1, 1});
    m.dev->clear_log();
    frame(*m.rs);
    // The first scene pass begins the frame; the interface pass ends it.
    EXPECT_TRUE(m.dev->passes().front().timestamps);
    EXPECT_TRUE(find(*m.dev, "egui")->timestamps);
    EXPECT_EQ(log_lines_starting(*m.dev, "resolve_query_set frame-timestamps->frame-timestamp-resolve first=0 count=2"),
              1);
    // Two timestamps of eight bytes each make the 16 bytes.
    EXPECT_EQ(log_lines_starting(*m.dev, "copy_buffer frame-timestamp-resolve->frame-timestamp-readback size=16"), 1);
    EXPECT_EQ(log_lines_starting(*m.dev, "map_read frame-timestamp-readback"), 1);
    // Without timestamp queries there are no slots and no timed frames.
    gpu::RecordingDevice plain;
    plain.set_timestamp_queries(false);
    // An empty list takes the place of the three slots, so no slot can be picked for a frame.
    EXPECT_TRUE(create_gpu_timing_slots(plain).empty());
}

TEST(Readback, PaddedRows) {
    struct Case {
        std::uint32_t width, row;
    };
    // Four bytes a pixel, rounded up to a multiple of 256: 800 * 4 = 3200 gives 3328, and 65 * 4 =
    // 260 gives 512. A width of 64 is exactly 256 and gets no padding.
    for (const Case c : {Case{800, 3328}, Case{1024, 4096}, Case{1, 256}, Case{64, 256}, Case{65, 512}})
        EXPECT_EQ(padded_row_bytes(c.width), c.row) << c.width;
}

TEST(Readback, RowsComeBackWithoutPaddingAndBgraIsSwapped) {
    struct Case {
        gpu::TextureFormat format;
        bool convert;
        std::array<std::uint8_t, 4> want;
    };
    // Stored bytes B=255, G=0, R=0, alpha 7 in BGRA; R=255 in RGBA.
    for (const Case c : {Case{gpu::TextureFormat::Bgra8Unorm, true, {0, 0, 255, 255}},
                         Case{gpu::TextureFormat::Bgra8UnormSrgb, true, {0, 0, 255, 255}},
                         Case{gpu::TextureFormat::Bgra8Unorm, false, {255, 0, 0, 7}},
                         Case{gpu::TextureFormat::Rgba8UnormSrgb, true, {255, 0, 0, 255}}}) {
        // 65 pixels take 260 bytes in a row of 512, so a readback that forgot the padding would
        // put the second row in the wrong place.
        gpu::RecordingDevice dev(c.format, 65, 2);
        std::vector<std::uint8_t> px(65 * 2 * 4, 0);
        px[0] = 255, px[3] = 7;           // top-left
        // The last pixel of the second row. Green sits in the same place in RGBA and BGRA, so the
        // check on it tests the row layout whether or not the channels are swapped.
        px[(65 * 1 + 64) * 4 + 1] = 200;  // bottom-right green
        dev.write_texture(dev.surface_texture(), {0, 0, 0, 65, 2, 65 * 4, 0}, px);
        auto f = read_back_frame(dev, dev.surface_texture(), c.format, 65, 2, c.convert);
        ASSERT_TRUE(f) << f.error();
        ASSERT_EQ(f->pixels.size(), 65u * 2 * 4);
        // Converting puts red first and sets alpha to 255, so the stored 7 disappears even for
        // RGBA. Without conversion the four bytes come back as they were stored.
        EXPECT_EQ((std::array{f->pixels[0], f->pixels[1], f->pixels[2], f->pixels[3]}), c.want);
        EXPECT_EQ(f->pixels[(65 + 64) * 4 + 1], 200);
        EXPECT_EQ(log_lines_starting(dev, "copy_texture_to_buffer surface->qa-capture bytes_per_row=512"), 1);
    }
    gpu::RecordingDevice dev;
    // A failed mapping gives an error instead of a frame of undefined pixels.
    dev.set_map_result(false);
    EXPECT_FALSE(read_back_frame(dev, dev.surface_texture(), dev.surface_format(), 64, 64, true));
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time from using, or deleting, one
        // another's files.
        dir_ = std::filesystem::temp_directory_path() / ("velqa-capture-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    // Runs after a failed test as well, so no images stay behind in the temporary directory.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(CaptureTest, OneFilePerRequestAndTheLastRequestWins) {
    SurfaceThemeScope theme(ThemeKind::JadeDark);
    auto m = make_surface(40, 30);
    RenderSurface& rs = *m.rs;
    const auto first = dir_ / "first.png", second = dir_ / "second.png";
    rs.capture_path = first.string();
    // Replaces the first request before any frame has served it, so the first file must never
    // appear.
    rs.capture_path = second.string();
    ::testing::internal::CaptureStdout();
    frame(rs);
    // The request was used up by the frame before, so this one writes no file and prints nothing.
    // That is why the output is exactly one line.
    frame(rs);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::filesystem::exists(first));
    ASSERT_TRUE(std::filesystem::exists(second));
    EXPECT_EQ(out, "[capture] " + second.string() + "\n");
    EXPECT_FALSE(rs.capture_path);
    // Needs the pngcheck program on the path; where it is missing the shell returns a non-zero
    // status and this check fails.
    EXPECT_EQ(std::system(("pngcheck -q " + second.string() + " >/dev/null").c_str()), 0);
    EXPECT_EQ(m.window->presents, 2);
}

TEST_F(CaptureTest, PathWithoutExtensionFailsOnce) {
    auto m = make_surface(40, 30);
    RenderSurface& rs = *m.rs;
    const auto bare = dir_ / "frame";
    rs.capture_path = bare.string();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(frame(rs), FrameStatus::Presented);
    // A failed request is dropped and not tried again, so a second frame adds no second error
    // line.
    frame(rs);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The reason after the colon is left open, and only the prefix with the path is compared.
    EXPECT_EQ(out.rfind("[capture] lỗi " + bare.string() + ": ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_FALSE(std::filesystem::exists(bare));
    EXPECT_TRUE(std::filesystem::is_empty(dir_));  // no temporary left behind
}

TEST_F(CaptureTest, GrabKeepsRawFramesAndAFailureKeepsTheLastOne) {
    auto m = make_surface(4, 2, {gpu::TextureFormat::Bgra8Unorm});
    RenderSurface& rs = *m.rs;
    rs.grab_frames = true;
    rs.clear_rgb = {255, 0, 0};
    frame(rs);
    ASSERT_TRUE(rs.last_frame);
    EXPECT_EQ(rs.last_frame->width, 4u);
    // Four by two pixels of four bytes, 32 in all: the padding of the rows has been removed.
    EXPECT_EQ(rs.last_frame->pixels.size(), 4u * 2 * 4);
    m.dev->set_map_result(false);
    ::testing::internal::CaptureStdout();
    frame(rs);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("[demo] đọc khung lỗi: ", 0), 0u) << out;
    // The failure is reported on the output, but the frame grabbed earlier is not thrown away. A
    // reader of last_frame may therefore be looking at an older picture.
    EXPECT_TRUE(rs.last_frame);
}

}  // namespace

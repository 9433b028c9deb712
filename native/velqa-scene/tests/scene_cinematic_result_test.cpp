/*
 * Checks the result cinematic, from its seeded models and card choice to the finished render pass.
 * The first group of tests builds a cinematic at a chosen clock, passes it with a shared orbit
 * through the camera, light, geometry and chip functions, and compares numbers. The fixture at the
 * end supplies scene tables on a recording device, so the pass can be read back draw by draw and
 * object creation counted. The blast at 0.84 s divides the timeline: the point light and rays are
 * absent before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "velqa-gpu/recording_device.hpp"
#include "velqa-scene/cinematic_result.hpp"

using namespace velqa;
using namespace velqa::scene;
namespace gpu = velqa::gpu;

namespace {

// Clock and real time are set equal, and flash, wave and sparks keep their defaults; tests that
// need those set them on the returned copy.
world::ResultCinematic cinematic(double clock) {
    world::ResultCinematic c;
    c.text = "CHIẾN THẮNG";
    c.clock = clock;
    c.real_time = clock;
    c.centre = {0, 0.02, 0};
    c.reach = 0.6;
    c.banner_height = 0.2;
    c.banner_angle = 0.3;
    return c;
}

// Built once from the cinematic at clock 0 and shared, so cameras taken at different clocks differ
// by the clock and not by the orbit.
const world::OrbitParams& orbit() {
    static const world::OrbitParams o = result_orbit(orbit_camera_from({{0.43f, 0.84f, 1.02f}, {0, 0, 0}}),
                                                     cinematic(0));
    return o;
}

// Batches are told apart by pipeline number. In the checks below 3 is the rays, 4 the strands, 5
// the veil and 6 the letterbox bars.
size_t batches_with(const ResultFrameGeometry& g, uint8_t pipeline) {
    size_t n = 0;
    for (const auto& b : g.batches) n += b.pipeline == pipeline;
    return n;
}

// The models come from one generator whose state carries on from part to part, so drawing one
// number more or fewer for the rays changes what follows. The state after the rays pins that order
// down.
TEST(SceneCinematicResult, ModelsContinueOneGeneratorState) {
    const ResultCineModels m = result_cine_models();
    EXPECT_EQ(m.state_after_rays, 0xECB37C4Au);
    EXPECT_EQ(m.rays.size(), 46u);
    EXPECT_EQ(m.swirl_a.size(), 2600u);
    EXPECT_EQ(m.swirl_b.size(), 2400u);
    ASSERT_EQ(m.strands.size(), 18u);
    for (const auto& r : m.rays) {
        EXPECT_GE(r.length, 0.45);
        EXPECT_LT(r.delay, 0.08);
    }
    // Omega can have either sign, so the lower bound applies to its size: no strand turns slower
    // than 2.2 either way.
    for (const auto& s : m.strands) EXPECT_GE(std::abs(s.omega), 2.2);
}

TEST(SceneCinematicResult, CardByTextAndPalette) {
    struct Case {
        const char* text;
        uint8_t palette;
        const char* card;
    };
    // Palette 2 gives the draw card even for a winning text. A text naming a side picks that
    // side's card, with the palette choosing victory (0) or defeat (1). An unknown text falls back
    // to the plain card of its palette.
    const Case cases[] = {
        {"CHIẾN THẮNG", 0, "card-victory.png"},
        {"THẤT BẠI", 1, "card-defeat.png"},
        {"HÒA CỜ", 2, "card-draw.png"},
        {"CHIẾN THẮNG", 2, "card-draw.png"},
        {"ĐỎ CHIẾN THẮNG", 0, "card-victory-red.png"},
        {"XANH CHIẾN THẮNG", 0, "card-victory-green.png"},
        {"ĐỎ CHIẾN THẮNG", 1, "card-defeat-red.png"},
        {"XANH CHIẾN THẮNG", 1, "card-defeat-green.png"},
        {"không có", 0, "card-victory.png"},
        {"không có", 1, "card-defeat.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(result_card_name(c.text, c.palette), c.card) << c.text << " " << int(c.palette);
    // Palette colours are decoded from sRGB: ffd27a → (1, 0.644, 0.195).
    const DVec3 c0 = result_palette_colour(0, 0);
    EXPECT_DOUBLE_EQ(c0[0], 1.0);
    EXPECT_NEAR(c0[1], 0.6445, 1e-3);
}

TEST(SceneCinematicResult, CameraReachesTheOrbitAndThenOnlyWobbles) {
    // The move is already over at 0.42 s, so the pose matches the one at 2.0 s to within rounding.
    // Here flash keeps its default; setting it to 0.01 below is what shifts the eye.
    const auto a = result_camera(orbit(), cinematic(0.42), 1.6, 0);
    const auto b = result_camera(orbit(), cinematic(2.0), 1.6, 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a.eye[i], b.eye[i], 1e-12);
    EXPECT_NEAR(a.fov_deg, 36, 1e-12);
    // Elevation 0.44 rad above the orbit target.
    const double dy = a.eye[1] - orbit().target.y;
    const double d = std::hypot(a.eye[0] - orbit().target.x, dy, a.eye[2] - orbit().target.z);
    // The height over the target divided by the distance is the sine of the elevation, so asin
    // gives the angle back whatever the orbit's radius.
    EXPECT_NEAR(std::asin(dy / d), 0.44, 1e-9);
    auto wob = cinematic(2.0);
    wob.flash = 0.01;
    EXPECT_NE(result_camera(orbit(), wob, 1.6, 0).eye, b.eye);
    // Near and far planes 0.003 and 10.
    EXPECT_FLOAT_EQ(a.proj[10], -1.0003f);
    // With depth running from 0 to 1, this entry is near x far / (near - far) = 0.03 / -9.997 =
    // -0.0030009, and the one above is far / (near - far) = 10 / -9.997 = -1.0003.
    EXPECT_FLOAT_EQ(a.proj[14], -0.0030009f);
}

TEST(SceneCinematicResult, LightsBeforeAndAfterTheBlast) {
    Global g{};
    g.key_dir[3] = 3;
    result_lights(g, cinematic(0.6));
    EXPECT_EQ(g.cine_point[3], 0.0f);  // no point light before 0.84 s
    EXPECT_FLOAT_EQ(g.key_dir[3], 3 * 0.55f);
    EXPECT_FLOAT_EQ(g.cine_key[3], 1.6f);
    Global h{};
    result_lights(h, cinematic(0.84 + 0.2));
    // The point light decays from 9 at the blast: 0.2 s later it is 9 x exp(-0.6) = 4.94.
    EXPECT_NEAR(h.cine_point[3], 9 * std::exp(-0.6), 1e-5);
    // The light's height is measured from the centre's y of 0.02, here 0.02 + 0.06 = 0.08.
    EXPECT_FLOAT_EQ(h.cine_point[1], 0.02f + 0.3f * 0.2f);
}

// Each row samples one stage: the card falling, the blast, the rings gone, then the card left
// without rays or strands.
TEST(SceneCinematicResult, GeometryByTime) {
    const ResultCineModels m = result_cine_models();
    struct Case {
        double clock;
        bool card, rays, rings, strands;
    };
    const Case cases[] = {
        {0.3, false, false, false, false}, {0.7, true, false, false, false},  // t < 0.84: the card drops, no rays yet
        {1.0, true, true, true, true},     {2.0, true, true, false, true},   {3.6, true, false, false, false},
    };
    for (const auto& c : cases) {
        ResultFrameGeometry g;
        const auto cine = cinematic(c.clock);
        build_result_geometry(g, m, cine, result_camera(orbit(), cine, 1.6, 0), {1280, 800});
        EXPECT_EQ(g.card.has_value(), c.card) << c.clock;
        EXPECT_EQ(batches_with(g, 3), c.rays ? 1u : 0u) << c.clock;
        EXPECT_EQ(batches_with(g, 4), c.strands ? 1u : 0u) << c.clock;
        for (const auto& b : g.batches) {
            if (b.pipeline == 3) {
                // The rays share one batch with a quad for each of the 46 in the model, 46 x 6 =
                // 276 vertices, so a ray that has not started or has faded still takes its place.
                EXPECT_EQ(b.end - b.first, 46u * 6);
            }
        }
        bool ring = false;
        // Pipeline 0 with texture 0 is not unique to the rings, so a ring is recognised by size:
        // at least 96 quads, or 576 vertices.
        for (const auto& b : g.batches) ring |= b.pipeline == 0 && b.texture == 0 && b.end - b.first >= 96 * 6;
        EXPECT_EQ(ring, c.rings) << c.clock;
        // Letterbox bars on a wide viewport while the cinematic runs.
        EXPECT_EQ(batches_with(g, 6), c.clock < 3.8 ? 1u : 0u) << c.clock;
        for (const auto& item : g.items) {
            // The index refers to g.batches for this kind alone, so other kinds are not checked
            // against that list.
            if (item.kind == ResultBatchKind::Batch) {
                ASSERT_LT(item.index, g.batches.size());
            }
        }
    }
    // No bars on a narrow viewport; a veil while the wave is up.
    ResultFrameGeometry g;
    auto cine = cinematic(1.0);
    cine.wave = 0.5;
    build_result_geometry(g, m, cine, result_camera(orbit(), cine, 0.8, 0), {800, 1000});
    EXPECT_EQ(batches_with(g, 6), 0u);
    ASSERT_EQ(batches_with(g, 5), 1u);
    // The veil is the last batch, so it lies over the others, and its alpha equals the wave: 0.5
    // here.
    EXPECT_FLOAT_EQ(g.vertices[g.batches.back().first].color[3], 0.5f);
}

TEST(SceneCinematicResult, ChipsShrinkWithTheirSparkAndTakeTheirColour) {
    world::ResultCinematic cine = cinematic(1.2);
    world::SparkParticle s;
    s.look = {1, 1, 1, 1, 0.0, 0.0};
    s.lightness = 0.5;
    s.opacity = 1;
    // The vector holds copies, so hiding the second spark leaves the first visible. A spark with
    // opacity 0 yields no chip, and one draw is left, in slot 0.
    cine.sparks = {s, s};
    cine.sparks[1].opacity = 0;
    auto chips = result_chip_draws(cine);
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0].slot, 0u);
    // Saturation 0, lightness 0.5: grey 0.5 times the wood tint.
    EXPECT_NEAR(chips[0].mat.base_color[0], 0.5 * 0.46207699964472876, 1e-7);
    EXPECT_NEAR(chips[0].mat.base_color[2], 0.5 * 0.09084171117479915, 1e-7);
    EXPECT_FLOAT_EQ(chips[0].mat.rough_uv[0], 0.7f);
}

}  // namespace

namespace {

// The result pass over the recording device, with scene tables like the build's.
struct SceneCinematicResultPass : ::testing::Test {
    // Declared first so that it is destroyed last: members go in reverse order, and the layouts,
    // textures and groups below were made by this device.
    gpu::RecordingDevice dev;
    gpu::BindGroupLayout g0 = dev.create_bind_group_layout({"scene3d_g0", {{0, gpu::BindingKind::UniformBuffer}}});
    gpu::BindGroupLayout g1 = dev.create_bind_group_layout(scene_draw_item_layout_desc());
    gpu::BindGroupLayout g2 = dev.create_bind_group_layout(scene_material_layout_desc());
    gpu::BindGroupLayout g3 = dev.create_bind_group_layout({"scene3d_g3", {}});
    gpu::Sampler samp = dev.create_sampler({"scene3d_samp"});
    gpu::Buffer global = dev.create_buffer(
        {"scene3d_global", 448, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    // Optional because the groups are created in SetUp, once the layouts and the buffer they bind
    // exist.
    std::optional<gpu::BindGroup> bg0, bg3;
    SceneTables t;
    gpu::Texture colour = dev.create_texture(
        {"overlay", 64, 40, 1, 1, gpu::TextureFormat::Rgba8UnormSrgb, gpu::TextureUsage::RenderAttachment});
    gpu::TextureView view = dev.create_view(colour);
    void SetUp() override {
        // The tables keep plain pointers to the fixture's own members, so they are valid no longer
        // than the fixture is.
        t.device = &dev, t.g1 = &g1, t.g2 = &g2, t.sampler = &samp;
        uint8_t white[4] = {255, 255, 255, 255};
        t.default_view = std::make_shared<SceneTexture>(upload_scene_texture(dev, 1, 1, white, true, true));
        for (auto& a : t.atlases) a = std::make_shared<SceneTexture>(upload_scene_texture(dev, 4, 4, {}, false, false));
        bg0 = *dev.create_bind_group({"scene3d_bg0", &g0, {{0, &global}}});
        bg3 = *dev.create_bind_group({"scene3d_bg_shadow", &g3, {}});
    }
    // Hands out pointers without ownership. It may be called just after SetUp, since it
    // dereferences both optional groups.
    ResultSceneContext context() { return {&t, {&g0, &g1, &g2, &g3}, &*bg0, &*bg3}; }
    // Counts creations, not live objects: the totals below keep growing as rebuilds replace
    // earlier objects.
    size_t created(const std::string& label) const {
        size_t n = 0;
        for (const auto& o : dev.objects()) n += o.label == label;
        return n;
    }
};

TEST_F(SceneCinematicResultPass, ChipsFirstThenItemsAndOneRebuildPerFormatChange) {
    ResultCinematicRenderer r;
    auto cine = cinematic(1.2);
    world::SparkParticle s;
    s.look = {1, 1, 1, 1, 0.1, 0.5};
    s.lightness = 0.4;
    s.opacity = 0.8;
    cine.sparks = {s, s, s};
    const OverlayTarget target{&view, nullptr, gpu::TextureFormat::Rgba8UnormSrgb, 1, nullptr, std::nullopt};
    const ResultFrame frame{&cine, result_camera(orbit(), cine, 1.6, 0), {64, 40}};
    testing::internal::CaptureStderr();
    draw_result_cinematic(dev, r, context(), target, frame);
    draw_result_cinematic(dev, r, context(), target, frame);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(r.objects);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(dev.errors().empty()) << dev.errors().front();
    ASSERT_EQ(dev.passes().size(), 2u);
    const auto& pass = dev.passes().back();
    EXPECT_EQ(pass.label, "scene3d_result_cine");
    // Guards the indexing below and demands at least one item after the three chips.
    ASSERT_GT(pass.draws.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pass.draws[i].pipeline, "scene3d_cine_pipe");
        EXPECT_EQ(pass.draws[i].vertex_buffers.at(0), "cine_chip");
        EXPECT_EQ(pass.draws[i].count, 60u);  // 20 faces
    }
    bool card = false;
    for (size_t i = 3; i < pass.draws.size(); ++i) {
        const bool is_card = pass.draws[i].vertex_buffers.at(0) == "cine_card";
        card |= is_card;
        EXPECT_EQ(pass.draws[i].pipeline, is_card ? "scene3d_cine_pipe" : "cine_fx_pipe");
    }
    EXPECT_TRUE(card);
    EXPECT_EQ(created("cine_fx_ubo"), 1u);
    // Taken after the first build, when the tables already hold what the cinematic needs; a
    // rebuild that added entries again would make them differ.
    const std::array<size_t, 3> tables{t.meshes.size(), t.materials.size(), t.draw_items.size()};
    // A linear target rebuilds once; going back rebuilds once more. The rebuilds reuse the
    // meshes, materials and slots already in the scene's tables.
    auto lin = dev.create_texture(
        {"overlay-lin", 64, 40, 1, 1, gpu::TextureFormat::Bgra8Unorm, gpu::TextureUsage::RenderAttachment});
    auto lv = dev.create_view(lin);
    const OverlayTarget linear{&lv, nullptr, gpu::TextureFormat::Bgra8Unorm, 1, nullptr, std::nullopt};
    draw_result_cinematic(dev, r, context(), linear, frame);
    draw_result_cinematic(dev, r, context(), linear, frame);
    // Two draws in the new format add one rebuild, because the second finds the format unchanged.
    EXPECT_EQ(created("cine_fx_ubo"), 2u);
    for (int i = 0; i < 3; ++i) {
        draw_result_cinematic(dev, r, context(), target, frame);
        draw_result_cinematic(dev, r, context(), linear, frame);
    }
    // The loop starts on the linear format, so both draws in each round switch: 2 + 3 x 2 = 8.
    EXPECT_EQ(created("cine_fx_ubo"), 8u);
    EXPECT_EQ((std::array<size_t, 3>{t.meshes.size(), t.materials.size(), t.draw_items.size()}), tables);
    // The card's sampler and mesh do not depend on the target format, so they survive the rebuilds
    // as single objects.
    EXPECT_EQ(created("cine_card_samp"), 1u);
    EXPECT_EQ(created("cine_card"), 1u);
    EXPECT_TRUE(dev.errors().empty()) << dev.errors().front();
    const auto& last = dev.passes().back();
    // After the last switch the card must still be drawn, which shows that the reused objects
    // remain usable.
    EXPECT_TRUE(std::ranges::any_of(last.draws, [](const auto& d) { return d.vertex_buffers.at(0) == "cine_card"; }));
}

}  // namespace
